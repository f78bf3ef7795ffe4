// Pauses, the program's folder, writing files and the openers.
#include "host/Host.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace rongfan {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode so the bytes compare exactly as written, including zeros and no line-ending
// conversion.
std::string readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Removes any leftover folder of the same name before creating it, and removes the folder again
// when destroyed.
class TempDir {
public:
    TempDir() {
        m_path = fs::temp_directory_path() / ("rongfan-host-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~TempDir() { fs::remove_all(m_path); }
    const fs::path &Path() const { return m_path; }

private:
    fs::path m_path;
};

// Returns true when the whole pause ran (a default token never stops, and zero waits nothing) and
// false once a stop is requested, whether before or during the pause.
TEST(PauseUnlessStopped, WholePauseOrCutShortByAStop) {
    EXPECT_TRUE(PauseUnlessStopped(std::chrono::milliseconds(20), {}));
    EXPECT_TRUE(PauseUnlessStopped(std::chrono::milliseconds(0), {}));

    std::stop_source early;
    early.request_stop();
    EXPECT_FALSE(PauseUnlessStopped(std::chrono::hours(1), early.get_token()));

    // A stop during an hour's pause ends it: the test would time out otherwise.
    std::stop_source late;
    // The jthread is joined when it leaves scope, which is after the pause has returned, so `late`
    // is still alive when it is stopped.
    std::jthread stopper([&late] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        late.request_stop();
    });
    EXPECT_FALSE(PauseUnlessStopped(std::chrono::hours(1), late.get_token()));
}

// RONGFAN_HOST_TESTS_DIR comes from the build; equivalent compares the folders themselves, not
// their spelling.
TEST(RunDirectory, IsTheExecutablesFolderWithoutTrailingSlash) {
    const std::string dir = RunDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_NE(dir.back(), '/');
    EXPECT_TRUE(fs::equivalent(dir, RONGFAN_HOST_TESTS_DIR)) << dir << " vs " << RONGFAN_HOST_TESTS_DIR;
}

TEST(WriteWholeFile, CreatesOrTruncatesAndKeepsEveryByte) {
    TempDir tmp;
    const fs::path target = tmp.Path() / "report.html";
    struct Case {
        const char *name;
        std::string bytes;
    };
    // All cases write the same file in turn, so each must fully replace the longer one before it.
    // The four-byte string keeps its embedded zeros because its length is given.
    const Case cases[] = {
        {"new file", std::string("<html>\xB5\xEA\xC6\xCC</html>")},
        {"shorter content truncates", "short"},
        {"zero bytes stay", std::string("a\0b\0", 4)},
        {"empty content", ""},
        {"large content", std::string(3 * 1024 * 1024 + 7, 'x')},
    };
    for (const Case &c : cases) {
        const WriteResult r = WriteWholeFile(target.string(), c.bytes);
        EXPECT_TRUE(r.ok) << c.name << ": " << r.error;
        EXPECT_TRUE(r.error.empty()) << c.name;
        EXPECT_EQ(readFile(target), c.bytes) << c.name;
    }
}

// Mode 0500 lets the owner list but not create files in the folder. Writing to /dev/full fails for
// lack of space, and each error must name the path that failed.
TEST(WriteWholeFile, FailsClearlyWhenItCannot) {
    TempDir tmp;
    const fs::path readOnlyDir = tmp.Path() / "locked";
    fs::create_directories(readOnlyDir);
    ::chmod(readOnlyDir.c_str(), 0500);
    const bool root = ::geteuid() == 0; // root writes anyway, so that case proves nothing then

    struct Case {
        const char *name;
        std::string path;
        bool skipAsRoot;
    };
    const Case cases[] = {
        {"empty path", "", false},
        {"a folder", tmp.Path().string(), false},
        {"missing folder", (tmp.Path() / "missing" / "x.html").string(), false},
        {"folder without write permission", (readOnlyDir / "x.html").string(), true},
        {"a device that is full", "/dev/full", false},
    };
    for (const Case &c : cases) {
        if (c.skipAsRoot && root) continue;
        const WriteResult r = WriteWholeFile(c.path, "some bytes");
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_FALSE(r.error.empty()) << c.name;
        if (!c.path.empty()) {
            EXPECT_NE(r.error.find(c.path), std::string::npos) << c.name << ": " << r.error;
        }
    }
    ::chmod(readOnlyDir.c_str(), 0700);
}

class OpenerTest : public ::testing::Test {
protected:
    // Resets both hooks and the opener program, so later tests use the default openers.
    void TearDown() override {
        SetOpenInBrowserHook(nullptr);
        SetOpenWithShellHook(nullptr);
        SetOpenerProgramForTesting("");
    }

    // An opener that writes its arguments, one per line, to `out` once it has them all.
    fs::path writeRecordingOpener(const fs::path &out) const {
        // The script writes its argument count and each argument to a ".part" file, then renames
        // it, so awaitFile never reads a half-written file.
        fs::path script = m_tmp.Path() / "opener.sh";
        std::ofstream(script) << "#!/bin/sh\n"
                                 "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '"
                              << out.string() << ".part'\n"
                              << "mv '" << out.string() << ".part' '" << out.string() << "'\n";
        fs::permissions(script, fs::perms::owner_all);
        return script;
    }

    // The opener runs detached, so wait for its file (a liveness bound, not a timing check).
    static std::string awaitFile(const fs::path &path) {
        // Polls every 10 ms for up to 3000 tries, about 30 seconds, before reading whatever is
        // there.
        for (int i = 0; i < 3000 && !fs::exists(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return readFile(path);
    }

    TempDir m_tmp;
};

TEST_F(OpenerTest, HooksReceiveTheAddressOrPath) {
    std::vector<std::string> browser;
    std::vector<std::string> shell;
    SetOpenInBrowserHook([&](const std::string &a) { browser.push_back(a); });
    SetOpenWithShellHook([&](const std::string &p) { shell.push_back(p); });
    OpenInBrowser("http://item.taobao.com/item.htm?id=1");
    OpenWithShell("/home/user/shop.html");
    EXPECT_EQ(browser, std::vector<std::string>{"http://item.taobao.com/item.htm?id=1"});
    EXPECT_EQ(shell, std::vector<std::string>{"/home/user/shop.html"});
}

TEST_F(OpenerTest, DefaultOpenerGetsTheAddressAsOneArgumentNoShellInBetween) {
    const fs::path out = m_tmp.Path() / "args.txt";
    const fs::path canary = m_tmp.Path() / "canary";
    SetOpenerProgramForTesting(writeRecordingOpener(out).string());
    // The address carries ';', $(...), backticks and quotes. A shell would run one of the touch
    // commands, so a missing canary and an argument count of 1 show it was passed as a single
    // argument.
    const std::string address = "http://shop.example/search.htm?a=1&b=2;touch " + canary.string() + " $(touch " +
                                canary.string() + ") `touch " + canary.string() + "` 'q\"";
    OpenInBrowser(address);
    EXPECT_EQ(awaitFile(out), "1\n" + address + "\n");
    EXPECT_FALSE(fs::exists(canary));
}

TEST_F(OpenerTest, DefaultShellOpenerKeepsALeadingDashFromBeingAnOption) {
    const fs::path out = m_tmp.Path() / "args.txt";
    SetOpenerProgramForTesting(writeRecordingOpener(out).string());
    OpenWithShell("--manual");
    // A leading dash becomes "./--manual", so the opener sees a path rather than an option.
    EXPECT_EQ(awaitFile(out), "1\n./--manual\n");
}

TEST_F(OpenerTest, MissingOpenerProgramIsHarmless) {
    // Both openers are pointed at a program that does not exist; the calls must return without
    // effect.
    SetOpenerProgramForTesting((m_tmp.Path() / "no-such-opener").string());
    OpenInBrowser("http://shop.example/");
    OpenWithShell("/tmp");
    // Nothing was left behind that keeps the next opener from working.
    const fs::path out = m_tmp.Path() / "args.txt";
    SetOpenerProgramForTesting(writeRecordingOpener(out).string());
    OpenInBrowser("http://shop.example/after");
    EXPECT_EQ(awaitFile(out), "1\nhttp://shop.example/after\n");
}

} // namespace
} // namespace rongfan
