/*
 * Generates the whole simulated market from one configuration: shops with their numbers and names,
 * and items whose every value follows from the seed, the shop's host and the item's serial. Later
 * epochs are applied on top of epoch 0 by dropping items, moving prices, growing counters and
 * inserting new items. Only after that are the lookup tables by host, target host and item id
 * built, along with the list of cookie domains, login domain first.
 */
#include "ShopModel.h"

#include "Encoding.h"
#include "Hash.h"
#include "MarketHosts.h"
#include "Words.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <unordered_set>

namespace rongfan::marketsim {
namespace {

std::string Digits(Rng& rng, std::int64_t lo, std::int64_t hi) {
    return std::to_string(rng.Range(lo, hi));
}

// One of 62 letters and digits per character; sizeof - 1 leaves out the terminator.
std::string Alnum(Rng& rng, int n) {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    for (int i = 0; i < n; ++i)
        out += kChars[rng.Next() % (sizeof kChars - 1)];
    return out;
}

// Low nibble first, n digits.
std::string Hex(std::uint64_t v, int n) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < n; ++i, v >>= 4)
        out += kHex[v & 15];
    return out;
}

// Cents as yuan with two decimals, so 12345 gives "123.45".
std::string Money(std::int64_t cents) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld.%02lld", static_cast<long long>(cents / 100),
                  static_cast<long long>(cents % 100));
    return buffer;
}

std::string MakeTitle(const Shop& shop, Rng& rng) {
    std::string utf8;
    if (shop.IsTaobao()) {
        utf8 = std::string(rng.Pick(words::TitleOpeners())) + " " + std::string(rng.Pick(words::TitleQualifiers())) +
               std::string(rng.Pick(words::Products()));
        if (rng.Chance(0.7)) utf8 += " " + std::string(rng.Pick(words::TitleClosers()));
    } else if (shop.IsHongKong()) {
        utf8 = std::string(rng.Pick(words::TraditionalOpeners())) + " " + std::string(rng.Pick(words::Brands())) + " " +
               std::string(rng.Pick(words::TraditionalProducts())) + " " + Digits(rng, 100000, 999999) + "-" +
               Digits(rng, 100, 999);
    } else {
        // Model numbers hold "-", so the title's end is found by the marketplace's suffix, not the first dash.
        utf8 = std::string(rng.Pick(words::Brands())) + " " + std::string(rng.Pick(words::TitleOpeners())) +
               std::string(rng.Pick(words::Products())) + " " + Digits(rng, 100000, 999999) + "-" +
               Digits(rng, 100, 999);
    }
    return utf8;
}

// Whole yuan from 1 to 2999 plus a fraction that is most often .00; about one price in six is a
// range, and only a single price may be padded.
Price MakePrice(Rng& rng) {
    static constexpr int kFractions[] = {0, 0, 0, 90, 99, 50};
    Price price;
    price.low = rng.Range(1, 2999) * 100 + rng.Pick(kFractions);
    if (rng.Chance(1.0 / 6))
        price.high = price.low + rng.Range(1, 5000) * 10;
    else
        price.padded = rng.Chance(0.1);  // some pages pad the figure with blanks; the program removes them
    return price;
}

// Every generator stream of a shop starts from this, so a shop's items depend on the seed and its
// host alone, not on the other shops.
std::uint64_t ShopBase(const ShopSetup& setup) {
    return Mix({setup.seed, HashText(setup.host)});
}

// `title` with a piece of markup or an entity after its first word: what a
// careless shop page writes as it stands and a report must escape.
std::string WithHostileText(const std::string& title, std::uint64_t n) {
    const auto pieces = words::Hostile();
    const auto blank = title.find(' ');
    const std::string piece(pieces[n % pieces.size()]);
    if (blank == std::string::npos) return title + " " + piece;
    // The piece goes after the first blank, so "A B" becomes "A " + piece + " B".
    return title.substr(0, blank + 1) + piece + title.substr(blank);
}

// Item number `serial` of a shop: the shop's first items are 0, 1, …; items
// that later epochs add go on counting. Every value comes from the serial.
Item MakeItem(const Shop& shop, std::uint64_t serial, const std::function<std::string(std::uint64_t)>& uniqueId) {
    // Seeded by shop and serial, so an item comes out the same whatever epochs follow; index is
    // set again once the listing is final.
    Rng rng(Mix({ShopBase(shop.setup), 0x17e3ull, serial}));
    Item item;
    item.serial = serial;
    item.index = static_cast<int>(serial);
    item.id = uniqueId(rng.Next());
    item.titleUtf8 = MakeTitle(shop, rng);
    // Items with serials 1, 5, 9, ... of a hostile shop get a piece, with serial / 4 taking the
    // pieces in turn.
    if (shop.setup.hostile && serial % 4 == 1) item.titleUtf8 = WithHostileText(item.titleUtf8, serial / 4);
    item.title = ToGbk(item.titleUtf8);
    item.price = MakePrice(rng);
    item.collections = rng.Chance(0.1) ? 0 : static_cast<int>(rng.Range(1, 30000));
    item.deals30 = static_cast<int>(rng.Range(0, 3000));
    item.received30 = static_cast<int>(rng.Range(0, item.deals30));
    item.reviews = static_cast<int>(rng.Range(0, 60000));
    // The total starts from the 30-day deals.
    item.soldTotal = item.deals30 + static_cast<int>(rng.Range(0, 20000));
    // About one item in sixteen is without the detail-skip figures.
    item.detailSkip = !rng.Chance(1.0 / 16);
    item.token = Hex(rng.Next(), 16);
    item.spuId = Digits(rng, 100000000, 999999999);
    const std::string slot = std::to_string(rng.Range(1, 4));
    if (shop.IsTaobao())
        item.picture = "gd" + slot + ".alicdn.com/imgextra/i" + slot + "/" + shop.sellerId + "/O1CN01" +
                       Alnum(rng, 22) + "_!!" + shop.sellerId + ".jpg";
    else
        item.picture =
            "img.alicdn.com/imgextra/i" + slot + "/" + shop.sellerId + "/TB1" + Alnum(rng, 20) + "_!!0-item_pic.jpg";
    item.listPicture =
        "img.alicdn.com/bao/uploaded/i" + slot + "/" + shop.sellerId + "/O1CN01" + Alnum(rng, 22) + ".jpg";
    return item;
}

// A new price, strictly above or below the old one. A range moves one of its ends.
void MovePrice(Price& price, bool up, Rng& rng) {
    // Steps are whole tens of cents up to 30.00, and a price never drops below 10 cents. A range
    // raises its low end only while it stays under the high end, and lowers its high end only
    // while it stays above the low end; otherwise it halves the low end.
    const std::int64_t step = rng.Range(1, 300) * 10;
    if (price.high > 0) {
        const bool lowEnd = rng.Chance(0.5);
        if (up && lowEnd && price.low + step < price.high)
            price.low += step;
        else if (up)
            price.high += step;
        else if (lowEnd && price.low > 10)
            price.low = std::max<std::int64_t>(10, price.low - step);
        else if (price.high - step > price.low)
            price.high -= step;
        else
            price.low = std::max<std::int64_t>(10, price.low / 2);
        return;
    }
    if (up) {
        price.low += step;
    } else {
        const std::int64_t lower = price.low - step;
        // A single price that would fall below 10 cents is halved instead, with 10 cents as the
        // floor.
        price.low = lower >= 10 ? lower : std::max<std::int64_t>(10, price.low / 2);
    }
}

// Epoch `epoch` of a shop from the one before: some items go, new ones come
// at places in the listing, some prices move both ways, every counter grows.
// The items that stay keep their order, their id and every other value.
void Evolve(Shop& shop, int epoch, const std::function<std::string(std::uint64_t)>& uniqueId) {
    Rng rng(Mix({ShopBase(shop.setup), 0xe90cull, static_cast<std::uint64_t>(epoch)}));
    auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng.Next() % n); };
    const auto target = static_cast<std::int64_t>(shop.setup.items);
    // A shop with no items that is to have none stays empty.
    if (target == 0 && shop.items.empty()) return;

    auto& items = shop.items;
    // Drops 1 to size / 20 + 1 items, never more than there are; 100 items lose 1 to 6.
    const std::size_t drops = items.empty() ? 0 : std::min(items.size(), 1 + pick(items.size() / 20 + 1));
    for (std::size_t k = 0; k < drops; ++k)
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(pick(items.size())));

    if (!items.empty()) {
        // At least one price up and one down whenever two items are left.
        const std::size_t moves = items.size() < 2 ? items.size() : std::max<std::size_t>(2, items.size() / 12);
        std::vector<std::size_t> order(items.size());
        for (std::size_t k = 0; k < order.size(); ++k)
            order[k] = k;
        for (std::size_t k = 0; k < moves; ++k) {
            std::swap(order[k], order[k + pick(order.size() - k)]);
            MovePrice(items[order[k]].price, k == 0 || (k > 1 && rng.Chance(0.5)), rng);
        }
    }
    for (Item& item : items) {
        // An item with no collections gains some only one time in five, so most stay at zero.
        if (item.collections > 0 || rng.Chance(0.2)) item.collections += static_cast<int>(rng.Range(0, 120));
        const int deals = static_cast<int>(rng.Range(0, 150));
        item.deals30 += deals;
        // Received goods never exceed the 30-day deals.
        item.received30 = std::min(item.deals30, item.received30 + static_cast<int>(rng.Range(0, 150)));
        item.reviews += static_cast<int>(rng.Range(0, 200));
        // Total sales grow by the same deals as the 30-day figure.
        item.soldTotal += deals;
    }

    const auto left = static_cast<std::int64_t>(items.size());
    const std::int64_t spread = std::max<std::int64_t>(1, target / 50);
    // Brings the count back near the target, give or take a fiftieth of it, and always adds at
    // least one: a target of 100 with 95 left adds 5 plus a number from -2 to 2.
    const std::int64_t adds = std::max<std::int64_t>(1, target - left + rng.Range(-spread, spread));
    for (std::int64_t k = 0; k < adds; ++k) {
        // nextSerial keeps serials, and thus item streams, distinct across epochs; the item goes
        // at any place, the end included.
        Item item = MakeItem(shop, shop.nextSerial++, uniqueId);
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(pick(items.size() + 1)), std::move(item));
    }
}
}  // namespace

std::string Price::Text() const {
    // A range is written with " - ", and a padded single price with a blank on each side.
    if (high > 0) return Money(low) + " - " + Money(high);
    return padded ? " " + Money(low) + " " : Money(low);
}

std::string Price::Cell() const {
    // The cell form has no blanks and never padding.
    return high > 0 ? Money(low) + "-" + Money(high) : Money(low);
}

std::string Price::First() const {
    return Money(low);
}

bool Shop::IsHongKong() const {
    // Hong Kong is any non-Taobao shop whose host lacks the Tmall domain.
    return !IsTaobao() && setup.host.find(hosts::TmallDomain) == std::string::npos;
}

int Shop::RealPages() const {
    const auto size = static_cast<std::size_t>(perPage);
    // Rounds up: 25 items at 24 per page make 2 pages, and no items make 0.
    return static_cast<int>((items.size() + size - 1) / size);
}

int Shop::ClaimedPages() const {
    // A positive claimed count stands in for the real one.
    return setup.claimedPages > 0 ? setup.claimedPages : RealPages();
}

std::span<const Item> Shop::PageItems(int page) const {
    // Pages count from 1; any other page gives an empty span, and the last page may be short.
    if (page < 1 || page > RealPages()) return {};
    const auto size = static_cast<std::size_t>(perPage);
    const std::size_t first = static_cast<std::size_t>(page - 1) * size;
    const std::size_t count = std::min(size, items.size() - first);
    return std::span<const Item>(items).subspan(first, count);
}

std::string Shop::SearchUrl() const {
    return "http://" + setup.host + (IsTaobao() ? "/search.htm?orderType=hotsell_desc" : "/search.htm?search=y");
}

std::string DomainOf(std::string_view host) {
    const auto last = host.rfind('.');
    // The last two labels, so "shop1.taobao.com" gives "taobao.com"; a host without an inner dot
    // is returned whole.
    if (last == std::string_view::npos || last == 0) return std::string(host);
    const auto previous = host.rfind('.', last - 1);
    return std::string(previous == std::string_view::npos ? host : host.substr(previous + 1));
}

Market::Market(const MarketConfig& config) : m_config(config) {
    std::unordered_set<std::string> usedIds;
    // Retries with a new attempt until an 11-digit id not yet used anywhere in the market comes
    // out, so ids never repeat across shops, epochs or foreign ids.
    const std::function<std::string(std::uint64_t)> uniqueId = [&usedIds](std::uint64_t h) {
        for (std::uint64_t attempt = 0;; ++attempt) {
            const std::uint64_t v = Mix({h, attempt});
            std::string id = std::to_string(10000000000ull + v % 90000000000ull);
            if (usedIds.insert(id).second) return id;
        }
    };

    for (const ShopSetup& setup : config.shops) {
        auto shop = std::make_unique<Shop>();
        shop->setup = setup;
        Rng shopRng(Mix({ShopBase(setup), 0x5109ull}));
        // Taobao listings hold 24 items per page, the others 60.
        shop->perPage = shop->IsTaobao() ? 24 : 60;
        shop->shopNumber = Digits(shopRng, 100000000, 99999999999);
        shop->sellerId = Digits(shopRng, 100000000, 3999999999);
        shop->shopId = Digits(shopRng, 10000000, 499999999);
        if (!setup.name.empty()) {
            shop->nameUtf8 = setup.name;
        } else {
            const auto suffixes = shop->IsTaobao()     ? words::TaobaoShopSuffixes()
                                  : shop->IsHongKong() ? words::HkShopSuffixes()
                                                       : words::TmallShopSuffixes();
            shop->nameUtf8 = std::string(shopRng.Pick(words::ShopCores())) + std::string(shopRng.Pick(suffixes));
            // A name that is dangerous as markup and as a file name, with no "-" (where the report title ends).
            if (setup.hostile) shop->nameUtf8 = "../" + shop->nameUtf8 + "<b>&\"精选\"/..";
        }
        shop->name = ToGbk(shop->nameUtf8);
        if (!shop->IsTaobao())
            shop->itemBase =
                shop->IsHongKong() ? std::string(hosts::TmallHkItem) + "/hk" : std::string(hosts::TmallItem);

        // Epoch 0 items take serials 0 up to one less than the configured count.
        shop->items.reserve(static_cast<std::size_t>(setup.items));
        for (int i = 0; i < setup.items; ++i)
            shop->items.push_back(MakeItem(*shop, static_cast<std::uint64_t>(i), uniqueId));
        shop->nextSerial = static_cast<std::uint64_t>(setup.items);
        m_shops.push_back(std::move(shop));
    }
    // Ids of no shop come before the later epochs' new items, so that adding
    // epochs changes nothing of epoch 0.
    for (std::uint64_t k = 0; k < 12; ++k)
        m_foreignIds.push_back(uniqueId(Mix({config.seed, 0xf0e1ull, k})));
    // Epochs run in order for each shop after every epoch-0 id and foreign id is taken; indexes
    // are then renumbered to listing positions.
    for (const auto& shop : m_shops) {
        for (int epoch = 1; epoch <= shop->setup.epoch; ++epoch)
            Evolve(*shop, epoch, uniqueId);
        for (std::size_t i = 0; i < shop->items.size(); ++i)
            shop->items[i].index = static_cast<int>(i);
    }

    // The tables hold pointers into the item vectors, so they are built only after the last erase
    // and insert.
    for (const auto& shop : m_shops) {
        m_byHost.emplace(shop->setup.host, shop.get());
        // Redirect shops can also be found by their target host.
        if (shop->setup.kind == ShopKind::TmallRedirect) m_byTarget.emplace(shop->setup.target, shop.get());
        for (const Item& item : shop->items)
            m_byId.emplace(item.id, ItemRef{shop.get(), &item});
    }
    // A sorted set removes duplicate domains; the login domain is taken out and put first, with
    // the rest after it in order.
    std::set<std::string> domains = {DomainOf(hosts::TaobaoItem),  DomainOf(hosts::TmallItem),
                                     DomainOf(hosts::TmallHkItem), DomainOf(hosts::Counter),
                                     DomainOf(hosts::DetailSkip),  DomainOf(hosts::TmallRating)};
    for (const auto& shop : m_shops) {
        domains.insert(DomainOf(shop->setup.host));
        if (!shop->setup.target.empty()) domains.insert(DomainOf(shop->setup.target));
    }
    const std::string loginDomain = DomainOf(config.loginHost);
    domains.erase(loginDomain);
    m_domains.push_back(loginDomain);
    m_domains.insert(m_domains.end(), domains.begin(), domains.end());

    // The preset value has the same 32-digit hex form as an issued one and follows from the seed
    // alone.
    m_presetSession = Hex(Mix({config.seed, 0x5e55ull, 1}), 16) + Hex(Mix({config.seed, 0x5e55ull, 2}), 16);
}

const Shop* Market::ShopByHost(std::string_view host) const {
    // Hosts are matched before target hosts.
    if (auto it = m_byHost.find(std::string(host)); it != m_byHost.end()) return it->second;
    if (auto it = m_byTarget.find(std::string(host)); it != m_byTarget.end()) return it->second;
    return nullptr;
}

bool Market::IsTargetHost(std::string_view host) const {
    return m_byTarget.count(std::string(host)) > 0;
}

std::optional<Market::ItemRef> Market::FindItem(std::string_view id) const {
    if (auto it = m_byId.find(std::string(id)); it != m_byId.end()) return it->second;
    return std::nullopt;
}

}  // namespace rongfan::marketsim
