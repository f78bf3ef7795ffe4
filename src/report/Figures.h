#pragma once
// Numbers as the analysis page and the digest write them for people.
#include <cstdint>
#include <string>

namespace rongfan {

// 1234567 -> "1,234,567".
std::string GroupedCount(std::int64_t value);
// Yuan with two decimals and grouped digits: 1234.5 -> "1,234.50".
std::string MoneyText(double yuan);
// A price or a band's bound: whole yuan without decimals ("50"), else two ("12.50").
std::string PriceText(double yuan);
// A signed change: "+3", "-2", "0"; prices "+1.50", "-0.20".
std::string SignedCount(std::int64_t delta);
std::string SignedMoney(double delta);

}  // namespace rongfan
