// Media rules: RIFF (AVI and WAVE), ASF (Windows Media), QuickTime movies and
// MPEG-1 and MPEG-2 program streams.
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/rule_api.h"
#include "formats/check_io.h"
#include "formats/file_kind.h"
#include "formats/rules.h"

namespace {

// RIFF: "RIFF", chunk size (LE32, bytes after this 8-byte header), form type.
constexpr uint64_t kRiffSizeAt = 4;
constexpr uint64_t kRiffFormAt = 8;
constexpr uint64_t kRiffFirstChunkAt = 12;  // AVI: the "hdrl" LIST follows the form type
constexpr uint64_t kRiffHeaderLen = 8;
// An OpenDML AVI goes on past its first RIFF (about 1 GiB as writers cut
// it) in "RIFF" chunks of form "AVIX", each up to 4 GiB, back to back.
constexpr uint64_t kRiffFormHeaderLen = 12;  // "RIFF", size, form type
// WAVE keeps to one RIFF, sized within the limit its own entry has.
constexpr uint64_t kWaveMaxSize = 20 * kMiB;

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

// MPEG program stream: a pack header, then the system header. MPEG-1's pack
// header is 12 bytes ('0010', the system clock reference and the mux rate,
// with marker bits); MPEG-2's (DVD video, camcorders) 14 ('01', a longer
// clock reference, the mux rate) plus the stuffing bytes its last byte
// counts.
constexpr uint64_t kMpegPackLen = 12;
constexpr uint64_t kMpeg2PackLen = 14;
constexpr uint8_t kMpegSystemHeaderId = 0xBB;
constexpr uint8_t kMpegPackId = 0xBA;
constexpr uint8_t kMpegEndId = 0xB9;
constexpr uint64_t kMpegIdAt = 3;
constexpr uint64_t kMpegLengthAt = 4;        // BE16 packet length after the id
constexpr uint64_t kMpegPacketOverhead = 6;  // start code, id and length
constexpr uint64_t kMpegMinSize = 1024;
constexpr uint64_t kMpegEndCodeLen = 4;
constexpr uint64_t kMpegSkip = 4;

bool is_mpeg1_pack(const uint8_t* p)
{
    return (p[4] & 0xF1) == 0x21 && (p[6] & 1) && (p[8] & 1) && (p[9] & 0x80) && (p[11] & 1);
}
bool is_mpeg2_pack(const uint8_t* p)
{
    return (p[4] & 0xC4) == 0x44 && (p[6] & 4) && (p[8] & 4) && (p[9] & 1) && (p[12] & 3) == 3;
}
// The length of the pack header at p of a stream whose packs are MPEG-2
// ones or not; 0 when it is not one of them. The bytes up to kMpeg2PackLen
// must be readable.
uint64_t mpeg_pack_len(const uint8_t* p, bool mpeg2)
{
    if (mpeg2) return is_mpeg2_pack(p) ? kMpeg2PackLen + (p[13] & 7) : 0;
    return is_mpeg1_pack(p) ? kMpegPackLen : 0;
}

}  // namespace

// The RIFF size field counts the bytes after the 8-byte RIFF header.
uint64_t rule_riff(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.header;
    if (!in_data(c, h, kRiffFirstChunkAt + 4)) return ask_more(c, kRiffFirstChunkAt + 4);
    const int64_t size = (int32_t)rd_le32(c.data + h + kRiffSizeAt);

    const char* kind = nullptr;
    if (bytes_at(c, h + kRiffFormAt, "AVI")) {
        if (!bytes_at(c, h + kRiffFirstChunkAt, "LIST")) return h + kRiffSizeAt;
        kind = "avi";
    } else if (bytes_at(c, h + kRiffFormAt, "WAVE")) {
        kind = "wav";
    } else {
        return h + kRiffSizeAt;
    }
    const bool avi = std::strcmp(kind, "avi") == 0;
    const uint64_t most = avi ? spec->max_size : std::min(spec->max_size, kWaveMaxSize);
    if (size <= 0 || (uint64_t)size + kRiffHeaderLen > most) return h + kRiffSizeAt;
    const uint64_t first_size = (uint64_t)size + kRiffHeaderLen;
    spec->ext = kind;
    if (!admits(c, kind)) return first_size <= c.after_header ? h + first_size : h + kRiffSizeAt;

    uint64_t end = h + first_size;
    // The AVIX chunks that follow; a chunk that would take the file past
    // the type's maximum is left out with whatever follows it.
    uint8_t far[kRiffFormHeaderLen];
    while (avi) {
        // A pad byte follows a RIFF of odd size when another one does.
        const uint64_t q = end + ((end - h) & 1);
        if (q + kRiffFormHeaderLen - h > spec->max_size) break;
        const uint8_t* at = c.data + q;
        if (!in_data(c, q, kRiffFormHeaderLen)) {
            const far_read got = far_bytes(state, c, q, far, kRiffFormHeaderLen);
            if (got == far_read::kPastEnd || got == far_read::kFailed) break;
            if (got == far_read::kNotFar) {
                if (data_ends_source(state, c)) break;
                return ask_more(c, q + kRiffFormHeaderLen - h);
            }
            at = far;
        }
        if (std::memcmp(at, "RIFF", 4) != 0 || std::memcmp(at + kRiffFormAt, "AVIX", 4) != 0) break;
        const uint64_t part = kRiffHeaderLen + rd_le32(at + kRiffSizeAt);
        if (part < kRiffFormHeaderLen || q + part - h > spec->max_size) break;
        end = q + part;
    }
    const far_read far_to_end = far_end(state, c, end);
    if (far_to_end == far_read::kPastEnd) return h + kRiffSizeAt;
    if (far_to_end == far_read::kNotFar && !in_data(c, h, end - h)) return ask_more(c, end - h);
    record_file(spec, state, end - h, absolute(c));
    return end;
}

uint64_t rule_asf(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.header;
    const uint8_t* d = c.data;
    if (!in_data(c, h, kAsfMinData)) return ask_more(c, kAsfMinData);

    const uint64_t header_size = rd_le64(d + h + kAsfHeaderSizeAt);
    const int32_t objects = (int32_t)rd_le32(d + h + kAsfObjectCountAt);
    if (header_size == 0 || objects <= 0 || d[h + kAsfReserved1At] != kAsfReserved1) {
        if (std::FILE* to = diagnostics_out())
            std::fprintf(to, "WMV err num_header_objs=%d headerSize=%llu\n", objects,
                         (unsigned long long)header_size);
        return h + kAsfHeaderObjectLen;
    }

    const uint64_t room = spec->max_size - kAsfHeaderObjectLen;
    const bool capped = room <= c.after_header - kAsfHeaderObjectLen;
    const uint64_t window = capped ? room : c.after_header - kAsfHeaderObjectLen;
    int64_t f = find_in_window(c, h + kAsfHeaderObjectLen, window, spec->footer, spec->footer_len,
                               spec->footer_skip, spec->case_sensitive);
    if (f < 0) return capped ? h + kAsfHeaderObjectLen : ask_more(c);
    if (!in_data(c, (uint64_t)f + kAsfFileSizeAt, 8)) return ask_more(c);
    const uint64_t size = rd_le64(d + f + kAsfFileSizeAt);
    // 0 in a broadcast stream, whose length the header does not know.
    if (size == 0 || size > spec->max_size) return h + kAsfHeaderObjectLen;
    if (size > c.after_header) return ask_more(c, size);

    record_file(spec, state, size, absolute(c));
    return h + size;
}

// The header is the atom's type; the atom, and the file, start 4 bytes before
// it with the atom's size. The walk goes over known top-level atoms; the file
// ends before the first other one.
uint64_t rule_quicktime(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.header;
    const uint8_t* d = c.data;
    const uint64_t skip = (uint64_t)spec->header_len + kAtomSizeLen;
    if (h < kAtomSizeLen) return h + (uint64_t)spec->header_len;
    const uint64_t g = h - kAtomSizeLen;
    bool media_data = false;
    uint64_t p = g;
    for (;;) {
        const uint64_t s = rd_be32(d + p);
        if (s == 0 || s > spec->max_size) return p + skip;
        if (p - g + s > spec->max_size) return p + skip;
        p += s;
        // The atom after this one: known types go on, anything else ends the
        // file. Past the data it may be either.
        if (!in_data(c, p, 8)) {
            if (!data_ends_source(state, c) || p > c.len)
                return ask_more(c, p + 8 - g - kAtomSizeLen);
            break;
        }
        const uint8_t* type = d + p + kAtomTypeAt;
        if (std::memcmp(type, "mdat", 4) == 0) media_data = true;
        const bool known = std::memcmp(type, "free", 4) == 0 || std::memcmp(type, "mdat", 4) == 0 ||
                           std::memcmp(type, "wide", 4) == 0 || std::memcmp(type, "PICT", 4) == 0 ||
                           std::memcmp(type, "trak", 4) == 0 || std::memcmp(type, "moov", 4) == 0 ||
                           std::memcmp(type, "mp3", 3) == 0;
        if (!known) break;
    }
    if (!media_data) return p;
    record_file(spec, state, p - g, absolute(c) - kAtomSizeLen);
    return p;
}

// An MPEG-1 system stream: a pack header with the system header right after
// it, then packs and packets, each found where the previous one ends. The
// stream ends at the end code, or where the run of packs and packets stops.
uint64_t rule_mpeg(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.header;
    const uint8_t* d = c.data;
    // The longest pack header and the system header's start code after it.
    constexpr uint64_t kFirstPackReach = kMpeg2PackLen + 7 + kMpegIdAt + 1;
    if (!in_data(c, h, kFirstPackReach)) return ask_more(c, kFirstPackReach);
    const bool mpeg2 = is_mpeg2_pack(d + h);
    const uint64_t first = mpeg_pack_len(d + h, mpeg2);
    if (!first || d[h + first] != 0 || d[h + first + 1] != 0 || d[h + first + 2] != 1 ||
        d[h + first + kMpegIdAt] != kMpegSystemHeaderId)
        return h + kMpegSkip;

    uint64_t p = h;
    uint64_t end = 0;
    for (;;) {
        if (p - h > spec->max_size) return h + kMpegSkip;
        if (!in_data(c, p, kMpeg2PackLen)) {
            if (!data_ends_source(state, c)) return ask_more(c);
            end = p;
            break;
        }
        if (d[p] != 0 || d[p + 1] != 0 || d[p + 2] != 1) {
            end = p;
            break;
        }
        const uint8_t id = d[p + kMpegIdAt];
        if (id == kMpegEndId) {
            end = p + kMpegEndCodeLen;
            break;
        }
        if (id == kMpegPackId) {
            const uint64_t pack = mpeg_pack_len(d + p, mpeg2);
            if (!pack) {
                end = p;
                break;
            }
            p += pack;
            continue;
        }
        if (id < kMpegSystemHeaderId) {
            end = p;
            break;
        }
        const uint64_t n = rd_be16(d + p + kMpegLengthAt);
        if (n == 0) {
            end = p;
            break;
        }
        if (!in_data(c, p, kMpegPacketOverhead + n)) {
            if (!data_ends_source(state, c)) return ask_more(c, p + kMpegPacketOverhead + n - h);
            end = p;
            break;
        }
        p += kMpegPacketOverhead + n;
    }
    if (end > h + spec->max_size) return h + kMpegSkip;
    const uint64_t size = end - h;
    if (size < kMpegMinSize) return h + kMpegSkip;
    record_file(spec, state, size, absolute(c));
    return end;
}

// ---------------------------------------------------------------------------
// Integrity checks
// ---------------------------------------------------------------------------

namespace {

// RIFF (WebP, AVI, WAVE): the RIFF size covers the file, the chunks, and
// those inside LIST chunks, follow one another to its end, and the chunks the
// form needs are there. A writer may leave out the pad byte after an odd last
// chunk. Chunk data carries no checksum.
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
        const uint64_t n = rd_le32(h + 4);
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

}  // namespace

Integrity check_riff(FileReader& f, const char* folder)
{
    const std::string kind(folder ? folder : "");
    const uint64_t end = f.size();
    const uint8_t* h =
        end >= kRiffHeaderLen + kRiffFormLen ? f.at(0, kRiffHeaderLen + kRiffFormLen) : nullptr;
    if (!h || std::memcmp(h, "RIFF", 4) != 0) return Integrity::Damaged;
    const uint64_t riff_end = kRiffHeaderLen + rd_le32(h + 4);
    const std::string form(reinterpret_cast<const char*>(h + 8), 4);
    const bool known = kind == "webp"  ? form == "WEBP"
                       : kind == "avi" ? form == "AVI "
                       : kind == "wav" ? form == "WAVE"
                                       : form == "AVI " || form == "WAVE";
    if (!known) return Integrity::Damaged;
    std::vector<std::string> names;
    if (riff_end > end || !riff_chunks_tile(f, kRiffHeaderLen + kRiffFormLen, riff_end, 0, &names))
        return Integrity::Damaged;
    if (!riff_form_whole(form, names)) return Integrity::Damaged;
    // An OpenDML AVI: "AVIX" RIFFs, each of movie lists, up to the end.
    uint64_t p = riff_end;
    while (form == "AVI " && p + 1 < end) {
        const uint64_t at = p + (p & 1);
        const uint8_t* x = end - at >= kRiffHeaderLen + kRiffFormLen
                               ? f.at(at, kRiffHeaderLen + kRiffFormLen)
                               : nullptr;
        if (!x || std::memcmp(x, "RIFF", 4) != 0 || std::memcmp(x + 8, "AVIX", 4) != 0) break;
        const uint64_t next = at + kRiffHeaderLen + rd_le32(x + 4);
        std::vector<std::string> movie;
        if (next > end || !riff_chunks_tile(f, at + kRiffHeaderLen + kRiffFormLen, next, 0, &movie))
            return Integrity::Damaged;
        if (std::find(movie.begin(), movie.end(), "LIST movi") == movie.end())
            return Integrity::Damaged;
        p = next;
    }
    if (p != end && p + (p & 1) != end) return Integrity::Damaged;
    return Integrity::Intact;
}

// ---------------------------------------------------------------------------
// The kinds
// ---------------------------------------------------------------------------

using namespace kinds;

namespace {

constexpr uint8_t kMpegHeader[] = {0x00, 0x00, 0x01, 0xBA};
constexpr uint8_t kMpegFooter[] = {0x00, 0x00, 0x01, 0xB9};
constexpr uint8_t kMpegMarker[] = {0x00, 0x00, 0x01};
constexpr uint8_t kRiffHeader[] = {'R', 'I', 'F', 'F'};
constexpr uint8_t kRiffFooter[] = {'I', 'N', 'F', 'O'};
constexpr uint8_t kAsfHeader[] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11};
constexpr uint8_t kAsfFooter[] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9};
constexpr uint8_t kMoovHeader[] = {'m', 'o', 'o', 'v'};
constexpr uint8_t kPnotHeader[] = {'p', 'n', 'o', 't'};

}  // namespace

extern const file_kind kind_mpg = {row("mpg", 3, kGroupMedia, "MPEG program streams")
                                       .sig(B(kMpegHeader))
                                       .footer(B(kMpegFooter))
                                       .max(50 * MiB)
                                       .marker(B(kMpegMarker))
                                       .rule(rule_mpeg)
                                       .seed_all(12),
                                   {},
                                   false};
extern const file_kind kind_avi = {row("avi", 6, kGroupMedia, "AVI")
                                       .sig(B(kRiffHeader))
                                       .footer(B(kRiffFooter))
                                       .max(4 * GiB)
                                       .rule(rule_riff, "avi"),
                                   {nullptr, check_riff},
                                   false};
extern const file_kind kind_wmv = {row("wmv", 7, kGroupMedia, "Windows Media")
                                       .sig(B(kAsfHeader))
                                       .footer(B(kAsfFooter))
                                       .max(20 * MiB)
                                       .rule(rule_asf)
                                       .seed_all(3, 40 * MiB),
                                   {},
                                   false};
extern const file_kind kind_mov = {row("mov", 10, kGroupMedia, "QuickTime led by its movie atom")
                                       .sig(B(kMoovHeader))
                                       .offset(4)
                                       .max(40 * MiB)
                                       .rule(rule_quicktime)
                                       .seed_all(4),
                                   {nullptr, check_movie},
                                   false};
extern const file_kind kind_wav = {row("wav", 18, kGroupMedia, "WAVE")
                                       .sig(B(kRiffHeader))
                                       .footer(B(kRiffFooter))
                                       .max(20 * MiB)
                                       .rule(rule_riff, "wav")
                                       .ext_before_rule("rif"),
                                   {nullptr, check_riff},
                                   false};
extern const file_kind kind_vjpeg = {row("vjpeg", 19, kGroupMedia, "QuickTime led by a preview")
                                         .folder("mov")
                                         .sig(B(kPnotHeader))
                                         .offset(4)
                                         .max(40 * MiB)
                                         .rule(rule_quicktime),
                                     {nullptr, check_movie},
                                     false};
extern const file_kind kind_rif = {row("rif", 17, kGroupMedia, "AVI and WAVE")
                                       .sig(B(kRiffHeader))
                                       .footer(B(kRiffFooter))
                                       .max(4 * GiB)
                                       .rule(rule_riff)
                                       .ext_before_rule("rif")
                                       .seed_all(5),
                                   {nullptr, check_riff},
                                   false};
