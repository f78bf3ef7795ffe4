// The picture hosts: the picture cells of the truth and the thumbnails of the
// item pages answer with pictures a real decoder reads.
#include "Fetcher.h"
#include "TestShops.h"
#include "text/Text.h"

#include <gtest/gtest.h>
#include <png.h>
#include <set>

namespace rongfan::marketsim::test {
namespace {

// Result of one decode. ok is false when libpng rejects the bytes; otherwise rgb holds
// width*height packed RGB triples.
struct Decoded {
    bool ok = false;
    unsigned width = 0, height = 0;
    std::vector<unsigned char> rgb;
    // The set of distinct colours. The bound i + 2 < size stops before any partial triple at the
    // end.
    std::set<std::array<unsigned char, 3>> Colours() const {
        std::set<std::array<unsigned char, 3>> out;
        for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
            out.insert({rgb[i], rgb[i + 1], rgb[i + 2]});
        return out;
    }
};

// libpng's reading of the bytes, independent of how they were written.
Decoded Decode(const std::string& bytes) {
    Decoded out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // Beginning the read fails on bytes that are not a readable PNG, leaving ok false.
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return out;
    // Asking for RGB makes libpng convert whatever format is stored, so PNG_IMAGE_SIZE comes to
    // width*height*3 bytes.
    image.format = PNG_FORMAT_RGB;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows are packed back to back, and no colour map is used.
    out.ok = png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
    out.width = image.width;
    out.height = image.height;
    png_image_free(&image);
    return out;
}

TEST(Pictures, TruthPicturesAndThumbnailsAreRealPicturesOfTheSameItem) {
    const std::vector<std::string> args = ShopArguments({"kind=taobao-async,host=pics.taobao.com,items=5,seed=91",
                                                         "kind=tmall-async,host=pics.tmall.hk,items=5,seed=92"});
    const Json truth = Expected(args);
    // Pictures come from the content network: walls and faults of the marketplace leave them alone.
    std::vector<std::string> serve = args;
    serve.insert(serve.end(), {"--wall", "slider", "--error500", "1"});
    Marketsim server(serve);
    ASSERT_TRUE(server.Started());
    Fetcher fetcher(server.Port());
    struct Case {
        const char* host;
        const char* thumbnailSuffix;
    } cases[] = {{"pics.taobao.com", "_50x50.jpg"}, {"pics.tmall.hk", "_60x60q90.jpg"}};
    for (const Case& c : cases) {
        const Json& rows = ShopEntry(truth, c.host).at("rows");
        std::set<std::set<std::array<unsigned char, 3>>> looks;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(std::string(c.host) + " row " + std::to_string(i));
            // Column 8 of a truth row holds the full picture address.
            const std::string url = rows[i][8];
            const FetchResult full = fetcher.Get(url);
            EXPECT_EQ(full.status, 200);
            EXPECT_EQ(full.Header("Content-Type"), "image/png");
            // The fixed PNG signature must open the body before decoding is tried.
            ASSERT_TRUE(full.body.starts_with("\x89PNG\r\n\x1a\n"));
            const Decoded picture = Decode(full.body);
            ASSERT_TRUE(picture.ok);
            EXPECT_EQ(picture.width, picture.height);
            EXPECT_GE(picture.width, 60u);
            EXPECT_LE(picture.width, 200u);
            EXPECT_GE(picture.Colours().size(), 2u) << "a pattern, not a blank";
            // Collecting each picture's colour set lets the check after the loop confirm that the
            // items differ.
            looks.insert(picture.Colours());

            // The suffixed address must give a 60-pixel version of the same picture, with exactly
            // the same colours.
            const Decoded thumbnail = Decode(fetcher.Get(url + c.thumbnailSuffix).body);
            ASSERT_TRUE(thumbnail.ok);
            EXPECT_EQ(thumbnail.width, 60u);
            EXPECT_EQ(thumbnail.Colours(), picture.Colours()) << "the thumbnail shows the same picture";
            // The large suffix must give a picture 200 pixels wide.
            EXPECT_EQ(Decode(fetcher.Get(url + "_430x430q90.jpg").body).width, 200u);
        }
        EXPECT_GT(looks.size(), 1u) << "items look different";
    }
    // A script path on the content network is not served.
    EXPECT_EQ(fetcher.Get("http://g.alicdn.com/kissy/k/1.4.14/seed-min.js").status, 404);
}

}  // namespace
}  // namespace rongfan::marketsim::test
