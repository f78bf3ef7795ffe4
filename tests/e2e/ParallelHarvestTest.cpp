// The CLI's harvest on several workers against the simulated marketplace: the
// rows do not depend on the number of workers, with or without faults (each
// address meets the same faults however the requests interleave), and the
// marketplace never sees more connections than workers, each kept for many
// requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>

#include "FaultRuns.h"

namespace rongfan::testing {
namespace {

constexpr int Seed = 5;
constexpr std::chrono::seconds Deadline{240};

struct FaultOnKind {
    std::string fault;  // as the test's name shows it
    std::vector<std::string> options;
    std::string kind;
};

void PrintTo(const FaultOnKind& run, std::ostream* out) { *out << run.fault << " on " << run.kind; }

std::vector<FaultOnKind> allRuns() {
    const std::vector<std::pair<std::string, std::vector<std::string>>> faults = {
        {"no fault", {}},
        {"empty answers", {"--empty", "0.2"}},
        {"dropped connections", {"--drop", "0.2"}},
        {"500 pages", {"--error500", "0.2"}},
        {"truncated bodies", {"--truncate", "0.2"}},
        {"zero bytes", {"--zero-byte", "0.2"}},
    };
    std::vector<FaultOnKind> runs;
    for (const auto& [name, options] : faults)
        for (const std::string kind : {"taobao-async", "tmall-async"})
            runs.push_back({name, options, kind});
    return runs;
}

class JobsTable : public ::testing::TestWithParam<FaultOnKind> {};

TEST_P(JobsTable, RowsAreTheSameForEveryNumberOfWorkers) {
    std::string first;
    for (const char* jobs : {"1", "4", "8"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        const FaultCase fault{.name = GetParam().fault,
                              .marketOptions = GetParam().options,
                              .exits = {0},
                              .cliOptions = {"--jobs", jobs}};
        const FaultOutcome o = RunFault({RONGFAN_CLI, RONGFAN_CLI_HOOKS}, fault, GetParam().kind, Seed, Deadline);
        ASSERT_TRUE(o.Completed());
        ASSERT_EQ(o.cli.exitCode, 0) << o.cli.err;
        ASSERT_FALSE(o.json.empty());
        if (GetParam().options.empty()) {
            EXPECT_TRUE(o.rowsAsTheShop);
        }
        if (first.empty()) {
            first = o.json;
        } else {
            // Byte for byte; on a difference, where it starts rather than both files.
            const auto [mine, theirs] = std::mismatch(o.json.begin(), o.json.end(), first.begin(), first.end());
            EXPECT_TRUE(o.json == first) << "the JSON differs from --jobs 1's from byte " << (mine - o.json.begin())
                                         << ": " << std::string(mine, std::min(mine + 200, o.json.end()));
        }
    }
}

std::string runName(const ::testing::TestParamInfo<FaultOnKind>& param) {
    std::string name = param.param.fault + "_" + param.param.kind;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cli, JobsTable, ::testing::ValuesIn(allRuns()), runName);

// marketsim refuses a client's connections past --max-conns and logs each
// refusal; it closes no idle connection during the run.
TEST(ParallelHarvest, NeverMoreConnectionsThanWorkersEachKeptForManyRequests) {
    for (const int jobs : {1, 4, 8}) {
        SCOPED_TRACE(jobs);
        const FaultCase bounded{.name = "bounded",
                                .marketOptions = {"--max-conns", std::to_string(jobs), "--idle-timeout", "120"},
                                .exits = {0},
                                .cliOptions = {"--jobs", std::to_string(jobs)}};
        const FaultOutcome o = RunFault({RONGFAN_CLI, RONGFAN_CLI_HOOKS}, bounded, "taobao-async", Seed, Deadline);
        ASSERT_TRUE(o.Completed());
        EXPECT_EQ(o.cli.exitCode, 0) << o.cli.err;
        EXPECT_TRUE(o.rowsAsTheShop) << o.cli.err;
        std::set<int> connections;
        int refused = 0;
        for (const LoggedRequest& request : o.requests) {
            connections.insert(request.connection);
            refused += request.refused ? 1 : 0;
        }
        EXPECT_EQ(refused, 0);
        EXPECT_LE(static_cast<int>(connections.size()), jobs);
        // 50 items ask for at least 200 pages and services.
        EXPECT_GE(o.requests.size(), 200u);
        EXPECT_GE(o.requests.size(), 20 * connections.size());
    }
}

}  // namespace
}  // namespace rongfan::testing
