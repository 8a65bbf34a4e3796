#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/byte_builders.h"
#include "formats/rules.h"
#include "engine/search_harness.h"

namespace {

// PNG signature, IHDR (13 bytes), one IDAT of idat_len, IEND.
std::vector<uint8_t> png_bytes(uint32_t width, uint32_t height, uint32_t idat_len)
{
    std::vector<uint8_t> p = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    auto chunk = [&](const char* type, uint32_t len) {
        size_t at = p.size();
        p.resize(at + 12 + len, 0x20);
        put_be32(p, at, len);
        std::memcpy(p.data() + at + 4, type, 4);
        return at + 8;
    };
    size_t ihdr = chunk("IHDR", 13);
    put_be32(p, ihdr, width);
    put_be32(p, ihdr + 4, height);
    chunk("IDAT", idat_len);
    chunk("IEND", 0);
    return p;
}

std::vector<uint8_t> bmp_bytes(int32_t size, int32_t width, int32_t height)
{
    std::vector<uint8_t> b((size_t)(size > 200 ? size : 200), 0x33);
    b[0] = 'B';
    b[1] = 'M';
    put_le32(b, 2, (uint32_t)size);
    put_le32(b, 14, 40);
    put_le32(b, 18, (uint32_t)width);
    put_le32(b, 22, (uint32_t)height);
    return b;
}

struct Found {
    uint64_t offset;
    uint64_t size;
    std::string name;
};

std::vector<Found> carve(const std::vector<uint8_t>& image, const char* types)
{
    SearchHarness h(image);
    h.run(types);
    std::vector<Found> out;
    for (rvn_file* f : h.files()) out.push_back({f->offset, f->size, f->name});
    return out;
}

}  // namespace

TEST(JpegRule, NeedsBothTablesBeforeTheScan)
{
    std::vector<uint8_t> jpeg = tiny_jpeg(600);
    // Turn the DQT segment into an APP2 segment of the same length.
    std::vector<uint8_t> no_dqt = jpeg;
    no_dqt[21] = 0xE2;
    std::vector<uint8_t> image(4096, 0);
    put(image, 512, no_dqt);
    EXPECT_TRUE(carve(image, "jpg").empty());
    put(image, 512, jpeg);
    auto files = carve(image, "jpg");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].size, 600u);
}

TEST(JpegRule, FillByteBeforeTheDqtMarkerStillCounts)
{
    std::vector<uint8_t> jpeg = tiny_jpeg(600);
    // APP0 one byte shorter, then a fill FF in front of the DQT marker.
    std::vector<uint8_t> filled(jpeg.begin(), jpeg.begin() + 19);
    filled[5] = 0x0F;
    filled.push_back(0xFF);
    filled.insert(filled.end(), jpeg.begin() + 20, jpeg.end());
    ASSERT_EQ(filled.size(), jpeg.size());
    std::vector<uint8_t> image(4096, 0);
    put(image, 1024, filled);
    auto files = carve(image, "jpg");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].size, 600u);
}

// A marker among the headers damaged to TEM (01): the walk reads on by the
// length after it, so the photo is still found whole; other markers without a
// length there end it.
TEST(JpegRule, DamagedMarkerAmongTheHeaders)
{
    struct Case {
        uint8_t marker;
        bool found;
    };
    const Case cases[] = {{0xE1, true}, {0x01, true}, {0xD0, false}, {0xD8, false}, {0x00, false}};
    for (const Case& c : cases) {
        std::vector<uint8_t> jpeg = tiny_jpeg(600);
        // An APP1 segment after APP0, then its marker byte replaced.
        const std::vector<uint8_t> app1 = {0xFF, c.marker, 0x00, 0x04, 0xAA, 0xBB};
        jpeg.insert(jpeg.begin() + 20, app1.begin(), app1.end());
        std::vector<uint8_t> image(4096, 0);
        put(image, 512, jpeg);
        auto files = carve(image, "jpg");
        ASSERT_EQ(files.size(), c.found ? 1u : 0u) << std::hex << (int)c.marker;
        if (c.found) {
            EXPECT_EQ(files[0].offset, 512u);
            EXPECT_EQ(files[0].size, 606u);
        }
    }
}

// The segment after SOI: any APPn, a table, a frame header or a comment
// starts a JPEG the walk can follow; anything else does not.
TEST(JpegRule, FirstSegmentAfterSoi)
{
    struct Case {
        uint8_t marker;
        bool found;
    };
    const Case cases[] = {
        {0xE0, true},  {0xE1, true},  {0xE2, true},  {0xED, true},  {0xEE, true},
        {0xEF, true},  {0xDB, true},  {0xC4, true},  {0xC0, true},  {0xC2, true},
        {0xFE, true},  {0xDA, false},  // a scan before any table
        {0xD9, false}, {0xD0, false}, {0x00, false}, {0x01, false}, {0xC8, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> jpeg = tiny_jpeg(600);
        jpeg[3] = c.marker;
        std::vector<uint8_t> image(4096, 0);
        put(image, 512, jpeg);
        auto files = carve(image, "jpg");
        ASSERT_EQ(files.size(), c.found ? 1u : 0u) << std::hex << (int)c.marker;
        if (c.found) {
            EXPECT_EQ(files[0].size, 600u);
        }
    }
}

TEST(JpegRule, EndMarkerBeyondTwentyMebibytesIsNotRecorded)
{
    const size_t max = 20 * 1048576;
    std::vector<uint8_t> jpeg = tiny_jpeg(600);
    jpeg.resize(jpeg.size() - 2);  // no end marker
    std::vector<uint8_t> image(max + 8192, 0x11);
    put(image, 0, jpeg);
    // The first end marker lies 20 MiB + 1 byte after the scan segment starts.
    image[121 + max + 1] = 0xFF;
    image[121 + max + 2] = 0xD9;
    EXPECT_TRUE(carve(image, "jpg").empty());
}

// GIF: header, screen descriptor with a 2-colour table, then `blocks`
// (extension and image blocks laid out by the caller), then the trailer.
std::vector<uint8_t> gif_bytes(const char* version, const std::vector<uint8_t>& blocks)
{
    std::vector<uint8_t> g = {
        'G', 'I', 'F', '8', (uint8_t)version[1], (uint8_t)version[2], 4, 0, 3, 0, 0x80, 0, 0, 0, 0,
        0,   255, 255, 255};
    g.insert(g.end(), blocks.begin(), blocks.end());
    g.push_back(0x3B);
    return g;
}

// An image block whose data sub-block holds `data`.
std::vector<uint8_t> gif_image(const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> b = {0x2C, 0, 0, 0, 0, 4, 0, 3, 0, 0, 2, (uint8_t)data.size()};
    b.insert(b.end(), data.begin(), data.end());
    b.push_back(0);
    return b;
}

TEST(GifRule, WalksTheBlocksToTheTrailer)
{
    // Image data holding 00 3B, which ended the file for a footer search.
    const std::vector<uint8_t> tricky = {0x84, 0x00, 0x3B, 0x8F, 0x00, 0x3B, 0x05};
    // A graphic control extension and a second frame: an animation.
    std::vector<uint8_t> two_frames = {0x21, 0xF9, 4, 0x04, 10, 0, 0, 0};
    for (const auto& frame : {gif_image(tricky), gif_image({0x44, 0x01})})
        two_frames.insert(two_frames.end(), frame.begin(), frame.end());
    struct Case {
        const char* name;
        const char* version;
        std::vector<uint8_t> blocks;
        bool found;
    };
    const Case cases[] = {
        {"89a", "89a", gif_image(tricky), true},
        {"87a", "87a", gif_image(tricky), true},
        {"88a", "88a", gif_image(tricky), false},
        {"animated", "89a", two_frames, true},
        {"no image", "89a", {0x21, 0xFE, 2, 'h', 'i', 0}, false},
        {"unknown block", "89a", {0x2C, 0, 0, 0, 0, 4, 0, 3, 0, 0, 2, 0, 0x99}, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> gif = gif_bytes(c.version, c.blocks);
        std::vector<uint8_t> image(4096, 0x41);
        put(image, 512, gif);
        auto files = carve(image, "gif");
        ASSERT_EQ(files.size(), c.found ? 1u : 0u) << c.name;
        if (c.found) {
            EXPECT_EQ(files[0].size, gif.size()) << c.name;
        }
    }
}

TEST(PngRule, SizedByTheIendChunk)
{
    std::vector<uint8_t> png = png_bytes(640, 480, 300);
    std::vector<uint8_t> image(4096, 0xEE);
    put(image, 1536, png);
    auto files = carve(image, "png");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].offset, 1536u);
    EXPECT_EQ(files[0].size, png.size());
}

TEST(PngRule, DimensionsAsPngAllowsThem)
{
    struct Case {
        uint32_t width, height;
        bool found;
    };
    for (Case c : {Case{3001, 10, true}, Case{20000, 4000, true}, Case{10, 0, false},
                   Case{0x80000000u, 10, false}}) {
        std::vector<uint8_t> image(4096, 0xEE);
        put(image, 512, png_bytes(c.width, c.height, 300));
        EXPECT_EQ(carve(image, "png").size(), c.found ? 1u : 0u) << c.width << "x" << c.height;
    }
}

// A chunk whose length runs the walk into bytes that are no chunk: the
// structure is broken, nothing is found.
TEST(PngRule, ChunkLengthsAreChecked)
{
    std::vector<uint8_t> png = png_bytes(64, 64, 300);
    put_be32(png, 33, 290);  // the IDAT length, 10 bytes short
    std::vector<uint8_t> image(4096, 0xEE);
    put(image, 512, png);
    EXPECT_TRUE(carve(image, "png").empty());
}

TEST(PngRule, IendBeyondTheDataIsNotRecorded)
{
    // The IDAT runs past the end of the source: nothing is recorded.
    std::vector<uint8_t> png = png_bytes(100, 100, 5000);
    png.resize(2000);
    std::vector<uint8_t> image(2048 + 512, 0);
    put(image, 512, png);
    EXPECT_TRUE(carve(image, "png").empty());
}

TEST(PngRule, AcrossAChunkBorderIsReadAgainAndFound)
{
    // Each PNG starts 1024 bytes before the chunk's end; the IDAT length
    // puts the cut inside the IDAT data (3000), exactly between IDAT and
    // IEND (979) or inside the IEND chunk (973).
    const size_t chunk = 4 * 1048576;
    for (uint32_t idat : {3000u, 979u, 973u}) {
        std::vector<uint8_t> png = png_bytes(300, 200, idat);
        std::vector<uint8_t> image(chunk + 2 * 1048576, 0);
        put(image, chunk - 1024, png);
        auto files = carve(image, "png");
        ASSERT_EQ(files.size(), 1u) << idat;
        EXPECT_EQ(files[0].offset, chunk - 1024);
        EXPECT_EQ(files[0].size, png.size());
    }
}

TEST(BmpRule, Cases)
{
    struct Case {
        int32_t size, width, height;
        bool found;
    };
    const Case cases[] = {
        {5000, 40, 30, true},  {3 * 1048576, 40, 30, false},  // above 2 MiB
        {100, 40, 30, false},                                 // too small
        {5000, 0, 30, false},  {5000, 40, 2001, false},
        {5000, 40, -5, false},  // top-down bitmaps are not taken
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image(16384, 0);
        put(image, 2048, bmp_bytes(c.size, c.width, c.height));
        auto files = carve(image, "bmp");
        ASSERT_EQ(files.size(), c.found ? 1u : 0u) << c.size << " " << c.width << "x" << c.height;
        if (c.found) {
            EXPECT_EQ(files[0].size, (uint64_t)c.size);
        }
    }
}

TEST(BmpRule, LargerThanTheChunkIsRecordedAfterTheReread)
{
    // 1 MiB declared, the header 500 KiB before the end of the first chunk.
    const size_t chunk = 4 * 1048576;
    std::vector<uint8_t> image(chunk + 2 * 1048576, 0);
    std::vector<uint8_t> bmp = bmp_bytes(1048576, 512, 512);
    put(image, chunk - 500 * 1024, bmp);
    auto files = carve(image, "bmp");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].offset, chunk - 500 * 1024);
    EXPECT_EQ(files[0].size, 1048576u);
}

// --- real photos of today's kinds ------------------------------------------

#include "engine/modern_fixture.h"

namespace {

class PhotoFixture : public ::testing::TestWithParam<ModernCase> {};

TEST_P(PhotoFixture, FoundOnceWholeAndReadWithinBounds) { check_modern_case(GetParam(), 24); }

INSTANTIATE_TEST_SUITE_P(
    Files, PhotoFixture,
    ::testing::Values(
        ModernCase{"ExifFirstJpeg", "exif-first.jpg", "jpg", "jpg", "jpg", 0, true},
        ModernCase{"ExifFirstJpegByAll", "exif-first.jpg", "all", "jpg", "jpg", 0, true},
        ModernCase{"CmykJpeg", "cmyk.jpg", "jpg", "jpg", "jpg", 0, true},
        ModernCase{"TableFirstJpeg", "table-first.jpg", "jpg", "jpg", "jpg", 0, true},
        ModernCase{"CommentFirstJpeg", "comment-first.jpg", "jpg", "jpg", "jpg", 0, true},
        // The MP index lists a second image after the primary one: the file
        // ends with it.
        ModernCase{"MultiPictureJpeg", "photo-mpf.jpg", "jpg", "jpg", "jpg", 0, true},
        ModernCase{"AnimatedGif", "animated.gif", "gif", "gif", "gif", 0, true},
        ModernCase{"PngWiderThan3000", "wide.png", "png", "png", "png", 0, true},
        ModernCase{"LossyWebp", "photo-lossy.webp", "webp", "webp", "webp", 0, true},
        ModernCase{"LosslessWebp", "photo-lossless.webp", "webp", "webp", "webp", 0, true},
        ModernCase{"AnimatedWebp", "animated.webp", "webp", "webp", "webp", 0, true},
        ModernCase{"WebpByAll", "photo-lossy.webp", "all", "webp", "webp", 0, true},
        // RIFF "WEBP" is neither AVI nor WAVE.
        ModernCase{"WebpIsNotRif", "photo-lossy.webp", "rif,avi,wav", nullptr, nullptr, 0, true}),
    modern_case_name);

}  // namespace
