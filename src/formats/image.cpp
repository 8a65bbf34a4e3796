// Photo rules: JPEG (any first segment, MP format), GIF87a/89a, PNG and
// Windows bitmaps.
#include <cstring>

#include "engine/rule_api.h"

namespace {

// JPEG markers
constexpr uint8_t kJpegSos = 0xDA;   // start of scan: entropy-coded data follows
constexpr uint8_t kJpegDqt = 0xDB;   // quantisation table
constexpr uint8_t kJpegDht = 0xC4;   // Huffman table
constexpr uint8_t kJpegApp2 = 0xE2;  // holds the MP (multi-picture) format index
constexpr uint8_t kJpegCom = 0xFE;
constexpr uint64_t kJpegMinData = 128;
constexpr int kJpegMaxFill = 16;  // fill bytes (FF) before a marker
// MP format: APP2 "MPF\0", then a TIFF-style header whose endian field is the
// base of every image offset; the MP index IFD lists one 16-byte MP entry per
// image (attribute, size, offset, two dependent image numbers).
constexpr uint64_t kMpfIdentifierLen = 4;
constexpr uint16_t kMpfTagEntries = 0xB002;
constexpr uint64_t kMpfEntryLen = 16;
constexpr uint32_t kMpfMaxImages = 64;

// SOF0-SOF15 without DHT (C4), JPG (C8) and DAC (CC).
bool is_frame_marker(uint8_t m)
{
    return m >= 0xC0 && m <= 0xCF && m != kJpegDht && m != 0xC8 && m != 0xCC;
}

// A segment that may follow SOI in a file: APP0-APP15, tables, a frame
// header or a comment.
bool is_first_segment(uint8_t m)
{
    return (m >= 0xE0 && m <= 0xEF) || m == kJpegDqt || m == kJpegDht || is_frame_marker(m) ||
           m == kJpegCom;
}

uint32_t rd_u32(const uint8_t* p, bool le) { return le ? rd_le32(p) : rd_be32(p); }
uint16_t rd_u16(const uint8_t* p, bool le) { return le ? rd_le16(p) : rd_be16(p); }

// The end (data position) of the last image an MP index lists, 0 when the
// index is unusable. `base` is the MP endian field, [base, seg_end) what the
// APP2 segment holds of it.
uint64_t mpf_last_image_end(const rule_call& c, uint64_t base, uint64_t seg_end)
{
    const uint8_t* d = c.data;
    if (seg_end < base + 8) return 0;
    bool le;
    if (std::memcmp(d + base, "II*\0", 4) == 0)
        le = true;
    else if (std::memcmp(d + base, "MM\0*", 4) == 0)
        le = false;
    else
        return 0;
    const uint64_t ifd = base + rd_u32(d + base + 4, le);
    if (ifd + 2 > seg_end || ifd < base + 8) return 0;
    const uint16_t count = rd_u16(d + ifd, le);
    if (ifd + 2 + (uint64_t)count * 12 > seg_end) return 0;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* e = d + ifd + 2 + 12 * (uint64_t)i;
        if (rd_u16(e, le) != kMpfTagEntries) continue;
        const uint32_t bytes = rd_u32(e + 4, le);
        if (bytes == 0 || bytes % kMpfEntryLen != 0 || bytes / kMpfEntryLen > kMpfMaxImages)
            return 0;
        const uint64_t at = base + rd_u32(e + 8, le);
        if (at < base || at + bytes > seg_end) return 0;
        uint64_t end = 0;
        for (uint64_t k = 0; k < bytes; k += kMpfEntryLen) {
            const uint64_t size = rd_u32(d + at + k + 4, le);
            const uint64_t offset = rd_u32(d + at + k + 8, le);
            if (offset == 0) continue;  // the primary image, which starts the file
            if (size == 0) return 0;
            if (base + offset + size > end) end = base + offset + size;
        }
        return end;
    }
    return 0;
}

// GIF
constexpr uint64_t kGifScreenAt = 6;  // logical screen descriptor
constexpr uint64_t kGifScreenLen = 7;
constexpr uint8_t kGifColourTableFlag = 0x80;
constexpr uint8_t kGifExtension = 0x21;
constexpr uint8_t kGifImage = 0x2C;
constexpr uint8_t kGifTrailer = 0x3B;
constexpr uint64_t kGifImageDescriptorLen = 10;  // separator, position, size, flags
constexpr uint8_t kGifMaxCodeSize = 12;

// PNG
constexpr uint64_t kPngSignatureLen = 8;
constexpr uint64_t kPngChunkOverhead = 12;  // length, type and CRC
constexpr uint32_t kPngMaxChunk = 0x7FFFFFFF;
constexpr uint32_t kPngHeaderLen = 13;

bool is_png_chunk_type(const uint8_t* t)
{
    for (int i = 0; i < 4; ++i) {
        const uint8_t b = t[i];
        if (!((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'))) return false;
    }
    return true;
}

// BMP file header and BITMAPINFOHEADER
constexpr uint64_t kBmpMinData = 100;
constexpr uint64_t kBmpSizeAt = 2;       // bfSize
constexpr uint64_t kBmpInfoSizeAt = 14;  // biSize
constexpr uint64_t kBmpWidthAt = 18;     // biWidth
constexpr uint64_t kBmpHeightAt = 22;    // biHeight
constexpr int32_t kBmpMaxInfoSize = 1000;
constexpr int32_t kBmpMaxHeight = 2000;

}  // namespace

// Walks the segments from SOI to the start of the first scan, then takes the
// first end-of-image marker after it (the entropy-coded data cannot hold one).
// A multi-picture file (MP format, as phones write for depth maps and
// previews) ends with the last image its MP index lists.
uint64_t rule_jpeg(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.h;
    const uint8_t* d = c.data;
    if (!in_data(c, h, kJpegMinData)) return ask_more(c, kJpegMinData);
    if (!is_first_segment(d[h + 3])) return h + 3;

    bool seen_dqt = false;
    bool seen_dht = false;
    uint64_t mpf_base = 0;
    uint64_t mpf_end = 0;
    uint64_t p = h + 2;  // the next marker
    for (;;) {
        if (!in_data(c, p, 4)) return ask_more(c);
        if (d[p] != 0xFF) return h + 3;
        for (int fill = 0; d[p + 1] == 0xFF; ++fill) {
            if (fill == kJpegMaxFill) return h + 3;
            ++p;
            if (!in_data(c, p, 4)) return ask_more(c);
        }
        const uint8_t m = d[p + 1];
        const uint64_t L = rd_be16(d + p + 2);
        // Every marker before the first scan carries a length.
        if (L < 2 || m == 0x00 || m == 0xD8 || m == 0xD9 || (m >= 0xD0 && m <= 0xD7)) return h + 3;
        if (!in_data(c, p, 2 + L)) return ask_more(c, p + 2 + L - h);
        if (m == kJpegDqt)
            seen_dqt = true;
        else if (m == kJpegDht)
            seen_dht = true;
        else if (m == kJpegApp2 && !mpf_base && L >= 2 + kMpfIdentifierLen + 8 &&
                 std::memcmp(d + p + 4, "MPF\0", 4) == 0) {
            mpf_base = p + 4 + kMpfIdentifierLen;
            mpf_end = p + 2 + L;
        }
        p += 2 + L;
        if (m == kJpegSos) break;
    }
    if (!seen_dqt || !seen_dht) return h + 3;

    // The end marker must lie within the type's maximum size of the start.
    const uint64_t room = spec->max_size > p - h + 2 ? spec->max_size - (p - h) - 2 : 0;
    const bool capped = room + 2 <= c.len - p;
    // A call with more data goes on where the last one stopped searching.
    const uint64_t from = c.searched > p ? c.searched : p;
    const uint64_t stop = capped ? p + room + 2 : c.len;
    const int64_t eoi = stop > from ? find_footer(c, spec, from, stop - from) : -1;
    if (eoi < 0) {
        if (capped) return h + 3;
        // The marker's first byte may be the data's last one.
        c.searched = c.len - 1 > p ? c.len - 1 : p;
        return ask_more(c);
    }
    uint64_t end = (uint64_t)eoi + 2;

    if (mpf_base) {
        const uint64_t last = mpf_last_image_end(c, mpf_base, mpf_end);
        // Taken only when it lies past the primary image and fits the type;
        // each listed image starts with its own SOI.
        if (last > end && last - h <= spec->max_size) {
            if (!in_data(c, h, last - h)) return ask_more(c, last - h);
            if (d[last - 2] == 0xFF && d[last - 1] == 0xD9) end = last;
        }
    }
    record_file(spec, state, end - h, absolute(c));
    return end;
}

// Walks the blocks: the screen descriptor and its colour table, then
// extensions and images (each a run of sub-blocks ended by an empty one) to
// the trailer.
uint64_t rule_gif(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.h;
    const uint8_t* d = c.data;
    if (!in_data(c, h, kGifScreenAt + kGifScreenLen))
        return ask_more(c, kGifScreenAt + kGifScreenLen);
    const bool v89 = d[h + 4] == '9' && d[h + 5] == 'a';
    const bool v87 = d[h + 4] == '7' && d[h + 5] == 'a';
    if (!v89 && !v87) return h + 4;
    if (rd_le16(d + h + kGifScreenAt) == 0 || rd_le16(d + h + kGifScreenAt + 2) == 0) return h + 4;

    const uint8_t screen_flags = d[h + kGifScreenAt + 4];
    uint64_t p = h + kGifScreenAt + kGifScreenLen;
    if (screen_flags & kGifColourTableFlag) p += 3ull << ((screen_flags & 7) + 1);
    bool image = false;
    for (;;) {
        if (p - h > spec->max_size) return h + 4;
        if (!in_data(c, p, 1)) return ask_more(c, p + 1 - h);
        const uint8_t block = d[p];
        if (block == kGifTrailer) break;
        if (block == kGifExtension) {
            p += 2;  // introducer and label
        } else if (block == kGifImage) {
            if (!in_data(c, p, kGifImageDescriptorLen + 1))
                return ask_more(c, p + kGifImageDescriptorLen + 1 - h);
            const uint8_t flags = d[p + 9];
            p += kGifImageDescriptorLen;
            if (flags & kGifColourTableFlag) p += 3ull << ((flags & 7) + 1);
            if (!in_data(c, p, 1)) return ask_more(c, p + 1 - h);
            if (d[p] == 0 || d[p] > kGifMaxCodeSize) return h + 4;  // LZW minimum code size
            p += 1;
            image = true;
        } else {
            return h + 4;
        }
        // The sub-blocks, up to the empty one.
        for (;;) {
            if (!in_data(c, p, 1)) return ask_more(c, p + 1 - h);
            const uint8_t n = d[p];
            p += 1 + n;
            if (n == 0) break;
            if (p - h > spec->max_size) return h + 4;
        }
    }
    if (!image) return h + 4;
    const uint64_t size = p + 1 - h;
    record_file(spec, state, size, absolute(c));
    return h + size;
}

// Walks the chunks from IHDR to IEND, each length checked against the data.
uint64_t rule_png(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.h;
    const uint8_t* d = c.data;
    const uint64_t first = h + kPngSignatureLen;
    if (!in_data(c, first, 8 + kPngHeaderLen)) return ask_more(c, 8 + 8 + kPngHeaderLen);
    if (rd_be32(d + first) != kPngHeaderLen || std::memcmp(d + first + 4, "IHDR", 4) != 0)
        return h + kPngSignatureLen;
    const uint32_t width = rd_be32(d + first + 8);
    const uint32_t height = rd_be32(d + first + 12);
    if (width == 0 || width > kPngMaxChunk || height == 0 || height > kPngMaxChunk)
        return h + kPngSignatureLen;

    uint64_t p = first;
    for (;;) {
        if (!in_data(c, p, 8)) return ask_more(c, p + 8 - h);
        const uint32_t L = rd_be32(d + p);
        if (L > kPngMaxChunk || !is_png_chunk_type(d + p + 4)) return h + kPngSignatureLen;
        const uint64_t next = p + kPngChunkOverhead + L;
        if (next - h > spec->max_size) return h + kPngSignatureLen;
        if (std::memcmp(d + p + 4, "IEND", 4) == 0) {
            if (L != 0) return h + kPngSignatureLen;
            if (!in_data(c, p, kPngChunkOverhead)) return ask_more(c, next - h);
            record_file(spec, state, next - h, absolute(c));
            return next;
        }
        p = next;
    }
}

uint64_t rule_bmp(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.h;
    const uint8_t* d = c.data;
    if (!in_data(c, h, kBmpMinData)) return ask_more(c, kBmpMinData);

    int32_t size = (int32_t)rd_le32(d + h + kBmpSizeAt);
    if (size <= 100 || (uint64_t)size > spec->max_size) return h + 2;
    int32_t info = (int32_t)rd_le32(d + h + kBmpInfoSizeAt);
    if (info <= 0 || info > kBmpMaxInfoSize) return h + 2;
    int32_t height = (int32_t)rd_le32(d + h + kBmpHeightAt);
    int32_t width = (int32_t)rd_le32(d + h + kBmpWidthAt);
    if (height <= 0 || height > kBmpMaxHeight || width <= 0) return h + 2;
    if ((uint64_t)size > c.r) return ask_more(c, (uint64_t)size);

    record_file(spec, state, (uint64_t)size, absolute(c));
    return h + (uint64_t)size;
}

namespace {

// WebP: a RIFF form "WEBP" whose chunks ("VP8 ", "VP8L", or "VP8X" then
// ICCP, ANIM, ANMF, ALPH, EXIF, XMP ...) fill the RIFF size exactly.
constexpr uint64_t kWebpFormAt = 8;
constexpr uint64_t kWebpFirstChunkAt = 12;
constexpr uint64_t kWebpRiffHeaderLen = 8;
constexpr uint64_t kWebpChunkHeaderLen = 8;

bool is_fourcc(const uint8_t* p)
{
    for (int i = 0; i < 4; ++i)
        if (p[i] < 0x20 || p[i] > 0x7E) return false;
    return true;
}

}  // namespace

uint64_t rule_webp(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.h;
    const uint8_t* d = c.data;
    if (!in_data(c, h, kWebpFirstChunkAt + kWebpChunkHeaderLen))
        return ask_more(c, kWebpFirstChunkAt + kWebpChunkHeaderLen);
    if (std::memcmp(d + h + kWebpFormAt, "WEBP", 4) != 0) return h + 4;
    const uint8_t* first = d + h + kWebpFirstChunkAt;
    if (std::memcmp(first, "VP8 ", 4) != 0 && std::memcmp(first, "VP8L", 4) != 0 &&
        std::memcmp(first, "VP8X", 4) != 0)
        return h + 4;
    const uint64_t size = rd_le32(d + h + 4) + kWebpRiffHeaderLen;
    if (size < kWebpFirstChunkAt + kWebpChunkHeaderLen || size > spec->max_size) return h + 4;
    if (!in_data(c, h, size)) return ask_more(c, size);

    const uint64_t end = h + size;
    uint64_t p = h + kWebpFirstChunkAt;
    while (p < end) {
        if (end - p < kWebpChunkHeaderLen || !is_fourcc(d + p)) return h + 4;
        const uint64_t n = rd_le32(d + p + 4);
        p += kWebpChunkHeaderLen + n + (n & 1);
    }
    // A writer may leave out the pad byte after an odd last chunk.
    if (p != end && p != end + 1) return h + 4;
    record_file(spec, state, size, absolute(c));
    return end;
}
