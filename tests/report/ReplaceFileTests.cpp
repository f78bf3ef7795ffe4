// What replacing a file does to whatever stands at its path: plain files are
// replaced whole, links lead to the file replaced and stay links, devices and
// FIFOs take the bytes in place and stay what they are.
#include "report/ReplaceFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ReportFixtures.h"

namespace rongfan {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;

// Each test gets its own mkdtemp folder under the temp directory, holding an empty sub folder.
// TearDown removes it and ignores any error.
class ReplaceFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "rongfan-replace-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        fs::create_directory(m_dir / "sub");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    std::string at(const char* name) const { return (m_dir / name).string(); }
    // ASSERT inside a helper returns only from the helper, so a failed write does not stop the
    // calling test.
    static void write(const std::string& path, const std::string& bytes) { ASSERT_TRUE(ReplaceFile(path, bytes).ok); }

    // Every entry under the folder: name, then what it is (a link with its target).
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        // The iterator does not follow directory links by default, so a link is listed once with
        // its target and never entered. The sort makes the list independent of directory order.
        for (const auto& e : fs::recursive_directory_iterator(m_dir)) {
            std::string line = e.path().lexically_relative(m_dir).string();
            const fs::file_type type = e.symlink_status().type();
            if (type == fs::file_type::symlink)
                line += " -> " + fs::read_symlink(e.path()).string();
            else if (type == fs::file_type::directory)
                line += "/";
            else if (type != fs::file_type::regular)
                line += " (node)";
            out.push_back(line);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path m_dir;
};

TEST_F(ReplaceFileTest, WhatStandsAtThePathDecidesWhatIsWritten) {
    const struct {
        const char* name;
        std::function<void(const fs::path&)> prepare;  // in the test's folder
        const char* path;                              // relative to it
        bool ok;
        const char* holder;                   // the file that must hold the new bytes, "" for none
        std::vector<std::string> afterwards;  // every entry of the folder
    } cases[] = {
        {"nothing there", [](const fs::path&) {}, "out.json", true, "out.json", {"out.json", "sub/"}},
        {"an older file",
         [](const fs::path& d) { write((d / "out.json").string(), "old"); },
         "out.json",
         true,
         "out.json",
         {"out.json", "sub/"}},
        {"a link to a file",
         [](const fs::path& d) {
             write((d / "sub" / "real.json").string(), "old");
             // The relative target resolves against the link's own folder. The new bytes must
             // reach sub/real.json while out.json stays a link.
             fs::create_symlink("sub/real.json", d / "out.json");
         },
         "out.json",
         true,
         "sub/real.json",
         {"out.json -> sub/real.json", "sub/", "sub/real.json"}},
        {"a link into nowhere yet",
         [](const fs::path& d) { fs::create_symlink("sub/new.json", d / "out.json"); },
         "out.json",
         true,
         "sub/new.json",
         {"out.json -> sub/new.json", "sub/", "sub/new.json"}},
        {"a link to a link, relative to its own folder",
         [](const fs::path& d) {
             write((d / "real.json").string(), "old");
             // Each hop resolves against the folder of the link that holds it: out.json -> sub/hop
             // -> sub/../real.json, which is real.json.
             fs::create_symlink("../real.json", d / "sub" / "hop");
             fs::create_symlink("sub/hop", d / "out.json");
         },
         "out.json",
         true,
         "real.json",
         {"out.json -> sub/hop", "real.json", "sub/", "sub/hop -> ../real.json"}},
        {"a link to the null device",
         [](const fs::path& d) { fs::create_symlink("/dev/null", d / "out.json"); },
         "out.json",
         true,
         "",
         {"out.json -> /dev/null", "sub/"}},
        {"a link to a full device",
         [](const fs::path& d) { fs::create_symlink("/dev/full", d / "out.json"); },
         "out.json",
         false,
         "",
         {"out.json -> /dev/full", "sub/"}},
        {"a FIFO nobody reads",
         [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "out.json").c_str(), 0600), 0); },
         "out.json",
         false,
         "",
         {"out.json (node)", "sub/"}},
        {"a folder", [](const fs::path&) {}, "sub", false, "", {"sub/"}},
        {"links in a circle",
         [](const fs::path& d) {
             // Two links pointing at each other never reach a file, so resolving must stop with an
             // error instead of looping.
             fs::create_symlink("b", d / "a");
             fs::create_symlink("a", d / "b");
         },
         "a",
         false,
         "",
         {"a -> b", "b -> a", "sub/"}},
    };
    // The folder is recreated for every case, because the previous case's links and nodes would
    // still be in it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "sub");
        c.prepare(m_dir);
        const WriteResult result = ReplaceFile(at(c.path), "new bytes");
        EXPECT_EQ(result.ok, c.ok) << result.error;
        if (!c.ok) {
            // The error must name the path the caller asked for.
            EXPECT_NE(result.error.find(at(c.path)), std::string::npos) << result.error;
        }
        // holder is empty when the bytes go to a device or nowhere.
        if (*c.holder != '\0') {
            EXPECT_EQ(ReadBytes(at(c.holder)), "new bytes");
        }
        // No temporary file is left behind, and links and nodes stay what they were.
        EXPECT_EQ(entries(), c.afterwards);
    }
}

// /dev/full opens fine but fails every write for lack of space, and the error text must carry the
// system's message for that.
TEST_F(ReplaceFileTest, DeviceFailureNamesTheReason) {
    fs::create_symlink("/dev/full", m_dir / "full");
    const WriteResult result = ReplaceFile(at("full"), "x");
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("No space left on device"), std::string::npos) << result.error;
}

TEST_F(ReplaceFileTest, FifoWithAReaderGetsTheBytes) {
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
    // The reader is opened first, with O_NONBLOCK so this open returns without a writer present.
    // The pipe then has a reader when the bytes are written. The case without a reader can only
    // finish if writing gives up instead of waiting for one.
    const int reader = ::open(at("pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const WriteResult result = ReplaceFile(at("pipe"), "through the pipe");
    EXPECT_TRUE(result.ok) << result.error;
    char buffer[64] = {};
    const ssize_t n = ::read(reader, buffer, sizeof buffer);
    ::close(reader);
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "through the pipe");
    struct stat info {};
    // lstat checks the path itself: it must still be a FIFO, not a file put in its place.
    ASSERT_EQ(::lstat(at("pipe").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// /dev/stdout of a program whose output a shell sent to a file: the link
// through /proc names that open file, even one already deleted, and the bytes
// must land in it rather than in a new file named after the link's text.
TEST_F(ReplaceFileTest, FileHeldOpenThroughProcGetsTheBytesAppended) {
    // Runs once with the file still named and once after unlink. In the deleted case only the open
    // descriptor reaches the data.
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted" : "still named");
        const std::string held = at("held.txt");
        const int fd = ::open(held.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "first\n", 6), 6);
        if (deleted) ::unlink(held.c_str());
        // /proc/self is resolved in the process that follows the link, which is this test process,
        // so the link leads to fd.
        fs::create_symlink("/proc/self/fd/" + std::to_string(fd), m_dir / "stdout");

        const WriteResult result = ReplaceFile(at("stdout"), "new bytes");
        EXPECT_TRUE(result.ok) << result.error;
        char buffer[64] = {};
        // pread from offset 0 reads the whole file whatever fd's position. The expected text shows
        // the new bytes follow what was already written.
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
        ::close(fd);
        EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "first\nnew bytes");
        std::vector<std::string> expected = {"stdout -> /proc/self/fd/" + std::to_string(fd), "sub/"};
        if (!deleted) expected.insert(expected.begin(), "held.txt");
        EXPECT_EQ(entries(), expected);
        // Both names are removed so the next pass can create them again.
        fs::remove(m_dir / "stdout");
        fs::remove(m_dir / "held.txt");
    }
}

// The file is set to 0600 between the two writes, and the replacement must keep those bits. The
// mask 07777 drops the file type bits from st_mode.
TEST_F(ReplaceFileTest, ReplacementKeepsTheModeOfTheFileItReplaces) {
    write(at("private.json"), "old");
    ASSERT_EQ(::chmod(at("private.json").c_str(), 0600), 0);
    write(at("private.json"), "new");
    struct stat info {};
    ASSERT_EQ(::stat(at("private.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

}  // namespace
}  // namespace rongfan
