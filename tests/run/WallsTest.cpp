// What the run makes of an answer, how it waits out refusals and stops at a
// wall, how it slows down after one, and when it gives up on pages it cannot
// read: each on answers made up here, without a network.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

#include "run/AnswerKind.h"
#include "run/CoolDown.h"
#include "run/LayoutWatch.h"
#include "run/WallGuard.h"
#include "text/Gbk.h"

namespace rongfan {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Builds a made-up FetchResult. When no final address is given, it is the last redirect, or a
// fixed search address if there were none. For example, answer("x", {LoginPage}) ends at
// LoginPage.
FetchResult answer(std::string body, std::vector<std::string> redirects = {}, std::string final = "",
                   FetchError error = FetchError::None, long status = 200) {
    FetchResult result;
    result.error = error;
    result.status = status;
    result.body = std::move(body);
    result.redirects = std::move(redirects);
    result.finalAddress =
        final.empty() ? (result.redirects.empty() ? "http://shop.taobao.com/search.htm" : result.redirects.back())
                      : std::move(final);
    return result;
}

// Wall addresses that the cases below reach by redirect. The classifier has to spot them in the
// redirect chain, whatever the body holds.
const std::string LoginPage = "http://login.taobao.com/member/login.jhtml?redirectURL=http%3A%2F%2Fitem.taobao.com";
const std::string PunishPage = "http://item.taobao.com/_____tmd_____/punish?x5secdata=ab&x5step=1";
const std::string SecPage = "http://sec.taobao.com/query.htm?action=QueryAction&smReturn=http%3A%2F%2Fx";
// A refusal body in jsonp form. It serves as a classification case and as the scripted answer that
// the guard waits out.
const std::string Refused = R"(jsonp86({"ret":["RGV587_ERROR::SM::busy"],"data":{}}))";

TEST(ClassifyAnswer, TellsAnswersFailuresAndEachWallApart) {
    // About 70 KiB of filler ahead of a script that mentions the refusal marker. The case expects
    // an Answer, so a mention inside a large page is not read as a refusal, while the short page
    // in the last case is.
    const std::string bigPage = std::string(70 * 1024, 'x') + "<script>if(ret=='RGV587_ERROR')retry()</script>";
    const struct {
        const char* what;
        FetchResult result;
        AnswerKind kind;
        // What WallPageOf must return: the redirect that reached the wall, or empty when the wall
        // is served in place or there is no wall.
        std::string wallPage;
    } cases[] = {
        {"an item page", answer("<title>t-淘宝网</title>"), AnswerKind::Answer, ""},
        {"an error page is an answer", answer("<h1>500</h1>", {}, "", FetchError::None, 500), AnswerKind::Answer, ""},
        {"a page that links the login page", answer("<a href=\"//login.taobao.com/member/login.jhtml\">"),
         AnswerKind::Answer, ""},
        {"a large page that mentions a refusal in a script", answer(bigPage), AnswerKind::Answer, ""},
        {"nothing came", answer("", {}, "", FetchError::Failed, 0), AnswerKind::Failed, ""},
        {"led to the login page", answer("<form id=J_Form>", {LoginPage}), AnswerKind::LoginWall, LoginPage},
        {"through the login page, which logged in by itself and led back",
         answer("<title>t-淘宝网</title>", {LoginPage, "http://item.taobao.com/item.htm?id=1"}), AnswerKind::Answer,
         ""},
        {"led to the login page, which did not load", answer("", {LoginPage}, "", FetchError::TimedOut, 0),
         AnswerKind::LoginWall, LoginPage},
        {"led to the slider", answer("<span id=\"nc_1_n1z\">", {PunishPage}), AnswerKind::SliderWall, PunishPage},
        {"led elsewhere first, then to the slider",
         answer("<span id=\"nc_1_n1z\">", {"http://detail.tmall.com/item.htm?id=1", PunishPage}),
         AnswerKind::SliderWall, PunishPage},
        {"the slider served in place", answer("<div id=\"nc_1_wrapper\"><span id=\"nc_1_n1z\"></span>"),
         AnswerKind::SliderWall, ""},
        {"led to the security check", answer("亲，访问受限了", {SecPage}), AnswerKind::SecurityWall, SecPage},
        {"the security check's host in capitals", answer("", {"http://SEC.TAOBAO.COM/query.htm?action=QueryAction"}),
         AnswerKind::SecurityWall, "http://SEC.TAOBAO.COM/query.htm?action=QueryAction"},
        {"a script that sends the browser to the security check",
         answer("<script>location.href='https://sec.taobao.com/query.htm?smApp=x'</script>"), AnswerKind::SecurityWall,
         ""},
        {"a refused service", answer(Refused), AnswerKind::Refusal, ""},
        {"a refused page with a zero byte before the text", answer(std::string("<p>\0", 4) + "RGV587_ERROR::SM"),
         AnswerKind::Refusal, ""},
    };
    // Each case checks the kind and the wall page together. The "led back" case shows that a login
    // page in the middle of the chain, followed by a further redirect, is still an Answer.
    for (const auto& c : cases) {
        EXPECT_EQ(ClassifyAnswer(c.result), c.kind) << c.what;
        EXPECT_EQ(WallPageOf(c.result), c.wallPage) << c.what;
    }
}

// A market in memory whose answers follow a script, one per request of an address.
class ScriptedMarket {
public:
    // Replaces any earlier script for the address; the answers are handed out in the order given.
    void Answer(const std::string& address, std::vector<FetchResult> answers) {
        std::lock_guard lock(m_mutex);
        m_script[address] = std::move(answers);
    }
    // Records every request, including those that fall to the default answer, so tests can count
    // what reached the market.
    FetchResult Fetch(std::string_view address) {
        std::lock_guard lock(m_mutex);
        m_asked.emplace_back(address);
        std::vector<FetchResult>& answers = m_script[std::string(address)];
        // An unscripted address gets a plain page, which classifies as an Answer.
        if (answers.empty()) return answer("<title>page-淘宝网</title>");
        FetchResult next = answers.front();
        // The last scripted answer is never removed, so it repeats. A script of {Refused} refuses
        // on every ask, which is how the lasting case reaches eight requests.
        if (answers.size() > 1) answers.erase(answers.begin());
        return next;
    }
    // Returns a copy taken under the lock, so it can be read while worker threads are still
    // fetching.
    std::vector<std::string> Asked() {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }

private:
    std::mutex m_mutex;
    std::map<std::string, std::vector<FetchResult>> m_script;
    std::vector<std::string> m_asked;
};

// Wires a WallGuard to the scripted market and to a pause function that records each pause instead
// of sleeping. Walls the guard announces are recorded too.
struct GuardUnderTest {
    // Empty pauses leave the guard's own defaults, which the refusal test shows as 1000 ms
    // doubling up to 60000 ms.
    explicit GuardUnderTest(RefusalPauses pauses = {})
        : guard([this](std::string_view address, std::stop_token) { return market.Fetch(address); },
                [this](std::chrono::milliseconds pause, std::stop_token) {
                    std::lock_guard lock(mutex);
                    paused.push_back(pause.count());
                    // The return value tells the guard whether the pause ran to its end; false
                    // acts as a stop arriving mid-pause.
                    return wholePauses;
                },
                pauses) {
        guard.SetWallHandler([this](const MetWall& wall) {
            std::lock_guard lock(mutex);
            walls.push_back(wall);
        });
    }
    ScriptedMarket market;
    // market is declared before guard, so it is built before the guard's fetch lambda can use it.
    // mutex, paused and walls are built after the guard, but they are only touched once Fetch
    // runs.
    WallGuard guard;
    std::mutex mutex;
    std::vector<long long> paused;
    std::vector<MetWall> walls;
    bool wholePauses = true;
};

TEST(WallGuard, RefusalsAreWaitedOutWithPausesThatDoubleUpToAMinute) {
    GuardUnderTest brief;
    // Two refusals, then a page: the guard pauses 1000 ms, then 2000 ms, and returns the third
    // answer without raising a wall.
    brief.market.Answer("http://s/a", {answer(Refused), answer(Refused), answer("<p>ok</p>")});
    GuardedAnswer got = brief.guard.Fetch("http://s/a", {});
    EXPECT_EQ(got.kind, AnswerKind::Answer);
    EXPECT_EQ(got.TakeBody(), "<p>ok</p>");
    EXPECT_EQ(brief.paused, (std::vector<long long>{1000, 2000}));
    EXPECT_TRUE(brief.walls.empty());

    // Refused after the longest pause: that is a wall.
    GuardUnderTest lasting;
    // The single scripted refusal repeats. Pauses double from 1000 ms; the next would be 64000 ms
    // and is capped at 60000. That makes seven pauses and eight asks: the first, plus one after
    // each pause.
    lasting.market.Answer("http://s/a", {answer(Refused)});
    got = lasting.guard.Fetch("http://s/a", {});
    EXPECT_EQ(got.kind, AnswerKind::Refusal);
    // A refusal hands back no body.
    EXPECT_TRUE(got.TakeBody().empty());
    EXPECT_EQ(lasting.paused, (std::vector<long long>{1000, 2000, 4000, 8000, 16000, 32000, 60000}));
    EXPECT_EQ(lasting.market.Asked().size(), 8u);
    ASSERT_EQ(lasting.walls.size(), 1u);
    EXPECT_EQ(lasting.walls[0].kind, WallKind::Refusal);
    EXPECT_EQ(lasting.walls[0].address, "http://s/a");

    // A stop during a pause ends the fetch as refused, without a wall.
    GuardUnderTest stopped;
    // The first pause reports a stop, so the guard makes no second request and announces no wall.
    stopped.wholePauses = false;
    stopped.market.Answer("http://s/a", {answer(Refused)});
    EXPECT_EQ(stopped.guard.Fetch("http://s/a", {}).kind, AnswerKind::Refusal);
    EXPECT_EQ(stopped.market.Asked().size(), 1u);
    EXPECT_FALSE(stopped.guard.Wall());
}

TEST(WallGuard, AWallStopsEveryFurtherRequestUntilItIsCleared) {
    GuardUnderTest t({10ms, 40ms});
    t.market.Answer("http://item.taobao.com/item.htm?id=2", {answer("<span id=nc_1_n1z>", {PunishPage})});
    EXPECT_EQ(t.guard.Fetch("http://item.taobao.com/item.htm?id=1", {}).kind, AnswerKind::Answer);
    // The slider is reached by redirect. The wall records the address that was asked and,
    // separately, the punish page it led to.
    EXPECT_EQ(t.guard.Fetch("http://item.taobao.com/item.htm?id=2", {}).kind, AnswerKind::SliderWall);
    ASSERT_EQ(t.walls.size(), 1u);
    EXPECT_EQ(t.walls[0].kind, WallKind::Slider);
    EXPECT_EQ(t.walls[0].address, "http://item.taobao.com/item.htm?id=2");
    EXPECT_EQ(t.walls[0].wallAddress, PunishPage);

    // While the wall stands, Fetch makes no request: asked is false and the kind is Failed. The
    // counter request therefore does not reach the market.
    const GuardedAnswer held = t.guard.Fetch("http://count.taobao.com/counter3?keys=x", {});
    EXPECT_FALSE(held.asked);
    EXPECT_EQ(held.kind, AnswerKind::Failed);
    EXPECT_EQ(t.market.Asked().size(), 2u) << "no request while the wall stands";

    // A probe asks whatever stands, and puts no wall up.
    EXPECT_EQ(t.guard.Probe("http://item.taobao.com/item.htm?id=2", {}).kind, AnswerKind::SliderWall);
    // Probe reaches the market even with the wall up, and the handler is not called again.
    EXPECT_EQ(t.market.Asked().size(), 3u);
    EXPECT_EQ(t.walls.size(), 1u);

    // Clearing the wall lets the next fetch through; the counter address is unscripted, so it gets
    // the default page.
    t.guard.Clear();
    EXPECT_EQ(t.guard.Fetch("http://count.taobao.com/counter3?keys=x", {}).kind, AnswerKind::Answer);
    EXPECT_FALSE(t.guard.Wall());
}

// Workers that meet the wall together: it is told once, and each worker asks
// nothing more once it stands.
TEST(WallGuard, WorkersMeetingAWallTogetherTellItOnce) {
    // Every address redirects to the login page, so any request can raise the wall.
    GuardUnderTest t;
    for (int i = 0; i < 400; ++i)
        t.market.Answer("http://s/" + std::to_string(i), {answer("", {LoginPage})});
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w)
        workers.emplace_back([&] {
            // Workers claim indices from one shared atomic counter, so each address is fetched by
            // at most one worker.
            for (int i = next++; i < 400; i = next++)
                t.guard.Fetch("http://s/" + std::to_string(i), {});
        });
    for (std::thread& worker : workers)
        worker.join();
    // However many workers meet the wall at once, the handler hears it once.
    EXPECT_EQ(t.walls.size(), 1u);
    // At most eight asks: each of the eight workers can have one request in flight before the wall
    // stands, and every later fetch is held.
    EXPECT_LE(t.market.Asked().size(), 8u);
}

// From the cases: workers drop to half, rounded down but at least one, and rise back linearly over
// 100 items, again rounded down. The pause factor is 2 − items/100, never below 1. For 25 items
// and 8 workers, 4 + 4×0.25 = 5 workers and a factor of 1.75. Negative counts act as zero.
TEST(CoolDown, HalfTheWorkersAndTwiceThePauseComingBackOverAHundredItems) {
    const struct {
        int items, workers, expectWorkers;
        double expectFactor;
    } cases[] = {
        {0, 4, 2, 2.0},  {50, 4, 3, 1.5}, {99, 4, 3, 1.01},   {100, 4, 4, 1.0}, {250, 4, 4, 1.0},
        {0, 1, 1, 2.0},  {60, 1, 1, 1.4}, {0, 8, 4, 2.0},     {25, 8, 5, 1.75}, {0, 5, 2, 2.0},
        {-3, 4, 2, 2.0}, {0, 16, 8, 2.0}, {75, 16, 14, 1.25},
    };
    for (const auto& c : cases) {
        const HarvestPace pace = CoolDown::PaceAfter(c.items, c.workers);
        EXPECT_EQ(pace.workers, c.expectWorkers) << c.items << " items, " << c.workers << " workers";
        EXPECT_DOUBLE_EQ(pace.pauseFactor, c.expectFactor) << c.items << " items";
    }
}

using Verdict = LayoutWatch::Verdict;

TEST(LayoutWatch, ItemPagesWithoutTheMarkerOnMoreThanAFifthOfTheFirstFifty) {
    const struct {
        const char* what;
        int recognised, unrecognised, unanswered;
        Verdict atFifty;  // what the fiftieth judged item says; Undecided when fewer
        Verdict final;
    } cases[] = {
        {"ten of fifty", 40, 10, 0, Verdict::Recognised, Verdict::Recognised},
        {"eleven of fifty", 39, 11, 0, Verdict::Unrecognised, Verdict::Unrecognised},
        {"all of them", 0, 50, 0, Verdict::Unrecognised, Verdict::Unrecognised},
        {"two of five", 3, 2, 0, Verdict::Undecided, Verdict::Unrecognised},
        {"one of five", 4, 1, 0, Verdict::Undecided, Verdict::Recognised},
        {"pages that never came are not judged", 3, 0, 60, Verdict::Undecided, Verdict::Recognised},
        {"nothing came at all", 0, 0, 20, Verdict::Undecided, Verdict::Undecided},
    };
    for (const auto& c : cases) {
        LayoutWatch watch;
        Verdict last = Verdict::Undecided;
        // NoteItem(answered, recognised): an unanswered page is passed as (false, false) and is
        // not judged.
        for (int i = 0; i < c.unanswered; ++i)
            last = watch.NoteItem(false, false);
        // The unrecognised come first, so a verdict before the sample is full would show.
        for (int i = 0; i < c.unrecognised; ++i) {
            last = watch.NoteItem(true, false);
            // Judged counts only answered items. Before it reaches ItemSample, every verdict must
            // be Undecided.
            if (watch.Judged() < LayoutWatch::ItemSample) {
                EXPECT_EQ(last, Verdict::Undecided) << c.what;
            }
        }
        for (int i = 0; i < c.recognised; ++i)
            last = watch.NoteItem(true, true);
        // With fewer than fifty judged items, last stays Undecided; Final still decides. Two of
        // five (40%) is more than a fifth, so Unrecognised; one of five (20%) is not, so
        // Recognised.
        EXPECT_EQ(last, c.atFifty) << c.what;
        EXPECT_EQ(watch.Final(), c.final) << c.what;
    }
    // Items past the sample change nothing.
    LayoutWatch watch;
    // Once fifty recognised items fill the sample, the verdict is fixed: fifty unrecognised items
    // after it still get Recognised.
    for (int i = 0; i < 50; ++i)
        watch.NoteItem(true, true);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(watch.NoteItem(true, false), Verdict::Recognised);
}

TEST(LayoutWatch, ResultPagesWithoutAnyItemAreUnrecognisedUnlessTheShopSaysItIsEmpty) {
    const std::string listing = "<dl class=\"item\"><a href=\"//item.taobao.com/item/123.htm\"></a></dl>";
    // The empty-shop notice in GBK, as fetched pages arrive.
    const std::string empty = Utf8ToGbk("<p class=\"item-not-found\">没找到符合条件的商品,换个条件或关键词试试吧</p>");
    const std::string searchPage = "<input id=J_ShopAsynSearchURL value=/i/asynSearch.htm?mid=w-1-0>";
    const struct {
        const char* what;
        std::vector<std::string> fetched;
        std::string captured;
        std::size_t found;
        bool unrecognised;
    } cases[] = {
        {"pages came, none lists an item", {listing, ""}, searchPage, 0, true},
        {"items were found", {listing}, searchPage, 3, false},
        {"a page says the shop is empty", {listing, empty}, searchPage, 0, false},
        {"no page came: the network failed, not the layout", {"", ""}, "", 0, false},
        {"only render errors came", {"default render error"}, "", 0, false},
        {"nothing fetched: the captured page was the listing", {}, searchPage, 0, true},
        {"nothing fetched, and the captured page says the shop is empty", {}, empty, 0, false},
    };
    // With zero items found, the listing counts as unrecognised unless an empty-shop notice
    // appears on a fetched or captured page. Empty bodies and render errors count as pages that
    // never came, so they do not count against the layout.
    for (const auto& c : cases) {
        LayoutWatch watch;
        for (const std::string& page : c.fetched)
            watch.NoteListing(page);
        EXPECT_EQ(watch.ListingUnrecognised(c.found, c.captured), c.unrecognised) << c.what;
    }
}

TEST(LayoutWatch, KeepsTheFirstUnreadPageUnderItsHostAndItemId) {
    const fs::path folder = fs::temp_directory_path() / ("rongfan-unrecognised-" + std::to_string(::getpid()));
    // Clears any leftover folder from an earlier run with the same process id.
    // KeepUnrecognisedPage must create the missing folders itself.
    fs::remove_all(folder);
    LayoutWatch watch;
    // The page holds a zero byte. The later comparison checks that the kept file preserves all
    // eleven bytes rather than stopping at the zero.
    watch.KeepSample("http://item.taobao.com/item.htm?id=4711&ns=1", std::string("<html>\0page", 11));
    watch.KeepSample("http://item.taobao.com/item.htm?id=4712", "second");
    // Only the first sample is kept, and TakeSample hands it out once; the second call gets
    // nothing.
    const std::optional<LayoutWatch::Sample> sample = watch.TakeSample();
    ASSERT_TRUE(sample);
    EXPECT_FALSE(watch.TakeSample());
    const std::string path = KeepUnrecognisedPage((folder / "unrecognised").string(), *sample);
    // The file is named after the host and the id parameter. Other query parameters such as ns=1
    // are dropped, giving item.taobao.com-4711.html.
    EXPECT_EQ(path, (folder / "unrecognised" / "item.taobao.com-4711.html").string());
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), std::string("<html>\0page", 11));
    fs::remove_all(folder);
}

}  // namespace
}  // namespace rongfan
