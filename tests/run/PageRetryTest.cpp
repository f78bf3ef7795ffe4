// The walk's patience with a result page that failed: how often it is asked
// for, the pauses between, and what the walker gets in the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/PageRetry.h"
#include "walkers/WalkLimits.h"

namespace rongfan {
namespace {

// Each case lists the answers in turn and the fetches and pauses it expects; with three retries
// there are at most four fetches, and the pauses double from ResultPageRetryPause (first, 2×first,
// 4×first). A page counts as broken when it is empty or holds a zero byte. Once the retries run
// out, the last answer comes back as it is, empty or broken.
TEST(PageRetry, BrokenPagesAreAskedForAgainWithGrowingPauses) {
    static_assert(WalkLimits::ResultPageRetries == 3, "the cases below assume three retries");
    const std::string page = "<div>item.htm?id=1</div>";
    // The zero byte is appended as its own string because a literal holding it would end there
    // under the const char* constructor. The 19 is the exact length of the prefix before it.
    const std::string zeroPage = std::string("<div>item.htm?id=12", 19) + std::string(1, '\0') + "345</div>";
    const long first = WalkLimits::ResultPageRetryPause.count();
    const struct {
        const char* name;
        std::vector<std::string> answers;  // one per request in turn, the last repeats
        int fetches;
        std::vector<long> pauses;
        std::string result;
    } cases[] = {
        {"answered at once", {page}, 1, {}, page},
        {"an empty answer, then the page", {"", page}, 2, {first}, page},
        {"three empty answers, then the page", {"", "", "", page}, 4, {first, 2 * first, 4 * first}, page},
        {"never answered", {""}, 4, {first, 2 * first, 4 * first}, ""},
        {"broken by a zero byte, then whole", {zeroPage, page}, 2, {first}, page},
        {"always broken by a zero byte", {zeroPage}, 4, {first, 2 * first, 4 * first}, zeroPage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fetches = 0;
        std::vector<long> pauses;
        const FetchFunction fetch = RetryBrokenPages(
            [&](std::string_view) {
                // The answer is picked by the count of fetches so far, clamped to the last one, so
                // the last answer repeats. In "never answered", "" comes back all four times.
                const std::string& answer = c.answers[std::min<std::size_t>(
                    static_cast<std::size_t>(fetches), c.answers.size() - 1)];
                ++fetches;
                return answer;
            },
            [&](std::chrono::milliseconds pause) { pauses.push_back(pause.count()); }, {});
        EXPECT_EQ(fetch("http://shop.taobao.com/i/asynSearch.htm?pageNo=1"), c.result);
        EXPECT_EQ(fetches, c.fetches);
        EXPECT_EQ(pauses, c.pauses);
    }
}

// The pause callback requests the stop itself. The retries end after the first empty answer, with
// no second fetch, and the empty body is returned.
TEST(PageRetry, AStopEndsTheRetries) {
    std::stop_source stop;
    int fetches = 0;
    const FetchFunction fetch = RetryBrokenPages(
        [&](std::string_view) {
            ++fetches;
            return Bytes();
        },
        [&](std::chrono::milliseconds) { stop.request_stop(); }, stop.get_token());
    EXPECT_EQ(fetch("http://shop.taobao.com/i/asynSearch.htm?pageNo=1"), "");
    EXPECT_EQ(fetches, 1);
}

}  // namespace
}  // namespace rongfan
