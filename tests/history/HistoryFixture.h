#pragma once
// What the history tests share: a fresh folder per test, rows that look like
// the list's, and forked writers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "history/HistoryStore.h"

namespace rongfan::testing {
using namespace rongfan::history;

namespace fs = std::filesystem;

// A row as a Taobao harvest leaves it, different for every position.
inline RecordedRow SampleRow(std::int64_t position, std::int64_t salt = 0) {
    RecordedRow row;
    row.position = position;
    row.key = std::to_string(45383717000 + position);
    const std::int64_t price = 1000 + position * 7 + salt;
    row.cells = {std::to_string(position),
                 "复古风格纯棉衬衫 男士长袖 第" + std::to_string(position) + "款",
                 std::to_string(price / 100) + "." + std::to_string(price % 100 / 10) + std::to_string(price % 10),
                 std::to_string(500 + position + salt),
                 std::to_string(position % 13 + salt),
                 std::to_string(position % 11),
                 std::to_string(3000 + position),
                 "https://item.taobao.com/item.htm?id=" + row.key,
                 "http://gd3.alicdn.com/imgextra/i4/2206570330851/O1CN01a" + row.key +
                     "_!!2206570330851.jpg_50x50.jpg"};
    row.priceLow = row.priceHigh = static_cast<double>(price) / 100.0;
    row.collections = 500 + position + salt;
    row.deals30 = position % 13 + salt;
    row.received30 = position % 11;
    row.reviews = 3000 + position;
    return row;
}

inline std::vector<RecordedRow> SampleRows(std::int64_t first, std::int64_t last, std::int64_t salt = 0) {
    std::vector<RecordedRow> rows;
    for (std::int64_t position = first; position <= last; ++position)
        rows.push_back(SampleRow(position, salt));
    return rows;
}

inline std::vector<RunItem> SampleItems(std::int64_t count) {
    std::vector<RunItem> items;
    for (std::int64_t position = 1; position <= count; ++position) {
        const std::string key = std::to_string(45383717000 + position);
        items.push_back(RunItem{position, key, key});
    }
    return items;
}

inline RunStart SampleStart(std::string shop = "http://demo.taobao.com", std::string started = {}) {
    return RunStart{std::move(shop), ShopKind::Taobao, "演示店铺", "1.3", std::move(started)};
}

inline std::string ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs `body` in a forked child and returns the child's pid; the child ends
// with the body's result as its exit code, without running any of this
// process's exit handlers.
inline pid_t ForkChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    return pid;
}

// The exit code of a child, or -1 when a signal ended it.
inline int WaitExitCode(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "rongfan-history-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // A test may have left a folder read-only.
        for (const auto& entry : fs::recursive_directory_iterator(m_folder, ignored))
            if (entry.is_directory(ignored)) fs::permissions(entry.path(), fs::perms::owner_all, ignored);
        fs::permissions(m_folder, fs::perms::owner_all, ignored);
        fs::remove_all(m_folder, ignored);
    }

    std::string file(const std::string& name = "history.sqlite3") const { return (m_folder / name).string(); }

    // Opens the store or fails the test with the store's own words.
    std::unique_ptr<HistoryStore> open(const std::string& path, const HistoryOptions& options = {}) {
        auto store = HistoryStore::Open(path, options);
        EXPECT_TRUE(store.ok()) << (store.ok() ? "" : store.error().english + " / " + store.error().detail);
        return store.ok() ? std::move(store.value()) : nullptr;
    }
    std::unique_ptr<HistoryStore> open() { return open(file()); }

    fs::path m_folder;
};

// Fails the test with the store's words when `result` is an error.
#define ASSERT_HISTORY_OK(result)                                                                                      \
    do {                                                                                                               \
        const auto& historyResult = (result);                                                                          \
        ASSERT_TRUE(historyResult.ok()) << historyResult.error().english << " / " << historyResult.error().detail;     \
    } while (false)

}  // namespace rongfan::testing
