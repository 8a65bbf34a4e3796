// Media rules: RIFF (AVI and WAVE), ASF (Windows Media), QuickTime movies and
// MPEG-1 program streams.
#include <cstdio>
#include <cstring>

#include "engine/engine.h"

namespace {

// RIFF: "RIFF", chunk size (LE32, bytes after this 8-byte header), form type.
constexpr uint64_t kRiffSizeAt = 4;
constexpr uint64_t kRiffFormAt = 8;
constexpr uint64_t kRiffFirstChunkAt = 12;   // AVI: the "hdrl" LIST follows the form type
constexpr uint64_t kRiffHeaderLen = 8;

// ASF header object: GUID (16), object size (QWORD), number of header objects
// (DWORD), reserved1 (always 1), reserved2.
constexpr uint64_t kAsfMinData = 70;
constexpr uint64_t kAsfHeaderSizeAt = 16;
constexpr uint64_t kAsfObjectCountAt = 24;
constexpr uint64_t kAsfReserved1At = 28;
constexpr uint8_t kAsfReserved1 = 1;
constexpr uint64_t kAsfHeaderObjectLen = 30;
// File properties object: GUID (16), object size (8), file ID GUID (16), then
// the file size (QWORD); the rule reads its low half.
constexpr uint64_t kAsfFileSizeAt = 40;

// QuickTime atom: size (BE32) then type, 4 bytes each.
constexpr uint64_t kAtomSizeLen = 4;
constexpr uint64_t kAtomTypeAt = 4;

// MPEG-1 program stream: a 12-byte pack header, then the system header.
constexpr uint64_t kMpegSystemHeaderIdAt = 15;  // 00 00 01 BB right after the pack
constexpr uint8_t kMpegSystemHeaderId = 0xBB;
constexpr uint8_t kMpegLastStreamId = 0xEF;     // BB..EF: headers with a length field
constexpr uint8_t kMpegPackId = 0xBA;
constexpr uint8_t kMpegEndId = 0xB9;
constexpr uint64_t kMpegStartCodeLen = 3;       // 00 00 01 before the identifier
constexpr uint64_t kMpegIdAt = 3;
constexpr uint64_t kMpegLengthAt = 4;           // BE16 packet length after the id
constexpr uint64_t kMpegPacketOverhead = 6;     // start code, id and length
constexpr uint64_t kMpegWindow = 2048;
constexpr uint64_t kMpegLongStream = 1 * kMiB;  // a stream this long may end without end code
constexpr uint64_t kMpegMaxPacket = 51200;
constexpr uint64_t kMpegMinSize = 1024;
constexpr uint64_t kMpegEndCodeLen = 4;
constexpr uint64_t kMpegSkip = 4;


}  // namespace

uint64_t rule_riff(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.h;
    if (!can_read(c, h, kRiffFirstChunkAt + 4)) return h + kRiffSizeAt;
    const int64_t size = (int32_t)rd_le32(c.data + h + kRiffSizeAt);
    const bool fits = size > 0 && (uint64_t)size <= spec->max_size && (uint64_t)size <= c.r;

    const char* kind = nullptr;
    if (bytes_at(c, h + kRiffFormAt, "AVI")) {
        if (!bytes_at(c, h + kRiffFirstChunkAt, "LIST") || !fits) return h + kRiffSizeAt;
        kind = "avi";
    } else if (bytes_at(c, h + kRiffFormAt, "WAVE")) {
        if (!fits) return h + kRiffSizeAt;
        kind = "wav";
    } else {
        return h + kRiffSizeAt;
    }
    spec->ext = kind;
    const uint64_t file_size = (uint64_t)size + kRiffHeaderLen;
    if (admits(c, kind)) record_file(spec, state, file_size, absolute(c));
    return h + file_size;
}

uint64_t rule_asf(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.h;
    const uint8_t* d = c.data;
    if (c.r < kAsfMinData) return kRuleMore;
    if (!can_read(c, h, kAsfHeaderObjectLen)) return kRuleMore;

    const uint64_t header_size = rd_le64(d + h + kAsfHeaderSizeAt);
    const int32_t objects = (int32_t)rd_le32(d + h + kAsfObjectCountAt);
    if (header_size == 0 || objects <= 0 || d[h + kAsfReserved1At] != kAsfReserved1) {
        std::printf("WMV err num_header_objs=%d headerSize=%llu\n", objects,
                    (unsigned long long)header_size);
        return h + kAsfHeaderObjectLen;
    }

    uint64_t window = c.r - kAsfHeaderObjectLen;
    if (window > spec->max_size) window = spec->max_size;
    int64_t f = find_in_window(c, h + kAsfHeaderObjectLen, window, spec->footer,
                               spec->footer_len, spec->footer_skip, spec->case_sensitive);
    if (f < 0) return kRuleMore;
    if (!can_read(c, (uint64_t)f + kAsfFileSizeAt, 4)) return kRuleMore;
    const uint64_t size = rd_le32(d + f + kAsfFileSizeAt);
    if (size == 0 || size > spec->max_size || size > c.r) return kRuleMore;

    record_file(spec, state, size, absolute(c));
    return h + size;
}

// The header is the atom's type; the atom, and the file, start 4 bytes before
// it with the atom's size.
uint64_t rule_quicktime(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.h;
    const uint8_t* d = c.data;
    const uint64_t skip = (uint64_t)spec->header_len + kAtomSizeLen;
    if (h < kAtomSizeLen) return h + (uint64_t)spec->header_len;
    const uint64_t g = h - kAtomSizeLen;
    const uint64_t L = c.r + kAtomSizeLen;
    uint64_t sum = 0;
    bool media_data = false;
    uint64_t p = g;
    for (;;) {
        if (!can_read(c, p, kAtomSizeLen)) return p;
        const uint64_t s = rd_be32(d + p);
        if (s == 0 || s > spec->max_size) return p + skip;
        sum += s;
        if (sum > L) return L < spec->max_size ? kRuleMore : p + skip;
        p += s;
        // sum is p - g and at most L, so p lies inside the data here.
        if (L - (p - g) <= kAtomSizeLen) {
            if (media_data) break;
            return p;
        }
        if (!can_read(c, p + kAtomTypeAt, 4)) return p;
        const uint8_t* type = d + p + kAtomTypeAt;
        if (std::memcmp(type, "mdat", 4) == 0) media_data = true;
        const bool known = std::memcmp(type, "free", 4) == 0 ||
                           std::memcmp(type, "mdat", 4) == 0 ||
                           std::memcmp(type, "wide", 4) == 0 ||
                           std::memcmp(type, "PICT", 4) == 0 ||
                           std::memcmp(type, "trak", 4) == 0 ||
                           std::memcmp(type, "moov", 4) == 0 ||
                           std::memcmp(type, "mp3", 3) == 0;
        if (known) continue;
        if (media_data) break;
        return p;
    }
    record_file(spec, state, p - g, absolute(c) - kAtomSizeLen);
    return p;
}

uint64_t rule_mpeg(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.h;
    const uint8_t* d = c.data;
    const int64_t r = (int64_t)c.r;
    if (!can_read(c, h + kMpegSystemHeaderIdAt, 1) ||
        d[h + kMpegSystemHeaderIdAt] != kMpegSystemHeaderId)
        return h + kMpegSkip;

    const search_marker& marker = spec->markers[0];
    if (spec->marker_count < 1) return h + kMpegSkip;
    const uint64_t W = c.r < kMpegWindow ? c.r : kMpegWindow;
    uint64_t p = h;
    uint64_t total = 0;
    uint64_t end = 0;
    for (;;) {
        int64_t found = find_in_window(c, p, W, marker.bytes, marker.len, marker.skip, true);
        if (found < 0) {
            if (p - h < kMpegLongStream) return h + kMpegSkip;
            end = p;
            break;
        }
        uint64_t q = (uint64_t)found;
        if (!can_read(c, q + kMpegIdAt, 1)) return kRuleMore;
        uint8_t id = d[q + kMpegIdAt];
        while (id >= kMpegSystemHeaderId && id <= kMpegLastStreamId) {
            if (!can_read(c, q + kMpegLengthAt, 2)) return kRuleMore;
            const uint64_t n = rd_be16(d + q + kMpegLengthAt);
            total += n + (q - h);
            // Bytes from this start code to the end of the data (negative
            // once q has passed the end).
            const int64_t left = r - (int64_t)(q - h);
            if (n != 0 && (int64_t)n <= left) {
                q += n + kMpegPacketOverhead;
                if (!can_read(c, q + kMpegIdAt, 1)) return kRuleMore;
                id = d[q + kMpegIdAt];
                continue;
            }
            if (n == 0 || n > kMpegMaxPacket) return p + kMpegSkip;
            if (total < spec->max_size) return kRuleMore;
            break;
        }
        if (id == kMpegEndId) {
            end = q;
            break;
        }
        if (id == kMpegPackId || id == 0) {
            p = q + kMpegStartCodeLen;
            continue;
        }
        if (p - h >= kMpegLongStream) {
            end = p;
            break;
        }
        return p + kMpegSkip;
    }

    uint64_t size = end - h + kMpegEndCodeLen;
    if (size < kMpegMinSize) return h + kMpegSkip;
    if (size > c.r) size = c.r;
    record_file(spec, state, size, absolute(c));
    return h + size;
}
