/*
 * Checks where the history file goes by default and how time stamps are written. ScopedVariable
 * sets or removes an environment variable for one scope and puts the old state back afterwards.
 * This lets each path case see its own XDG_DATA_HOME under a fixed HOME, and lets the time test
 * run under a zone far from UTC.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "history/HistoryPath.h"
#include "history/HistoryTime.h"

namespace rongfan {
using namespace history;
namespace {

// Sets or removes an environment variable for one scope.
class ScopedVariable {
public:
    ScopedVariable(const char* name, std::optional<std::string> value) : m_name(name) {
        // The old value is copied at once, because setenv may overwrite what getenv's pointer
        // shows.
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object, as literals do.
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(HistoryPathTest, FollowsXdgDataHomeOnlyWhenItIsAbsolute) {
    struct Case {
        std::optional<std::string> dataHome;
        std::string expected;
    };
    // A trailing slash is dropped. An unset, empty or relative value falls back to HOME's
    // .local/share.
    const Case cases[] = {
        {"/srv/data", "/srv/data/rongfan/history.sqlite3"},
        {"/srv/data/", "/srv/data/rongfan/history.sqlite3"},
        {std::nullopt, "/home/seller/.local/share/rongfan/history.sqlite3"},
        {"", "/home/seller/.local/share/rongfan/history.sqlite3"},
        {"relative/data", "/home/seller/.local/share/rongfan/history.sqlite3"},
    };
    const ScopedVariable home("HOME", "/home/seller");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataHome.value_or("(unset)"));
        const ScopedVariable dataHome("XDG_DATA_HOME", c.dataHome);
        EXPECT_EQ(DefaultHistoryPath(), c.expected);
    }
}

TEST(HistoryTimeTest, TimestampsAreUtcIsoSeconds) {
    using namespace std::chrono;
    // With TZ eight hours ahead, a local rendering would read 02:22:02 the next day. The 999 ms
    // are dropped, not rounded up.
    const ScopedVariable zone("TZ", "Asia/Shanghai");
    EXPECT_EQ(HistoryTimestamp(sys_days{year{2026} / 12 / 12} + 18h + 22min + 2s + 999ms), "2026-12-12T18:22:02Z");
    EXPECT_EQ(HistoryTimestamp(sys_days{year{1999} / 1 / 2}), "1999-01-02T00:00:00Z");
}

}  // namespace
}  // namespace rongfan
