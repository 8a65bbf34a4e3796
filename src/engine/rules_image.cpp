// Photo rules: JPEG (JFIF/Exif), GIF87a/89a, PNG and Windows bitmaps.
#include <cstring>

#include "engine/engine.h"

namespace {

// JPEG markers
constexpr uint8_t kJpegApp0 = 0xE0;          // JFIF
constexpr uint8_t kJpegApp1 = 0xE1;          // Exif
constexpr uint8_t kJpegDqt = 0xDB;           // quantisation table
constexpr uint8_t kJpegDht = 0xC4;           // Huffman table
constexpr uint64_t kJpegMinData = 128;

// PNG
constexpr uint64_t kPngMinData = 100;
constexpr uint64_t kPngWidthAt = 16;         // IHDR width, big-endian
constexpr uint64_t kPngHeightAt = 20;
constexpr int32_t kPngMaxSide = 3000;
constexpr uint64_t kPngChunkOverhead = 12;   // length, type and CRC

// BMP file header and BITMAPINFOHEADER
constexpr uint64_t kBmpMinData = 100;
constexpr uint64_t kBmpSizeAt = 2;           // bfSize
constexpr uint64_t kBmpInfoSizeAt = 14;      // biSize
constexpr uint64_t kBmpWidthAt = 18;         // biWidth
constexpr uint64_t kBmpHeightAt = 22;        // biHeight
constexpr int32_t kBmpMaxInfoSize = 1000;
constexpr int32_t kBmpMaxHeight = 2000;


}  // namespace

// The rule checks that the fourth byte is an APP0 or APP1 marker, then walks segment lengths,
// noting quantisation and Huffman table markers. It stops at the first segment not followed by
// 0xFF. An image without both tables is passed over 3 bytes in. Otherwise the footer is searched
// from where the walk stopped, and the file ends 2 bytes past the match.
uint64_t rule_jpeg(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.h;
    const uint64_t r = c.r;
    if (r < kJpegMinData) return kRuleMore;
    const uint8_t* d = c.data;
    if (d[h + 3] != kJpegApp0 && d[h + 3] != kJpegApp1) return h + 3;

    bool seen_dqt = false;
    bool seen_dht = false;
    uint64_t p = h;
    for (;;) {
        p += 2;
        if (!can_read(c, p + 2, 2)) return kRuleMore;
        // p trails each marker by two bytes. The length at p + 2 counts its own two bytes, so
        // after p += L the next marker sits at p + 2.
        uint64_t L = rd_be16(d + p + 2);
        if ((p - h) + L > r) return kRuleMore;
        p += L;
        if (!can_read(c, p + 2, 3)) return kRuleMore;
        if (d[p + 2] != 0xFF) break;
        // A fill byte 0xFF before a marker shifts the marker one byte on.
        if (d[p + 3] == 0xFF) p += 1;
        if (!can_read(c, p + 3, 2)) return kRuleMore;
        if (d[p + 3] == kJpegDqt || d[p + 4] == kJpegDqt)
            seen_dqt = true;
        else if (d[p + 3] == kJpegDht)
            seen_dht = true;
    }
    if (!seen_dqt || !seen_dht) return h + 3;

    uint64_t dist = p - h;
    // The window is zero when the walk ran past r, and it is capped at the type's max_size.
    uint64_t window = dist > r ? 0 : r - dist;
    if (window > spec->max_size) window = spec->max_size;
    return record_through_footer(state, spec, c, p, window, 2);
}

// Either version is accepted. The footer is then searched from byte 6 on, and the file ends 2
// bytes past the match.
uint64_t rule_gif(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.h;
    const uint8_t* d = c.data;
    if (!can_read(c, h + 4, 2)) return kRuleMore;
    bool v89 = d[h + 4] == '9' && d[h + 5] == 'a';
    bool v87 = d[h + 4] == '7' && d[h + 5] == 'a';
    if (!v89 && !v87) return h + 4;

    uint64_t window = c.r < 6 ? 0 : c.r - 6;
    if (window > spec->max_size) window = spec->max_size;
    return record_through_footer(state, spec, c, h + 6, window, 2);
}

// Width and height must each lie in 1..3000. Chunks are walked by their length plus 12 bytes until
// an IEND chunk, which fixes the size.
uint64_t rule_png(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.h;
    const int64_t r = (int64_t)c.r;
    const uint8_t* d = c.data;
    if (c.r < kPngMinData) return kRuleMore;

    int32_t width = (int32_t)rd_be32(d + h + kPngWidthAt);
    int32_t height = (int32_t)rd_be32(d + h + kPngHeightAt);
    if (width < 1 || width > kPngMaxSide || height < 1 || height > kPngMaxSide) return h + 8;

    // A PNG that runs past the end of a chunk is read again from its start
    // (up to the type's maximum) rather than passed over: cut at a chunk
    // border, the walk would otherwise lose every PNG lying across one.
    const bool may_ask = c.r < spec->max_size;
    uint64_t p = h + 8;
    for (;;) {
        if (!can_read(c, p, 4)) return p;
        // The length is read as signed 32-bit, so a value with the top bit set is negative and
        // ends the walk.
        int64_t L = (int32_t)rd_be32(d + p);
        if (L <= 0) return p;
        if (L > r - (int64_t)(p - h)) return may_ask ? kRuleMore : p;
        uint64_t previous = p;
        p = p + (uint64_t)L + kPngChunkOverhead;
        if (may_ask && !in_data(c, p, 8)) return kRuleMore;
        if (!can_read(c, p, 8)) return previous;
        uint8_t first = d[p + 4];
        // A chunk type must start with printable ASCII. Otherwise the search resumes at the chunk
        // before it.
        if (first < 0x20 || first > 0x7E) return previous;
        if (std::memcmp(d + p + 4, "IEND", 4) == 0) {
            // For example, an IEND chunk 1000 bytes past the header with length 0 gives a size of
            // 0 + 1000 + 12 = 1012.
            uint64_t size = (uint64_t)rd_be32(d + p) + (p - h) + kPngChunkOverhead;
            if (size > c.r && may_ask) return kRuleMore;
            // Only reached when the data already spans max_size, so the file is cut at the data's
            // end.
            if (size > c.r) size = c.r;
            record_file(spec, state, size, absolute(c));
            return h + size;
        }
    }
}

// Any failed field check resumes 2 bytes past the header. When bfSize exceeds r, the rule asks for
// more data rather than record the bitmap cut short.
uint64_t rule_bmp(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.h;
    const uint8_t* d = c.data;
    if (c.r < kBmpMinData) return h + 2;

    int32_t size = (int32_t)rd_le32(d + h + kBmpSizeAt);
    if (size <= 100 || (uint64_t)size > spec->max_size) return h + 2;
    int32_t info = (int32_t)rd_le32(d + h + kBmpInfoSizeAt);
    if (info <= 0 || info > kBmpMaxInfoSize) return h + 2;
    int32_t height = (int32_t)rd_le32(d + h + kBmpHeightAt);
    int32_t width = (int32_t)rd_le32(d + h + kBmpWidthAt);
    if (height <= 0 || height > kBmpMaxHeight || width <= 0) return h + 2;
    if ((uint64_t)size > c.r) return kRuleMore;

    record_file(spec, state, (uint64_t)size, absolute(c));
    return h + (uint64_t)size;
}
