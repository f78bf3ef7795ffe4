/*
 * Draws three shop charts from ShopCharts as complete SVG text. Each public function returns a
 * small message chart when its list is empty. Otherwise it sizes the canvas from the data, builds
 * an Axis that rounds the largest value up to whole round steps, and streams elements through
 * SvgWriter. SvgWriter escapes every text and label and closes the root element in Finish. All
 * coordinates pass through `at`, so the markup carries at most one decimal. The width is fixed and
 * only the height depends on the data.
 */
#include "report/ChartSvg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "report/Figures.h"
#include "report/MarkupText.h"

namespace rongfan {
namespace {

// Every chart is this wide; each function works out only its height.
constexpr int Width = 760;
constexpr std::string_view BarColour = "#3b6ea5";
constexpr std::string_view GridColour = "#d9d9d9";
constexpr std::string_view InkColour = "#333333";

// A coordinate with at most one decimal.
std::string at(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    std::string out = text;
    // Drops a trailing ".0" so whole coordinates stay short: 12.04 prints as "12.0" and becomes
    // "12". The size check keeps "0.0" from shrinking below "0".
    if (out.size() > 2 && out.compare(out.size() - 2, 2, ".0") == 0) out.resize(out.size() - 2);
    // A small negative such as -0.04 prints as "-0.0", is trimmed to "-0" and is then written as
    // "0".
    return out == "-0" ? "0" : out;
}

// A round step (1, 2, 2.5 or 5 times a power of ten) that cuts `span` into
// about `parts` pieces; at least 1 for counts.
double roundStep(double span, int parts, bool whole) {
    // The negated test also catches NaN, so a zero, negative or NaN span gets step 1.
    if (!(span > 0)) return 1;
    const double raw = span / parts;
    // `power` is the largest power of ten not above `raw`, and `scaled` falls in [1, 10). Example:
    // span 12 in 5 parts gives raw 2.4, power 1 and scaled 2.4, so the factor is 2.5 and the step
    // is 2.5.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double scaled = raw / power;
    const double factor = scaled <= 1 ? 1 : scaled <= 2 ? 2 : scaled <= 2.5 ? 2.5 : scaled <= 5 ? 5 : 10;
    const double step = factor * power;
    // For counts the step is rounded up to a whole number of at least 1, so the 2.5 above becomes
    // 3 and every tick is a whole count.
    return whole ? std::max(1.0, std::ceil(step)) : step;
}

// The scale of one chart direction: ticks run from 0 to `max` in steps of `step`.
struct Axis {
    double step = 1;
    double max = 1;  // a whole number of steps, at or above the largest value
    // Maps 0..max linearly onto 0..length pixels.
    double scale(double value, double length) const { return max > 0 ? value / max * length : 0; }
};

Axis axisFor(double largest, int parts, bool whole) {
    Axis axis;
    axis.step = roundStep(largest, parts, whole);
    // The 1e-9 stops an exact multiple from being pushed a step higher by rounding error. For a
    // largest value of 12 with step 3, ceil(4 - 1e-9) is 4, so max is 12. A largest value of 0
    // gets step 1 and max 1, so `scale` never divides by zero.
    axis.max = std::max(axis.step, std::ceil(largest / axis.step - 1e-9) * axis.step);
    return axis;
}

// Count ticks are written as grouped integers, and price ticks without ".00" when the cents are
// zero.
std::string tickText(double value, bool whole) {
    return whole ? GroupedCount(std::llround(value)) : PriceText(value);
}

// Builds one SVG document in a single string. The constructor opens the root element and Finish
// closes it, so every other call falls between the two.
class SvgWriter {
public:
    // The label goes both into aria-label and into a <title> child, and is escaped in both places.
    SvgWriter(int height, std::string_view label) {
        m_out += "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + std::to_string(Width) + " " +
                 std::to_string(height) + "\" width=\"" + std::to_string(Width) + "\" height=\"" +
                 std::to_string(height) + "\" role=\"img\" aria-label=\"";
        AppendMarkupText(m_out, label);
        m_out += "\" font-family=\"sans-serif\" font-size=\"12\" fill=\"";
        m_out += InkColour;
        m_out += "\"><title>";
        AppendMarkupText(m_out, label);
        m_out += "</title>";
    }

    // `extra` is appended raw as attributes, so callers pass only fixed attribute markup. The text
    // itself is escaped.
    void Text(double x, double y, std::string_view text, std::string_view extra = {}) {
        m_out += "<text x=\"" + at(x) + "\" y=\"" + at(y) + "\"";
        if (!extra.empty()) m_out += " " + std::string(extra);
        m_out += ">";
        AppendMarkupText(m_out, text);
        m_out += "</text>";
    }
    void Line(double x1, double y1, double x2, double y2, std::string_view colour) {
        m_out += "<line x1=\"" + at(x1) + "\" y1=\"" + at(y1) + "\" x2=\"" + at(x2) + "\" y2=\"" + at(y2) +
                 "\" stroke=\"" + std::string(colour) + "\"/>";
    }
    // The tooltip becomes a <title> child of the rect, which viewers show on hover.
    void Rect(double x, double y, double w, double h, std::string_view tooltip) {
        m_out += "<rect x=\"" + at(x) + "\" y=\"" + at(y) + "\" width=\"" + at(w) + "\" height=\"" + at(h) +
                 "\" fill=\"" + std::string(BarColour) + "\"><title>";
        AppendMarkupText(m_out, tooltip);
        m_out += "</title></rect>";
    }
    void Dot(double x, double y, std::string_view tooltip) {
        m_out += "<circle cx=\"" + at(x) + "\" cy=\"" + at(y) + "\" r=\"3.5\" fill=\"" + std::string(BarColour) +
                 "\" fill-opacity=\"0.55\"><title>";
        AppendMarkupText(m_out, tooltip);
        m_out += "</title></circle>";
    }
    // A link around what follows up to LinkEnd, when `url` may be one.
    bool LinkStart(std::string_view url) {
        // Writes nothing and returns false when the address is not a web address. The caller must
        // call LinkEnd only when this returned true.
        if (!IsWebAddress(url)) return false;
        m_out += "<a href=\"";
        AppendMarkupText(m_out, url);
        m_out += "\" target=\"_blank\" rel=\"noopener noreferrer\">";
        return true;
    }
    void LinkEnd() { m_out += "</a>"; }
    // Appended unescaped; callers use it only for fixed tags.
    void Raw(std::string_view markup) { m_out += markup; }

    // The buffer is moved out, so this is the last call on the writer.
    std::string Finish() { return std::move(m_out) + "</svg>"; }

private:
    std::string m_out;
};

// A 40-pixel-high chart that holds only the message, so each page still gets a well-formed <svg>.
std::string emptyChart(std::string_view label, std::string_view message) {
    SvgWriter svg(40, label);
    svg.Text(10, 24, message);
    return svg.Finish();
}

std::string bandLabel(const PriceBand& band) {
    // An open-ended top band reads "≥low"; any other band reads "low–high".
    return band.open ? "≥" + PriceText(band.low) : PriceText(band.low) + "–" + PriceText(band.high);
}

}  // namespace

// Each bar's length is in proportion to the first item's count, so the first item gets the full
// bar width.
std::string TopDealsSvg(const ShopCharts& charts) {
    constexpr std::string_view label = "30天成交最多的商品";
    const std::vector<ChartItem>& items = charts.topDeals;
    if (items.empty()) return emptyChart(label, "没有30天成交的商品");
    constexpr double labelWidth = 290;
    constexpr double valueWidth = 80;
    constexpr double rowHeight = 22;
    constexpr double top = 6;
    // 760 - 290 - 80 leaves 390 pixels for the longest bar.
    const double barSpace = Width - labelWidth - valueWidth;
    const auto most = static_cast<double>(items.front().deals30);
    // The height grows with the row count: 10 items give 12 + 220 = 232 pixels.
    SvgWriter svg(static_cast<int>(top * 2 + rowHeight * static_cast<double>(items.size())), label);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const ChartItem& item = items[i];
        const double y = top + rowHeight * static_cast<double>(i);
        // A bar is at least 1 pixel long, so a tiny count still shows a mark.
        const double bar = std::max(1.0, barSpace * static_cast<double>(item.deals30) / most);
        const std::string tooltip = item.title + "\n30天成交 " + GroupedCount(item.deals30);
        svg.Raw("<g>");
        // Only the title text sits inside the link; the bar and the number do not.
        const bool linked = svg.LinkStart(item.url);
        // The title is right-aligned to end 8 pixels before the bars and cut to 44 columns. The
        // full title is in the bar's tooltip.
        svg.Text(labelWidth - 8, y + 15, CutToColumns(item.title, 44), "text-anchor=\"end\"");
        if (linked) svg.LinkEnd();
        svg.Rect(labelWidth, y + 3, bar, rowHeight - 6, tooltip);
        svg.Text(labelWidth + bar + 6, y + 15, GroupedCount(item.deals30));
        svg.Raw("</g>");
    }
    return svg.Finish();
}

std::string PriceBandsSvg(const ShopCharts& charts) {
    constexpr std::string_view label = "摆价分布（按最低价）";
    const std::vector<PriceBand>& bands = charts.priceBands;
    if (bands.empty()) return emptyChart(label, "没有可读的摆价");
    constexpr double left = 56;
    constexpr double right = 16;
    constexpr double top = 22;
    constexpr double plotHeight = 220;
    constexpr double labelSpace = 72;
    const double plotWidth = Width - left - right;
    int most = 0;
    for (const PriceBand& band : bands)
        most = std::max(most, band.items);
    // The largest band count sets the vertical axis. For a largest count of 12, the step is 3 and
    // the ticks are 0, 3, 6, 9 and 12.
    const Axis axis = axisFor(most, 5, true);
    SvgWriter svg(static_cast<int>(top + plotHeight + labelSpace), label);
    svg.Text(left - 8, top - 8, "商品数", "text-anchor=\"end\"");
    // Steps are added repeatedly, and the tolerance keeps the top tick from being lost to
    // accumulated rounding error.
    for (double tick = 0; tick <= axis.max + 1e-9; tick += axis.step) {
        const double y = top + plotHeight - axis.scale(tick, plotHeight);
        svg.Line(left, y, left + plotWidth, y, GridColour);
        svg.Text(left - 6, y + 4, tickText(tick, true), "text-anchor=\"end\"");
    }
    // Each band gets an equal slot, and its bar fills the middle 80% of it.
    const double slot = plotWidth / static_cast<double>(bands.size());
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const PriceBand& band = bands[i];
        const double x = left + slot * static_cast<double>(i);
        const double height = axis.scale(band.items, plotHeight);
        const std::string name = bandLabel(band);
        svg.Raw("<g>");
        // An empty band draws no bar or count but still gets its label, so the price range stays
        // continuous.
        if (band.items > 0) {
            svg.Rect(x + slot * 0.1, top + plotHeight - height, slot * 0.8, height,
                     name + " 元：" + GroupedCount(band.items) + " 件");
            svg.Text(x + slot / 2, top + plotHeight - height - 4, GroupedCount(band.items), "text-anchor=\"middle\"");
        }
        const double labelX = x + slot / 2;
        const double labelY = top + plotHeight + 14;
        // Labels are rotated -35 degrees about their own anchor below the axis; the 72 pixels of
        // labelSpace leave room for them.
        svg.Text(labelX, labelY, name,
                 "text-anchor=\"end\" transform=\"rotate(-35 " + at(labelX) + " " + at(labelY) + ")\"");
        svg.Raw("</g>");
    }
    // The baseline is drawn after the bars, so it lies on top of their lower edges.
    svg.Line(left, top + plotHeight, left + plotWidth, top + plotHeight, InkColour);
    return svg.Finish();
}

std::string DealsByPriceSvg(const ShopCharts& charts) {
    constexpr std::string_view label = "30天成交与摆价";
    const std::vector<ChartItem>& items = charts.dealsByPrice;
    if (items.empty()) return emptyChart(label, "没有同时有摆价和30天成交的商品");
    constexpr double left = 64;
    constexpr double right = 20;
    constexpr double top = 22;
    constexpr double plotHeight = 300;
    constexpr double bottom = 46;
    const double plotWidth = Width - left - right;
    double highestPrice = 0;
    std::int64_t mostDeals = 0;
    for (const ChartItem& item : items) {
        highestPrice = std::max(highestPrice, item.price);
        mostDeals = std::max(mostDeals, item.deals30);
    }
    // Prices use a step that is not forced to be whole. For a highest price of 430 in 8 parts, raw
    // is 53.75 and scaled is 5.375, so the step is 100 and the axis runs to 500.
    const Axis across = axisFor(highestPrice, 8, false);
    const Axis up = axisFor(static_cast<double>(mostDeals), 5, true);
    SvgWriter svg(static_cast<int>(top + plotHeight + bottom), label);
    svg.Text(left - 8, top - 8, "30天成交", "text-anchor=\"start\"");
    for (double tick = 0; tick <= up.max + 1e-9; tick += up.step) {
        const double y = top + plotHeight - up.scale(tick, plotHeight);
        svg.Line(left, y, left + plotWidth, y, GridColour);
        svg.Text(left - 6, y + 4, tickText(tick, true), "text-anchor=\"end\"");
    }
    for (double tick = 0; tick <= across.max + 1e-9; tick += across.step) {
        const double x = left + across.scale(tick, plotWidth);
        // Short 5-pixel tick marks hang below the horizontal axis, with price labels under them.
        svg.Line(x, top + plotHeight, x, top + plotHeight + 5, InkColour);
        svg.Text(x, top + plotHeight + 18, tickText(tick, false), "text-anchor=\"middle\"");
    }
    svg.Line(left, top + plotHeight, left + plotWidth, top + plotHeight, InkColour);
    svg.Line(left, top, left, top + plotHeight, InkColour);
    svg.Text(left + plotWidth / 2, top + plotHeight + 38, "摆价（元，最低价）", "text-anchor=\"middle\"");
    // Dots are drawn last and half-transparent (fill-opacity 0.55), so dots that overlap show as
    // darker spots instead of hiding each other.
    for (const ChartItem& item : items) {
        const double x = left + across.scale(item.price, plotWidth);
        const double y = top + plotHeight - up.scale(static_cast<double>(item.deals30), plotHeight);
        svg.Dot(x, y, item.title + "\n¥" + PriceText(item.price) + " · 30天成交 " + GroupedCount(item.deals30));
    }
    return svg.Finish();
}

}  // namespace rongfan
