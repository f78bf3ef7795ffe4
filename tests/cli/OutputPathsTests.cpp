// Outputs that are one file are refused before the search: written one after
// the other, only the last would survive.
#include "cli/OutputPaths.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace rongfan {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary folder. It holds the folders out and sub, the symbolic link
// link.json to a.json, which is never created, linkdir to sub, and null to /dev/null.
class OutputPathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "rongfan-outputs-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the buffer, so pattern then holds the name of the folder
        // it created.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        fs::create_directory(m_dir / "out");
        fs::create_directory(m_dir / "sub");
        // The link dangles, yet the case pairing it with a.json expects a refusal, so the check
        // must follow links to files that do not exist yet.
        fs::create_symlink("a.json", m_dir / "link.json");
        fs::create_symlink("sub", m_dir / "linkdir");
        fs::create_symlink("/dev/null", m_dir / "null");
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps the cleanup from throwing.
        fs::remove_all(m_dir, ignored);
    }
    // "@/" stands for the test's folder.
    std::string at(const std::string& path) const {
        // A path without the "@/" prefix, such as "-" or "", is returned unchanged.
        return path.rfind("@/", 0) == 0 ? (m_dir / path.substr(2)).string() : path;
    }
    CliOptions options(const std::string& json, const std::string& csv) const {
        CliOptions o;
        o.outFolder = at("@/out");
        o.jsonFile = json.empty() ? json : at(json);
        o.csvFile = csv.empty() ? csv : at(csv);
        return o;
    }
    fs::path m_dir;
};

TEST_F(OutputPathsTest, OutputsThatAreOneFileAreRefusedBeforeTheSearch) {
    const struct {
        const char* json;
        const char* csv;
        const char* refusal;  // a piece of the message; nullptr: accepted
    } cases[] = {
        {"@/a.json", "@/b.csv", nullptr},
        {"@/a.json", "", nullptr},
        {"@/a.json", "@/a.json", "are the same file"},
        {"@/a.json", "@/sub/../a.json", "are the same file"},
        {"@/link.json", "@/a.json", "are the same file"},
        {"@/linkdir/x", "@/sub/x", "are the same file"},
        {"-", "-", "both name standard output"},
        {"-", "@/a.csv", nullptr},
        // A device takes both in turn; nothing is replaced.
        {"@/null", "@/null", nullptr},
        {"@/out", "", "names the folder"},
        {"", "@/sub", "names the folder"},
        // The report of http://shop1.taobao.com is shop1.html when its home page names no shop.
        {"@/out/shop1.html", "", "the report of this shop may be saved as"},
        {"", "@/out/../out/shop1.html", "the report of this shop may be saved as"},
        {"@/out/shop2.html", "@/shop1.html", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.json) + " / " + c.csv);
        // The shop address lets the check derive the report's name, shop1.html in the out folder.
        const std::optional<std::string> refusal = CheckOutputPaths(options(c.json, c.csv), "http://shop1.taobao.com");
        if (c.refusal == nullptr) {
            // The message is only built when the expectation fails, that is, when a refusal holds
            // a value.
            EXPECT_FALSE(refusal) << *refusal;
        } else {
            ASSERT_TRUE(refusal);
            EXPECT_NE(refusal->find(c.refusal), std::string::npos) << *refusal;
        }
    }
    // Nothing was created on the way.
    EXPECT_FALSE(fs::exists(m_dir / "a.json"));
    // The checks created nothing: a.json still does not exist and out stays empty.
    EXPECT_TRUE(fs::is_empty(m_dir / "out"));
}

// Same checks with the workbook path in place of the CSV one.
TEST_F(OutputPathsTest, WorkbookIsCheckedWithTheOtherOutputs) {
    const struct {
        const char* json;
        const char* xlsx;
        const char* refusal;
    } cases[] = {
        {"@/a.json", "@/a.xlsx", nullptr},
        {"@/a.json", "@/sub/../a.json", "are the same file"},
        {"", "@/sub", "names the folder"},
        {"", "@/out/shop1.html", "the report of this shop may be saved as"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.json) + " / " + c.xlsx);
        CliOptions o = options(c.json, "");
        o.xlsxFile = at(c.xlsx);
        const std::optional<std::string> refusal = CheckOutputPaths(o, "http://shop1.taobao.com");
        if (c.refusal == nullptr) {
            EXPECT_FALSE(refusal) << *refusal;
        } else {
            ASSERT_TRUE(refusal);
            EXPECT_NE(refusal->find(c.refusal), std::string::npos) << *refusal;
            // Every refusal must also name the option, --xlsx, that caused it.
            EXPECT_NE(refusal->find("--xlsx"), std::string::npos) << *refusal;
        }
    }
}

TEST_F(OutputPathsTest, ReportIsRefusedWhereAnOutputIs) {
    // The check is built once from the options, then applied to report paths. Here the JSON output
    // is out/店名.html and the CSV output is link.json, which leads to a.json.
    const ReportPathCheck check = ReportClashCheck(options("@/out/店名.html", "@/link.json"));
    const struct {
        const char* report;
        bool refused;
    } cases[] = {
        {"@/out/店名.html", true}, {"@/sub/../out/店名.html", true}, {"@/a.json", true}, {"@/out/其他.html", false},
        {"@/null", false},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> refusal = check(at(c.report));
        EXPECT_EQ(refusal.has_value(), c.refused) << c.report;
        if (refusal) {
            EXPECT_NE(refusal->find("nothing was written"), std::string::npos) << *refusal;
        }
    }
    // With no outputs, no report path clashes.
    EXPECT_FALSE(ReportClashCheck(options("", ""))(at("@/out/店名.html")));
}

}  // namespace
}  // namespace rongfan
