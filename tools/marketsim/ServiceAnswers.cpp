/*
 * Builds the bodies of the small script services from a Market's item figures, each as a
 * JavaScript call or assignment around a JSON-like literal. CounterAnswer reads ids out of the
 * counter keys and looks them up in the market; the other three are handed the item, or null for
 * an unknown id. Each uses the caller's callback name when one is given and its own fixed name
 * otherwise.
 */
#include "ServiceAnswers.h"

#include "Hash.h"

#include <cstdio>

namespace rongfan::marketsim {
namespace {

// Decimal text of a figure, for splicing into the literals.
std::string N(long long v) {
    return std::to_string(v);
}

// An empty callback falls back to `fallback`, so a request without one still gets a call
// expression.
std::string Wrap(std::string_view callback, const std::string& json, std::string_view fallback) {
    const std::string name = callback.empty() ? std::string(fallback) : std::string(callback);
    return name + "(" + json + ");";
}

}  // namespace

std::string CounterAnswer(const Market& market, const QueryList& query) {
    const std::string keys = QueryValue(query, "keys");
    std::string json = "{";
    std::string_view rest = keys;
    bool first = true;
    // Splits on commas; empty keys, as in "a,,b" or a trailing comma, are skipped and leave no
    // entry.
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string_view key = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (key.empty()) continue;
        // The item id is whatever follows the last underscore, so "ICCP_1_123" looks up "123"; a
        // key with no underscore is looked up whole.
        const auto underscore = key.rfind('_');
        const std::string_view tail = underscore == std::string_view::npos ? key : key.substr(underscore + 1);
        const auto ref = market.FindItem(tail);
        // Unknown prefixes and ids of no item answer 0.
        std::string value = "0";
        if (key.starts_with("ICCP_1_")) {
            if (ref) value = N(ref->item->collections);
        } else if (key.starts_with("ICVT_7_")) {
            // For example 10 reviews and 5 collections give 75.
            if (ref) value = N(ref->item->reviews * 7 + ref->item->collections);
        } else if (key.starts_with("SM_368_dsr-")) {
            // This figure comes from a hash of the whole key, not from an item, so the same key
            // always answers the same; h % 100000 of 42 gives m:4.00042.
            const std::uint64_t h = HashText(key);
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "{v:0,nv:100,m:4.%05u}", static_cast<unsigned>(h % 100000));
            value = buffer;
        } else if (key.starts_with("SCCP_2_")) {
            value = N(static_cast<long long>(HashText(key) % 90000));
        }
        if (!first) json += ",";
        first = false;
        json += "\"" + std::string(key) + "\":" + value;
    }
    json += "}";
    return Wrap(QueryValue(query, "callback"), json, "jsonp86");
}

std::string DetailSkipAnswer(const Item* item, std::string_view callback) {
    std::string body;
    if (!item) {
        body = "{\r\n\tisSuccess:\tfalse,\r\n\tmessage:\t\"item not found\"\r\n}";
    } else {
        // Keys unquoted, values after ": " and tabs, as the service writes them.
        body = "{\r\n\tisSuccess:\ttrue,\r\n\tdelivery:\t{areaId: 330100, deliveryFee: \"0.00\"},\r\n"
               "\tquantity:\t{quanity: " +
               N(item->deals30) + ",\tinterval: 30,\tconfirmGoods: " + N(item->received30) +
               ",\tskuQuantity: {}},\r\n\tsellCountDO:\t{sellCount: " + N(item->soldTotal) +
               "},\r\n\tcurrentTime:\t1393660800000\r\n}";
    }
    // Without a callback the body becomes a variable assignment rather than a call.
    if (callback.empty()) return "var ifq = " + body + ";";
    return std::string(callback) + "(" + body + ");";
}

std::string RateCounterAnswer(std::string_view itemId, const Item* item, std::string_view callback) {
    return Wrap(callback, "{\"" + std::string(itemId) + "\":" + N(item ? item->reviews : 0) + "}", "jsonp100");
}

std::string RatingAnswer(const Item* item, std::string_view spuId, std::string_view callback) {
    // Figures are given only when the product id matches the item's; otherwise the grade is 0.0
    // and the total 0.
    const bool known = item && item->spuId == spuId;
    char grade[16];
    // The grade is 4.5 plus a tenth per unit of reviews mod 5, so 13 reviews give 4.8.
    std::snprintf(grade, sizeof grade, "%.1f", known ? 4.5 + static_cast<double>(item->reviews % 5) / 10 : 0.0);
    const std::string json =
        "{\"dsr\":{\"gradeAvg\":" + std::string(grade) +
        ",\"itemId\":0,\"peopleNum\":0,\"periodSoldQuantity\":0,\"rateTotal\":" + N(known ? item->reviews : 0) +
        ",\"sellerId\":0,\"spuId\":0,\"totalSoldQuantity\":0}}";
    // The live service puts a line break before the call.
    const std::string name = callback.empty() ? std::string("jsonp128") : std::string(callback);
    // Unlike Wrap, no semicolon follows the call.
    return "\r\n" + name + "(" + json + ")";
}

}  // namespace rongfan::marketsim
