/*
 * Serves thumbnails from a memory cache, a disk cache, or a fetch made on one background thread.
 * Thumbnail runs on the caller's thread. When an address is in neither cache and has not failed
 * before, it is queued through ask and an empty pixmap is returned at once. The worker takes the
 * newest queued address, fetches and decodes it, and stores bytes that decode on disk. It then
 * posts the result through the courier, which updates m_memory and m_failed and emits
 * PictureReady. m_mutex guards the queue, the under-way set and the fetch count.
 */
#include "app/ThumbnailLoader.h"

#include <QImage>

#include "app/CallCourier.h"
#include "host/Host.h"

namespace rongfan {
namespace {

// QCache charges each insert its default cost of 1, so this limits the number of pictures, not
// bytes.
constexpr int MemoryPictures = 600;

QImage decode(const std::string& bytes) {
    QImage image;
    // Bytes that are not an image decode to a null QImage, which callers treat as a failure.
    // Scaling keeps the aspect ratio; for example, a 300x200 picture becomes 60x40.
    if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()))) return {};
    return image.scaled(ThumbnailLoader::Side, ThumbnailLoader::Side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

ThumbnailLoader::ThumbnailLoader(Fetch fetch, std::shared_ptr<PictureCache> disk, QObject* parent)
    : QObject(parent), m_fetch(std::move(fetch)), m_disk(std::move(disk)), m_memory(MemoryPictures),
      m_courier(new CallCourier(this)) {
    m_worker = std::jthread([this](std::stop_token stop) { work(stop); });
}

ThumbnailLoader::~ThumbnailLoader() {
    // The stop is requested first, and then the worker is woken so that a wait on an empty queue
    // returns. The join comes before the discard, so nothing can be posted after the pending calls
    // are dropped.
    m_worker.request_stop();
    m_wake.notify_all();
    if (m_worker.joinable()) m_worker.join();
    // What the worker posted and the courier has not run yet is dropped with it.
    m_courier->DiscardPending();
}

int ThumbnailLoader::Fetched() const {
    std::lock_guard lock(m_mutex);
    return m_fetched;
}

QPixmap ThumbnailLoader::Thumbnail(const std::string& address) {
    if (const QPixmap* kept = m_memory.object(address)) return *kept;
    if (m_failed.contains(address)) return {};
    if (const std::optional<std::string> stored = m_disk->Get(address)) {
        const QImage image = decode(*stored);
        // A disk entry that no longer decodes falls through to a fresh fetch.
        if (!image.isNull()) {
            auto* picture = new QPixmap(QPixmap::fromImage(image));
            m_memory.insert(address, picture);
            return *picture;
        }
    }
    ask(address);
    return {};
}

void ThumbnailLoader::ask(const std::string& address) {
    {
        std::lock_guard lock(m_mutex);
        // An address the worker has already taken is not queued again. One that is still waiting
        // moves to the front instead of appearing twice.
        if (m_underWay.contains(address)) return;
        const auto queued = std::find(m_queue.begin(), m_queue.end(), address);
        if (queued != m_queue.end()) m_queue.erase(queued);
        m_queue.push_front(address);
        // The rows asked for longest ago are most likely scrolled past.
        while (m_queue.size() > Waiting)
            m_queue.pop_back();
    }
    m_wake.notify_one();
}

void ThumbnailLoader::work(std::stop_token stop) {
    while (!stop.stop_requested()) {
        std::string address;
        {
            std::unique_lock lock(m_mutex);
            // The stop-token wait returns on a stop as well as on new work, which is why the stop
            // is checked again right after it.
            m_wake.wait(lock, stop, [this] { return !m_queue.empty(); });
            if (stop.stop_requested()) return;
            address = std::move(m_queue.front());
            m_queue.pop_front();
            m_underWay.insert(address);
            // This counts fetches started, including those that later fail to decode.
            ++m_fetched;
        }
        const std::string bytes = m_fetch(address, stop);
        QImage image = decode(bytes);
        // Only bytes that decode are written to disk, so the disk cache holds no failures.
        if (!image.isNull()) m_disk->Put(address, bytes);
        // Address and image are captured by value because the worker's locals are gone by the time
        // the courier runs the call.
        m_courier->Post([this, address, image = std::move(image)] {
            {
                std::lock_guard lock(m_mutex);
                m_underWay.erase(address);
            }
            if (image.isNull()) {
                m_failed.insert(address);
                return;
            }
            m_memory.insert(address, new QPixmap(QPixmap::fromImage(image)));
            emit PictureReady(QString::fromStdString(address));
        });
        // A polite pace: the marketplace's picture servers are not ours.
        PauseUnlessStopped(Pace, stop);
    }
}

}  // namespace rongfan
