#pragma once
// The desktop program's settings, in one file the user owns:
// "$XDG_CONFIG_HOME/rongfan/rongfan.conf" (an INI file). Every value has a
// default, so a missing or damaged file starts the program as a first start.
#include <QList>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>

#include "search/SearchState.h"

namespace rongfan {

class AppSettings {
public:
    static constexpr int DefaultJobs = 4;
    static constexpr int MaxJobs = 16;
    static constexpr int DefaultPictureCacheMegabytes = 64;
    static constexpr int RecentShopCount = 10;

    // The file in the user's configuration folder, or `file` when given.
    explicit AppSettings(const QString& file = {});

    QString FilePath() const;
    // Writes what changed to the file now (it is also written when the object goes).
    void Save();

    // Where "保存页面" writes, and whether that folder opens after a save.
    QString ReportFolder() const;
    void SetReportFolder(const QString& folder);
    bool OpenFolderAfterSaving() const;
    void SetOpenFolderAfterSaving(bool open);

    // Off: every search starts logged out, its cookies cleared first.
    bool StayLoggedIn() const;
    void SetStayLoggedIn(bool stay);
    // How many items a run harvests at once, where the run can.
    int Jobs() const;
    void SetJobs(int jobs);

    // The shops searched last, newest first, without repeats.
    QStringList RecentShops() const;
    void AddRecentShop(const QString& address);

    // The list's columns: which are shown for each kind of shop (the view's
    // columns, the thumbnail one included), and their widths when shown.
    // The shops watched: searched one after another by "依次分析", in the
    // order they were added, without repeats.
    QStringList WatchedShops() const;
    void SetWatchedShops(const QStringList& shops);
    // Adds `address` at the end; false when it is empty or listed already.
    bool AddWatchedShop(const QString& address);

    QList<bool> ShownColumns(ShopKind kind, const QList<bool>& defaults) const;
    void SetShownColumns(ShopKind kind, const QList<bool>& shown);
    QList<int> ColumnWidths() const;  // empty when none were kept
    void SetColumnWidths(const QList<int>& widths);

    bool Thumbnails() const;
    void SetThumbnails(bool on);
    int PictureCacheMegabytes() const;
    void SetPictureCacheMegabytes(int megabytes);

private:
    std::unique_ptr<QSettings> m_file;
};

}  // namespace rongfan
