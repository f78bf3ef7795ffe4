/*
 * Keeps each setting under its own key of one INI QSettings object. Each getter gives a default
 * when the key is absent or unusable, and each setter stores a value that its getter accepts as it
 * is. Numbers are clamped, shop lists lose blanks and repeats, and column flags are kept as a
 * string of '1' and '0'. Values set here reach the file when Save syncs it.
 */
#include "app/AppSettings.h"

#include <algorithm>

#include "app/UserFolders.h"

namespace rongfan {
namespace {

QString fromLocal(const std::string& path) {
    return QString::fromStdString(path);
}

QString kindKey(ShopKind kind) {
    // Every kind other than TmallShop shares the Taobao key.
    return kind == ShopKind::TmallShop ? QStringLiteral("list/tmallColumns") : QStringLiteral("list/taobaoColumns");
}

}  // namespace

AppSettings::AppSettings(const QString& file)
    : m_file(std::make_unique<QSettings>(
          file.isEmpty() ? fromLocal(ConfigFolder()) + QStringLiteral("/rongfan.conf") : file, QSettings::IniFormat)) {}

QString AppSettings::FilePath() const {
    return m_file->fileName();
}

void AppSettings::Save() {
    m_file->sync();
}

QString AppSettings::ReportFolder() const {
    const QString folder = m_file->value(QStringLiteral("report/folder")).toString();
    // An empty stored folder falls back too, so setting an empty text restores the default.
    return folder.isEmpty() ? fromLocal(DefaultReportFolder()) : folder;
}

void AppSettings::SetReportFolder(const QString& folder) {
    m_file->setValue(QStringLiteral("report/folder"), folder);
}

bool AppSettings::OpenFolderAfterSaving() const {
    return m_file->value(QStringLiteral("report/openFolderAfterSaving"), true).toBool();
}

void AppSettings::SetOpenFolderAfterSaving(bool open) {
    m_file->setValue(QStringLiteral("report/openFolderAfterSaving"), open);
}

bool AppSettings::StayLoggedIn() const {
    return m_file->value(QStringLiteral("search/stayLoggedIn"), false).toBool();
}

void AppSettings::SetStayLoggedIn(bool stay) {
    m_file->setValue(QStringLiteral("search/stayLoggedIn"), stay);
}

int AppSettings::Jobs() const {
    bool ok = false;
    const int jobs = m_file->value(QStringLiteral("search/jobs"), DefaultJobs).toInt(&ok);
    // A value that is not an integer gives DefaultJobs, and an integer out of range is clamped: 40
    // gives 16, and 0 gives 1.
    return ok ? std::clamp(jobs, 1, MaxJobs) : DefaultJobs;
}

void AppSettings::SetJobs(int jobs) {
    m_file->setValue(QStringLiteral("search/jobs"), std::clamp(jobs, 1, MaxJobs));
}

QStringList AppSettings::RecentShops() const {
    QStringList shops = m_file->value(QStringLiteral("search/recentShops")).toStringList();
    // Drops blanks and cuts the list to RecentShopCount, so a hand-edited file with more entries
    // still yields at most ten.
    shops.removeAll(QString());
    while (shops.size() > RecentShopCount)
        shops.removeLast();
    return shops;
}

void AppSettings::AddRecentShop(const QString& address) {
    const QString shop = address.trimmed();
    if (shop.isEmpty()) return;
    QStringList shops = RecentShops();
    // Removing before prepending moves a repeated address to the front instead of listing it
    // twice: [a, b, c] with b added becomes [b, a, c].
    shops.removeAll(shop);
    shops.prepend(shop);
    while (shops.size() > RecentShopCount)
        shops.removeLast();
    m_file->setValue(QStringLiteral("search/recentShops"), shops);
}

QStringList AppSettings::WatchedShops() const {
    QStringList shops;
    for (const QString& shop : m_file->value(QStringLiteral("watch/shops")).toStringList())
        if (!shop.trimmed().isEmpty() && !shops.contains(shop.trimmed())) shops.push_back(shop.trimmed());
    return shops;
}

void AppSettings::SetWatchedShops(const QStringList& shops) {
    // Stored as given; WatchedShops cleans the list when it is read.
    m_file->setValue(QStringLiteral("watch/shops"), shops);
}

bool AppSettings::AddWatchedShop(const QString& address) {
    const QString shop = address.trimmed();
    QStringList shops = WatchedShops();
    // The check runs on the cleaned list, so an address differing only in surrounding spaces
    // counts as listed.
    if (shop.isEmpty() || shops.contains(shop)) return false;
    shops.push_back(shop);
    SetWatchedShops(shops);
    return true;
}

QList<bool> AppSettings::ShownColumns(ShopKind kind, const QList<bool>& defaults) const {
    const QString kept = m_file->value(kindKey(kind)).toString();
    // One character a column, '1' shown; a list of another length is stale.
    if (kept.size() != defaults.size()) return defaults;
    QList<bool> shown;
    // Any character but '1' reads as hidden: "101" with three defaults gives shown, hidden, shown.
    for (QChar c : kept)
        shown.push_back(c == QLatin1Char('1'));
    return shown;
}

void AppSettings::SetShownColumns(ShopKind kind, const QList<bool>& shown) {
    QString text;
    for (bool on : shown)
        text.append(on ? QLatin1Char('1') : QLatin1Char('0'));
    m_file->setValue(kindKey(kind), text);
}

QList<int> AppSettings::ColumnWidths() const {
    QList<int> widths;
    for (const QString& item : m_file->value(QStringLiteral("list/widths")).toStringList()) {
        bool ok = false;
        const int width = item.toInt(&ok);
        // One bad entry discards all widths, and the empty list means none were kept.
        if (!ok || width < 0 || width > 5000) return {};
        widths.push_back(width);
    }
    return widths;
}

void AppSettings::SetColumnWidths(const QList<int>& widths) {
    QStringList items;
    for (int width : widths)
        items.push_back(QString::number(width));
    m_file->setValue(QStringLiteral("list/widths"), items);
}

bool AppSettings::Thumbnails() const {
    return m_file->value(QStringLiteral("list/thumbnails"), false).toBool();
}

void AppSettings::SetThumbnails(bool on) {
    m_file->setValue(QStringLiteral("list/thumbnails"), on);
}

int AppSettings::PictureCacheMegabytes() const {
    bool ok = false;
    const int megabytes =
        m_file->value(QStringLiteral("pictures/cacheMegabytes"), DefaultPictureCacheMegabytes).toInt(&ok);
    // Same rule as Jobs, with a range of 1 to 4096.
    return ok ? std::clamp(megabytes, 1, 4096) : DefaultPictureCacheMegabytes;
}

void AppSettings::SetPictureCacheMegabytes(int megabytes) {
    m_file->setValue(QStringLiteral("pictures/cacheMegabytes"), std::clamp(megabytes, 1, 4096));
}

}  // namespace rongfan
