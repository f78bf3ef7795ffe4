// Shops that change over time: what epoch N of a shop keeps, drops, adds and
// changes against epoch N-1, and that the program reads a later epoch as the
// truth says.
#include "TestShops.h"
#include "support/ChildProcess.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>

namespace rongfan::marketsim::test {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<std::string>>;

// Computes the truth for one 100-item shop at epochs 0, 1 and 2 and compares each epoch's rows
// with the one before: which ids stay, leave and arrive, and how the cells of the kept items may
// change. Rows are lists of strings whose columns are index, title, price, collections, deals30,
// received30, reviews, url and picture, in the order the program's JSON keys are read below. When
// RONGFAN_CLI is defined, a second test runs the program through the server's proxy at epoch 1 and
// expects its JSON output to equal that epoch's truth.
const std::string kShop = "kind=taobao-async,host=change.taobao.com,items=100,seed=51";

// The truth's rows for the shop with the given epoch added to its settings.
Rows RowsAt(int epoch) {
    const Json truth = Expected(ShopArguments({kShop + ",epoch=" + std::to_string(epoch)}));
    return ShopEntry(truth, "change.taobao.com").at("rows").get<Rows>();
}

// The id is the text after the first "id=" in the url column. For example, ".../item.htm?id=42"
// gives "42".
std::string IdOf(const std::vector<std::string>& row) {
    return row[7].substr(row[7].find("id=") + 3);
}

// "12.50" and "3.00-9.90" as their figures.
std::vector<double> Figures(const std::string& price) {
    // A plain price gives one figure and a range gives two, so a price that turns from plain to
    // range fails the size check below.
    std::vector<double> out;
    std::stringstream in(price);
    for (std::string part; std::getline(in, part, '-');)
        out.push_back(std::stod(part));
    return out;
}

long Counter(const std::string& cell) {
    // An empty counter cell counts as 0, so an item can grow from no counter to a number.
    return cell.empty() ? 0 : std::stol(cell);
}

TEST(Epochs, EachEpochKeepsDropsAddsAndChangesItems) {
    const std::vector<Rows> epochs = {RowsAt(0), RowsAt(1), RowsAt(2)};
    // Epoch 0 must be the same shop as when no epoch is given.
    EXPECT_EQ(epochs[0], ShopEntry(Expected(ShopArguments({kShop})), "change.taobao.com").at("rows").get<Rows>());

    // everSeen holds every id in any epoch so far. dropped holds the ids that left in an earlier
    // epoch, which must never come back.
    std::set<std::string> everSeen, dropped;
    for (const auto& row : epochs[0])
        everSeen.insert(IdOf(row));
    for (std::size_t e = 1; e < epochs.size(); ++e) {
        SCOPED_TRACE("epoch " + std::to_string(e));
        const Rows &before = epochs[e - 1], &after = epochs[e];
        // The shop starts at 100 items and must stay between 90 and 110 per epoch.
        EXPECT_GE(after.size(), 90u);
        EXPECT_LE(after.size(), 110u);
        std::map<std::string, const std::vector<std::string>*> old;
        for (const auto& row : before)
            old[IdOf(row)] = &row;

        int added = 0, pricesUp = 0, pricesDown = 0;
        std::vector<std::string> keptOrder;
        std::map<int, long> growth;
        std::set<std::string> present;
        for (std::size_t i = 0; i < after.size(); ++i) {
            const auto& row = after[i];
            const std::string id = IdOf(row);
            // The index column is the 1-based position in the listing.
            EXPECT_EQ(row[0], std::to_string(i + 1));
            EXPECT_TRUE(present.insert(id).second) << id << " listed twice";
            EXPECT_EQ(dropped.count(id), 0u) << id << " came back";
            const auto it = old.find(id);
            // An id missing from the epoch before must be brand new. A dropped id returning here
            // also fails, through everSeen.
            if (it == old.end()) {
                ++added;
                EXPECT_TRUE(everSeen.insert(id).second) << id << " is not new";
                continue;
            }
            keptOrder.push_back(id);
            const auto& was = *it->second;
            // Title, address and picture stay; prices move; counters only grow.
            for (int c : {1, 7, 8})
                EXPECT_EQ(row[static_cast<std::size_t>(c)], was[static_cast<std::size_t>(c)]) << id;
            // When a price changes, all of its figures must move the same way. For example,
            // "3.00-9.90" to "3.50-9.90" gives up and not down. "3.50-9.00" gives neither, and up
            // == down fails the check.
            if (row[2] != was[2]) {
                const auto now = Figures(row[2]), then = Figures(was[2]);
                ASSERT_EQ(now.size(), then.size()) << row[2] << " was " << was[2];
                bool up = true, down = true;
                for (std::size_t k = 0; k < now.size(); ++k) {
                    up &= now[k] >= then[k];
                    down &= now[k] <= then[k];
                }
                EXPECT_NE(up, down) << row[2] << " was " << was[2] << ": one end moves, one way";
                pricesUp += up;
                pricesDown += down;
            }
            for (int c = 3; c <= 6; ++c) {
                const long delta =
                    Counter(row[static_cast<std::size_t>(c)]) - Counter(was[static_cast<std::size_t>(c)]);
                EXPECT_GE(delta, 0) << id << " column " << c;
                growth[c] += delta;
            }
            // received30 may never exceed deals30 for the same item.
            EXPECT_LE(Counter(row[5]), Counter(row[4])) << id << ": more received than dealt";
        }
        int removed = 0;
        std::vector<std::string> survivorsBefore;
        // Walking the old rows in order gives the survivors in their old order. Comparing them
        // with keptOrder proves that the items that stay are not reordered.
        for (const auto& row : before) {
            const std::string id = IdOf(row);
            if (present.count(id)) {
                survivorsBefore.push_back(id);
            } else {
                ++removed;
                dropped.insert(id);
            }
        }
        EXPECT_EQ(keptOrder, survivorsBefore) << "the items that stay keep their order";
        // Every epoch must show each kind of change at least once: an addition, a removal, a price
        // rise, a price fall and growth in each counter column.
        EXPECT_GE(added, 1);
        EXPECT_GE(removed, 1);
        EXPECT_GE(pricesUp, 1);
        EXPECT_GE(pricesDown, 1);
        for (int c = 3; c <= 6; ++c)
            EXPECT_GT(growth[c], 0) << "column " << c;
    }
}

#ifdef RONGFAN_CLI
// The whole program against a shop at epoch 1, as the end-to-end tests run it at epoch 0.
TEST(Epochs, ProgramListsALaterEpochAsTheTruthSays) {
    // A fresh directory holds the output and serves as every XDG home, so the run reads and writes
    // nothing outside it.
    std::string pattern = (fs::temp_directory_path() / "marketsim-epoch-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const std::vector<std::string> args = ShopArguments({kShop + ",epoch=1"});
    const Rows truth = ShopEntry(Expected(args), "change.taobao.com").at("rows").get<Rows>();
    // Epoch 1 must differ from epoch 0, or a program that ignored the epoch would pass.
    ASSERT_NE(truth, RowsAt(0));
    {
        // The server lives only in this block, so it is stopped before the output is read.
        Marketsim server(args);
        ASSERT_TRUE(server.Started());
        const std::string home = dir.string();
        // http_proxy points at the server; the other proxy variables are emptied so the requests
        // go there.
        const ChildResult run = rongfan::testing::RunChild(
            {RONGFAN_CLI, "--out", home, "--json", (dir / "rows.json").string(), "-q", "http://change.taobao.com"},
            {{"http_proxy", server.Proxy()},
             {"HTTP_PROXY", ""},
             {"no_proxy", ""},
             {"NO_PROXY", ""},
             {"XDG_DATA_HOME", home},
             {"XDG_CONFIG_HOME", home},
             {"XDG_CACHE_HOME", home}});
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    std::ifstream in(dir / "rows.json");
    const Json listed = Json::parse(in);
    Rows rows;
    // Rebuilds rows from the JSON objects in the truth's column order, so the two compare as whole
    // tables.
    for (const Json& object : listed) {
        std::vector<std::string> row;
        for (const char* key :
             {"index", "title", "price", "collections", "deals30", "received30", "reviews", "url", "picture"})
            row.push_back(object.at(key).get<std::string>());
        rows.push_back(std::move(row));
    }
    EXPECT_EQ(rows, truth);
    fs::remove_all(dir);
}
#endif

}  // namespace
}  // namespace rongfan::marketsim::test
