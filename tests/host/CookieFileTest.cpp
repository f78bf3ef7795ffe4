// Reading the cookies file the user names: files and pipes are read whole,
// within a bound; devices, folders, endless and silent sources are errors that
// come back by themselves. The text is read once and can be loaded again.
#include "host/CookieFile.h"
#include "host/GivenCookies.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace rongfan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One cookies.txt line, tab separated: domain, subdomain flag, path, secure flag, expiry 0, name
// and value.
const std::string CookieLine = ".taobao.com\tTRUE\t/\tFALSE\t0\tcookie2\tabc\n";

// Each test gets its own folder from mkdtemp; TearDown closes every pipe end the test kept and
// removes the folder, ignoring errors.
class CookiesFileTest : public ::testing::Test {
public:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "rongfan-cookiefile-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        for (const int fd : m_fds)
            ::close(fd);
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    std::string file(const std::string& name, const std::string& text) {
        // The stream is a temporary, so it is flushed and closed before the path is returned.
        std::ofstream(m_dir / name, std::ios::binary) << text;
        return (m_dir / name).string();
    }
    // A pipe as a shell hands it over (`<(…)`, /dev/stdin): its read end by
    // name. The write end stays open unless `close`.
    std::string pipe(const std::string& text, bool close) {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        // The text is written before anyone reads, so it must fit in the pipe's buffer; the texts
        // used here are at most 1025 bytes.
        EXPECT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        m_fds.push_back(ends[0]);
        if (close)
            ::close(ends[1]);
        else
            m_fds.push_back(ends[1]);
        // The /proc/self/fd name lets ReadCookieFile open the read end by path, as it would a
        // shell's process substitution.
        return "/proc/self/fd/" + std::to_string(ends[0]);
    }
    fs::path m_dir;
    std::vector<int> m_fds;
};

TEST_F(CookiesFileTest, ReadsFilesAndPipesWithinItsBounds) {
    constexpr std::size_t Max = 1024;
    const struct {
        const char* name;
        std::function<std::string(CookiesFileTest&)> source;  // gives the path
        std::optional<std::string> text;                      // what is read; nothing: an error
        const char* error;                                    // a piece of the error
    } cases[] = {
        {"a file", [](CookiesFileTest& t) { return t.file("c.txt", CookieLine); }, CookieLine, ""},
        {"an empty file", [](CookiesFileTest& t) { return t.file("c.txt", ""); }, "", ""},
        {"a file of exactly the bound", [](CookiesFileTest& t) { return t.file("c.txt", std::string(Max, '#')); },
         std::string(Max, '#'), ""},
        {"a file over the bound", [](CookiesFileTest& t) { return t.file("c.txt", std::string(Max + 1, '#')); },
         std::nullopt, "more than 1024 bytes"},
        {"a sparse file far over the bound",
         [](CookiesFileTest& t) {
             const std::string path = t.file("c.txt", "");
             // Resized without writing, the file is sparse: 200 MiB by size but holding no data,
             // and it must still be refused by the bound.
             fs::resize_file(path, 200u * 1024 * 1024);
             return path;
         },
         std::nullopt, "more than 1024 bytes"},
        {"a pipe that ends", [](CookiesFileTest& t) { return t.pipe(CookieLine, true); }, CookieLine, ""},
        {"a pipe that ends empty", [](CookiesFileTest& t) { return t.pipe("", true); }, std::nullopt, "ended without"},
        {"a pipe over the bound", [](CookiesFileTest& t) { return t.pipe(std::string(Max + 1, '#'), true); },
         std::nullopt, "more than 1024 bytes"},
        {"a pipe that never ends", [](CookiesFileTest& t) { return t.pipe(CookieLine, false); }, std::nullopt,
         "stopped sending"},
        {"a FIFO without a writer",
         [](CookiesFileTest& t) {
             const std::string path = (t.m_dir / "fifo").string();
             // A FIFO with no writer: opening it for reading would wait for one, and the read must
             // come back with an error instead.
             EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
             return path;
         },
         std::nullopt, "without a writer"},
        {"an endless device", [](CookiesFileTest&) { return std::string("/dev/zero"); }, std::nullopt,
         "neither a file nor"},
        {"a link to a device",
         [](CookiesFileTest& t) {
             // The link is followed, so it must fail the same way /dev/zero does.
             fs::create_symlink("/dev/zero", t.m_dir / "zero");
             return (t.m_dir / "zero").string();
         },
         std::nullopt, "neither a file nor"},
        {"a folder", [](CookiesFileTest& t) { return t.m_dir.string(); }, std::nullopt, "folder"},
        {"nothing", [](CookiesFileTest& t) { return (t.m_dir / "missing").string(); }, std::nullopt, "No such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is emptied and remade for every case, so the reused names c.txt, fifo and
        // zero never already exist.
        fs::remove_all(m_dir);
        fs::create_directory(m_dir);
        const std::string path = c.source(*this);
        // The two time limits are 200 ms of silence and 5 s in all; a pipe left open after its
        // text hits the first one.
        const CookieFileText read = ReadCookieFile(path, Max, 200ms, 5s);
        // ok must match whether the case expects text; on a mismatch the error is printed.
        EXPECT_EQ(read.ok, c.text.has_value()) << read.error;
        if (c.text) {
            EXPECT_EQ(read.text, *c.text);
        } else {
            EXPECT_NE(read.error.find(c.error), std::string::npos) << read.error;
        }
    }
}

// A pipe that keeps trickling never goes silent, yet the read still ends.
TEST_F(CookiesFileTest, TricklingPipeEndsAtTheTotalLimit) {
    // The write end stays open and the thread adds a byte every 20 ms, so no 500 ms silence ever
    // comes and only the 1 s total limit can end the read.
    const std::string path = pipe("#", false);
    const int writer = m_fds.back();
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        while (!done) {
            (void)::write(writer, "#", 1);
            std::this_thread::sleep_for(20ms);
        }
    });
    const CookieFileText read = ReadCookieFile(path, 1024 * 1024, 500ms, 1s);
    // The writer is stopped only after the read returns, and its pipe end is closed in TearDown.
    done = true;
    trickle.join();
    EXPECT_FALSE(read.ok);
    EXPECT_NE(read.error.find("still open"), std::string::npos) << read.error;
}

// The pipe gives its text once; the cookies go back into a store as often as
// the run clears it.
TEST_F(CookiesFileTest, GivenCookiesAreReadOnceAndLoadedAgainAndAgain) {
    // Three entries follow the header line; the last one expires at second 1000, long past, so
    // only two cookies are kept.
    const std::string path = pipe("# Netscape HTTP Cookie File\n" + CookieLine +
                                      "shop.taobao.com\tFALSE\t/\tFALSE\t0\tlogin\tyes\n"
                                      "old.taobao.com\tFALSE\t/\tFALSE\t1000\texpired\tx\n",
                                  true);
    const GivenCookies::ReadResult read = GivenCookies::Read(path);
    ASSERT_TRUE(read.error.empty()) << read.error;
    EXPECT_EQ(read.cookies.Count(), 2u);
    // The first Read drained the pipe and its write end is closed, so a second read finds it ended
    // empty.
    EXPECT_FALSE(ReadCookieFile(path, 1024, 200ms, 1s).ok);  // the pipe is spent

    CookieStore store;
    // Each round adds a stranger cookie from a response; ResetStore must leave only the two given
    // cookies, in the same order, every time.
    for (int reset = 0; reset < 3; ++reset) {
        store.StoreFromResponse("shop.taobao.com", "/", "stranger=1");
        read.cookies.ResetStore(store);
        EXPECT_EQ(store.HeaderFor("shop.taobao.com", "/", false), "cookie2=abc; login=yes") << reset;
    }
    // A missing path gives the system's error text and nothing more.
    EXPECT_EQ(GivenCookies::Read((m_dir / "missing").string()).error, "No such file or directory");
}

}  // namespace
}  // namespace rongfan
