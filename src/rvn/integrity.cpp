/*
 * Judges whether a carved file's bytes are whole, format by format, and answers Intact, Damaged or
 * Unchecked. check_found_file reads the file's span from a source into one buffer and hands it to
 * check_integrity, which picks a checker by the kind string. Each checker works only on that
 * buffer, with no shared state: it walks the format's own structure and decodes compressed parts
 * through zlib or libjpeg-turbo. Unchecked is kept for kinds without a checker, sizes out of
 * range, a library that fails to start, and ZIP64 archives.
 */
#include "rvn/integrity.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <turbojpeg.h>
#include <zlib.h>

namespace {

// Fixed-width readers of big- and little-endian fields; each caller must first prove that enough
// bytes remain at p.
uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }
uint64_t be64(const uint8_t* p) { return (uint64_t)be32(p) << 32 | be32(p + 4); }
uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return (uint32_t)le16(p) | (uint32_t)le16(p + 2) << 16; }

Integrity mark(bool intact) { return intact ? Integrity::Intact : Integrity::Damaged; }

// JPEG: the whole entropy-coded data decoded. libjpeg-turbo reports corrupt
// data and a premature end as warnings, which the call turns into a failure;
// the image is decoded at 1/8 scale, which still decodes every coefficient.
Integrity check_jpeg(const uint8_t* data, size_t size)
{
    tjhandle tj = tjInitDecompress();
    if (!tj) return Integrity::Unchecked;
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    bool ok = tjDecompressHeader3(tj, data, (unsigned long)size, &width, &height, &subsamp,
                                  &colorspace) == 0;
    if (ok) {
        // TJSCALED rounds up, so a 1001 x 601 image gets a 126 x 76 buffer of 3 bytes per pixel.
        int w = TJSCALED(width, (tjscalingfactor {1, 8}));
        int h = TJSCALED(height, (tjscalingfactor {1, 8}));
        std::vector<unsigned char> pixels((size_t)w * (size_t)h * 3);
        ok = tjDecompress2(tj, data, (unsigned long)size, pixels.data(), w, 0, h, TJPF_RGB, 0) == 0;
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
    z_stream z {};
    if (inflateInit(&z) != Z_OK) return Integrity::Unchecked;
    std::vector<uint8_t> sink(1 << 16);
    bool first = true, stream_end = false, ok = true, iend = false;
    size_t pos = 8;
    while (ok && !iend) {
        // A chunk needs at least 12 bytes (length, type and CRC), so fewer bytes before IEND means
        // the file is truncated.
        if (size - pos < 12) { ok = false; break; }
        uint32_t length = be32(data + pos);
        const uint8_t* type = data + pos + 4;
        // Written as a subtraction so a huge length cannot overflow pos; once it passes, pos + 12
        // + length never goes past size.
        if (length > size - pos - 12) { ok = false; break; }
        const uint8_t* body = type + 4;
        // The CRC covers the 4 type bytes and the body, but not the length field.
        uint32_t crc = (uint32_t)crc32(0, type, length + 4);
        if (crc != be32(body + length)) { ok = false; break; }
        if (first && std::memcmp(type, "IHDR", 4) != 0) { ok = false; break; }
        first = false;
        if (!std::memcmp(type, "IDAT", 4)) {
            // Once the zlib stream has ended, a later IDAT may only be empty; any more data marks
            // the file damaged.
            if (stream_end) { ok = length == 0; }
            z.next_in = const_cast<uint8_t*>(body);
            z.avail_in = length;
            // The 64 KiB sink is overwritten on every pass, because only a clean inflate matters
            // here, not the pixels.
            while (ok && z.avail_in && !stream_end) {
                z.next_out = sink.data();
                z.avail_out = (uInt)sink.size();
                int r = inflate(&z, Z_NO_FLUSH);
                if (r == Z_STREAM_END) stream_end = true;
                else if (r != Z_OK) ok = false;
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
        if (r == Z_STREAM_END) stream_end = true;
        else if (r != Z_OK) ok = false;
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
    // With min_code_size 2, clear is 4 and end is 5, codes start at 3 bits, and the first free
    // table slot is 6.
    const int clear = 1 << min_code_size, end = clear + 1;
    // length[c] is how many pixels code c expands to; every root code is 1, and new entries are
    // one longer than their prefix.
    std::vector<uint32_t> length(1 << kGifMaxCodeBits, 1);
    int bits = min_code_size + 1, next = end + 1, prev = -1;
    uint64_t out = 0;
    uint32_t acc = 0;
    int have = 0;
    size_t pos = 0;
    for (;;) {
        // Codes are packed least-significant bit first, so each byte is shifted in above the bits
        // already held.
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
        // The first code after a clear must be a root colour, because there is no previous string
        // to extend.
        if (prev < 0) {
            if (code >= clear) return false;
            out += 1;
        } else {
            // A code equal to next is the one not yet defined, which is the previous string plus
            // its own first pixel, hence length[prev] + 1.
            if (code > next) return false;
            uint32_t n = code == next ? length[prev] + 1 : length[code];
            out += n;
            if (next < (1 << kGifMaxCodeBits)) {
                length[next++] = length[prev] + 1;
                // The width grows when the table fills its current range. At 3 bits, next reaching
                // 8 moves reading to 4 bits, up to 12.
                if (next == (1 << bits) && bits < kGifMaxCodeBits) ++bits;
            }
        }
        // Failing early keeps a runaway stream from being counted further once it already exceeds
        // width x height.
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
    // The low 3 bits give the colour table as 2^(n+1) RGB entries, so n = 7 skips 3 x 256 = 768
    // bytes.
    if (data[10] & 0x80) pos += 3u * (2u << (data[10] & 7));
    std::vector<uint8_t> codes;
    // Walks the sub-blocks starting at p, each a length byte and then that many bytes, up to a
    // zero terminator. It moves p past them and fails when a block runs off the buffer.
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
        // The trailer only counts as intact if at least one image was decoded before it.
        if (block == 0x3B) return mark(images);
        if (block == 0x21) {
            if (pos >= size) break;
            ++pos;  // label
            if (!sub_blocks(pos, nullptr)) break;
        } else if (block == 0x2C) {
            // These 10 bytes are the 9-byte image descriptor (width at +4, height at +6, flags at
            // +8) and the LZW minimum code size byte.
            if (size - pos < 10) break;
            uint64_t pixels = (uint64_t)le16(data + pos + 4) * le16(data + pos + 6);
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
    // Every break lands here, as does running out of bytes without a trailer.
    return Integrity::Damaged;
}

// BMP: the file header's size and pixel offset, a known info header, and the
// pixel rows of an uncompressed bitmap within the file.
Integrity check_bmp(const uint8_t* data, size_t size)
{
    if (size < 26 || data[0] != 'B' || data[1] != 'M') return Integrity::Damaged;
    uint32_t file_size = le32(data + 2);
    uint32_t bits_offset = le32(data + 10);
    uint32_t header = le32(data + 14);
    if (file_size != size || bits_offset >= size) return Integrity::Damaged;
    int64_t width, height;
    uint32_t bpp, compression = 0;
    // A 12-byte header holds 16-bit width, height and bit count. The longer headers share 32-bit
    // fields at the same start, so 54 bytes are needed before reading them.
    if (header == 12) {
        width = le16(data + 18);
        height = le16(data + 20);
        bpp = le16(data + 24);
    } else if (header == 40 || header == 52 || header == 56 || header == 64 || header == 108 ||
               header == 124) {
        if (size < 14 + 40) return Integrity::Damaged;
        width = (int32_t)le32(data + 18);
        height = (int32_t)le32(data + 22);
        bpp = le16(data + 28);
        compression = le32(data + 30);
    } else {
        return Integrity::Damaged;
    }
    // A negative height is a top-down bitmap. The pixel data must start after the 14-byte file
    // header and the info header.
    if (width <= 0 || height == 0 || bits_offset < 14 + header) return Integrity::Damaged;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return Integrity::Damaged;
    // Only uncompressed and bitfield bitmaps have a known pixel size; any other compression passes
    // on its headers alone.
    if (compression == 0 || compression == 3) {
        // Rows are padded to 4 bytes: width 3 at 24 bpp gives (72 + 31) / 32 * 4 = 12 bytes per
        // row.
        uint64_t row = ((uint64_t)width * bpp + 31) / 32 * 4;
        uint64_t rows = (uint64_t)(height < 0 ? -height : height);
        if (bits_offset + row * rows > size) return Integrity::Damaged;
    }
    return Integrity::Intact;
}

// ZIP: from the end-of-central-directory record, every member's local header
// and its data against the CRC the central directory records (stored and
// deflated members; others are only located).
constexpr uint32_t kZipLocal = 0x04034b50;
constexpr uint32_t kZipCentral = 0x02014b50;
constexpr uint32_t kZipEnd = 0x06054b50;

bool zip_member_crc(const uint8_t* p, size_t len, uint16_t method, uint32_t crc, uint32_t out_size)
{
    // A stored member must match both the CRC and the recorded size byte for byte.
    if (method == 0) return (uint32_t)crc32(0, p, (uInt)len) == crc && len == out_size;
    z_stream z {};
    // The negative window bits select raw deflate, because ZIP members carry no zlib header.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    std::vector<uint8_t> sink(1 << 16);
    uLong got = crc32(0, nullptr, 0);
    uint64_t total = 0;
    z.next_in = const_cast<uint8_t*>(p);
    z.avail_in = (uInt)len;
    int r = Z_OK;
    while (r == Z_OK) {
        z.next_out = sink.data();
        z.avail_out = (uInt)sink.size();
        r = inflate(&z, Z_FINISH);
        size_t n = sink.size() - z.avail_out;
        got = crc32(got, sink.data(), (uInt)n);
        total += n;
        // Z_BUF_ERROR with no input left means the deflate data ended before its end marker. With
        // input left it only means the sink was full, so the loop goes on.
        if (r == Z_BUF_ERROR && z.avail_in == 0) break;
        if (r == Z_BUF_ERROR) r = Z_OK;
    }
    inflateEnd(&z);
    return r == Z_STREAM_END && (uint32_t)got == crc && total == out_size;
}

Integrity check_zip(const uint8_t* data, size_t size)
{
    if (size < 22) return Integrity::Damaged;
    size_t end = std::string::npos;
    // The end record is 22 bytes and may be followed by a comment of up to 65535 bytes, so only
    // that tail is searched.
    size_t lowest = size > 22 + 65535 ? size - 22 - 65535 : 0;
    // The search starts at size - 22 and goes backwards, so the last matching signature wins.
    for (size_t p = size - 22 + 1; p-- > lowest;) {
        if (le32(data + p) == kZipEnd) { end = p; break; }
    }
    if (end == std::string::npos) return Integrity::Damaged;
    uint16_t count = le16(data + end + 10);
    uint32_t cd_size = le32(data + end + 12);
    uint32_t cd_offset = le32(data + end + 16);
    // All-ones fields mean that ZIP64 records hold the real values, and those are not read.
    if (cd_offset == 0xFFFFFFFF || count == 0xFFFF) return Integrity::Unchecked;  // ZIP64
    if ((uint64_t)cd_offset + cd_size > end) return Integrity::Damaged;
    size_t pos = cd_offset;
    for (uint16_t i = 0; i < count; ++i) {
        // Central records are 46 bytes plus the name, extra and comment lengths, and must lie
        // before the end record.
        if (end - pos < 46 || le32(data + pos) != kZipCentral) return Integrity::Damaged;
        uint16_t method = le16(data + pos + 10);
        uint32_t crc = le32(data + pos + 16);
        uint32_t packed = le32(data + pos + 20);
        uint32_t unpacked = le32(data + pos + 24);
        size_t record = 46 + (size_t)le16(data + pos + 28) + le16(data + pos + 30) +
                        le16(data + pos + 32);
        uint32_t local = le32(data + pos + 42);
        if (packed == 0xFFFFFFFF || unpacked == 0xFFFFFFFF || local == 0xFFFFFFFF)
            return Integrity::Unchecked;
        // A member's 30-byte local header, its name and extra field, and its data must all lie
        // before the central directory.
        if ((uint64_t)local + 30 > cd_offset || le32(data + local) != kZipLocal)
            return Integrity::Damaged;
        uint64_t body = (uint64_t)local + 30 + le16(data + local + 26) + le16(data + local + 28);
        if (body + packed > cd_offset) return Integrity::Damaged;
        if ((method == 0 || method == 8) &&
            !zip_member_crc(data + body, packed, method, crc, unpacked))
            return Integrity::Damaged;
        pos += record;
    }
    return Integrity::Intact;
}

// ISO-BMFF / QuickTime: the top-level boxes tile the file exactly, and the
// boxes inside the movie's container boxes tile their parents.
bool boxes_tile(const uint8_t* data, size_t begin, size_t end, int depth, bool* has_moov)
{
    static const char* const kContainers[] = {"moov", "trak", "mdia", "minf", "stbl", "edts", "dinf"};
    size_t pos = begin;
    while (pos < end) {
        // Box sizes are big-endian. A size of 1 means a 64-bit size follows the type, and 0 at the
        // top level means the box runs to the end of the file.
        if (end - pos < 8) return false;
        uint64_t box = be32(data + pos);
        size_t header = 8;
        if (box == 1) {
            if (end - pos < 16) return false;
            box = be64(data + pos + 8);
            header = 16;
        } else if (box == 0 && depth == 0) {
            box = end - pos;
        }
        if (box < header || box > end - pos) return false;
        const uint8_t* type = data + pos + 4;
        if (depth == 0 && !std::memcmp(type, "moov", 4)) *has_moov = true;
        for (const char* c : kContainers) {
            // Only the listed container boxes are descended into, at most 6 levels deep; other
            // boxes are skipped whole by their size.
            if (!std::memcmp(type, c, 4) && depth < 6 &&
                !boxes_tile(data, pos + header, pos + (size_t)box, depth + 1, has_moov))
                return false;
        }
        pos += (size_t)box;
    }
    return pos == end;
}

Integrity check_bmff(const uint8_t* data, size_t size)
{
    bool has_moov = false;
    // Tiling alone is not enough: without a top-level moov the movie has no index.
    return mark(boxes_tile(data, 0, size, 0, &has_moov) && has_moov);
}

// PDF: the header, "startxref" with an offset that points at a cross-reference
// table or stream object, and "%%EOF" in the last kilobyte.
Integrity check_pdf(const uint8_t* data, size_t size)
{
    if (size < 32 || std::memcmp(data, "%PDF-", 5) != 0) return Integrity::Damaged;
    // Only the last kilobyte is searched, and startxref must come before the final %%EOF.
    size_t tail = size > 1024 ? size - 1024 : 0;
    std::string end(reinterpret_cast<const char*>(data + tail), size - tail);
    size_t eof = end.rfind("%%EOF");
    size_t sx = end.rfind("startxref");
    if (eof == std::string::npos || sx == std::string::npos || sx > eof) return Integrity::Damaged;
    // strtoull skips the whitespace after the 9 letters of "startxref"; an offset of 0 or one too
    // close to the end cannot hold a table.
    uint64_t xref = std::strtoull(end.c_str() + sx + 9, nullptr, 10);
    if (xref == 0 || xref + 4 > size) return Integrity::Damaged;
    if (!std::memcmp(data + xref, "xref", 4)) return Integrity::Intact;
    // A cross-reference stream: "N G obj" at the offset.
    std::string head(reinterpret_cast<const char*>(data + xref), std::min<size_t>(32, size - xref));
    size_t obj = head.find(" obj");
    // This only checks that the object header starts with a digit and has " obj" within its first
    // 32 bytes.
    return mark(obj != std::string::npos && head[0] >= '0' && head[0] <= '9');
}

}  // namespace

const char* integrity_name(Integrity mark)
{
    switch (mark) {
    case Integrity::Intact: return "intact";
    case Integrity::Damaged: return "damaged";
    default: return "unchecked";
    }
}

Integrity check_integrity(const char* kind, const uint8_t* data, size_t size)
{
    if (!kind || !data) return Integrity::Unchecked;
    std::string k = kind;
    if (k == "jpg") return check_jpeg(data, size);
    if (k == "png") return check_png(data, size);
    if (k == "gif") return check_gif(data, size);
    if (k == "bmp") return check_bmp(data, size);
    // These kinds are ZIP containers and get the same archive check.
    if (k == "zip" || k == "sxw" || k == "sxc" || k == "sxi") return check_zip(data, size);
    if (k == "mov") return check_bmff(data, size);
    if (k == "pdf") return check_pdf(data, size);
    return Integrity::Unchecked;
}

Integrity check_found_file(rvn_handle source, uint64_t offset, uint64_t size, const char* kind,
                           uint64_t max_size)
{
    // Kinds without a check are not read at all.
    static const char* const kChecked[] = {"jpg", "png", "gif", "bmp", "zip", "sxw", "sxc",
                                           "sxi", "mov", "pdf"};
    bool checked = false;
    for (const char* c : kChecked) checked = checked || (kind && !std::strcmp(kind, c));
    if (!checked) return Integrity::Unchecked;
    // A zero size, or one above max_size, is never read, because the whole file is held in memory
    // at once.
    if (size == 0 || size > max_size) return Integrity::Unchecked;
    std::vector<uint8_t> bytes((size_t)size);
    // A short or failed read means the bytes are not all there, so it counts as damage and not as
    // unchecked.
    if (rvn_read_at(source, offset, bytes.data(), bytes.size()) != (long long)size)
        return Integrity::Damaged;
    return check_integrity(kind, bytes.data(), bytes.size());
}
