#pragma once
// The list's thumbnails: a picture is asked for only when its row is drawn (a
// row in view), taken from memory or the disk cache when there, else fetched
// on one worker of its own, one picture at a time with a pause between, the
// rows in view last asked for first. Pictures asked for long ago and not yet
// fetched (rows scrolled past) are forgotten.
#include <QCache>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_set>

#include "app/PictureCache.h"
#include "app/ResultModel.h"

namespace rongfan {

class CallCourier;

class ThumbnailLoader : public QObject, public ThumbnailSource {
    Q_OBJECT
public:
    using Fetch = std::function<std::string(std::string_view address, std::stop_token stop)>;
    static constexpr int Side = 60;             // pixels, the longer side of a thumbnail
    static constexpr std::size_t Waiting = 48;  // addresses waiting at most
    static constexpr std::chrono::milliseconds Pace{150};

    ThumbnailLoader(Fetch fetch, std::shared_ptr<PictureCache> disk, QObject* parent = nullptr);
    ~ThumbnailLoader() override;

    QPixmap Thumbnail(const std::string& address) override;

    PictureCache& Disk() { return *m_disk; }
    // How many pictures were fetched from the network so far.
    int Fetched() const;

signals:
    // A picture came in (on the GUI thread): rows showing it may be drawn again.
    void PictureReady(const QString& address);

private:
    void work(std::stop_token stop);
    void ask(const std::string& address);

    Fetch m_fetch;
    std::shared_ptr<PictureCache> m_disk;
    QCache<std::string, QPixmap> m_memory;
    std::unordered_set<std::string> m_failed;  // gave no picture in this run of the program
    CallCourier* m_courier;

    mutable std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::deque<std::string> m_queue;             // newest at the front
    std::unordered_set<std::string> m_underWay;  // taken by the worker, not yet shown
    int m_fetched = 0;
    std::jthread m_worker;
};

}  // namespace rongfan
