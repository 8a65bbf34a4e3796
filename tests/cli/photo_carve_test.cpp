// Real photos laid on sector boundaries over noise, with no file system, the
// way they sit on a card whose table is lost: revenna-carve -o must give each
// one back byte for byte, also those that cross a 4 MiB read chunk.
#include <gtest/gtest.h>

#include <algorithm>

#include "card_helpers.h"

namespace {

using card::Bytes;

constexpr size_t kMiB = 1048576;
constexpr size_t kImageSize = 16 * kMiB;

struct Placed {
    card::Original photo;
    size_t offset;
};

class PhotoCarve : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = MakeTempDir("revenna-photos");
        ASSERT_FALSE(dir_.empty());
        std::vector<card::Original> photos = card::make_photos(dir_);
        ASSERT_FALSE(photos.empty()) << ReadAll(dir_ + "/convert.log");

        Bytes image(kImageSize);
        card::fill_random(image, 2026);
        auto take = [&](const std::string& name) {
            auto it = std::find_if(photos.begin(), photos.end(),
                                   [&](const card::Original& p) { return p.name == name; });
            card::Original p = *it;
            photos.erase(it);
            return p;
        };
        auto place = [&](card::Original p, size_t offset) {
            ASSERT_EQ(offset % 512, 0u);
            ASSERT_LE(offset + p.bytes.size(), image.size());
            std::copy(p.bytes.begin(), p.bytes.end(), image.begin() + (long)offset);
            placed_.push_back({std::move(p), offset});
        };
        // Across each chunk border: the rule needs the reread of the rest.
        place(take("large.jpg"), 4 * kMiB - 64 * 512);
        place(take("photo.bmp"), 8 * kMiB - 20 * 512);
        place(take("photo.gif"), 12 * kMiB - 4 * 512);
        // One right at the start of a chunk.
        place(take("q40.jpg"), 12 * kMiB + 16 * 512);
        // The rest from the start, with a few sectors of noise between most
        // of them and two packed directly one after the other.
        size_t at = 3 * 512;
        int n = 0;
        for (card::Original& p : photos) {
            place(p, at);
            size_t sectors = (p.bytes.size() + 511) / 512;
            at += (sectors + (n++ == 2 ? 0 : 1 + (size_t)n * 3)) * 512;
        }
        ASSERT_LT(at, 4 * kMiB - 64 * 512);
        image_ = dir_ + "/card.img";
        ASSERT_TRUE(WriteBytes(image_, image));
    }
    static void TearDownTestSuite() { std::system(("rm -rf " + dir_).c_str()); }

    static std::string dir_, image_;
    static std::vector<Placed> placed_;
};

std::string PhotoCarve::dir_, PhotoCarve::image_;
std::vector<Placed> PhotoCarve::placed_;

// The photos themselves are sound: each GIF's trailer is its first 00 3B,
// the only case in which a GIF can be sized from its content.
TEST_F(PhotoCarve, PhotosAreWhatTheRulesExpect)
{
    ASSERT_EQ(placed_.size(), 13u);
    for (const Placed& p : placed_) {
        const Bytes& b = p.photo.bytes;
        ASSERT_GT(b.size(), 512u) << p.photo.name;
        if (p.photo.type == "gif") {
            const uint8_t end_code[] = {0x00, 0x3B};
            auto trailer =
                std::search(b.begin() + 6, b.end(), std::begin(end_code), std::end(end_code));
            EXPECT_EQ(trailer, b.end() - 2) << p.photo.name;
        }
    }
    const Placed& camera = *std::find_if(
        placed_.begin(), placed_.end(), [](const Placed& p) { return p.photo.name == "exif.jpg"; });
    EXPECT_EQ(camera.photo.bytes[3], 0xE1);  // Exif first, as a camera writes it
}

TEST_F(PhotoCarve, EveryPhotoComesBackByteForByte)
{
    for (const char* types : {"photos", "all"}) {
        SCOPED_TRACE(types);
        std::string out = dir_ + "/out-" + types;
        int status = card::shell(card::kCarve + " -q -t " + types + " -o " + out + " " + image_,
                                 dir_ + "/carve.log");
        ASSERT_EQ(status, 0) << ReadAll(dir_ + "/carve.log");
        card::RecoveredIndex found(out);
        for (const Placed& p : placed_) {
            const std::string ext = p.photo.type;
            std::string expected = ext + "/" + std::to_string(p.offset / 512) + "." + ext;
            card::Outcome o = found.find(p.photo.bytes, p.offset);
            EXPECT_TRUE(o.exact) << p.photo.name << " at " << p.offset << ": best match "
                                 << (o.where.empty() ? "none" : o.where);
            EXPECT_EQ(ReadBytes(out + "/" + expected), p.photo.bytes)
                << p.photo.name << " not at " << expected;
        }
    }
}

}  // namespace
