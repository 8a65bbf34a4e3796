// Photo rules: JPEG (any first segment, MP format), GIF87a/89a, PNG and
// Windows bitmaps.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <turbojpeg.h>
#include <zlib.h>

#include "engine/rule_api.h"
#include "formats/check_io.h"
#include "formats/file_kind.h"
#include "formats/jpeg_marker.h"
#include "formats/rules.h"

namespace {

// JPEG markers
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
    const uint64_t h = c.header;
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
        // A TEM among the headers is read on by the length that follows it (a
        // marker byte damaged to 01): the photo is still found, and its check
        // calls it damaged.
        const jpeg_segment s = jpeg_next_segment(d, p, c.len, kJpegMaxFill, true);
        if (s.got == jpeg_read::kMore) return ask_more(c);
        // Every other marker before the first scan carries a length.
        if (s.got == jpeg_read::kBad || !s.length) return h + 3;
        if (!in_data(c, s.at, 2 + s.length)) return ask_more(c, s.end - h);
        const uint8_t m = s.marker;
        if (m == kJpegDqt)
            seen_dqt = true;
        else if (m == kJpegDht)
            seen_dht = true;
        else if (m == kJpegApp2 && !mpf_base && s.length >= 2 + kMpfIdentifierLen + 8 &&
                 std::memcmp(d + s.at + 4, "MPF\0", 4) == 0) {
            mpf_base = s.at + 4 + kMpfIdentifierLen;
            mpf_end = s.end;
        }
        p = s.end;
        if (m == kJpegSos) break;
    }
    if (!seen_dqt || !seen_dht) return h + 3;

    // The end marker must lie within the type's maximum size of the start.
    const uint64_t room = spec->max_size > p - h + 2 ? spec->max_size - (p - h) - 2 : 0;
    const bool capped = room + 2 <= c.len - p;
    // A call with more data goes on where the last one stopped searching.
    const uint64_t from = c.searched > p ? c.searched : p;
    const uint64_t stop = capped ? p + room + 2 : c.len;
    // Other markers that end entropy-coded data (the tables and scans of a
    // progressive image) are searched through, not walked. A start of image
    // never stands among them: one at a sector start, a marker after it, is
    // the next file, written where this one's tail was (or after the zeros
    // a rescue copy holds for its unreadable sectors). The file ends there,
    // cut short, and the next one is searched from its own header.
    const uint64_t block = state->block_size > 0 ? (uint64_t)state->block_size : kBlockSize;
    int64_t eoi = -1;
    for (uint64_t at = from; eoi < 0 && at < stop; ++at) {
        at = jpeg_entropy_end(d, at, stop);
        if (at >= stop) break;
        if (d[at + 1] == kJpegEoi) eoi = (int64_t)at;
        if (d[at + 1] == kJpegSoi && (c.chunk_start + at) % block == 0 && can_read(c, at + 2, 1) &&
            d[at + 2] == 0xFF) {
            record_file(spec, state, at - h, absolute(c));
            return at;
        }
    }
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
    const uint64_t h = c.header;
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
    const uint64_t h = c.header;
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
    const uint64_t h = c.header;
    const uint8_t* d = c.data;
    if (!in_data(c, h, kBmpMinData)) return ask_more(c, kBmpMinData);

    int32_t size = (int32_t)rd_le32(d + h + kBmpSizeAt);
    if (size <= 100 || (uint64_t)size > spec->max_size) return h + 2;
    int32_t info = (int32_t)rd_le32(d + h + kBmpInfoSizeAt);
    if (info <= 0 || info > kBmpMaxInfoSize) return h + 2;
    int32_t height = (int32_t)rd_le32(d + h + kBmpHeightAt);
    int32_t width = (int32_t)rd_le32(d + h + kBmpWidthAt);
    if (height <= 0 || height > kBmpMaxHeight || width <= 0) return h + 2;
    if ((uint64_t)size > c.after_header) return ask_more(c, (uint64_t)size);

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
    const uint64_t h = c.header;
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

// ---------------------------------------------------------------------------
// Integrity checks
// ---------------------------------------------------------------------------

namespace {

// Where the JPEG image at data[0] ends: after its EOI marker, found by
// walking the marker segments and the entropy-coded data after each SOS.
// 0 when the image has no end within size.
constexpr int kJpegMaxImages = 8;  // a primary image and its MPF previews

size_t jpeg_image_end(const uint8_t* data, size_t size)
{
    size_t pos = 2;
    while (pos + 1 < size) {
        const jpeg_segment s = jpeg_next_segment(data, pos, size, kJpegAnyFill);
        if (s.got != jpeg_read::kMarker) return 0;
        if (s.marker == kJpegEoi) return s.end;
        pos = s.end;
        if (s.marker == kJpegSos) pos = jpeg_entropy_end(data, pos, size);
    }
    return 0;
}

// JPEG: the whole entropy-coded data decoded. libjpeg-turbo reports corrupt
// data and a premature end as warnings, which the call turns into a failure;
// the image is decoded at 1/8 scale, which still decodes every coefficient.
// CMYK and YCCK images (Adobe's) decode to CMYK: libjpeg-turbo turns neither
// into RGB, and that refusal is no damage.
bool jpeg_decodes(tjhandle tj, const uint8_t* data, size_t size)
{
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(tj, data, (unsigned long)size, &width, &height, &subsamp,
                            &colorspace) != 0)
        return false;
    const int w = TJSCALED(width, (tjscalingfactor{1, 8}));
    const int h = TJSCALED(height, (tjscalingfactor{1, 8}));
    const int format = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK ? TJPF_CMYK : TJPF_RGB;
    std::vector<unsigned char> pixels((size_t)w * (size_t)h * (size_t)tjPixelSize[format]);
    return tjDecompress2(tj, data, (unsigned long)size, pixels.data(), w, 0, h, format, 0) == 0;
}

// Every image of the file is decoded: the primary image, and the images an
// MPF file (a camera's preview, a phone's depth map) stores after it. Bytes
// after the last image that are not another JPEG (a maker's trailer) are not
// judged.
Integrity check_jpeg(const uint8_t* data, size_t size)
{
    tjhandle tj = tjInitDecompress();
    if (!tj) return Integrity::Unchecked;
    bool ok = true;
    size_t pos = 0;
    for (int i = 0; ok && i < kJpegMaxImages; ++i) {
        const size_t end = jpeg_image_end(data + pos, size - pos);
        ok = end != 0 && jpeg_decodes(tj, data + pos, end);
        pos += end;
        if (size - pos < 2 || data[pos] != 0xFF || data[pos + 1] != 0xD8) break;
    }
    tjDestroy(tj);
    return mark(ok);
}

// PNG: every chunk's CRC, IHDR first, the concatenated IDAT data one whole
// zlib stream, and IEND.
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

Integrity check_png(const uint8_t* data, size_t size)
{
    if (size < 8 || std::memcmp(data, kPngSignature, 8) != 0) return Integrity::Damaged;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return Integrity::Unchecked;
    std::vector<uint8_t> sink(1 << 16);
    bool first = true, stream_end = false, ok = true, iend = false;
    size_t pos = 8;
    while (ok && !iend) {
        if (size - pos < 12) {
            ok = false;
            break;
        }
        uint32_t length = rd_be32(data + pos);
        const uint8_t* type = data + pos + 4;
        if (length > size - pos - 12) {
            ok = false;
            break;
        }
        const uint8_t* body = type + 4;
        uint32_t crc = (uint32_t)crc32(0, type, length + 4);
        if (crc != rd_be32(body + length)) {
            ok = false;
            break;
        }
        if (first && std::memcmp(type, "IHDR", 4) != 0) {
            ok = false;
            break;
        }
        first = false;
        if (!std::memcmp(type, "IDAT", 4)) {
            if (stream_end) {
                ok = length == 0;
            }
            z.next_in = const_cast<uint8_t*>(body);
            z.avail_in = length;
            while (ok && z.avail_in && !stream_end) {
                z.next_out = sink.data();
                z.avail_out = (uInt)sink.size();
                int r = inflate(&z, Z_NO_FLUSH);
                if (r == Z_STREAM_END)
                    stream_end = true;
                else if (r != Z_OK)
                    ok = false;
            }
        } else if (!std::memcmp(type, "IEND", 4)) {
            iend = true;
        }
        pos += 12 + (size_t)length;
    }
    // The image data must also flush out completely.
    while (ok && !stream_end) {
        z.next_out = sink.data();
        z.avail_out = (uInt)sink.size();
        int r = inflate(&z, Z_FINISH);
        if (r == Z_STREAM_END)
            stream_end = true;
        else if (r != Z_OK)
            ok = false;
    }
    inflateEnd(&z);
    return mark(ok && iend && stream_end);
}

// GIF image data: the LZW codes decoded (code lengths only, no pixels) and
// counted against the image's size. A code beyond the table or a pixel count
// other than width x height means the data is broken.
constexpr int kGifMaxCodeBits = 12;

bool gif_lzw_whole(const std::vector<uint8_t>& codes, int min_code_size, uint64_t pixels)
{
    if (min_code_size < 2 || min_code_size > 8) return false;
    const int clear = 1 << min_code_size, end = clear + 1;
    std::vector<uint32_t> length(1 << kGifMaxCodeBits, 1);
    int bits = min_code_size + 1, next = end + 1, prev = -1;
    uint64_t out = 0;
    uint32_t acc = 0;
    int have = 0;
    size_t pos = 0;
    for (;;) {
        while (have < bits) {
            if (pos == codes.size()) return out == pixels;  // no end code
            acc |= (uint32_t)codes[pos++] << have;
            have += 8;
        }
        int code = (int)(acc & ((1u << bits) - 1));
        acc >>= bits;
        have -= bits;
        if (code == clear) {
            bits = min_code_size + 1;
            next = end + 1;
            prev = -1;
            continue;
        }
        if (code == end) return out == pixels;
        if (prev < 0) {
            if (code >= clear) return false;
            out += 1;
        } else {
            if (code > next) return false;
            uint32_t n = code == next ? length[prev] + 1 : length[code];
            out += n;
            if (next < (1 << kGifMaxCodeBits)) {
                length[next++] = length[prev] + 1;
                if (next == (1 << bits) && bits < kGifMaxCodeBits) ++bits;
            }
        }
        if (out > pixels) return false;
        prev = code;
    }
}

// GIF: the header, colour tables, and the block chain (images and extensions
// made of length-prefixed sub-blocks) up to the trailer, each image's data
// decoded to its pixel count.
Integrity check_gif(const uint8_t* data, size_t size)
{
    if (size < 13 || (std::memcmp(data, "GIF87a", 6) && std::memcmp(data, "GIF89a", 6)))
        return Integrity::Damaged;
    size_t pos = 13;
    if (data[10] & 0x80) pos += 3u * (2u << (data[10] & 7));
    std::vector<uint8_t> codes;
    auto sub_blocks = [&](size_t& p, std::vector<uint8_t>* keep) {
        while (p < size) {
            uint8_t n = data[p++];
            if (n == 0) return true;
            if (n > size - p) return false;
            if (keep) keep->insert(keep->end(), data + p, data + p + n);
            p += n;
        }
        return false;
    };
    bool images = false;
    while (pos < size) {
        uint8_t block = data[pos++];
        if (block == 0x3B) return mark(images);
        if (block == 0x21) {
            if (pos >= size) break;
            ++pos;  // label
            if (!sub_blocks(pos, nullptr)) break;
        } else if (block == 0x2C) {
            if (size - pos < 10) break;
            uint64_t pixels = (uint64_t)rd_le16(data + pos + 4) * rd_le16(data + pos + 6);
            uint8_t flags = data[pos + 8];
            pos += 9;
            if (flags & 0x80) pos += 3u * (2u << (flags & 7));
            if (pos >= size) break;
            int min_code_size = data[pos++];
            codes.clear();
            if (!sub_blocks(pos, &codes) || !gif_lzw_whole(codes, min_code_size, pixels)) break;
            images = true;
        } else {
            break;
        }
    }
    return Integrity::Damaged;
}

// BMP: the file header's size and pixel offset, a known info header, and the
// pixel rows of an uncompressed bitmap within the file.
Integrity check_bmp(const uint8_t* data, size_t size)
{
    if (size < 26 || data[0] != 'B' || data[1] != 'M') return Integrity::Damaged;
    uint32_t file_size = rd_le32(data + 2);
    uint32_t bits_offset = rd_le32(data + 10);
    uint32_t header = rd_le32(data + 14);
    if (file_size != size || bits_offset >= size) return Integrity::Damaged;
    int64_t width, height;
    uint32_t bpp, compression = 0;
    if (header == 12) {
        width = rd_le16(data + 18);
        height = rd_le16(data + 20);
        bpp = rd_le16(data + 24);
    } else if (header == 40 || header == 52 || header == 56 || header == 64 || header == 108 ||
               header == 124) {
        if (size < 14 + 40) return Integrity::Damaged;
        width = (int32_t)rd_le32(data + 18);
        height = (int32_t)rd_le32(data + 22);
        bpp = rd_le16(data + 28);
        compression = rd_le32(data + 30);
    } else {
        return Integrity::Damaged;
    }
    if (width <= 0 || height == 0 || bits_offset < 14 + header) return Integrity::Damaged;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return Integrity::Damaged;
    if (compression == 0 || compression == 3) {
        uint64_t row = ((uint64_t)width * bpp + 31) / 32 * 4;
        uint64_t rows = (uint64_t)(height < 0 ? -height : height);
        if (bits_offset + row * rows > size) return Integrity::Damaged;
    }
    return Integrity::Intact;
}

}  // namespace

// ---------------------------------------------------------------------------
// The kinds
// ---------------------------------------------------------------------------

using namespace kinds;

namespace {

constexpr uint8_t kJpegHeader[] = {0xFF, 0xD8, 0xFF};
constexpr uint8_t kJpegFooter[] = {0xFF, 0xD9};
constexpr uint8_t kPngHeader[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint8_t kPngFooter[] = {'I', 'E', 'N', 'D'};
constexpr uint8_t kGifHeader[] = {'G', 'I', 'F', '8'};
constexpr uint8_t kGifFooter[] = {0x00, 0x3B};
constexpr uint8_t kBmpHeader[] = {'B', 'M'};
constexpr uint8_t kRiffHeader[] = {'R', 'I', 'F', 'F'};

}  // namespace

extern const file_kind kind_jpg = {row("jpg", 0, kGroupPhotos, "JPEG")
                                       .sig(B(kJpegHeader))
                                       .footer(B(kJpegFooter))
                                       .max(20 * MiB)
                                       .rule(rule_jpeg)
                                       .seed_all(0)
                                       .holds_no_files(),
                                   {check_jpeg, nullptr},
                                   true};
extern const file_kind kind_png = {row("png", 24, kGroupPhotos, "PNG")
                                       .sig(B(kPngHeader))
                                       .footer(B(kPngFooter))
                                       .max(64 * MiB)
                                       .rule(rule_png)
                                       .seed_all(11)
                                       .holds_no_files(),
                                   {check_png, nullptr},
                                   true};
extern const file_kind kind_gif = {row("gif", 1, kGroupPhotos, "GIF")
                                       .sig(B(kGifHeader))
                                       .footer(B(kGifFooter))
                                       .max(20 * MiB)
                                       .rule(rule_gif)
                                       .seed_all(1)
                                       .holds_no_files(),
                                   {check_gif, nullptr},
                                   true};
extern const file_kind kind_bmp = {row("bmp", 2, kGroupPhotos, "Windows bitmaps")
                                       .sig(B(kBmpHeader))
                                       .max(2 * MiB)
                                       .rule(rule_bmp)
                                       .seed_all(2)
                                       .holds_no_files(),
                                   {check_bmp, nullptr},
                                   true};
extern const file_kind kind_webp = {row("webp", 110, kGroupPhotos, "WebP")
                                        .sig(B(kRiffHeader))
                                        .max(64 * MiB)
                                        .rule(rule_webp)
                                        .all()
                                        .holds_no_files(),
                                    {nullptr, check_riff},
                                    false};
