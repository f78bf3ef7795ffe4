// Thumbnails in the list: asked for only for the rows in view, fetched one at
// a time, kept in a disk cache under its size bound and taken from there the
// next time.
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <mutex>
#include <set>

#include "AppTestSupport.h"
#include "app/AppSettings.h"
#include "app/MainWindow.h"
#include "app/PictureCache.h"
#include "app/ResultList.h"
#include "app/ThumbnailLoader.h"

namespace rongfan {
namespace {

// Encodes a 120×90 image filled with one colour as PNG bytes, so the fake fetch answers with a
// picture the list can actually decode.
std::string Png(QColor colour) {
    QImage image(120, 90, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Each picture is 1000 bytes against a 4500-byte bound, so putting ten of them forces the cache to
// drop older ones along the way.
TEST(PictureCache, KeepsPicturesUnderItsBoundDroppingTheLeastRecentlyUsed) {
    QTemporaryDir folder;
    const std::string bytes(1000, 'p');
    PictureCache cache(folder.filePath(QStringLiteral("pictures")).toStdString(), 4500);
    // An empty cache answers nothing for an address that was never put.
    EXPECT_FALSE(cache.Get("http://img/0.jpg"));
    for (int i = 0; i < 10; ++i) {
        cache.Put("http://img/" + std::to_string(i) + ".jpg", bytes);
        // Picture 0 is looked at all the time: it stays.
        ASSERT_TRUE(cache.Get("http://img/0.jpg")) << i;
        QTest::qWait(5);  // file times that differ
        EXPECT_LE(cache.Size(), 4500u) << i;
    }
    // Picture 9 was put last, so it is kept; picture 1 was neither recent nor read again, so it is
    // among those dropped.
    EXPECT_EQ(cache.Get("http://img/9.jpg"), bytes);
    EXPECT_FALSE(cache.Get("http://img/1.jpg"));
    // Another address never reads a picture that is not its own.
    EXPECT_FALSE(cache.Get("http://img/10.jpg"));
}

TEST(Thumbnails, OnlyTheRowsInViewAreFetchedAndTheDiskCacheServesThemNextTime) {
    QTemporaryDir folder;
    auto settings = std::make_shared<AppSettings>(folder.filePath(QStringLiteral("rongfan.conf")));
    settings->SetThumbnails(true);
    std::mutex mutex;
    std::vector<std::string> asked;
    // Records every address asked for under the mutex, because the test reads the list while
    // fetches may still be running; broken.jpg gets bytes that do not decode, so its row never
    // shows a picture.
    const auto fetch = [&](std::string_view address, std::stop_token) {
        std::lock_guard lock(mutex);
        asked.emplace_back(address);
        return address.ends_with("broken.jpg") ? std::string("not a picture") : Png(Qt::darkCyan);
    };
    std::vector<std::vector<std::string>> rows;
    // Builds 300 rows with the picture address in cell 8; only the key and cell 8 are stored
    // below, and the second row gets the broken address.
    for (int i = 1; i <= 300; ++i)
        rows.push_back(
            {std::to_string(i), "商品", "", "", "", "", "", "", "http://img.example/" + std::to_string(i) + ".jpg"});
    rows[1][8] = "http://img.example/broken.jpg";

    // Counts how many of the first count rows have a decoration in the thumbnail column, that is,
    // a picture shown.
    const auto shownPictures = [](MainWindow& w, int count) {
        int pictures = 0;
        QAbstractItemModel* view = w.List()->model();
        for (int r = 0; r < count; ++r)
            if (view->index(r, ResultModel::ThumbnailColumn).data(Qt::DecorationRole).isValid()) ++pictures;
        return pictures;
    };
    {
        // The first window lives only inside this block, so the second window can find pictures
        // only through the disk cache reached via the shared settings.
        MainWindow w(nullptr, nullptr, settings);
        w.SetFetch(fetch);
        w.SetBrowserFactory([] { return new testing::FakeBrowserPage; });
        auto state = testing::ShowRows(w, "http://s.taobao.com", {});
        for (const auto& row : rows) {
            const int r = state->Results().AppendRow(row[0], {});
            state->Results().SetCell(r, 8, row[8]);
        }
        w.ShowStoredResults(state);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        ResultList* list = w.List();
        ASSERT_TRUE(list->ThumbnailsShown());
        EXPECT_EQ(list->rowHeight(0), ResultList::ThumbnailRowHeight);
        // The row under the viewport's last pixel, plus one, gives the number of rows in view; the
        // bounds check that only a small part of the 300 rows is visible.
        const int inView = list->rowAt(list->viewport()->height() - 1) + 1;
        ASSERT_GT(inView, 2);
        ASSERT_LT(inView, 20);
        QElapsedTimer clock;
        clock.start();
        // Waits up to a minute until every row in view but the broken one shows a picture.
        while (shownPictures(w, inView) < inView - 1 && clock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(shownPictures(w, inView), inView - 1) << "every row in view but the broken picture";
        QTest::qWait(400);  // time for more fetches, were any asked
        std::lock_guard lock(mutex);
        std::set<std::string> distinct(asked.begin(), asked.end());
        EXPECT_EQ(distinct.size(), asked.size()) << "no picture fetched twice";
        for (const std::string& address : asked) {
            const int number = address.ends_with("broken.jpg") ? 2 : std::stoi(address.substr(19));
            EXPECT_LE(number, inView + 2) << address << " is not in view";
        }
    }
    // Only fetches made after this count are checked against the second window.
    const std::size_t fetchedBefore = asked.size();
    MainWindow again(nullptr, nullptr, settings);
    again.SetFetch(fetch);
    auto state = testing::ShowRows(again, "http://s.taobao.com", {});
    for (int i = 0; i < 4; ++i) {
        const int r = state->Results().AppendRow(rows[static_cast<std::size_t>(i)][0], {});
        state->Results().SetCell(r, 8, rows[static_cast<std::size_t>(i)][8]);
    }
    again.ShowStoredResults(state);
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    // From the disk at once; only the broken one is asked again.
    EXPECT_TRUE(again.List()->model()->index(0, ResultModel::ThumbnailColumn).data(Qt::DecorationRole).isValid());
    EXPECT_TRUE(again.List()->model()->index(3, ResultModel::ThumbnailColumn).data(Qt::DecorationRole).isValid());
    QTest::qWait(400);
    std::lock_guard lock(mutex);
    for (std::size_t i = fetchedBefore; i < asked.size(); ++i)
        EXPECT_TRUE(asked[i].ends_with("broken.jpg")) << asked[i];
}

}  // namespace
}  // namespace rongfan
