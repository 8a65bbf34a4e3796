#include "service/integrity.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <turbojpeg.h>
#include <zlib.h>

#include "engine/crc_tables.h"
#include "engine/ebml_ids.h"
#include "formats/jpeg_xl.h"

namespace {

uint32_t be32(const uint8_t* p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
uint64_t be64(const uint8_t* p) { return (uint64_t)be32(p) << 32 | be32(p + 4); }
uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return (uint32_t)le16(p) | (uint32_t)le16(p + 2) << 16; }
uint64_t le64(const uint8_t* p) { return (uint64_t)le32(p) | (uint64_t)le32(p + 4) << 32; }

Integrity mark(bool intact) { return intact ? Integrity::Intact : Integrity::Damaged; }

// Where the JPEG image at data[0] ends: after its EOI marker, found by
// walking the marker segments and the entropy-coded data after each SOS
// (where 0xFF is followed by 0x00 stuffing or a restart marker). 0 when the
// image has no end within size.
constexpr uint8_t kJpegEoi = 0xD9;
constexpr uint8_t kJpegSos = 0xDA;
constexpr int kJpegMaxImages = 8;  // a primary image and its MPF previews

size_t jpeg_image_end(const uint8_t* data, size_t size)
{
    auto restart = [](uint8_t m) { return m >= 0xD0 && m <= 0xD7; };
    size_t pos = 2;
    while (pos + 1 < size) {
        if (data[pos] != 0xFF) return 0;
        const uint8_t m = data[pos + 1];
        if (m == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (m == kJpegEoi) return pos + 2;
        if (restart(m) || m == 0x01) {
            pos += 2;
            continue;
        }
        if (size - pos < 4) return 0;
        pos += 2 + (size_t)(data[pos + 2] << 8 | data[pos + 3]);
        if (m != kJpegSos) continue;
        while (pos + 1 < size && !(data[pos] == 0xFF && data[pos + 1] != 0 &&
                                   data[pos + 1] != 0xFF && !restart(data[pos + 1])))
            ++pos;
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
        uint32_t length = be32(data + pos);
        const uint8_t* type = data + pos + 4;
        if (length > size - pos - 12) {
            ok = false;
            break;
        }
        const uint8_t* body = type + 4;
        uint32_t crc = (uint32_t)crc32(0, type, length + 4);
        if (crc != be32(body + length)) {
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

// PDF: the header, "startxref" with an offset that points at a cross-reference
// table or stream object, and "%%EOF" in the last kilobyte.
Integrity check_pdf(const uint8_t* data, size_t size)
{
    if (size < 32 || std::memcmp(data, "%PDF-", 5) != 0) return Integrity::Damaged;
    size_t tail = size > 1024 ? size - 1024 : 0;
    std::string end(reinterpret_cast<const char*>(data + tail), size - tail);
    size_t eof = end.rfind("%%EOF");
    size_t sx = end.rfind("startxref");
    if (eof == std::string::npos || sx == std::string::npos || sx > eof) return Integrity::Damaged;
    uint64_t xref = std::strtoull(end.c_str() + sx + 9, nullptr, 10);
    if (xref == 0 || xref + 4 > size) return Integrity::Damaged;
    if (!std::memcmp(data + xref, "xref", 4)) return Integrity::Intact;
    // A cross-reference stream: "N G obj" at the offset.
    std::string head(reinterpret_cast<const char*>(data + xref), std::min<size_t>(32, size - xref));
    size_t obj = head.find(" obj");
    return mark(obj != std::string::npos && head[0] >= '0' && head[0] <= '9');
}

// ---------------------------------------------------------------------------
// Checks that read the found file through the source a piece at a time, so a
// container of any size is walked while holding at most one piece of it.
// ---------------------------------------------------------------------------

constexpr size_t kPiece = 1 << 20;

// The found file's bytes [0, size), standing at `base` in the source. A range
// that runs past the file's end or that the source cannot read comes back
// empty: either way the file is not whole.
class FileReader {
public:
    FileReader(rvn_handle source, uint64_t base, uint64_t size,
               const std::atomic<bool>* stop = nullptr)
        : source_(source), base_(base), size_(size), stop_(stop)
    {}
    uint64_t size() const { return size_; }
    // A stop was asked for: what the check says does not count.
    bool stopped() const { return stopped_; }

    // n bytes at pos (n <= kPiece); null when they cannot be had. The pointer
    // holds until the next call.
    const uint8_t* at(uint64_t pos, size_t n)
    {
        if (pos >= start_ && pos - start_ <= have_ && have_ - (pos - start_) >= n && have_)
            return buf_.data() + (pos - start_);
        return fill(pos, n);
    }

    // Copies n bytes at pos without moving the piece held; false when they
    // cannot be had.
    bool copy(uint64_t pos, void* out, size_t n)
    {
        if (pos > size_ || size_ - pos < n) return false;
        if (pos >= start_ && pos - start_ <= have_ && have_ - (pos - start_) >= n) {
            std::memcpy(out, buf_.data() + (pos - start_), n);
            return true;
        }
        if (stop_requested()) return false;
        return rvn_read_at(source_, base_ + pos, out, n) == (long long)n;
    }

    // Whether the bytes no check has read yet can be read: a file whose walk
    // skipped over media data is only whole when that data can be read too.
    bool rest_readable()
    {
        return each(covered_, size_ - covered_, [](const uint8_t*, size_t) { return true; });
    }

    // Reads on from the bytes read so far to pos, so that a walk that jumps
    // forward through media data still reads the file once over, not once
    // for the walk and again for rest_readable.
    bool read_up_to(uint64_t pos)
    {
        if (pos <= covered_) return true;
        return each(covered_, std::min(pos, size_) - covered_,
                    [](const uint8_t*, size_t) { return true; });
    }

    // fn(bytes, count) over [pos, pos + len), piece by piece; false when a
    // piece cannot be read or fn returns false.
    template <class Fn>
    bool each(uint64_t pos, uint64_t len, Fn fn)
    {
        while (len) {
            size_t n = (size_t)std::min<uint64_t>(len, kPiece);
            const uint8_t* p = at(pos, n);
            if (!p || !fn(p, n)) return false;
            pos += n;
            len -= n;
        }
        return true;
    }

private:
    const uint8_t* fill(uint64_t pos, size_t n)
    {
        if (n > kPiece || pos > size_ || size_ - pos < n || stop_requested()) return nullptr;
        size_t want = (size_t)std::min<uint64_t>(kPiece, size_ - pos);
        if (buf_.size() < want) buf_.resize(want);
        long long got = rvn_read_at(source_, base_ + pos, buf_.data(), want);
        start_ = pos;
        have_ = got > 0 ? (size_t)got : 0;
        if (start_ <= covered_ && start_ + have_ > covered_) covered_ = start_ + have_;
        return have_ >= n && have_ ? buf_.data() : nullptr;
    }

    bool stop_requested()
    {
        if (stop_ && stop_->load(std::memory_order_relaxed)) stopped_ = true;
        return stopped_;
    }

    rvn_handle source_;
    uint64_t base_;
    uint64_t size_;
    const std::atomic<bool>* stop_;
    bool stopped_ = false;
    std::vector<uint8_t> buf_;
    uint64_t start_ = 0;    // file position of buf_[0]
    size_t have_ = 0;       // bytes of buf_ that hold the file
    uint64_t covered_ = 0;  // [0, covered_) has been read
};

// Inflates the raw or gzip-wrapped deflate stream in [pos, pos + len), passing
// the output to out(bytes, count). Returns the bytes the stream took, or -1
// when it is broken or does not end within the range.
template <class Out>
int64_t inflate_range(FileReader& f, z_stream& z, uint64_t pos, uint64_t len, Out out)
{
    std::vector<uint8_t> sink(1 << 16);
    uint64_t taken = 0;
    while (taken < len) {
        size_t n = (size_t)std::min<uint64_t>(len - taken, kPiece);
        const uint8_t* p = f.at(pos + taken, n);
        if (!p) return -1;
        z.next_in = const_cast<uint8_t*>(p);
        z.avail_in = (uInt)n;
        int r;
        do {
            z.next_out = sink.data();
            z.avail_out = (uInt)sink.size();
            r = inflate(&z, Z_NO_FLUSH);
            if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) return -1;
            out(sink.data(), sink.size() - z.avail_out);
        } while (r == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
        if (r == Z_STREAM_END) return (int64_t)(taken + n - z.avail_in);
        taken += n;
    }
    return -1;
}

// ZIP: from the end-of-central-directory record (and its ZIP64 record when
// the counts overflow), every member's local header with the member's name,
// and its data against the CRC and sizes the central directory records, as
// the local header or the data descriptor repeats them.
// Members stored or deflated are checked; an encrypted member or another
// method leaves the archive unchecked unless something else is broken.
constexpr uint32_t kZipLocal = 0x04034b50;
constexpr uint32_t kZipCentral = 0x02014b50;
constexpr uint32_t kZipEnd = 0x06054b50;
constexpr uint32_t kZip64End = 0x06064b50;
constexpr uint32_t kZip64Locator = 0x07064b50;
constexpr uint16_t kZip64Extra = 0x0001;
constexpr uint64_t kZipEndLen = 22;
constexpr uint64_t kZip64LocatorLen = 20;
constexpr uint64_t kZipCentralLen = 46;
constexpr uint64_t kZipLocalLen = 30;
constexpr uint16_t kZipEncrypted = 0x0001;   // general purpose flag bit 0
constexpr uint16_t kZipDescriptor = 0x0008;  // bit 3: CRC and sizes follow the data
constexpr uint32_t kZipDescriptorSig = 0x08074b50;

bool zip_member_whole(FileReader& f, uint64_t body, uint64_t packed, uint16_t method, uint32_t crc,
                      uint64_t unpacked)
{
    uLong got = crc32(0, nullptr, 0);
    uint64_t total = 0;
    if (method == 0) {
        if (packed != unpacked) return false;
        if (!f.each(body, packed, [&](const uint8_t* p, size_t n) {
                got = crc32(got, p, (uInt)n);
                return true;
            }))
            return false;
        return (uint32_t)got == crc;
    }
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    int64_t taken = inflate_range(f, z, body, packed, [&](const uint8_t* p, size_t n) {
        got = crc32(got, p, (uInt)n);
        total += n;
    });
    inflateEnd(&z);
    return taken >= 0 && (uint64_t)taken == packed && (uint32_t)got == crc && total == unpacked;
}

Integrity check_zip(FileReader& f)
{
    const uint64_t size = f.size();
    if (size < kZipEndLen) return Integrity::Damaged;
    const uint64_t tail_len = std::min<uint64_t>(size, kZipEndLen + 65535);
    const uint64_t tail_at = size - tail_len;
    const uint8_t* tail = f.at(tail_at, (size_t)tail_len);
    if (!tail) return Integrity::Damaged;
    // The last record whose comment ends within the file.
    uint64_t end = UINT64_MAX;
    for (uint64_t p = tail_len - kZipEndLen + 1; p-- > 0;) {
        if (le32(tail + p) == kZipEnd && p + kZipEndLen + le16(tail + p + 20) <= tail_len) {
            end = tail_at + p;
            break;
        }
    }
    if (end == UINT64_MAX) return Integrity::Damaged;
    const uint8_t* e = tail + (end - tail_at);
    uint64_t count = le16(e + 10);
    uint64_t cd_size = le32(e + 12);
    uint64_t cd_offset = le32(e + 16);
    uint64_t cd_limit = end;
    if (count == 0xFFFF || cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF) {
        if (end < kZip64LocatorLen) return Integrity::Damaged;
        const uint8_t* loc = f.at(end - kZip64LocatorLen, kZip64LocatorLen);
        if (!loc || le32(loc) != kZip64Locator) return Integrity::Damaged;
        uint64_t at64 = le64(loc + 8);
        const uint8_t* e64 = at64 < end ? f.at(at64, 56) : nullptr;
        if (!e64 || le32(e64) != kZip64End) return Integrity::Damaged;
        count = le64(e64 + 32);
        cd_size = le64(e64 + 40);
        cd_offset = le64(e64 + 48);
        cd_limit = at64;
    }
    if (cd_offset > cd_limit || cd_size > cd_limit - cd_offset) return Integrity::Damaged;
    const uint64_t cd_end = cd_offset + cd_size;
    bool judged = true;
    uint64_t pos = cd_offset;
    for (uint64_t i = 0; i < count; ++i) {
        if (cd_end - pos < kZipCentralLen) return Integrity::Damaged;
        const uint8_t* c = f.at(pos, kZipCentralLen);
        if (!c || le32(c) != kZipCentral) return Integrity::Damaged;
        const uint16_t flags = le16(c + 8);
        const uint16_t method = le16(c + 10);
        const uint32_t crc = le32(c + 16);
        uint64_t packed = le32(c + 20);
        uint64_t unpacked = le32(c + 24);
        const uint16_t name_len = le16(c + 28);
        const uint16_t extra_len = le16(c + 30);
        const uint64_t record = kZipCentralLen + name_len + extra_len + le16(c + 32);
        uint64_t local = le32(c + 42);
        if (record > cd_end - pos) return Integrity::Damaged;
        const uint8_t* name = f.at(pos + kZipCentralLen, name_len);
        if (!name) return Integrity::Damaged;
        const std::string central_name(reinterpret_cast<const char*>(name), name_len);
        // ZIP64 extra field: the 64-bit values of the fields set to all ones,
        // in the order unpacked, packed, local header offset.
        if (unpacked == 0xFFFFFFFF || packed == 0xFFFFFFFF || local == 0xFFFFFFFF) {
            const uint8_t* x = f.at(pos + kZipCentralLen + name_len, extra_len);
            bool found = false;
            for (size_t q = 0; x && q + 4 <= extra_len && !found;) {
                uint16_t id = le16(x + q), n = le16(x + q + 2);
                if (q + 4 + n > extra_len) break;
                if (id == kZip64Extra) {
                    size_t v = q + 4, v_end = q + 4 + n;
                    auto take = [&](uint64_t& field) {
                        if (field != 0xFFFFFFFF) return true;
                        if (v_end - v < 8) return false;
                        field = le64(x + v);
                        v += 8;
                        return true;
                    };
                    if (!take(unpacked) || !take(packed) || !take(local)) return Integrity::Damaged;
                    found = true;
                }
                q += 4 + (size_t)n;
            }
            if (!found) return Integrity::Damaged;
        }
        if (local > cd_offset || cd_offset - local < kZipLocalLen) return Integrity::Damaged;
        const uint8_t* l = f.at(local, kZipLocalLen);
        if (!l || le32(l) != kZipLocal || le16(l + 26) != name_len) return Integrity::Damaged;
        const uint64_t body = local + kZipLocalLen + name_len + le16(l + 28);
        // The local header repeats the method and the encryption flag, and
        // without a data descriptor the CRC.
        if (le16(l + 8) != method || (le16(l + 6) & kZipEncrypted) != (flags & kZipEncrypted))
            return Integrity::Damaged;
        const bool descriptor = le16(l + 6) & kZipDescriptor;
        if (!descriptor && le32(l + 14) != crc) return Integrity::Damaged;
        const uint16_t local_extra_len = le16(l + 28);
        // The local header names the member as the central directory does.
        const uint8_t* local_name = f.at(local + kZipLocalLen, name_len);
        if (!local_name || std::memcmp(local_name, central_name.data(), name_len) != 0)
            return Integrity::Damaged;
        if (body > cd_offset || packed > cd_offset - body) return Integrity::Damaged;
        // A data descriptor after the data (its signature optional) repeats
        // the CRC and the sizes, 8 bytes each in a ZIP64 archive.
        if (descriptor) {
            const uint64_t at = body + packed;
            const uint8_t* d = cd_offset - at >= 4 ? f.at(at, 4) : nullptr;
            if (!d) return Integrity::Damaged;
            const uint64_t fields = at + (le32(d) == kZipDescriptorSig ? 4 : 0);
            // The sizes are 8 bytes each when the local header has a ZIP64 field.
            bool zip64 = false;
            const uint8_t* x = f.at(local + kZipLocalLen + name_len, local_extra_len);
            for (size_t q = 0; x && q + 4 <= local_extra_len; q += 4 + (size_t)le16(x + q + 2))
                zip64 = zip64 || le16(x + q) == kZip64Extra;
            const size_t len = zip64 ? 20 : 12;
            if (fields > cd_offset || cd_offset - fields < len || !(d = f.at(fields, len)))
                return Integrity::Damaged;
            const uint64_t d_packed = zip64 ? le64(d + 4) : le32(d + 4);
            const uint64_t d_unpacked = zip64 ? le64(d + 12) : le32(d + 8);
            if (le32(d) != crc || d_packed != packed || d_unpacked != unpacked)
                return Integrity::Damaged;
        }
        if ((flags & kZipEncrypted) || (method != 0 && method != 8)) {
            judged = false;
        } else if (!zip_member_whole(f, body, packed, method, crc, unpacked)) {
            return Integrity::Damaged;
        }
        pos += record;
    }
    return judged ? Integrity::Intact : Integrity::Unchecked;
}

// ISO-BMFF / QuickTime: the top-level boxes tile the file exactly, and the
// boxes inside the container boxes tile their parents. A movie needs its movie
// box, an image its meta box, whose boxes tile it too. Every chunk offset of
// a track's chunk offset table (stco, co64) points into the data of a media
// data box of the file, and every item an image locates lies in one.
// The sample tables place each sample (stsc, stsz, stco/co64): every one
// lies inside one media data box. Media data carries no checksum, but a
// video sample has a shape noise does not: an H.264/HEVC sample is NAL units,
// each behind a length prefix of the size avcC/hvcC gives, that add up to the
// sample's size exactly, each NAL header with its forbidden bit clear; an
// MPEG-4 Part 2 sample starts with a start code, an H.263 sample with a
// picture start code, a Motion JPEG sample with SOI. Every video sample is
// checked so, which reads no more than the walk to the file's end does.
bool is_box_type(const uint8_t* t)
{
    for (int i = 0; i < 4; ++i)
        if ((t[i] < 0x20 || t[i] > 0x7E) && t[i] != 0xA9) return false;  // 0xA9: '©'
    return true;
}

constexpr uint64_t kFullBoxHeaderLen = 4;  // version and flags
constexpr int kBmffMaxDepth = 6;

struct BmffWalk {
    bool image;                                        // HEIF: the top-level meta box is walked
    std::string top;                                   // top-level box types, each with a space
    std::vector<std::pair<uint64_t, uint64_t>> media;  // data of each mdat, [begin, end)
    struct Table {
        uint64_t body, end;
        bool wide;  // co64: 8-byte offsets
    };
    std::vector<Table> tables;                                  // stco and co64 boxes
    std::vector<std::pair<uint64_t, uint64_t>> item_locations;  // iloc boxes, [body, end)
    // The sample table boxes of each track, [body, end); empty when missing.
    struct Track {
        std::pair<uint64_t, uint64_t> stsd, stsz, stsc, chunks;
        bool wide = false;  // chunks is a co64
    };
    std::vector<Track> tracks;
};

bool bmff_boxes_tile(FileReader& f, uint64_t begin, uint64_t end, int depth, BmffWalk* walk)
{
    static const char* const kContainers[] = {"moov", "trak", "mdia", "minf", "stbl",
                                              "edts", "dinf", "moof", "traf", "mvex"};
    uint64_t pos = begin;
    while (pos < end) {
        if (end - pos < 8) return false;
        const uint8_t* h = f.at(pos, end - pos >= 16 ? 16 : 8);
        if (!h) return false;
        uint64_t box = be32(h);
        uint64_t header = 8;
        if (box == 1) {
            if (end - pos < 16) return false;
            box = be64(h + 8);
            header = 16;
        } else if (box == 0 && depth == 0) {
            box = end - pos;  // to the end of the file
        }
        if (box < header || box > end - pos || !is_box_type(h + 4)) return false;
        const std::string type(reinterpret_cast<const char*>(h + 4), 4);
        if (depth == 0) walk->top += type + " ";
        if (depth == 0 && type == "mdat") walk->media.push_back({pos + header, pos + box});
        if (type == "stco" || type == "co64")
            walk->tables.push_back({pos + header, pos + box, type == "co64"});
        if (type == "iloc") walk->item_locations.push_back({pos + header, pos + box});
        if (type == "trak") walk->tracks.emplace_back();
        if (!walk->tracks.empty()) {
            BmffWalk::Track& t = walk->tracks.back();
            const std::pair<uint64_t, uint64_t> body{pos + header, pos + box};
            if (type == "stsd") t.stsd = body;
            if (type == "stsz") t.stsz = body;
            if (type == "stsc") t.stsc = body;
            if (type == "stco" || type == "co64") t.chunks = body, t.wide = type == "co64";
        }
        // An image's meta box is a full box whose boxes follow its version
        // and flags (a QuickTime meta box is not: only images' are walked).
        if (depth == 0 && walk->image && type == "meta" &&
            (box - header < kFullBoxHeaderLen ||
             !bmff_boxes_tile(f, pos + header + kFullBoxHeaderLen, pos + box, depth + 1, walk)))
            return false;
        for (const char* c : kContainers) {
            if (type == c && depth < kBmffMaxDepth &&
                !bmff_boxes_tile(f, pos + header, pos + box, depth + 1, walk))
                return false;
        }
        pos += box;
    }
    return true;
}

bool bmff_chunks_in_media(FileReader& f, const BmffWalk& walk)
{
    for (const BmffWalk::Table& t : walk.tables) {
        const uint64_t width = t.wide ? 8 : 4;
        if (t.end - t.body < kFullBoxHeaderLen + 4) return false;
        const uint8_t* n = f.at(t.body + kFullBoxHeaderLen, 4);
        if (!n) return false;
        const uint64_t count = be32(n);
        const uint64_t first = t.body + kFullBoxHeaderLen + 4;
        if (count > (t.end - first) / width) return false;
        for (uint64_t i = 0; i < count; ++i) {
            const uint8_t* e = f.at(first + i * width, (size_t)width);
            if (!e) return false;
            const uint64_t offset = t.wide ? be64(e) : be32(e);
            bool inside = false;
            for (const auto& m : walk.media)
                inside = inside || (offset >= m.first && offset < m.second);
            if (!inside) return false;
        }
    }
    return true;
}

// HEIF item locations (iloc): every extent of an item stored at a file offset
// (construction method 0, in this file) lies within one media data box: an
// item that points at the file's boxes, or past its media, holds no picture.
// The box is judged when it fits in a piece, as it does in every image seen.
bool bmff_items_in_file(FileReader& f, const BmffWalk& walk)
{
    for (const auto& box : walk.item_locations) {
        const uint64_t len = box.second - box.first;
        if (len > kPiece) continue;
        const uint8_t* b = f.at(box.first, (size_t)len);
        if (!b) return false;
        size_t at = 0;
        bool ok = true;
        auto field = [&](unsigned bytes) -> uint64_t {
            uint64_t v = 0;
            if (!ok || bytes > 8 || len - at < bytes) return ok = false, 0;
            for (unsigned i = 0; i < bytes; ++i) v = v << 8 | b[at++];
            return v;
        };
        const unsigned version = (unsigned)field(1);
        field(3);  // flags
        const unsigned sizes = (unsigned)field(1), more = (unsigned)field(1);
        const unsigned offset_size = sizes >> 4, length_size = sizes & 15;
        const unsigned base_size = more >> 4,
                       index_size = version == 1 || version == 2 ? more & 15 : 0;
        auto valid = [](unsigned n) { return n == 0 || n == 4 || n == 8; };
        if (!ok || version > 2 || !valid(offset_size) || !valid(length_size) || !valid(base_size) ||
            !valid(index_size))
            return false;
        const uint64_t items = field(version < 2 ? 2 : 4);
        for (uint64_t i = 0; ok && i < items; ++i) {
            field(version < 2 ? 2 : 4);  // item ID
            const uint64_t method = version == 1 || version == 2 ? field(2) & 15 : 0;
            const uint64_t data_ref = field(2);
            const uint64_t base = field(base_size);
            const uint64_t extents = field(2);
            for (uint64_t e = 0; ok && e < extents; ++e) {
                field(index_size);
                const uint64_t offset = field(offset_size), length = field(length_size);
                if (!ok || method != 0 || data_ref != 0) continue;
                const uint64_t start = base + offset;
                if (start < base) return false;
                bool inside = false;
                for (const auto& m : walk.media)
                    inside = inside || (start >= m.first && start <= m.second &&
                                        length <= m.second - start && (length || start < m.second));
                if (!inside) return false;
            }
        }
        if (!ok) return false;
    }
    return true;
}

// The shape a track's samples must have, from its first sample entry.
enum class SampleShape {
    Unknown,  // audio, metadata, and video without a check
    Nal,      // H.264 / HEVC: length-prefixed NAL units
    Mpeg4,    // MPEG-4 Part 2: a start code first
    H263,     // a picture start code first
    Jpeg,     // Motion JPEG: SOI first
};

struct TrackShape {
    SampleShape shape = SampleShape::Unknown;
    unsigned length_size = 4;  // NAL length prefix, in bytes
    bool hevc = false;
};

// The fields of a visual sample entry before its boxes.
constexpr uint64_t kVisualEntryFields = 78;

TrackShape track_shape(FileReader& f, std::pair<uint64_t, uint64_t> stsd)
{
    TrackShape s;
    // Version and flags, the entry count, then the first entry's box header.
    if (stsd.second - stsd.first < kFullBoxHeaderLen + 4 + 8) return s;
    const uint64_t entry = stsd.first + kFullBoxHeaderLen + 4;
    const uint8_t* h = f.at(entry, 8);
    if (!h) return s;
    const uint64_t entry_end = std::min<uint64_t>(entry + be32(h), stsd.second);
    const std::string type(reinterpret_cast<const char*>(h + 4), 4);
    if (type == "mp4v") s.shape = SampleShape::Mpeg4;
    if (type == "s263" || type == "h263") s.shape = SampleShape::H263;
    if (type == "jpeg" || type == "mjpa") s.shape = SampleShape::Jpeg;
    const bool avc = type == "avc1" || type == "avc3";
    const bool hevc = type == "hvc1" || type == "hev1";
    if (!avc && !hevc) return s;
    // The decoder configuration box among the entry's boxes gives the size
    // of the length prefix (lengthSizeMinusOne in its low two bits).
    const char* config = avc ? "avcC" : "hvcC";
    const size_t at = avc ? 4 : 21;
    for (uint64_t b = entry + 8 + kVisualEntryFields; b + 8 <= entry_end;) {
        const uint8_t* bh = f.at(b, 8);
        if (!bh || be32(bh) < 8) break;
        if (std::memcmp(bh + 4, config, 4) == 0 && be32(bh) >= 8 + at + 1) {
            const uint8_t* c = f.at(b + 8 + at, 1);
            if (!c) break;
            s.shape = SampleShape::Nal;
            s.hevc = hevc;
            s.length_size = (c[0] & 3) + 1;
            return s;
        }
        b += be32(bh);
    }
    return s;
}

// `count` big-endian entries of `width` bytes from `first`; false when the
// box ending at `end` does not hold them.
bool read_table(FileReader& f, uint64_t first, uint64_t end, uint64_t count, unsigned width,
                std::vector<uint64_t>* out)
{
    if (first > end || count > (end - first) / width) return false;
    out->clear();
    out->reserve((size_t)count);
    uint8_t entry[8];
    unsigned have = 0;  // an entry may be split between two pieces
    return f.each(first, count * width, [&](const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            entry[have++] = p[i];
            if (have == width) {
                out->push_back(width == 8 ? be64(entry) : be32(entry));
                have = 0;
            }
        }
        return true;
    });
}

struct Sample {
    uint64_t offset, size;
    const TrackShape* shape;
};

// Places every sample of a track from its sample-to-chunk, sample size and
// chunk offset tables; false when a table is broken or a sample lies
// outside the media data. Samples of a shape to check are added to `out`.
bool place_samples(FileReader& f, const BmffWalk& walk, const BmffWalk::Track& t,
                   const TrackShape* shape, std::vector<Sample>* out)
{
    const auto& sz = t.stsz;
    const auto& sc = t.stsc;
    if (!sz.second || !sc.second || !t.chunks.second) return true;  // stz2, or none
    if (sz.second - sz.first < 12 || sc.second - sc.first < 8 ||
        t.chunks.second - t.chunks.first < 8)
        return false;
    const uint8_t* h = f.at(sz.first, 12);
    if (!h) return false;
    const uint64_t uniform = be32(h + 4), samples = be32(h + 8);
    std::vector<uint64_t> sizes, chunk_offsets, runs;
    if (uniform == 0 && !read_table(f, sz.first + 12, sz.second, samples, 4, &sizes)) return false;
    h = f.at(sc.first, 8);
    if (!h) return false;
    if (!read_table(f, sc.first + 8, sc.second, (uint64_t)be32(h + 4) * 3, 4, &runs)) return false;
    h = f.at(t.chunks.first, 8);
    if (!h) return false;
    if (!read_table(f, t.chunks.first + 8, t.chunks.second, be32(h + 4), t.wide ? 8 : 4,
                    &chunk_offsets))
        return false;
    uint64_t sample = 0;
    for (size_t r = 0; r < runs.size(); r += 3) {
        const uint64_t first = runs[r], per_chunk = runs[r + 1];
        const uint64_t next = r + 3 < runs.size() ? runs[r + 3] : chunk_offsets.size() + 1;
        if (first == 0 || next <= first || next > chunk_offsets.size() + 1) return false;
        for (uint64_t chunk = first; chunk < next; ++chunk) {
            uint64_t at = chunk_offsets[(size_t)(chunk - 1)];
            const std::pair<uint64_t, uint64_t>* box = nullptr;
            for (const auto& m : walk.media)
                if (at >= m.first && at < m.second) box = &m;
            if (!box) return false;
            // Samples of one size (sound as PCM: millions of them) are placed
            // a chunk at a time.
            if (uniform && shape->shape == SampleShape::Unknown) {
                if (per_chunk > samples - sample || per_chunk > (box->second - at) / uniform)
                    return false;
                sample += per_chunk;
                continue;
            }
            for (uint64_t i = 0; i < per_chunk; ++i, ++sample) {
                if (sample >= samples) return false;
                const uint64_t size = uniform ? uniform : sizes[(size_t)sample];
                if (size > box->second - at) return false;
                if (shape->shape != SampleShape::Unknown && size) out->push_back({at, size, shape});
                at += size;
            }
        }
    }
    return sample == samples;
}

// Whether the sample at [s.offset, s.offset + s.size) has its track's shape.
bool sample_has_shape(FileReader& f, const Sample& s)
{
    if (!f.read_up_to(s.offset)) return false;
    const uint64_t end = s.offset + s.size;
    if (s.shape->shape != SampleShape::Nal) {
        if (s.size < 3) return false;
        const uint8_t* p = f.at(s.offset, 3);
        if (!p) return false;
        switch (s.shape->shape) {
        case SampleShape::Mpeg4:
            return p[0] == 0 && p[1] == 0 && p[2] == 1;
        case SampleShape::H263:
            return p[0] == 0 && p[1] == 0 && (p[2] & 0xFC) == 0x80;
        default:
            return p[0] == 0xFF && p[1] == 0xD8;
        }
    }
    const unsigned prefix = s.shape->length_size;
    const unsigned header = s.shape->hevc ? 2 : 1;
    for (uint64_t pos = s.offset; pos < end;) {
        if (end - pos < prefix + header) return false;
        if (!f.read_up_to(pos)) return false;
        const uint8_t* p = f.at(pos, prefix + header);
        if (!p) return false;
        uint64_t len = 0;
        for (unsigned i = 0; i < prefix; ++i) len = len << 8 | p[i];
        const uint8_t* nal = p + prefix;
        if (len < header || len > end - pos - prefix || (nal[0] & 0x80)) return false;
        // H.264: nal_unit_type 0 is unspecified. HEVC: nuh_temporal_id_plus1
        // is never 0.
        if (s.shape->hevc ? (nal[1] & 7) == 0 : (nal[0] & 0x1F) == 0) return false;
        pos += prefix + len;
    }
    return true;
}

bool bmff_samples_whole(FileReader& f, const BmffWalk& walk)
{
    std::vector<TrackShape> shapes(walk.tracks.size());
    std::vector<Sample> samples;
    for (size_t i = 0; i < walk.tracks.size(); ++i) {
        const BmffWalk::Track& t = walk.tracks[i];
        if (t.stsd.second) shapes[i] = track_shape(f, t.stsd);
        if (!place_samples(f, walk, t, &shapes[i], &samples)) return false;
    }
    // In file order, so that the samples are read in one pass.
    std::sort(samples.begin(), samples.end(),
              [](const Sample& a, const Sample& b) { return a.offset < b.offset; });
    for (const Sample& s : samples)
        if (!sample_has_shape(f, s)) return false;
    return true;
}

Integrity check_bmff(FileReader& f, const char* needed)
{
    BmffWalk walk;
    walk.image = std::string(needed) == "meta";
    if (!bmff_boxes_tile(f, 0, f.size(), 0, &walk) || !bmff_chunks_in_media(f, walk) ||
        !bmff_items_in_file(f, walk) || !bmff_samples_whole(f, walk))
        return Integrity::Damaged;
    return mark(walk.top.find(std::string(needed) + " ") != std::string::npos);
}

// Matroska / WebM: the EBML header's elements, then one Segment. A Segment of
// known size ends at the file's end; its top-level elements tile it, and the
// elements inside each of them tile that. A Segment of unknown size (a live
// recording) runs to the file's end, as does a Cluster of unknown size until
// an element that is not a Cluster's. Where a top-level element begins with a
// CRC-32 element (mkvmerge and ffmpeg write them into Matroska, not WebM),
// its data is checked against it. A file is only whole with media in it: at
// least one block (SimpleBlock, or the Block of a BlockGroup) in a Cluster,
// and every block's track number one that Tracks declares. An EBML header
// and an empty Segment or Cluster hold together, but hold no video.
constexpr uint64_t kEbmlCrcLen = 4;
constexpr size_t kEbmlMaxHeader = 12;  // 4 bytes of ID, 8 of size

struct EbmlElement {
    uint32_t id;      // with its length marker, as written
    uint64_t size;    // of the data
    uint64_t header;  // ID and size bytes
    bool unknown;     // all size bits set: the size is not known
};

// The element header at pos, which must lie within [pos, end).
bool ebml_element(FileReader& f, uint64_t pos, uint64_t end, EbmlElement* e)
{
    if (pos >= end) return false;
    const size_t avail = (size_t)std::min<uint64_t>(kEbmlMaxHeader, end - pos);
    const uint8_t* p = f.at(pos, avail);
    if (!p) return false;
    size_t id_len = 1;
    while (id_len <= 4 && !(p[0] & (0x80 >> (id_len - 1)))) ++id_len;
    if (id_len > 4 || id_len >= avail) return false;
    uint32_t id = 0;
    for (size_t i = 0; i < id_len; ++i) id = id << 8 | p[i];
    const uint8_t lead = p[id_len];
    if (lead == 0) return false;
    size_t size_len = 1;
    while (!(lead & (0x80 >> (size_len - 1)))) ++size_len;
    if (id_len + size_len > avail) return false;
    uint64_t size = lead & (0xFF >> size_len);
    bool all_ones = size == (uint64_t)(0xFF >> size_len);
    for (size_t i = 1; i < size_len; ++i) {
        size = size << 8 | p[id_len + i];
        all_ones = all_ones && p[id_len + i] == 0xFF;
    }
    e->id = id;
    e->size = size;
    e->header = id_len + size_len;
    e->unknown = all_ones;
    return e->unknown || e->size <= end - pos - e->header;
}

// Elements of known size tile [begin, end) exactly.
bool ebml_children_tile(FileReader& f, uint64_t begin, uint64_t end)
{
    for (uint64_t p = begin; p < end;) {
        EbmlElement e{};
        if (!ebml_element(f, p, end, &e) || e.unknown) return false;
        p += e.header + e.size;
    }
    return true;
}

// The CRC-32 element, when it is the first in [begin, end), against the data after it.
bool ebml_crc_holds(FileReader& f, uint64_t begin, uint64_t end)
{
    EbmlElement e{};
    if (!ebml_element(f, begin, end, &e) || e.id != kEbmlCrcId) return true;
    if (e.unknown || e.size != kEbmlCrcLen) return false;
    const uint8_t* v = f.at(begin + e.header, kEbmlCrcLen);
    if (!v) return false;
    const uint32_t stored = le32(v);
    const uint64_t data = begin + e.header + kEbmlCrcLen;
    uLong crc = crc32(0, nullptr, 0);
    if (!f.each(data, end - data, [&](const uint8_t* p, size_t n) {
            crc = crc32(crc, p, (uInt)n);
            return true;
        }))
        return false;
    return (uint32_t)crc == stored;
}

// The tracks Tracks declares and the tracks the blocks name.
struct MatroskaTracks {
    std::vector<uint64_t> declared;
    std::vector<uint64_t> used;  // one entry per distinct track
    bool malformed = false;      // a block or a track number that cannot be read
};

// The unsigned integer of an element's data (at most 8 bytes).
bool ebml_uint(FileReader& f, uint64_t body, uint64_t size, uint64_t* value)
{
    if (size == 0 || size > 8) return false;
    const uint8_t* p = f.at(body, (size_t)size);
    if (!p) return false;
    *value = 0;
    for (uint64_t i = 0; i < size; ++i) *value = *value << 8 | p[i];
    return true;
}

// A block's data starts with its track number as an EBML variable-size
// integer, its length marker removed.
void note_block(FileReader& f, uint64_t body, uint64_t size, MatroskaTracks* t)
{
    const uint8_t* p = size ? f.at(body, 1) : nullptr;
    if (!p || p[0] == 0) {
        t->malformed = true;
        return;
    }
    size_t len = 1;
    while (!(p[0] & (0x80 >> (len - 1)))) ++len;
    if (len > size) {
        t->malformed = true;
        return;
    }
    p = f.at(body, len);
    if (!p) {
        t->malformed = true;
        return;
    }
    uint64_t track = p[0] & (0xFF >> len);
    for (size_t i = 1; i < len; ++i) track = track << 8 | p[i];
    if (std::find(t->used.begin(), t->used.end(), track) == t->used.end()) t->used.push_back(track);
}

// fn(id, data start, data size) for each element of [begin, end); false when
// they do not tile it.
template <class Fn>
bool ebml_each_child(FileReader& f, uint64_t begin, uint64_t end, Fn fn)
{
    for (uint64_t p = begin; p < end;) {
        EbmlElement e{};
        if (!ebml_element(f, p, end, &e) || e.unknown) return false;
        fn(e.id, p + e.header, e.size);
        p += e.header + e.size;
    }
    return true;
}

// A Cluster's SimpleBlock or BlockGroup, its data at body.
void note_cluster_child(FileReader& f, uint32_t id, uint64_t body, uint64_t size, MatroskaTracks* t)
{
    if (id == kSimpleBlockId) note_block(f, body, size, t);
    if (id == kBlockGroupId &&
        !ebml_each_child(f, body, body + size, [&](uint32_t child, uint64_t at, uint64_t n) {
            if (child == kBlockId) note_block(f, at, n, t);
        }))
        t->malformed = true;
}

void note_tracks(FileReader& f, uint64_t body, uint64_t end, MatroskaTracks* t)
{
    ebml_each_child(f, body, end, [&](uint32_t id, uint64_t entry, uint64_t entry_size) {
        if (id != kTrackEntryId) return;
        ebml_each_child(f, entry, entry + entry_size, [&](uint32_t field, uint64_t at, uint64_t n) {
            uint64_t number = 0;
            if (field != kTrackNumberId) return;
            if (ebml_uint(f, at, n, &number))
                t->declared.push_back(number);
            else
                t->malformed = true;
        });
    });
}

Integrity check_matroska(FileReader& f)
{
    const uint64_t end = f.size();
    EbmlElement e{};
    if (!ebml_element(f, 0, end, &e) || e.id != kEbmlId || e.unknown) return Integrity::Damaged;
    const uint64_t segment_at = e.header + e.size;
    if (!ebml_children_tile(f, e.header, segment_at)) return Integrity::Damaged;
    EbmlElement seg{};
    if (!ebml_element(f, segment_at, end, &seg) || seg.id != kSegmentId) return Integrity::Damaged;
    uint64_t p = segment_at + seg.header;
    if (!seg.unknown && seg.size != end - p) return Integrity::Damaged;
    bool open_cluster = false;
    MatroskaTracks tracks;
    while (p < end) {
        EbmlElement c{};
        if (!ebml_element(f, p, end, &c)) return Integrity::Damaged;
        if (open_cluster && is_cluster_child(c.id)) {
            if (c.unknown) return Integrity::Damaged;
            note_cluster_child(f, c.id, p + c.header, c.size, &tracks);
            p += c.header + c.size;
            continue;
        }
        open_cluster = false;
        if (!is_segment_child(c.id)) return Integrity::Damaged;
        if (c.unknown) {
            if (c.id != kClusterId) return Integrity::Damaged;
            open_cluster = true;
            p += c.header;
            continue;
        }
        const uint64_t body = p + c.header, body_end = body + c.size;
        if (!ebml_crc_holds(f, body, body_end)) return Integrity::Damaged;
        // Every top-level element but Void and CRC-32 holds elements.
        if (c.id != kEbmlVoidId && c.id != kEbmlCrcId && !ebml_children_tile(f, body, body_end))
            return Integrity::Damaged;
        if (c.id == kTracksId) note_tracks(f, body, body_end, &tracks);
        if (c.id == kClusterId)
            ebml_each_child(f, body, body_end, [&](uint32_t id, uint64_t at, uint64_t n) {
                note_cluster_child(f, id, at, n, &tracks);
            });
        p = body_end;
    }
    if (tracks.malformed || tracks.used.empty()) return Integrity::Damaged;
    for (uint64_t track : tracks.used) {
        if (std::find(tracks.declared.begin(), tracks.declared.end(), track) ==
            tracks.declared.end())
            return Integrity::Damaged;
    }
    return Integrity::Intact;
}

// Ogg (Vorbis, FLAC, Opus, Theora): the pages follow one another from the
// first byte to the last, each page's CRC-32 holds, each logical stream
// starts with its beginning-of-stream page, numbers its pages without a gap
// and ends with its end-of-stream page, and the file ends after the last.
constexpr size_t kOggHeaderLen = 27;
constexpr size_t kOggCrcAt = 22;
constexpr uint8_t kOggBos = 0x02;
constexpr uint8_t kOggEos = 0x04;

Integrity check_ogg(FileReader& f)
{
    const uint64_t end = f.size();
    struct Stream {
        uint32_t next_page;
        bool ended;
    };
    std::map<uint32_t, Stream> streams;
    uint64_t pos = 0;
    uint8_t last_flags = 0;
    while (pos < end) {
        if (end - pos < kOggHeaderLen) return Integrity::Damaged;
        const uint8_t* h = f.at(pos, kOggHeaderLen);
        if (!h || std::memcmp(h, "OggS", 4) != 0 || h[4] != 0) return Integrity::Damaged;
        const size_t segments = h[26];
        if (end - pos < kOggHeaderLen + segments) return Integrity::Damaged;
        h = f.at(pos, kOggHeaderLen + segments);
        if (!h) return Integrity::Damaged;
        size_t page = kOggHeaderLen + segments;
        for (size_t i = 0; i < segments; ++i) page += h[kOggHeaderLen + i];
        if (end - pos < page || !(h = f.at(pos, page))) return Integrity::Damaged;
        const uint8_t zero[4] = {0, 0, 0, 0};
        uint32_t crc = ogg_crc(0, h, kOggCrcAt);
        crc = ogg_crc(crc, zero, 4);
        crc = ogg_crc(crc, h + kOggCrcAt + 4, page - kOggCrcAt - 4);
        if (crc != le32(h + kOggCrcAt)) return Integrity::Damaged;
        const uint8_t flags = h[5];
        const uint32_t serial = le32(h + 14), number = le32(h + 18);
        auto s = streams.find(serial);
        if (s == streams.end()) {
            if (!(flags & kOggBos)) return Integrity::Damaged;
            s = streams.emplace(serial, Stream{number, false}).first;
        } else if (flags & kOggBos) {
            return Integrity::Damaged;
        }
        if (s->second.ended || number != s->second.next_page) return Integrity::Damaged;
        s->second.next_page = number + 1;
        s->second.ended = flags & kOggEos;
        last_flags = flags;
        pos += page;
    }
    for (const auto& s : streams)
        if (!s.second.ended) return Integrity::Damaged;
    return mark(!streams.empty() && (last_flags & kOggEos));
}

// MP3: after any ID3v2 tags, MPEG audio frames follow one another, each
// header valid and of the first frame's version, layer and sample rate, each
// frame ending where the next begins, up to the file's end or to an APE tag
// and an ID3v1 tag there. Frames carry no checksum over their audio.
constexpr size_t kId3v2HeaderLen = 10;
constexpr uint8_t kId3v2FooterFlag = 0x10;
constexpr uint64_t kId3v1Len = 128;
constexpr uint64_t kApeFooterLen = 32;
constexpr uint32_t kApeHasHeader = 0x80000000u;

struct Mp3Frame {
    int version;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    int layer;    // 1, 2 or 3
    int rate_index;
    uint32_t length;  // bytes, header included
};

enum class Mp3Header { Valid, Invalid, FreeFormat };

Mp3Header mp3_frame(const uint8_t* h, Mp3Frame* fr)
{
    static const uint16_t kBitrates[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG-1 II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG-1 III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG-2 I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG-2 II, III
    };
    static const uint32_t kRates[3] = {44100, 48000, 32000};
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return Mp3Header::Invalid;
    const int version = h[1] >> 3 & 3;
    const int layer = 4 - (h[1] >> 1 & 3);
    const int bitrate_index = h[2] >> 4;
    const int rate_index = h[2] >> 2 & 3;
    const uint32_t padding = h[2] >> 1 & 1;
    if (version == 1 || layer == 4 || bitrate_index == 15 || rate_index == 3)
        return Mp3Header::Invalid;
    if (bitrate_index == 0) return Mp3Header::FreeFormat;
    const int table = version == 3 ? layer - 1 : (layer == 1 ? 3 : 4);
    const uint32_t bitrate = kBitrates[table][bitrate_index] * 1000u;
    const uint32_t rate = kRates[rate_index] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    fr->version = version;
    fr->layer = layer;
    fr->rate_index = rate_index;
    if (layer == 1)
        fr->length = (12 * bitrate / rate + padding) * 4;
    else if (layer == 3 && version != 3)
        fr->length = 72 * bitrate / rate + padding;
    else
        fr->length = 144 * bitrate / rate + padding;
    return Mp3Header::Valid;
}

Integrity check_mp3(FileReader& f)
{
    uint64_t end = f.size();
    const uint8_t* p;
    if (end >= kId3v1Len && (p = f.at(end - kId3v1Len, 3)) && !std::memcmp(p, "TAG", 3))
        end -= kId3v1Len;
    if (end >= kApeFooterLen && (p = f.at(end - kApeFooterLen, kApeFooterLen)) &&
        !std::memcmp(p, "APETAGEX", 8)) {
        const uint64_t tag =
            (uint64_t)le32(p + 12) + (le32(p + 20) & kApeHasHeader ? kApeFooterLen : 0);
        if (tag > end) return Integrity::Damaged;
        end -= tag;
    }
    uint64_t pos = 0;
    bool tagged = false;
    while (end - pos >= kId3v2HeaderLen && (p = f.at(pos, kId3v2HeaderLen)) &&
           !std::memcmp(p, "ID3", 3)) {
        if ((p[6] | p[7] | p[8] | p[9]) & 0x80) return Integrity::Damaged;
        const uint64_t tag = kId3v2HeaderLen +
                             ((uint64_t)p[6] << 21 | p[7] << 14 | p[8] << 7 | p[9]) +
                             (p[5] & kId3v2FooterFlag ? kId3v2HeaderLen : 0);
        if (tag > end - pos) return Integrity::Damaged;
        pos += tag;
        tagged = true;
    }
    // Some taggers pad past the size the tag gives.
    while (tagged && pos < end && (p = f.at(pos, 1)) && *p == 0) ++pos;
    Mp3Frame first{}, fr{};
    uint64_t frames = 0;
    while (pos < end) {
        if (end - pos < 4 || !(p = f.at(pos, 4))) return Integrity::Damaged;
        Mp3Header got = mp3_frame(p, &fr);
        if (got == Mp3Header::FreeFormat) return Integrity::Unchecked;
        if (got == Mp3Header::Invalid) return Integrity::Damaged;
        if (frames == 0) first = fr;
        if (fr.version != first.version || fr.layer != first.layer ||
            fr.rate_index != first.rate_index || fr.length > end - pos)
            return Integrity::Damaged;
        pos += fr.length;
        ++frames;
    }
    return mark(frames > 0);
}

// FLAC: the metadata blocks from STREAMINFO to the one marked last, then the
// audio frames to the file's end. Frames carry no length: a frame ends where
// the next frame header begins (valid header CRC-8, the next frame or sample
// number) and the CRC-16 of the frame up to there holds. Every frame is thus
// checked whole; the first frame is number 0 and, where STREAMINFO gives the
// stream's sample count, the frames add up to it.
constexpr size_t kFlacBlockHeaderLen = 4;
constexpr uint32_t kFlacStreamInfoLen = 34;
constexpr uint8_t kFlacLastBlock = 0x80;
constexpr uint8_t kFlacInvalidBlock = 127;
constexpr size_t kFlacMaxFrameHeader = 16;

struct FlacFrame {
    bool variable;    // numbered by sample, not by frame
    uint64_t number;  // frame number or first sample number
    uint32_t block;   // samples per channel
};

// The frame header in p[0, avail): its length, or 0 when it is not one.
size_t flac_frame_header(const uint8_t* p, size_t avail, FlacFrame* fr)
{
    if (avail < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8) return 0;
    const int block_code = p[2] >> 4, rate_code = p[2] & 15;
    const int channels = p[3] >> 4, sample_size = p[3] >> 1 & 7;
    if (block_code == 0 || rate_code == 15 || channels > 10 || sample_size == 3 || (p[3] & 1))
        return 0;
    // The number, UTF-8 coded in up to 7 bytes.
    const uint8_t lead = p[4];
    size_t more;
    uint64_t number;
    if (lead < 0x80)
        more = 0, number = lead;
    else if ((lead & 0xE0) == 0xC0)
        more = 1, number = lead & 0x1F;
    else if ((lead & 0xF0) == 0xE0)
        more = 2, number = lead & 0x0F;
    else if ((lead & 0xF8) == 0xF0)
        more = 3, number = lead & 0x07;
    else if ((lead & 0xFC) == 0xF8)
        more = 4, number = lead & 0x03;
    else if ((lead & 0xFE) == 0xFC)
        more = 5, number = lead & 0x01;
    else if (lead == 0xFE)
        more = 6, number = 0;
    else
        return 0;
    size_t i = 5;
    if (avail < i + more + 1) return 0;
    for (size_t k = 0; k < more; ++k, ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        number = number << 6 | (p[i] & 0x3F);
    }
    uint32_t block;
    if (block_code == 1)
        block = 192;
    else if (block_code <= 5)
        block = 576u << (block_code - 2);
    else if (block_code >= 8)
        block = 256u << (block_code - 8);
    else if (block_code == 6) {
        if (avail < i + 2) return 0;
        block = p[i++] + 1u;
    } else {
        if (avail < i + 3) return 0;
        block = (uint32_t)(p[i] << 8 | p[i + 1]) + 1u;
        i += 2;
    }
    if (rate_code == 12)
        ++i;
    else if (rate_code == 13 || rate_code == 14)
        i += 2;
    if (avail < i + 1 || flac_crc8(p, i) != p[i]) return 0;
    fr->variable = p[1] & 1;
    fr->number = number;
    fr->block = block;
    return i + 1;
}

Integrity check_flac(FileReader& f)
{
    const uint64_t end = f.size();
    const uint8_t* p = f.at(0, 4);
    if (!p || std::memcmp(p, "fLaC", 4) != 0) return Integrity::Damaged;
    uint64_t pos = 4, total_samples = 0;
    for (bool first = true;; first = false) {
        if (end - pos < kFlacBlockHeaderLen || !(p = f.at(pos, kFlacBlockHeaderLen)))
            return Integrity::Damaged;
        const bool last = p[0] & kFlacLastBlock;
        const int type = p[0] & 0x7F;
        const uint32_t len = (uint32_t)p[1] << 16 | p[2] << 8 | p[3];
        if (type == kFlacInvalidBlock || (first && (type != 0 || len != kFlacStreamInfoLen)))
            return Integrity::Damaged;
        if (end - pos - kFlacBlockHeaderLen < len) return Integrity::Damaged;
        if (first) {
            const uint8_t* s = f.at(pos + kFlacBlockHeaderLen, kFlacStreamInfoLen);
            if (!s) return Integrity::Damaged;
            total_samples = (uint64_t)(s[13] & 0x0F) << 32 | be32(s + 14);
        }
        pos += kFlacBlockHeaderLen + len;
        if (last) break;
    }
    uint8_t head[kFlacMaxFrameHeader];
    auto header_at = [&](uint64_t at, FlacFrame* fr) {
        size_t n = (size_t)std::min<uint64_t>(kFlacMaxFrameHeader, end - at);
        return f.copy(at, head, n) ? flac_frame_header(head, n, fr) : 0;
    };
    FlacFrame frame{};
    size_t header = pos < end ? header_at(pos, &frame) : 0;
    if (!header || frame.number != 0) return Integrity::Damaged;
    uint64_t samples = 0;
    uint16_t crc = 0;
    uint64_t frame_at = pos;
    // One pass: the CRC-16 runs from the frame's start; a header where the
    // CRC is 0 (the frame's own CRC just went through it) that carries the
    // next number starts the next frame.
    for (uint64_t q = pos; q < end;) {
        const size_t n = (size_t)std::min<uint64_t>(kPiece, end - q);
        if (!(p = f.at(q, n))) return Integrity::Damaged;
        for (size_t i = 0; i < n; ++i) {
            const uint64_t at = q + i;
            if (p[i] == 0xFF && crc == 0 && at > frame_at + header) {
                FlacFrame next{};
                const uint64_t want =
                    frame.variable ? frame.number + frame.block : frame.number + 1;
                const size_t len = header_at(at, &next);
                if (len && next.variable == frame.variable && next.number == want) {
                    samples += frame.block;
                    frame = next;
                    frame_at = at;
                    header = len;
                }
            }
            crc = crc16_step(crc, p[i]);
        }
        q += n;
    }
    if (crc != 0) return Integrity::Damaged;
    samples += frame.block;
    return mark(total_samples == 0 || samples == total_samples);
}

// gzip: every member inflated whole; zlib checks each member's CRC-32 and
// ISIZE against its data. The members follow one another to the file's end.
Integrity check_gzip(FileReader& f)
{
    const uint64_t end = f.size();
    if (end == 0) return Integrity::Damaged;
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return Integrity::Unchecked;
    bool ok = true;
    for (uint64_t pos = 0; ok && pos < end;) {
        if (inflateReset(&z) != Z_OK) {
            ok = false;
            break;
        }
        const int64_t taken = inflate_range(f, z, pos, end - pos, [](const uint8_t*, size_t) {});
        ok = taken > 0;
        pos += ok ? (uint64_t)taken : 0;
    }
    inflateEnd(&z);
    return mark(ok);
}

// RIFF (WebP, AVI, WAVE): the RIFF size covers the file, the chunks, and
// those inside LIST chunks, follow one another to its end, and the chunks the
// form needs are there. A writer may leave out the pad byte after an odd last
// chunk. Chunk data carries no checksum.
constexpr uint64_t kRiffHeaderLen = 8;
constexpr uint64_t kRiffFormLen = 4;
constexpr uint64_t kRiffChunkHeaderLen = 8;
constexpr int kRiffMaxDepth = 4;

// Walks the chunks of [begin, end); `names` (when given) collects the ids of
// its chunks, a LIST as "LIST" and its list type ("LIST movi").
bool riff_chunks_tile(FileReader& f, uint64_t begin, uint64_t end, int depth,
                      std::vector<std::string>* names)
{
    uint64_t p = begin;
    while (p < end) {
        const uint8_t* h = end - p >= kRiffChunkHeaderLen ? f.at(p, kRiffChunkHeaderLen) : nullptr;
        if (!h || !is_box_type(h)) return false;
        const uint64_t n = le32(h + 4);
        std::string name(reinterpret_cast<const char*>(h), 4);
        const bool list = name == "LIST";
        if (n > end - p - kRiffChunkHeaderLen) return false;
        if (list) {
            const uint8_t* type =
                n >= kRiffFormLen ? f.at(p + kRiffChunkHeaderLen, kRiffFormLen) : nullptr;
            if (!type || depth >= kRiffMaxDepth) return false;
            name += " " + std::string(reinterpret_cast<const char*>(type), 4);
            if (!riff_chunks_tile(f, p + kRiffChunkHeaderLen + kRiffFormLen,
                                  p + kRiffChunkHeaderLen + n, depth + 1, nullptr))
                return false;
        }
        if (names) names->push_back(name);
        p += kRiffChunkHeaderLen + n + (n & 1);
    }
    return p == end || p == end + 1;
}

// The form's chunks a file of it cannot do without: a WebP image starts with
// its bitstream or the extended header; a WAVE file has its format and data;
// an AVI its header list and its movie list.
bool riff_form_whole(const std::string& form, const std::vector<std::string>& names)
{
    auto has = [&](const char* name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    if (form == "WEBP")
        return !names.empty() && (names[0] == "VP8 " || names[0] == "VP8L" || names[0] == "VP8X");
    if (form == "WAVE") return has("fmt ") && has("data");
    return has("LIST hdrl") && has("LIST movi");
}

Integrity check_riff(FileReader& f, const std::string& kind)
{
    const uint64_t end = f.size();
    const uint8_t* h =
        end >= kRiffHeaderLen + kRiffFormLen ? f.at(0, kRiffHeaderLen + kRiffFormLen) : nullptr;
    if (!h || std::memcmp(h, "RIFF", 4) != 0) return Integrity::Damaged;
    const uint64_t riff_end = kRiffHeaderLen + le32(h + 4);
    const std::string form(reinterpret_cast<const char*>(h + 8), 4);
    const bool known = kind == "webp"  ? form == "WEBP"
                       : kind == "avi" ? form == "AVI "
                       : kind == "wav" ? form == "WAVE"
                                       : form == "AVI " || form == "WAVE";
    if (!known) return Integrity::Damaged;
    if (riff_end != end && riff_end + (riff_end & 1) != end) return Integrity::Damaged;
    std::vector<std::string> names;
    if (!riff_chunks_tile(f, kRiffHeaderLen + kRiffFormLen, riff_end, 0, &names))
        return Integrity::Damaged;
    return mark(riff_form_whole(form, names));
}

enum class Check {
    None,
    Jpeg,
    Png,
    Gif,
    Bmp,
    Pdf,
    Zip,
    Movie,
    Image,
    Matroska,
    Ogg,
    Mp3,
    Flac,
    Gzip,
    Riff,
    JpegXl
};

struct KindCheck {
    const char* kind;  // the category's name
    Check check;
};

// Every category with a check; the rest stay unchecked.
constexpr KindCheck kKindChecks[] = {
    {"jpg", Check::Jpeg},   {"png", Check::Png},      {"gif", Check::Gif},
    {"bmp", Check::Bmp},    {"pdf", Check::Pdf},      {"zip", Check::Zip},
    {"sxw", Check::Zip},    {"sxc", Check::Zip},      {"sxi", Check::Zip},
    {"docx", Check::Zip},   {"xlsx", Check::Zip},     {"pptx", Check::Zip},
    {"odt", Check::Zip},    {"ods", Check::Zip},      {"odp", Check::Zip},
    {"epub", Check::Zip},   {"jar", Check::Zip},      {"apk", Check::Zip},
    {"mov", Check::Movie},  {"mp4", Check::Movie},    {"m4v", Check::Movie},
    {"m4a", Check::Movie},  {"3gp", Check::Movie},    {"3g2", Check::Movie},
    {"cr3", Check::Movie},  {"heic", Check::Image},   {"heif", Check::Image},
    {"avif", Check::Image}, {"mkv", Check::Matroska}, {"webm", Check::Matroska},
    {"ogg", Check::Ogg},    {"opus", Check::Ogg},     {"mp3", Check::Mp3},
    {"flac", Check::Flac},  {"gz", Check::Gzip},      {"webp", Check::Riff},
    {"avi", Check::Riff},   {"wav", Check::Riff},     {"rif", Check::Riff},
    {"jxl", Check::JpegXl},
};

Check check_of(const char* kind)
{
    if (!kind) return Check::None;
    for (const KindCheck& k : kKindChecks)
        if (!std::strcmp(k.kind, kind)) return k.check;
    return Check::None;
}

bool whole_buffer(Check c)
{
    return c == Check::Jpeg || c == Check::Png || c == Check::Gif || c == Check::Bmp ||
           c == Check::Pdf || c == Check::JpegXl;
}

Integrity check_in_memory(Check c, const uint8_t* data, size_t size)
{
    switch (c) {
    case Check::Jpeg:
        return check_jpeg(data, size);
    case Check::Png:
        return check_png(data, size);
    case Check::Gif:
        return check_gif(data, size);
    case Check::Bmp:
        return check_bmp(data, size);
    case Check::Pdf:
        return check_pdf(data, size);
    case Check::JpegXl: {
        const jxl_whole whole = jxl_file_whole(data, size);
        return whole == jxl_whole::kUnknown ? Integrity::Unchecked
                                            : mark(whole == jxl_whole::kWhole);
    }
    default:
        return Integrity::Unchecked;
    }
}

Integrity check_structure(Check c, const char* kind, FileReader& f)
{
    switch (c) {
    case Check::Zip:
        return check_zip(f);
    case Check::Movie:
        return check_bmff(f, "moov");
    case Check::Image:
        return check_bmff(f, "meta");
    case Check::Matroska:
        return check_matroska(f);
    case Check::Ogg:
        return check_ogg(f);
    case Check::Mp3:
        return check_mp3(f);
    case Check::Flac:
        return check_flac(f);
    case Check::Gzip:
        return check_gzip(f);
    case Check::Riff:
        return check_riff(f, kind);
    default:
        return Integrity::Unchecked;
    }
}

Integrity check_streamed(Check c, const char* kind, FileReader& f)
{
    Integrity result = check_structure(c, kind, f);
    if (result == Integrity::Intact && !f.rest_readable()) return Integrity::Damaged;
    return result;
}

}  // namespace

const char* integrity_name(Integrity mark)
{
    switch (mark) {
    case Integrity::Intact:
        return "intact";
    case Integrity::Damaged:
        return "damaged";
    default:
        return "unchecked";
    }
}

Integrity check_integrity(const char* kind, const uint8_t* data, size_t size)
{
    const Check c = check_of(kind);
    if (c == Check::None || !data) return Integrity::Unchecked;
    if (whole_buffer(c)) return check_in_memory(c, data, size);
    rvn_handle memory = rvn_open_memory(data, size, 0);
    if (!memory) return Integrity::Unchecked;
    FileReader f(memory, 0, size);
    Integrity result = check_streamed(c, kind, f);
    rvn_close(memory);
    return result;
}

Integrity check_found_file(rvn_handle source, uint64_t offset, uint64_t size, const char* kind,
                           uint64_t max_whole, const std::atomic<bool>* stop)
{
    // Kinds without a check are not read at all.
    const Check c = check_of(kind);
    if (c == Check::None || size == 0) return Integrity::Unchecked;
    FileReader f(source, offset, size, stop);
    if (!whole_buffer(c)) {
        const Integrity mark = check_streamed(c, kind, f);
        return f.stopped() ? Integrity::Unchecked : mark;
    }
    if (size > max_whole) return Integrity::Unchecked;
    std::vector<uint8_t> bytes((size_t)size);
    const bool read =
        f.each(0, size, [&bytes, done = size_t{0}](const uint8_t* p, size_t n) mutable {
            std::memcpy(bytes.data() + done, p, n);
            done += n;
            return true;
        });
    if (f.stopped()) return Integrity::Unchecked;
    if (!read) return Integrity::Damaged;
    return check_in_memory(c, bytes.data(), bytes.size());
}
