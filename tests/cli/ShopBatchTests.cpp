// The pieces of a batch of shops: the list file, the files of each shop, the
// line each shop ends with.
#include "cli/ShopBatch.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace rongfan {
namespace {

namespace fs = std::filesystem;

// Text after '#' is dropped, and so are blank lines, CR before LF, and a leading byte-order mark.
// Addresses naming one shop keep only their first spelling. An address the search would refuse is
// kept once, so that it can be reported.
TEST(ShopBatch, ListTakesOneAddressALineWithComments) {
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> addresses;
    } cases[] = {
        {"plain", "a.taobao.com\nb.tmall.com\n", {"a.taobao.com", "b.tmall.com"}},
        {"comments and blanks", "# my shops\n\n  a.taobao.com   # the first\n\t\n#b.tmall.com\n", {"a.taobao.com"}},
        {"CR LF and no last line end", "a.taobao.com\r\nb.tmall.com", {"a.taobao.com", "b.tmall.com"}},
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "a.taobao.com\n",
         {"a.taobao.com"}},
        {"one shop written two ways is one shop",
         "a.taobao.com\nhttps://a.taobao.com/index.htm\n http://a.taobao.com/search.htm \n",
         {"a.taobao.com"}},
        {"an address the search refuses stays, to be reported", "not a shop\nnot a shop\n", {"not a shop"}},
        {"nothing", "# none yet\n", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseShopList(c.text).addresses, c.addresses) << c.name;
}

// ShopOptions treats the batch's JSON, workbook and analysis values as folders and puts a file
// named from the shop's address into each. A CSV the batch did not ask for stays empty.
TEST(ShopBatch, EachShopWritesItsOwnFilesInTheNamedFolders) {
    CliOptions batch;
    batch.outFolder = "out";
    batch.jsonFile = "rows";
    batch.xlsxFile = "books";
    batch.analysisFile = "pages";
    batch.shopsFile = "list.txt";
    const CliOptions one = ShopOptions(batch, " HTTPS://Shop-1.taobao.com/index.htm?x=1 ");
    EXPECT_EQ(one.shopAddress, " HTTPS://Shop-1.taobao.com/index.htm?x=1 ");
    EXPECT_EQ(one.outFolder, "out");
    // The stem is the host alone: spaces, scheme, path and query are dropped, and the case of
    // "Shop-1" is kept.
    EXPECT_EQ(one.jsonFile, "rows/Shop-1.taobao.com.json");
    EXPECT_EQ(one.csvFile, "");
    EXPECT_EQ(one.xlsxFile, "books/Shop-1.taobao.com.xlsx");
    EXPECT_EQ(one.analysisFile, "pages/Shop-1.taobao.com.html");
    // The per-shop options no longer carry the list file.
    EXPECT_TRUE(one.shopsFile.empty());

    // Whatever the address, the name is one plain file name.
    for (const char* address : {"../../etc/x.taobao.com", "a/b", "..", ""}) {
        const std::string stem = ShopFileStem(address);
        EXPECT_EQ(stem.find('/'), std::string::npos) << address;
        // The stem is neither empty nor made only of dots, even for "..", "" or a path climbing
        // out of the folder.
        EXPECT_NE(stem.find_first_not_of('.'), std::string::npos) << address;
    }
}

// CheckBatchOutputs accepts an existing folder, even the same one for JSON and CSV, or no outputs
// at all. It refuses standard output, an existing file and a missing path.
TEST(ShopBatch, OutputsMustBeFolders) {
    std::string pattern = (fs::temp_directory_path() / "rongfan-batch-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const std::string file = (dir / "file.json").string();
    fs::create_directory(dir / "rows");
    {
        // Creates file.json, empty, so that it exists as a regular file rather than a folder.
        std::FILE* f = std::fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    const struct {
        std::string json;
        std::string csv;
        const char* refusal;
    } cases[] = {
        {(dir / "rows").string(), (dir / "rows").string(), nullptr},
        {"", "", nullptr},
        {"-", "", "cannot share standard output"},
        {file, "", "is not a folder"},
        {"", (dir / "missing").string(), "is not a folder"},
    };
    for (const auto& c : cases) {
        CliOptions batch;
        batch.jsonFile = c.json;
        batch.csvFile = c.csv;
        const std::optional<std::string> refusal = CheckBatchOutputs(batch);
        if (c.refusal == nullptr) {
            EXPECT_FALSE(refusal) << *refusal;
        } else {
            ASSERT_TRUE(refusal) << c.json << " " << c.csv;
            EXPECT_NE(refusal->find(c.refusal), std::string::npos) << *refusal;
        }
    }
    fs::remove_all(dir);
}

// The first word is padded to ten columns. Next come the address, then the rows and report when
// there are any, then the exit code and its message in parentheses unless the shop is done. Exit 5
// with 13 rows reads "blocked".
TEST(ShopBatch, EndingLineSaysHowTheShopEnded) {
    const struct {
        ShopEnding ending;
        std::string line;
    } cases[] = {
        {{"a.taobao.com", CliExit::Done, {120, "out/店.html"}}, "complete  a.taobao.com  120 rows, report out/店.html"},
        {{"b.taobao.com", CliExit::NotCaptured, {}},
         "failed    b.taobao.com  (exit 3: the search page was not captured: no answer, or no result page (log in "
         "and pass --cookies))"},
        {{"c.taobao.com", static_cast<CliExit>(5), {13, "out/c.html"}},
         "blocked   c.taobao.com  13 rows, report out/c.html  (exit 5: the marketplace put up a wall)"},
        {{"x", CliExit::Rejected, {}}, "failed    x  (exit 2: the address is not a Taobao or Tmall shop)"},
    };
    // Compares the whole line, so the spacing is checked as well as the words.
    for (const auto& c : cases)
        EXPECT_EQ(ShopEndingLine(c.ending), c.line);
}

}  // namespace
}  // namespace rongfan
