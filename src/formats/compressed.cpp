// Compressed files and archives: 7z, gzip, xz and bzip2. Each is sized by its
// own structure: 7z by its start header, gzip by inflating its members to
// their trailers, xz by its stream footer and index, bzip2 by its
// end-of-stream marker. Every size is confirmed by the format's own CRC.
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include <initializer_list>
#include <vector>
#include <zlib.h>

#include "engine/rule_api.h"
#include "formats/check_io.h"
#include "formats/file_kind.h"
#include "formats/rules.h"

namespace {

uint64_t crc_of(const uint8_t* p, uint64_t n)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    while (n > 0) {
        const uInt part = n > (1u << 30) ? (1u << 30) : (uInt)n;
        crc = crc32(crc, p, part);
        p += part;
        n -= part;
    }
    return crc;
}

// --- 7z: signature (6), version (2), start header CRC (4), then the start
// header: next header offset (8), next header size (8), next header CRC (4) ---
constexpr uint64_t k7zStartHeaderLen = 32;
// A next header read where it lies, far past the data, is at most this long;
// a larger one is checked in the window like a near one.
constexpr uint64_t k7zMaxFarHeader = 1 << 20;
constexpr uint64_t k7zMajorVersionAt = 6;
constexpr uint64_t k7zStartCrcAt = 8;
constexpr uint64_t k7zNextOffsetAt = 12;
constexpr uint64_t k7zNextSizeAt = 20;
constexpr uint64_t k7zNextCrcAt = 28;
constexpr uint64_t k7zCrcSpan = 20;  // the start header's CRC covers bytes 12-31
constexpr uint8_t k7zHeader = 0x01;  // first byte of the next header
constexpr uint8_t k7zEncodedHeader = 0x17;

// --- gzip member: 1F 8B 08, flags, mtime (4), extra flags, OS; optional
// fields; raw deflate data; CRC32 and ISIZE of the uncompressed data ---
constexpr uint64_t kGzHeaderLen = 10;
constexpr uint64_t kGzFlagsAt = 3;
constexpr uint64_t kGzExtraFlagsAt = 8;
constexpr uint64_t kGzOsAt = 9;
constexpr uint8_t kGzFlagHeaderCrc = 0x02;
constexpr uint8_t kGzFlagExtra = 0x04;
constexpr uint8_t kGzFlagName = 0x08;
constexpr uint8_t kGzFlagComment = 0x10;
constexpr uint8_t kGzReservedFlags = 0xE0;
constexpr uint8_t kGzMaxOs = 13;  // 0 FAT .. 13 Acorn RISCOS
constexpr uint8_t kGzUnknownOs = 255;
constexpr uint64_t kGzMaxTextField = 65536;  // a name or comment longer is not a header
constexpr uint64_t kGzTrailerLen = 8;
constexpr uint64_t kGzOutBuffer = 65536;
// Inflating costs time per byte written: a member that would unpack to more
// than this is passed over.
constexpr uint64_t kGzMaxUnpacked = 4ull << 30;

// --- xz stream: header (12) = magic (6), flags (2), CRC32 of the flags (4);
// blocks; index; footer (12) = CRC32 (4), backward size (4), flags (2), "YZ" ---
constexpr uint64_t kXzHeaderLen = 12;
constexpr uint64_t kXzMagicLen = 6;
constexpr uint64_t kXzFlagsAt = 6;
constexpr uint64_t kXzHeaderCrcAt = 8;
constexpr uint64_t kXzFooterLen = 12;
constexpr uint64_t kXzFooterBackwardAt = 4;
constexpr uint64_t kXzFooterFlagsAt = 8;
constexpr uint64_t kXzFooterMagicAt = 10;
constexpr uint64_t kXzAlign = 4;
const uint8_t kXzMagic[] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
const uint8_t kXzFooterMagic[] = {'Y', 'Z'};

// --- bzip2 stream: "BZh" and the block size digit, then bit-aligned blocks,
// each led by a 48-bit magic and its 32-bit CRC, and the end-of-stream
// marker followed by the combined CRC, padded to a whole byte ---
constexpr uint64_t kBzHeaderLen = 4;
constexpr uint64_t kBzBlockMagic = 0x314159265359ull;
constexpr uint64_t kBzEndMagic = 0x177245385090ull;
constexpr uint64_t kBzMagicBits = 48;
constexpr uint64_t kBzMagicMask = (1ull << kBzMagicBits) - 1;
constexpr uint64_t kBzCrcBits = 32;
const uint8_t kBzBlockMagicBytes[] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
const uint8_t kBzEndMagicBytes[] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};

// The largest position the file may reach: h + max_size, or the data's end.
uint64_t reach_limit(const rule_call& c, const search_spec* spec)
{
    return spec->max_size < c.len - c.header ? c.header + spec->max_size : c.len;
}
// True when the data ends before the largest file of the type would.
bool data_ends_first(const rule_call& c, const search_spec* spec)
{
    return c.len - c.header < spec->max_size;
}

// True when a file starting with the n bytes of `bytes` could begin at pos:
// what the data holds there, up to n bytes, matches them.
bool may_start_at(const rule_call& c, uint64_t pos, const uint8_t* bytes, uint64_t n)
{
    if (pos >= c.len) return true;
    const uint64_t have = c.len - pos;
    return std::memcmp(c.data + pos, bytes, have < n ? have : n) == 0;
}

// --- gzip ---
const uint8_t kGzMagic[] = {0x1F, 0x8B, 0x08};

enum class member_result { whole, more, bad };

// A plausible member header at pos; sets where its deflate data starts.
member_result gzip_header(const rule_call& c, uint64_t pos, uint64_t* data_at)
{
    const uint8_t* d = c.data;
    if (!in_data(c, pos, kGzHeaderLen)) return member_result::more;
    if (d[pos] != 0x1F || d[pos + 1] != 0x8B || d[pos + 2] != 0x08) return member_result::bad;
    const uint8_t flags = d[pos + kGzFlagsAt];
    const uint8_t xfl = d[pos + kGzExtraFlagsAt];
    const uint8_t os = d[pos + kGzOsAt];
    if ((flags & kGzReservedFlags) || (xfl != 0 && xfl != 2 && xfl != 4) ||
        (os > kGzMaxOs && os != kGzUnknownOs))
        return member_result::bad;
    uint64_t p = pos + kGzHeaderLen;
    if (flags & kGzFlagExtra) {
        if (!in_data(c, p, 2)) return member_result::more;
        p += 2 + rd_le16(d + p);
    }
    for (uint8_t text : {kGzFlagName, kGzFlagComment}) {
        if (!(flags & text)) continue;
        uint64_t n = 0;
        for (;;) {
            if (!in_data(c, p + n, 1)) return member_result::more;
            if (d[p + n] == 0) break;
            if (++n > kGzMaxTextField) return member_result::bad;
        }
        p += n + 1;
    }
    if (flags & kGzFlagHeaderCrc) p += 2;
    *data_at = p;
    return member_result::whole;
}

// Inflates the member at pos; on `whole` sets the position after its trailer.
member_result gzip_member(const rule_call& c, uint64_t pos, uint64_t limit, uint8_t* out,
                          uint64_t* after)
{
    uint64_t p = 0;
    member_result head = gzip_header(c, pos, &p);
    if (head != member_result::whole) return head;
    if (p >= limit) return limit == c.len ? member_result::more : member_result::bad;

    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return member_result::bad;
    uLong crc = crc32(0L, Z_NULL, 0);
    uint64_t unpacked = 0;
    uint64_t in_at = p;
    int ret = Z_OK;
    while (ret == Z_OK) {
        if (z.avail_in == 0) {
            const uint64_t rest = limit - in_at;
            if (rest == 0) break;
            z.next_in = const_cast<Bytef*>(c.data + in_at);
            z.avail_in = rest > (1u << 30) ? (1u << 30) : (uInt)rest;
            in_at += z.avail_in;
        }
        z.next_out = out;
        z.avail_out = (uInt)kGzOutBuffer;
        ret = inflate(&z, Z_NO_FLUSH);
        const uint64_t made = kGzOutBuffer - z.avail_out;
        crc = crc32(crc, out, (uInt)made);
        unpacked += made;
        if (unpacked > kGzMaxUnpacked) ret = Z_MEM_ERROR;
        if (ret == Z_BUF_ERROR && z.avail_in == 0 && in_at < limit) ret = Z_OK;
    }
    const uint64_t end = in_at - z.avail_in;
    inflateEnd(&z);
    if (ret != Z_STREAM_END) {
        // Out of input with the stream still open: the member goes on past
        // the data, unless the data already reaches the type's largest size.
        const bool starved = ret == Z_OK || ret == Z_BUF_ERROR;
        return starved && limit == c.len ? member_result::more : member_result::bad;
    }
    if (!in_data(c, end, kGzTrailerLen))
        return limit == c.len ? member_result::more : member_result::bad;
    if (end + kGzTrailerLen > limit) return member_result::bad;
    if (rd_le32(c.data + end) != (uint32_t)crc || rd_le32(c.data + end + 4) != (uint32_t)unpacked)
        return member_result::bad;
    *after = end + kGzTrailerLen;
    return member_result::whole;
}

// --- xz ---

// Reads a multibyte integer (7 bits a byte, low first) from [*p, end).
bool xz_varint(const uint8_t* d, uint64_t* p, uint64_t end, uint64_t* value)
{
    *value = 0;
    for (int i = 0; i < 9; ++i) {
        if (*p >= end) return false;
        const uint8_t b = d[(*p)++];
        *value |= (uint64_t)(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) return i == 0 || b != 0;
    }
    return false;
}

bool xz_stream_header(const rule_call& c, uint64_t pos)
{
    const uint8_t* d = c.data + pos;
    return in_data(c, pos, kXzHeaderLen) && std::memcmp(d, kXzMagic, kXzMagicLen) == 0 &&
           d[kXzFlagsAt] == 0 && (d[kXzFlagsAt + 1] & 0xF0) == 0 &&
           crc_of(d + kXzFlagsAt, 2) == rd_le32(d + kXzHeaderCrcAt);
}

// A footer at f closing the stream that starts at s: its CRC, its flags,
// and the index it points back to, whose blocks fill the stream exactly.
bool xz_footer_closes(const rule_call& c, uint64_t s, uint64_t f)
{
    const uint8_t* d = c.data;
    if ((f - s) % kXzAlign != 0 || f < s + kXzHeaderLen) return false;
    if (std::memcmp(d + f + kXzFooterFlagsAt, d + s + kXzFlagsAt, 2) != 0) return false;
    if (crc_of(d + f + kXzFooterBackwardAt, 6) != rd_le32(d + f)) return false;
    const uint64_t index_len = ((uint64_t)rd_le32(d + f + kXzFooterBackwardAt) + 1) * 4;
    if (index_len > f - s - kXzHeaderLen) return false;
    const uint64_t index = f - index_len;
    if (d[index] != 0x00) return false;
    const uint64_t crc_at = f - 4;
    if (crc_of(d + index, index_len - 4) != rd_le32(d + crc_at)) return false;
    uint64_t p = index + 1;
    uint64_t records = 0;
    if (!xz_varint(d, &p, crc_at, &records)) return false;
    uint64_t blocks = 0;
    for (uint64_t i = 0; i < records; ++i) {
        uint64_t unpadded = 0, unpacked = 0;
        if (!xz_varint(d, &p, crc_at, &unpadded) || !xz_varint(d, &p, crc_at, &unpacked))
            return false;
        if (unpadded == 0 || unpadded > f) return false;
        blocks += (unpadded + kXzAlign - 1) / kXzAlign * kXzAlign;
        if (blocks > f) return false;
    }
    while (p < crc_at)
        if (d[p++] != 0) return false;
    return s + kXzHeaderLen + blocks == index;
}

// --- bzip2 ---

// For each pair of bytes, the bit shifts at which the two bytes before the
// last one of a 48-bit magic ending in a byte have these values: bits 0-7 for
// the end-of-stream marker, 8-15 for the block magic.
struct bz_filter {
    uint16_t mask[65536];
    bz_filter() : mask()
    {
        for (int k = 0; k < 8; ++k) {
            for (int which = 0; which < 2; ++which) {
                const uint64_t magic = which ? kBzBlockMagic : kBzEndMagic;
                const uint32_t b1 = (uint32_t)(magic >> (8 - k)) & 0xFF;
                const uint32_t b2 = (uint32_t)(magic >> (16 - k)) & 0xFF;
                mask[b2 << 8 | b1] |= (uint16_t)(1u << (k + 8 * which));
            }
        }
    }
};

// 32 bits starting at bit `bit` of d (bit 0: the top bit of d[0]).
uint32_t bits32(const uint8_t* d, uint64_t bit)
{
    const uint8_t* p = d + bit / 8;
    uint64_t v = 0;
    for (int i = 0; i < 5; ++i) v = v << 8 | p[i];
    return (uint32_t)(v >> (8 - bit % 8));
}

bool bz_stream_header(const rule_call& c, uint64_t pos)
{
    const uint8_t* d = c.data + pos;
    if (!in_data(c, pos, kBzHeaderLen + sizeof kBzBlockMagicBytes)) return false;
    if (d[0] != 'B' || d[1] != 'Z' || d[2] != 'h' || d[3] < '1' || d[3] > '9') return false;
    return std::memcmp(d + kBzHeaderLen, kBzBlockMagicBytes, sizeof kBzBlockMagicBytes) == 0 ||
           std::memcmp(d + kBzHeaderLen, kBzEndMagicBytes, sizeof kBzEndMagicBytes) == 0;
}

enum class stream_result { whole, more, bad };

// Scans the stream at s for its end-of-stream marker; on `whole` sets the
// byte after its padded combined CRC.
stream_result bz_stream(const rule_call& c, uint64_t s, uint64_t limit, uint64_t* after)
{
    static const bz_filter filter;
    const uint8_t* d = c.data;
    uint64_t acc = 0;
    uint32_t combined = 0;
    const uint64_t first = s + kBzHeaderLen;
    for (uint64_t i = first; i < limit; ++i) {
        acc = acc << 8 | d[i];
        if (i < first + 2) continue;
        const uint16_t m = filter.mask[(uint32_t)d[i - 2] << 8 | d[i - 1]];
        if (!m) continue;
        for (int k = 0; k < 8; ++k) {
            if (!(m & (0x101u << k))) continue;
            const uint64_t end_bit = (i + 1) * 8 - (uint64_t)k;  // bit after the magic
            if (end_bit < first * 8 + kBzMagicBits) continue;
            const uint64_t v = (acc >> k) & kBzMagicMask;
            const bool block = v == kBzBlockMagic;
            if (!block && v != kBzEndMagic) continue;
            const uint64_t crc_end = end_bit + kBzCrcBits;
            const uint64_t stop = (crc_end + 7) / 8;
            if (stop > limit) return limit == c.len ? stream_result::more : stream_result::bad;
            const uint32_t crc = bits32(d, end_bit);
            if (block) {
                combined = (combined << 1 | combined >> 31) ^ crc;
            } else if (crc == combined) {
                *after = stop;
                return stream_result::whole;
            }
        }
    }
    return limit == c.len ? stream_result::more : stream_result::bad;
}

}  // namespace

uint64_t rule_7z(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.header;
    const uint64_t skip = h + (uint64_t)spec->header_len;
    if (!in_data(c, h, k7zStartHeaderLen)) return kRuleMore;
    const uint8_t* d = c.data + h;
    if (d[k7zMajorVersionAt] != 0) return skip;
    if (crc_of(d + k7zNextOffsetAt, k7zCrcSpan) != rd_le32(d + k7zStartCrcAt)) return skip;
    const uint64_t next_offset = rd_le64(d + k7zNextOffsetAt);
    const uint64_t next_size = rd_le64(d + k7zNextSizeAt);
    if (next_offset > spec->max_size || next_size > spec->max_size) return skip;
    const uint64_t size = k7zStartHeaderLen + next_offset + next_size;
    if (size > spec->max_size) return skip;
    // The next header (the archive's directory) closes the file: its CRC
    // confirms the size. Far past the data, it is read where it lies.
    const uint64_t next_at = h + k7zStartHeaderLen + next_offset;
    std::vector<uint8_t> far;
    const uint8_t* next = nullptr;
    if (in_data(c, h, size)) {
        next = c.data + next_at;
    } else if (next_size <= k7zMaxFarHeader) {
        far.resize((size_t)next_size + 1);
        switch (far_bytes(state, c, next_at, far.data(), (size_t)next_size)) {
        case far_read::kRead:
            next = far.data();
            break;
        case far_read::kNotFar:
            break;
        case far_read::kPastEnd:
        case far_read::kFailed:
            return skip;
        }
    }
    if (!next) {
        c.need = size;
        return kRuleMore;
    }
    if (next_size > 0 && ((next[0] != k7zHeader && next[0] != k7zEncodedHeader) ||
                          crc_of(next, next_size) != rd_le32(d + k7zNextCrcAt)))
        return skip;
    record_file(spec, state, size, absolute(c));
    return h + size;
}

uint64_t rule_gzip(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.header;
    const uint64_t skip = h + (uint64_t)spec->header_len;
    const uint64_t limit = reach_limit(c, spec);
    // The header's fixed fields first: "1F 8B 08" turns up by chance.
    uint64_t data_at = 0;
    const member_result head = gzip_header(c, h, &data_at);
    if (head != member_result::whole) return head == member_result::more ? kRuleMore : skip;

    uint8_t* out = static_cast<uint8_t*>(malloc(kGzOutBuffer));
    if (!out) return skip;
    // Members follow one another (concatenated files, parallel compressors):
    // the file ends after the last whole member.
    uint64_t end = 0;
    uint64_t pos = h;
    bool more = false;
    for (;;) {
        uint64_t after = 0;
        const member_result m = gzip_member(c, pos, limit, out, &after);
        if (m == member_result::more) more = true;
        if (m != member_result::whole) break;
        end = after;
        pos = after;
        if (!in_data(c, pos, sizeof kGzMagic)) {
            // Whether another member follows is known only with more data.
            more = limit == c.len && data_ends_first(c, spec) &&
                   may_start_at(c, pos, kGzMagic, sizeof kGzMagic);
            break;
        }
    }
    free(out);
    if (more) return kRuleMore;
    if (end == 0) return skip;
    record_file(spec, state, end - h, absolute(c));
    return end;
}

uint64_t rule_xz(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.header;
    const uint64_t skip = h + (uint64_t)spec->header_len;
    if (!in_data(c, h, kXzHeaderLen)) return kRuleMore;
    if (!xz_stream_header(c, h)) return skip;
    const uint64_t limit = reach_limit(c, spec);

    uint64_t end = 0;
    uint64_t s = h;  // the stream being closed
    bool more = false;
    for (;;) {
        // The footer ends in "YZ": try each at a 4-byte step from the
        // stream's start until one closes it.
        uint64_t from = s + kXzHeaderLen + kXzFooterMagicAt;
        uint64_t closed = 0;
        while (from < limit) {
            const void* hit = memmem(c.data + from, (size_t)(limit - from), kXzFooterMagic,
                                     sizeof kXzFooterMagic);
            if (!hit) break;
            const uint64_t y = (uint64_t)(static_cast<const uint8_t*>(hit) - c.data);
            const uint64_t f = y - kXzFooterMagicAt;
            if (y + sizeof kXzFooterMagic <= limit && xz_footer_closes(c, s, f)) {
                closed = f + kXzFooterLen;
                break;
            }
            from = y + 1;
        }
        if (!closed) {
            more = limit == c.len && data_ends_first(c, spec);
            break;
        }
        end = closed;
        // A stream may follow right after this one.
        if (!in_data(c, end, kXzHeaderLen)) {
            more = limit == c.len && data_ends_first(c, spec) &&
                   may_start_at(c, end, kXzMagic, kXzMagicLen);
            break;
        }
        if (!xz_stream_header(c, end)) break;
        s = end;
    }
    if (more) return kRuleMore;
    if (end == 0) return skip;
    record_file(spec, state, end - h, absolute(c));
    return end;
}

uint64_t rule_bzip2(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.header;
    const uint64_t skip = h + (uint64_t)spec->header_len;
    if (!in_data(c, h, kBzHeaderLen + sizeof kBzBlockMagicBytes)) return kRuleMore;
    if (!bz_stream_header(c, h)) return skip;
    const uint64_t limit = reach_limit(c, spec);

    uint64_t end = 0;
    uint64_t s = h;
    bool more = false;
    for (;;) {
        uint64_t after = 0;
        const stream_result r = bz_stream(c, s, limit, &after);
        if (r == stream_result::more) more = data_ends_first(c, spec);
        if (r != stream_result::whole) break;
        end = after;
        // Parallel compressors write one stream after another.
        if (!in_data(c, end, kBzHeaderLen + sizeof kBzBlockMagicBytes)) {
            static const uint8_t kBzStart[] = {'B', 'Z', 'h'};
            more = limit == c.len && data_ends_first(c, spec) &&
                   may_start_at(c, end, kBzStart, sizeof kBzStart);
            break;
        }
        if (!bz_stream_header(c, end)) break;
        s = end;
    }
    if (more) return kRuleMore;
    if (end == 0) return skip;
    record_file(spec, state, end - h, absolute(c));
    return end;
}

// ---------------------------------------------------------------------------
// Integrity checks
// ---------------------------------------------------------------------------

namespace {

// gzip: every member inflated whole; zlib checks each member's CRC-32 and
// ISIZE against its data. The members follow one another to the file's end.
Integrity check_gzip(FileReader& f, const char*)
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

}  // namespace

// ---------------------------------------------------------------------------
// The kinds
// ---------------------------------------------------------------------------

using namespace kinds;

namespace {

constexpr uint8_t k7zSignature[] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr uint8_t kGzHeader[] = {0x1F, 0x8B, 0x08};
constexpr uint8_t kXzHeader[] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
constexpr uint8_t kBz2Header[] = {'B', 'Z', 'h'};

}  // namespace

extern const file_kind kind_7z = {row("7z", 136, kGroupNone, "7z archives")
                                      .sig(B(k7zSignature))
                                      .max(256 * MiB)
                                      .rule(rule_7z)
                                      .all(),
                                  {},
                                  false};
extern const file_kind kind_gz = {
    row("gz", 137, kGroupNone, "gzip").sig(B(kGzHeader)).max(256 * MiB).rule(rule_gzip).all(),
    {nullptr, check_gzip},
    false};
extern const file_kind kind_xz = {
    row("xz", 138, kGroupNone, "xz").sig(B(kXzHeader)).max(256 * MiB).rule(rule_xz).all(),
    {},
    false};
extern const file_kind kind_bz2 = {row("bz2", 139, kGroupNone, "bzip2")
                                       .sig(B(kBz2Header))
                                       .max(256 * MiB)
                                       .rule(rule_bzip2)
                                       .all()
                                       .holds_no_files(),
                                   {},
                                   false};
