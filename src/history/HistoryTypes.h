#pragma once
// The plain values that go into and come out of the history file. Texts are
// UTF-8; nothing here knows the engine's own types.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rongfan::history {

enum class ShopKind { Taobao, Tmall };

// How a run stands. Only a running run takes rows; partial and blocked runs
// can be reopened to go on where they stopped.
enum class RunStatus {
    Running,   // being recorded now (or its writer died and no one has looked since)
    Complete,  // every item of the list has its row
    Partial,   // stopped early: cancelled, or its writer ended without finishing
    Blocked,   // stopped at a wall (login or a block page)
    Failed,    // ended by an error before or during the walk
};

// The words stored in the file: "taobao"/"tmall", "running"/"complete"/...
std::string_view ShopKindText(ShopKind kind);
std::optional<ShopKind> ShopKindFromText(std::string_view text);
std::string_view RunStatusText(RunStatus status);
std::optional<RunStatus> RunStatusFromText(std::string_view text);

// The nine cells of a result row, in the list's order.
inline constexpr std::size_t HistoryCellCount = 9;
enum class HistoryCell : std::size_t {
    Number,       // 序号
    Title,        // 标题
    Price,        // 摆价
    Collections,  // 收藏量
    Deals30,      // 30天成交
    Received30,   // 30天收货
    Reviews,      // 评价数
    Url,          // 网址
    Picture,      // 图片地址
};

// One item's row as the list shows it, with the numbers the caller parsed from
// its cells. A number is empty where its cell is empty or not a number.
struct RecordedRow {
    std::int64_t position = 0;  // the item's place in the run's item list, from 1
    std::string key;            // the Taobao item id; for Tmall, the id= value of the item's address
    std::array<std::string, HistoryCellCount> cells;
    std::optional<double> priceLow;  // a single price is low and high at once
    std::optional<double> priceHigh;
    std::optional<std::int64_t> collections;
    std::optional<std::int64_t> deals30;
    std::optional<std::int64_t> received30;
    std::optional<std::int64_t> reviews;

    std::string& cell(HistoryCell which) { return cells[static_cast<std::size_t>(which)]; }
    const std::string& cell(HistoryCell which) const { return cells[static_cast<std::size_t>(which)]; }
    bool operator==(const RecordedRow&) const = default;
};

// One line of the item list the walk produced, kept so a run can be resumed.
struct RunItem {
    std::int64_t position = 0;  // from 1
    std::string key;
    std::string line;  // exactly as the walk wrote it: a bare Taobao id or a whole Tmall item address

    bool operator==(const RunItem&) const = default;
};

// What a run knows as it starts.
struct RunStart {
    std::string shopBase;  // e.g. "http://demo.taobao.com", as the caller normalises it
    ShopKind kind = ShopKind::Taobao;
    std::string reportTitle;     // the shop's report title when already known; empty keeps the stored one
    std::string programVersion;  // e.g. "1.3"
    std::string started;         // UTC "2026-12-12T18:22:02Z"; empty means now
};

struct RunInfo {
    std::int64_t id = 0;
    std::string shopBase;
    ShopKind kind = ShopKind::Taobao;
    std::string shopTitle;  // the shop's latest report title
    std::string started;
    std::string finished;  // empty while running, and when the writer died without a trace of when
    RunStatus status = RunStatus::Running;
    std::optional<std::int64_t> items;  // empty until the walk has produced the item list
    std::int64_t rows = 0;              // rows recorded so far
    std::string reason;                 // why it ended, in the caller's words
    std::string programVersion;
};

struct ShopInfo {
    std::string base;
    ShopKind kind = ShopKind::Taobao;
    std::string title;
    std::string lastStarted;  // when its newest run started
    std::int64_t runs = 0;    // its runs in the period asked about
};

// The two newest complete runs of a shop, for the changes between them.
struct RunPair {
    RunInfo older;
    RunInfo newer;
};

}  // namespace rongfan::history
