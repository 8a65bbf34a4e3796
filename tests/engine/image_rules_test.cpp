/*
 * Tests the image rules (JPEG, GIF, PNG, BMP) on byte images built in memory. Each test lays a
 * hand-made or damaged file at a sector offset with put, runs the search harness over the whole
 * image through carve, and checks how many files were recorded and their offsets and sizes.
 * png_bytes and bmp_bytes build minimal files whose fields are written with be32 and le32.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "search_harness.h"

namespace {

// Overwrites in place. The image grows with zero bytes only when the file reaches past its end, so
// a file may overhang the image.
void put(std::vector<uint8_t>& image, size_t at, const std::vector<uint8_t>& bytes)
{
    if (image.size() < at + bytes.size()) image.resize(at + bytes.size(), 0);
    std::memcpy(image.data() + at, bytes.data(), bytes.size());
}

// Most significant byte first, as PNG stores lengths and dimensions: 640 becomes 00 00 02 80.
void be32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    b[at] = (uint8_t)(v >> 24);
    b[at + 1] = (uint8_t)(v >> 16);
    b[at + 2] = (uint8_t)(v >> 8);
    b[at + 3] = (uint8_t)v;
}

// Least significant byte first, as BMP header fields are stored.
void le32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = (uint8_t)(v >> (8 * i));
}

// PNG signature, IHDR (13 bytes), one IDAT of idat_len, IEND.
std::vector<uint8_t> png_bytes(uint32_t width, uint32_t height, uint32_t idat_len)
{
    std::vector<uint8_t> p = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // Appends length, type, len data bytes and a 4-byte CRC slot, all filled with 0x20, and
    // returns where the data starts. IHDR starts at 8, so its data is at 16. png_bytes(640, 480,
    // 300) is 8 + 25 + 312 + 12 = 357 bytes.
    auto chunk = [&](const char* type, uint32_t len) {
        size_t at = p.size();
        p.resize(at + 12 + len, 0x20);
        be32(p, at, len);
        std::memcpy(p.data() + at + 4, type, 4);
        return at + 8;
    };
    size_t ihdr = chunk("IHDR", 13);
    be32(p, ihdr, width);
    be32(p, ihdr + 4, height);
    chunk("IDAT", idat_len);
    chunk("IEND", 0);
    return p;
}

std::vector<uint8_t> bmp_bytes(int32_t size, int32_t width, int32_t height)
{
    // The buffer is never shorter than 200 bytes, so a declared size of 100 still comes with a
    // whole header. The declared size at offset 2 is written as given, whatever the buffer length.
    std::vector<uint8_t> b((size_t)(size > 200 ? size : 200), 0x33);
    b[0] = 'B';
    b[1] = 'M';
    le32(b, 2, (uint32_t)size);
    // Info header length 40, then width at 18 and height at 22.
    le32(b, 14, 40);
    le32(b, 18, (uint32_t)width);
    le32(b, 22, (uint32_t)height);
    return b;
}

struct Found {
    uint64_t offset;
    uint64_t size;
    std::string name;
};

// Returns each recorded file's offset, size and name, in the order the harness lists them.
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
    // The original has the same length, so it fully overwrites the damaged copy. Finding it shows
    // that the earlier miss came from the damage alone.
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
    // Shortening APP0 and adding the fill byte cancel out, so the expected size is still 600.
    ASSERT_EQ(filled.size(), jpeg.size());
    std::vector<uint8_t> image(4096, 0);
    put(image, 1024, filled);
    auto files = carve(image, "jpg");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].size, 600u);
}

TEST(JpegRule, NeitherJfifNorExifIsPassedOver)
{
    std::vector<uint8_t> jpeg = tiny_jpeg(600);
    // Byte 3 follows the FF at byte 2. Setting it to DB makes the first segment a DQT instead of
    // an application segment.
    jpeg[3] = 0xDB;
    std::vector<uint8_t> image(4096, 0);
    put(image, 512, jpeg);
    EXPECT_TRUE(carve(image, "jpg").empty());
}

TEST(JpegRule, EndMarkerBeyondTwentyMebibytesIsNotRecorded)
{
    const size_t max = 20 * 1048576;
    std::vector<uint8_t> jpeg = tiny_jpeg(600);
    jpeg.resize(jpeg.size() - 2);  // no end marker
    // The 0x11 filler holds no FF byte, so no end marker appears before the one set below.
    std::vector<uint8_t> image(max + 8192, 0x11);
    put(image, 0, jpeg);
    // The first end marker lies 20 MiB + 1 byte after the scan segment starts.
    image[121 + max + 1] = 0xFF;
    image[121 + max + 2] = 0xD9;
    EXPECT_TRUE(carve(image, "jpg").empty());
}

TEST(GifRule, VersionsAndSize)
{
    struct Case {
        const char* version;
        bool found;
    };
    // 88a is not a GIF version, so that copy must be passed over.
    for (Case c : {Case{"89a", true}, Case{"87a", true}, Case{"88a", false}}) {
        std::vector<uint8_t> gif(1002, 0x41);
        std::memcpy(gif.data(), "GIF8", 4);
        std::memcpy(gif.data() + 3, c.version, 3);
        // The 00 3B trailer ends at byte 1002, which is the size expected below.
        gif[1000] = 0x00;
        gif[1001] = 0x3B;
        std::vector<uint8_t> image(4096, 0x41);
        put(image, 512, gif);
        auto files = carve(image, "gif");
        ASSERT_EQ(files.size(), c.found ? 1u : 0u) << c.version;
        if (c.found) {
            EXPECT_EQ(files[0].size, 1002u);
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

TEST(PngRule, DimensionsOutOfRangeArePassedOver)
{
    // Each pair holds one dimension the rule must reject: 3001 wide, zero high, or a width with
    // the top bit set.
    for (auto dims : {std::pair<uint32_t, uint32_t>{3001, 10}, {10, 0}, {0x80000000u, 10}}) {
        std::vector<uint8_t> image(4096, 0xEE);
        put(image, 512, png_bytes(dims.first, dims.second, 300));
        EXPECT_TRUE(carve(image, "png").empty()) << dims.first << "x" << dims.second;
    }
}

TEST(PngRule, IendBeyondTheDataIsNotRecorded)
{
    // The IDAT runs past the end of the source: nothing is recorded.
    std::vector<uint8_t> png = png_bytes(100, 100, 5000);
    // Only the signature, IHDR and the first part of the IDAT data remain. The IEND would start at
    // 8 + 25 + 5012, well past the 2560-byte image.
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
        // 1024 bytes before the 4 MiB border, so the file straddles the first two chunks of the 6
        // MiB image.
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
        {5000, 40, 30, true},
        {3 * 1048576, 40, 30, false},  // above 2 MiB
        {100, 40, 30, false},          // too small
        {5000, 0, 30, false},
        {5000, 40, 2001, false},
        {5000, 40, -5, false},         // top-down bitmaps are not taken
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image(16384, 0);
        // For the 3 MiB case, put grows the 16 KiB image to hold the whole buffer.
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
    // The 1 MiB file starts 500 KiB before the border and ends 524 KiB into the second chunk,
    // still inside the image.
    put(image, chunk - 500 * 1024, bmp);
    auto files = carve(image, "bmp");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].offset, chunk - 500 * 1024);
    EXPECT_EQ(files[0].size, 1048576u);
}
