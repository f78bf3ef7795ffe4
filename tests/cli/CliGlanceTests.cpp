// rongfan-cli's views of a shop beyond the report, against the simulated
// marketplace: the workbook and the analysis page.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/Marketsim.h"

namespace rongfan {
namespace {

namespace fs = std::filesystem;
using testing::ChildResult;
using testing::RunChild;
using Json = nlohmann::json;

// Reads the whole file in binary mode, so the outputs are compared byte for byte.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fresh folder per test; marketsim is started by the test with its shops.
class CliGlance : public ::testing::Test {
protected:
    // Only the folder is made here. Each test starts its own simulator with the shops it needs,
    // through startMarket.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "rongfan-cli-glance-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        fs::create_directory(m_dir / "out");
    }
    void TearDown() override {
        m_sim.reset();
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    // Starts marketsim with `shops` and reads its truth.
    void startMarket(const std::vector<std::string>& shops, std::vector<std::string> arguments = {}) {
        // Resetting first stops any earlier simulator before a new one starts on the same
        // expected.json.
        m_sim.reset();
        const fs::path truth = m_dir / "expected.json";
        // The caller's extra arguments come first, then the lifetime, the truth file and one
        // --shop per setup. No request log is asked for here.
        arguments.insert(arguments.end(), {"--lifetime", "600", "--expected-file", truth.string()});
        for (const std::string& shop : shops)
            arguments.insert(arguments.end(), {"--shop", shop});
        m_sim = std::make_unique<testing::Marketsim>(arguments);
        ASSERT_GT(m_sim->Port(), 0) << "marketsim did not start";
        m_truth = Json::parse(readFile(truth));
    }

    // Sets the proxy environment and runs the built CLI with the default deadline.
    ChildResult cli(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), RONGFAN_CLI);
        return RunChild(arguments, {{"http_proxy", m_sim->Proxy()},
                                    {"HTTP_PROXY", ""},
                                    {"no_proxy", ""},
                                    {"NO_PROXY", ""},
                                    {"https_proxy", ""},
                                    {"all_proxy", ""}});
    }

    const Json& shop(const std::string& host) {
        for (const Json& s : m_truth["shops"])
            if (s["host"] == host) return s;
        static const Json none;
        ADD_FAILURE() << "no shop " << host << " in the truth";
        return none;
    }

    // Runs a reader script and parses what it prints as JSON. If the script fails, the test
    // records a failure and gets an empty object, so later indexing yields nulls instead of a
    // parse exception.
    Json python(const std::string& script, const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {RONGFAN_PYTHON, script};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const ChildResult read = RunChild(argv);
        EXPECT_EQ(read.exitCode, 0) << read.err;
        return read.exitCode == 0 ? Json::parse(read.out) : Json::object();
    }

    // The per-test folder. It holds the truth, the outputs and the shop list, and TearDown removes
    // it.
    fs::path m_dir;
    std::unique_ptr<testing::Marketsim> m_sim;
    Json m_truth;
};

// Every cell of the truth, read back from the workbook: numbers as numbers,
// the rest as text, item addresses as links.
TEST_F(CliGlance, WorkbookHoldsTheShopsRowsTyped) {
    startMarket({"kind=taobao-async,host=xlsx.taobao.com,items=30,seed=51",
                 "kind=tmall-async,host=xlsx.tmall.com,items=20,seed=52"});
    for (const std::string host : {"xlsx.taobao.com", "xlsx.tmall.com"}) {
        SCOPED_TRACE(host);
        const fs::path book = m_dir / (host + ".xlsx");
        const ChildResult run =
            cli({"-q", "--out", (m_dir / "out").string(), "--xlsx", book.string(), "http://" + host});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Takes the first sheet. If the reader failed, this is null and the next ASSERT stops the
        // test.
        const Json sheet = python(RONGFAN_READ_XLSX, {book.string()})["sheets"][0];
        ASSERT_TRUE(sheet.is_object());
        // A freeze at A2 keeps the header row in view.
        EXPECT_EQ(sheet["freeze"], "A2");
        const auto truth = shop(host)["rows"].get<std::vector<std::vector<std::string>>>();
        ASSERT_FALSE(truth.empty());
        // The filter spans the header and every data row across columns A to I. For example, 30
        // rows give "A1:I31".
        EXPECT_EQ(sheet["filter"], "A1:I" + std::to_string(truth.size() + 1));
        std::map<std::string, Json> cells;
        for (const Json& cell : sheet["cells"])
            cells[cell["ref"].get<std::string>()] = cell;
        for (std::size_t row = 0; row < truth.size(); ++row) {
            for (std::size_t column = 0; column < 9; ++column) {
                const std::string& expected = truth[row][column];
                // Row 1 is the header, so truth row r, column c has the reference letter A+c and
                // row number r+2. For example, row 0, column 2 is "C2".
                const std::string ref = std::string(1, static_cast<char>('A' + column)) + std::to_string(row + 2);
                // An empty cell in the truth must not be in the sheet at all; it must not be an
                // empty string.
                if (expected.empty()) {
                    EXPECT_FALSE(cells.contains(ref)) << ref;
                    continue;
                }
                ASSERT_TRUE(cells.contains(ref)) << ref;
                const Json& cell = cells[ref];
                // A price range such as "12.5-30" cannot be one number, so it stays text.
                const bool range = column == 2 && expected.find('-') != std::string::npos;
                // The title, the address and the picture stay text. Every other cell must be a
                // number equal to the truth text parsed by stod.
                if (column == 1 || column >= 7 || range) {
                    EXPECT_EQ(cell["type"], "s") << ref;
                    EXPECT_EQ(cell["value"], expected) << ref;
                } else {
                    EXPECT_EQ(cell["type"], "n") << ref;
                    EXPECT_DOUBLE_EQ(cell["value"].get<double>(), std::stod(expected)) << ref;
                }
                if (column == 7) {
                    // The address cell must also carry a hyperlink to its own text.
                    EXPECT_EQ(cell["link"], expected) << ref;
                }
            }
        }
    }
}

// What the totals of the analysis page must be, worked out here from the truth's rows.
struct ExpectedTotals {
    // Counts every row, whether or not its price or deals are empty.
    int items = 0;
    // Counts the rows whose 30-day deals are above zero; rows with zero deals do not count.
    int itemsWithDeals = 0;
    long long deals = 0;
    // The sum, over rows with a price and deals, of the low price times the deals.
    double turnover = 0;
    // The median of the low prices; it stays 0 when no row has a price.
    double median = 0;
};

// Prices are read up to the first '-', so "12.5-30" counts as 12.5. An empty price is treated as
// -1, which keeps it out of the median and the turnover. An empty deals cell skips only the deals
// totals, after the row and its price are already counted.
ExpectedTotals totalsOfTruth(const std::vector<std::vector<std::string>>& rows) {
    ExpectedTotals totals;
    std::vector<double> prices;
    for (const std::vector<std::string>& row : rows) {
        ++totals.items;
        const std::string& price = row[2];
        const double low = price.empty() ? -1 : std::stod(price.substr(0, price.find('-')));
        if (low >= 0) prices.push_back(low);
        if (row[4].empty()) continue;
        const long long deals = std::stoll(row[4]);
        totals.deals += deals;
        if (deals > 0) ++totals.itemsWithDeals;
        if (low >= 0) totals.turnover += low * static_cast<double>(deals);
    }
    std::sort(prices.begin(), prices.end());
    // For an odd count the middle value is taken: {1,3,5} gives 3. For an even count the two
    // middle values are averaged: {1,3,5,7} gives (3+5)/2 = 4.
    if (!prices.empty())
        totals.median = prices.size() % 2 == 1 ? prices[prices.size() / 2]
                                               : (prices[prices.size() / 2 - 1] + prices[prices.size() / 2]) / 2;
    return totals;
}

// A shop whose titles and name carry markup: the page is parsed as a browser
// parses it, its charts as XML, and everything the shop wrote reads as text.
TEST_F(CliGlance, AnalysisPageOfAHostileShop) {
    startMarket({"kind=taobao-async,host=glance.taobao.com,items=60,seed=53,hostile=1"});
    const fs::path page = m_dir / "analysis.html";
    const ChildResult run =
        cli({"-q", "--out", (m_dir / "out").string(), "--analysis", page.string(), "http://glance.taobao.com"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Json& truth = shop("glance.taobao.com");
    const auto rows = truth["rows"].get<std::vector<std::vector<std::string>>>();
    Json read = python(RONGFAN_READ_ANALYSIS, {page.string()});
    ASSERT_TRUE(read.contains("tags"));
    // The reader reports no nesting errors, exactly one script, no images and no loads, so the
    // shop's markup did not become elements.
    EXPECT_TRUE(read["nesting_errors"].empty()) << read["nesting_errors"];
    EXPECT_EQ(read["tags"]["script"], 1);
    EXPECT_FALSE(read["tags"].contains("img"));
    EXPECT_TRUE(read["loads"].empty()) << read["loads"];
    EXPECT_EQ(read["h1"], truth["report_title"]);
    EXPECT_EQ(read["status"], "complete");

    const ExpectedTotals expected = totalsOfTruth(rows);
    Json& totals = read["totals"];
    // Whole-number totals are compared as the exact text on the page. The money totals below are
    // parsed and must be within 0.005.
    EXPECT_EQ(totals["items"]["value"], std::to_string(expected.items));
    EXPECT_EQ(totals["items-with-deals"]["value"], std::to_string(expected.itemsWithDeals));
    EXPECT_EQ(totals["deals30"]["value"], std::to_string(expected.deals));
    EXPECT_NEAR(std::stod(totals["estimated-turnover"]["value"].get<std::string>()), expected.turnover, 0.005);
    EXPECT_NEAR(std::stod(totals["median-price"]["value"].get<std::string>()), expected.median, 0.005);

    // The list holds every title as the shop wrote it (the truth holds the same text).
    Json& list = read["tables"]["item-list"]["rows"];
    ASSERT_EQ(list.size(), rows.size());
    int hostile = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::string title = rows[i][1];
        // "&amp;" in a shop's text is already markup, as the report shows it.
        for (std::size_t at = title.find("&amp;"); at != std::string::npos; at = title.find("&amp;", at + 1))
            title.replace(at, 5, "&");
        EXPECT_EQ(list[i][1]["text"], title) << i;
        // Counts the titles that hold markup characters. At least 10 must do so, which shows that
        // the hostile shop really tested the escaping.
        if (rows[i][1].find_first_of("<&\"'") != std::string::npos) ++hostile;
    }
    EXPECT_GE(hostile, 10);

    // Exactly three charts, each of which must parse as well-formed XML.
    ASSERT_EQ(read["svgs"].size(), 3u);
    for (Json& chart : read["svgs"])
        EXPECT_TRUE(chart["well_formed"].get<bool>()) << chart["error"];
    // The first chart has one bar per item with deals, up to 20.
    EXPECT_EQ(read["svgs"][0]["bars"], std::min(20, expected.itemsWithDeals));
    EXPECT_FALSE(read["tables"].contains("runs"));  // no earlier run of this shop
}

// The JSON rows of a file as nine cells each.
std::vector<std::vector<std::string>> jsonRows(const fs::path& file) {
    static const char* const keys[] = {"index",      "title",   "price", "collections", "deals30",
                                       "received30", "reviews", "url",   "picture"};
    std::vector<std::vector<std::string>> rows;
    for (const Json& object : Json::parse(readFile(file))) {
        std::vector<std::string> row;
        for (const char* key : keys)
            row.push_back(object.at(key).get<std::string>());
        rows.push_back(std::move(row));
    }
    return rows;
}

// Three shops from a list, one of which cannot be searched without a login:
// the other two complete with their own files, and the batch says so shop by shop.
TEST_F(CliGlance, ShopsFromAListEachEndOnTheirOwn) {
    startMarket({"kind=taobao-async,host=watch-a.taobao.com,items=30,seed=61",
                 "kind=taobao-plain,host=watch-locked.taobao.com,items=20,seed=62,login=1",
                 "kind=tmall-async,host=watch-c.tmall.com,items=25,seed=63"});
    const fs::path list = m_dir / "shops.txt";
    // The list holds a comment line, a blank line, a trailing comment and a repeat of watch-a. The
    // summary counts three shops, so the run searches each distinct shop once.
    std::ofstream(list) << "# shops I watch\nwatch-a.taobao.com\n\nhttp://watch-locked.taobao.com  # needs a login\n"
                           "https://watch-c.tmall.com/index.htm\nwatch-a.taobao.com\n";
    // When --json, --xlsx and --analysis are given folders, each shop writes its own file named
    // after its host.
    for (const char* folder : {"rows", "books", "pages"})
        fs::create_directory(m_dir / folder);
    const ChildResult run = cli({"-q", "--pause", "0", "--shops", list.string(), "--out", (m_dir / "out").string(),
                                 "--json", (m_dir / "rows").string(), "--xlsx", (m_dir / "books").string(),
                                 "--analysis", (m_dir / "pages").string()});
    // Exit 6 means the batch finished with some shops failed. Each failed shop's line gives its
    // own exit code, 3 for the locked shop.
    EXPECT_EQ(run.exitCode, 6) << run.err;
    EXPECT_NE(run.err.find("2 of 3 shops complete:\n"
                           "  complete  watch-a.taobao.com  30 rows, report "),
              std::string::npos)
        << run.err;
    // A shop is listed by its address exactly as written in the list, scheme included.
    EXPECT_NE(run.err.find("\n  failed    http://watch-locked.taobao.com  (exit 3: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\n  complete  https://watch-c.tmall.com/index.htm  25 rows, report "), std::string::npos)
        << run.err;

    for (const std::string host : {"watch-a.taobao.com", "watch-c.tmall.com"}) {
        EXPECT_EQ(jsonRows(m_dir / "rows" / (host + ".json")),
                  shop(host)["rows"].get<std::vector<std::vector<std::string>>>())
            << host;
        EXPECT_TRUE(fs::is_regular_file(m_dir / "books" / (host + ".xlsx"))) << host;
        EXPECT_TRUE(fs::is_regular_file(m_dir / "pages" / (host + ".html"))) << host;
        EXPECT_TRUE(fs::is_regular_file(m_dir / "out" / (shop(host)["report_title"].get<std::string>() + ".html")));
    }
    // The failed shop leaves no rows file behind.
    EXPECT_FALSE(fs::exists(m_dir / "rows" / "watch-locked.taobao.com.json"));
    std::size_t reports = 0;
    for (const auto& entry : fs::directory_iterator(m_dir / "out"))
        reports += entry.is_regular_file() ? 1u : 0u;
    // Only the two completed shops wrote a report into the shared output folder.
    EXPECT_EQ(reports, 2u);
}

// Several addresses on the command line, all complete: exit 0.
TEST_F(CliGlance, ShopsOnTheCommandLineAllComplete) {
    startMarket({"kind=taobao-async,host=line-a.taobao.com,items=10,seed=64",
                 "kind=tmall-async,host=line-b.tmall.com,items=10,seed=65"});
    fs::create_directory(m_dir / "rows");
    const ChildResult run = cli({"-q", "--pause", "0", "--out", (m_dir / "out").string(), "--json",
                                 (m_dir / "rows").string(), "line-a.taobao.com", "line-b.tmall.com"});
    // Every shop on the command line completed, so the batch exits 0.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("2 of 2 shops complete:"), std::string::npos) << run.err;
    EXPECT_EQ(jsonRows(m_dir / "rows" / "line-b.tmall.com.json").size(), 10u);

    // Standard output cannot take the rows of two shops: refused before any request.
    const ChildResult refused = cli({"-q", "--json", "-", "line-a.taobao.com", "line-b.tmall.com"});
    // Two shops cannot both write their rows to standard output, so the run is refused with exit 1
    // before any search.
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("cannot share standard output"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace rongfan
