/*
 * Tests ExportReport from end to end on a temporary folder. It names the report from the fetched
 * home page, renders the rows as HTML, writes the file into the folder and returns Written,
 * NothingToSave or WriteFailed, with ReportOutcomeMessage giving the text for the user. A stub
 * fetch answers with a fixed page and records each address asked for. Golden files pin the exact
 * bytes of written pages. The failure cases cover a missing folder, a folder standing at the
 * file's name, and a write cut short by a file size limit; in the last two the folder is left as
 * it was.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "host/Host.h"
#include "report/Report.h"
#include "report/ReportFixtures.h"
#include "run/ReportExport.h"

namespace rongfan {
namespace {

namespace fs = std::filesystem;
using testing::Cells;
using testing::DataFile;
using testing::ReadBytes;

std::string G(const char* utf8) { return Utf8ToGbk(utf8); }

// A fresh folder per test, removed afterwards.
class ExportReportTest : public ::testing::Test {
protected:
    // The output folder "out" sits inside a base folder, so the hostile-title test can check that
    // nothing appeared beside or above it.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "rongfan-report-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_base = pattern;
        m_folder = (m_base / "out").string();
        fs::create_directory(m_folder);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_base, ignored);
    }

    // Every address gets the same page, and each is appended to `fetched`; the function captures
    // `this`, so it must not outlive the fixture.
    FetchFunction answering(std::string page) {
        return [this, page = std::move(page)](std::string_view address) {
            fetched.emplace_back(address);
            return page;
        };
    }

    // Every entry of the output folder, by name (UTF-8).
    std::vector<std::string> folderNames() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder)) names.push_back(entry.path().filename().string());
        // Sorted because directory iteration order is unspecified.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path m_base;
    std::string m_folder;
    std::vector<std::string> fetched;
};

TEST_F(ExportReportTest, TaobaoListMatchesItsGoldenPage) {
    const ReportOutcome outcome = ExportReport(Cells(testing::TaobaoRows()), "http://shop1.taobao.com", m_folder,
                                               answering(G("<title>首页-榕树小店-淘宝网</title>")));

    ASSERT_EQ(outcome.status, ReportOutcome::Status::Written) << outcome.error;
    // The name in the page's title gives the file name, and the page was fetched once, from the
    // shop address.
    EXPECT_EQ(outcome.path, m_folder + "/榕树小店.html");
    EXPECT_EQ(folderNames(), std::vector<std::string>{"榕树小店.html"});
    EXPECT_EQ(ReadBytes(outcome.path), DataFile("taobao-three-rows.html"));
    EXPECT_EQ(fetched, std::vector<std::string>{"http://shop1.taobao.com"});
    // A written report has no message for the user.
    EXPECT_EQ(ReportOutcomeMessage(outcome), "");
}

TEST_F(ExportReportTest, TmallListMatchesItsGoldenPage) {
    // An empty answer acts as a failed fetch, so the file is named after the host label.
    const ReportOutcome outcome =
        ExportReport(Cells(testing::TmallRows()), "http://tianmao1.tmall.com", m_folder, answering(""));

    ASSERT_EQ(outcome.status, ReportOutcome::Status::Written) << outcome.error;
    EXPECT_EQ(outcome.path, m_folder + "/tianmao1.html");
    EXPECT_EQ(ReadBytes(outcome.path), DataFile("tmall-three-rows.html"));
}

TEST_F(ExportReportTest, EmptyListSaysSoAndTouchesNothing) {
    // With no rows, the result is NothingToSave before any fetch or write: nothing fetched,
    // nothing in the folder.
    const ReportOutcome outcome = ExportReport({}, "http://shop1.taobao.com", m_folder, answering(G("首页-甲-")));

    EXPECT_EQ(outcome.status, ReportOutcome::Status::NothingToSave);
    EXPECT_EQ(ReportOutcomeMessage(outcome), G("暂无数据可保存"));
    EXPECT_TRUE(fetched.empty());
    EXPECT_TRUE(folderNames().empty());
}

TEST_F(ExportReportTest, SavingTwiceLeavesOneFileWithTheSecondExport) {
    ASSERT_EQ(ExportReport(Cells({{"1", "first export"}}), "http://shop1.taobao.com", m_folder, answering("")).status,
              ReportOutcome::Status::Written);
    const std::vector<ResultCells> second = Cells({{"1", "second"}});
    const ReportOutcome outcome = ExportReport(second, "http://shop1.taobao.com", m_folder, answering(""));

    ASSERT_EQ(outcome.status, ReportOutcome::Status::Written);
    EXPECT_EQ(folderNames(), std::vector<std::string>{"shop1.html"});
    const std::string page = ReadBytes(outcome.path);
    // The second export replaces the first in place: one file, holding exactly what RenderReport
    // makes of the second rows.
    EXPECT_EQ(page, RenderReport(second, true, "shop1"));
    EXPECT_EQ(page.find("first export"), std::string::npos);
}

TEST_F(ExportReportTest, HostileTitlesNeverLeaveTheFolder) {
    // Separators, parent references, control bytes, absolute paths and leading dots. Each must
    // give a regular file directly in the folder whose name does not begin with a dot. Each file
    // is removed, so the folder ends empty and the next case is checked alone.
    const std::string hostile[] = {"../../x", "a/b", "..", "\x01\x02", "/etc/passwd", ".profile", "..\\..\\y"};
    for (const std::string& title : hostile) {
        const ReportOutcome outcome =
            ExportReport(Cells({{"1", "t"}}), "http://shop1.taobao.com", m_folder, answering(G("首页-") + title + "-"));
        ASSERT_EQ(outcome.status, ReportOutcome::Status::Written) << title << ": " << outcome.error;
        const fs::path written(outcome.path);
        EXPECT_EQ(written.parent_path(), fs::path(m_folder)) << title;
        EXPECT_TRUE(fs::is_regular_file(written)) << title;
        EXPECT_NE(written.filename().string().front(), '.') << title;
        fs::remove(written);
    }
    // Nothing was written beside or above the output folder.
    std::vector<std::string> besides;
    for (const auto& entry : fs::directory_iterator(m_base)) besides.push_back(entry.path().filename().string());
    EXPECT_EQ(besides, std::vector<std::string>{"out"});
    EXPECT_TRUE(folderNames().empty());
}

TEST_F(ExportReportTest, MissingFolderIsReportedWithPathAndReason) {
    // The outcome still carries the path it tried, and the error carries the system's reason text.
    const std::string missing = m_folder + "/no-such-folder";
    const ReportOutcome outcome = ExportReport(Cells({{"1", "t"}}), "http://shop1.taobao.com", missing, answering(""));

    EXPECT_EQ(outcome.status, ReportOutcome::Status::WriteFailed);
    EXPECT_EQ(outcome.path, missing + "/shop1.html");
    EXPECT_NE(outcome.error.find("No such file or directory"), std::string::npos) << outcome.error;
    const std::string message = ReportOutcomeMessage(outcome);
    EXPECT_NE(message.find(G("报告未能保存：")), std::string::npos);
    EXPECT_NE(message.find(outcome.path), std::string::npos);
    EXPECT_NE(message.find("No such file or directory"), std::string::npos);
}

TEST_F(ExportReportTest, FolderStandingWhereTheFileGoesIsReported) {
    // A directory holds the report's name, so the write cannot replace it; the directory must
    // survive and no other entry may appear.
    fs::create_directory(fs::path(m_folder) / "shop1.html");
    const ReportOutcome outcome = ExportReport(Cells({{"1", "t"}}), "http://shop1.taobao.com", m_folder, answering(""));

    EXPECT_EQ(outcome.status, ReportOutcome::Status::WriteFailed);
    EXPECT_FALSE(outcome.error.empty());
    EXPECT_TRUE(fs::is_directory(fs::path(m_folder) / "shop1.html"));
    EXPECT_EQ(folderNames(), std::vector<std::string>{"shop1.html"});  // no temporary file left
}

// The write runs out of room half way: the report saved before stays as it was.
TEST_F(ExportReportTest, FailedWriteKeepsTheOlderReport) {
    const ReportOutcome first = ExportReport(Cells({{"1", "old"}}), "http://shop1.taobao.com", m_folder, answering(""));
    ASSERT_EQ(first.status, ReportOutcome::Status::Written);
    const std::string older = ReadBytes(first.path);

    // Two hundred rows make a page well over the size limit set below.
    const std::vector<ResultCells> many =
        Cells(std::vector<testing::RowCells>(200, testing::RowCells{"1", "a long enough title to outgrow the limit"}));
    // RLIMIT_FSIZE caps this process's file size at the old report's size plus 100 bytes. SIGXFSZ
    // is ignored so that an oversized write fails with an error instead of ending the process.
    // Both are restored right after the export, before any check runs.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = older.size() + 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const ReportOutcome second = ExportReport(many, "http://shop1.taobao.com", m_folder, answering(""));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(second.status, ReportOutcome::Status::WriteFailed);
    // "too large" comes from the system's text for a file that exceeds the size limit.
    EXPECT_NE(second.error.find("too large"), std::string::npos) << second.error;
    // The earlier report keeps its bytes and stays the only entry in the folder.
    EXPECT_EQ(ReadBytes(first.path), older);
    EXPECT_EQ(folderNames(), std::vector<std::string>{"shop1.html"});
}

}  // namespace
}  // namespace rongfan
