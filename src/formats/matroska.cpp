// Matroska and WebM: the EBML header with its DocType, then one Segment. A
// Segment of known size ends the file; one of unknown size (a live recording)
// ends where its elements, and those of its unknown-size clusters, stop.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/ebml_ids.h"
#include "engine/rule_api.h"
#include "formats/check_io.h"
#include "formats/file_kind.h"
#include "formats/rules.h"

namespace {

constexpr uint64_t kUnknownSize = UINT64_MAX;
constexpr uint64_t kMaxEbmlHeader = 256;
constexpr uint64_t kMaxDocType = 16;

// An EBML element header in p[0, avail), as the rule and the check both read
// it: its ID (with the length marker, as the format writes IDs), its data
// size and the header's length. 1 when read; 0 when the bytes are not an
// element header; -1 when it runs past avail.
struct EbmlHeader {
    uint32_t id;
    uint64_t size;    // of the data, as written
    uint64_t header;  // ID and size bytes
    bool unknown;     // all size bits set: the size is not known
};

int ebml_header(const uint8_t* p, uint64_t avail, EbmlHeader* e)
{
    if (avail < 1) return -1;
    const uint8_t first = p[0];
    uint64_t id_len = 1;
    while (id_len <= 4 && !(first & (0x80 >> (id_len - 1)))) ++id_len;
    if (id_len > 4) return 0;
    if (avail < id_len + 1) return -1;
    uint32_t id = 0;
    for (uint64_t i = 0; i < id_len; ++i) id = id << 8 | p[i];
    const uint8_t lead = p[id_len];
    if (lead == 0) return 0;
    uint64_t size_len = 1;
    while (!(lead & (0x80 >> (size_len - 1)))) ++size_len;
    if (avail < id_len + size_len) return -1;
    uint64_t size = lead & (0xFF >> size_len);
    bool all_ones = size == (uint64_t)(0xFF >> size_len);
    for (uint64_t i = 1; i < size_len; ++i) {
        size = size << 8 | p[id_len + i];
        all_ones = all_ones && p[id_len + i] == 0xFF;
    }
    e->id = id;
    e->size = size;
    e->header = id_len + size_len;
    e->unknown = all_ones;
    return 1;
}

// One element header read at p of the rule's data (see ebml_header).
struct element {
    uint32_t id;
    uint64_t size;  // kUnknownSize: all size bits set
    uint64_t header;
};

int read_element(const rule_call& c, uint64_t p, element* e)
{
    EbmlHeader h{};
    const int got = ebml_header(c.data + p, p <= c.len ? c.len - p : 0, &h);
    if (got <= 0) return got;
    e->id = h.id;
    e->size = h.unknown ? kUnknownSize : h.size;
    e->header = h.header;
    return 1;
}

}  // namespace

uint64_t rule_matroska(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.header;
    const uint8_t* d = c.data;
    const uint64_t reject = h + 4;
    element e{};
    int got = read_element(c, h, &e);
    if (got < 0) return ask_more(c, 16);
    if (got == 0 || e.id != kEbmlId || e.size == kUnknownSize || e.size > kMaxEbmlHeader)
        return reject;
    const uint64_t body = h + e.header;
    const uint64_t segment_at = body + e.size;
    if (!in_data(c, h, segment_at - h + 12)) return ask_more(c, segment_at - h + 12);

    // The DocType names the kind.
    const char* kind = nullptr;
    for (uint64_t p = body; p < segment_at;) {
        element f{};
        if (read_element(c, p, &f) != 1 || f.size == kUnknownSize ||
            p + f.header + f.size > segment_at)
            return reject;
        if (f.id == kDocTypeId && f.size <= kMaxDocType) {
            const char* text = reinterpret_cast<const char*>(d + p + f.header);
            if (f.size >= 8 && std::memcmp(text, "matroska", 8) == 0) kind = "mkv";
            if (f.size >= 4 && std::memcmp(text, "webm", 4) == 0) kind = "webm";
        }
        p += f.header + f.size;
    }
    if (!kind || !admits(c, kind)) return reject;

    element seg{};
    if (read_element(c, segment_at, &seg) != 1 || seg.id != kSegmentId) return reject;
    uint64_t p = segment_at + seg.header;
    if (seg.size != kUnknownSize) {
        const uint64_t end = p + seg.size;
        if (end - h > spec->max_size) return reject;
        // The first element of the Segment must be one of its own.
        element first{};
        if (!in_data(c, p, 8)) return ask_more(c, p + 8 - h);
        if (read_element(c, p, &first) != 1 || !is_segment_child(first.id)) return reject;
        // The Segment's size is the file's: nothing at its end to check.
        const far_read far = far_end(state, c, end);
        if (far == far_read::kPastEnd) return reject;
        if (far == far_read::kNotFar && !in_data(c, h, end - h)) return ask_more(c, end - h);
        record_file(spec, state, end - h, absolute(c));
        return end;
    }

    // Unknown size: walk the Segment's elements; a cluster of unknown size
    // ends at the first element that is not one of a cluster's.
    bool in_cluster = false;
    bool any = false;
    for (;;) {
        if (p - h > spec->max_size) return reject;
        element f{};
        got = read_element(c, p, &f);
        if (got < 0) {
            if (data_ends_source(state, c)) break;
            return ask_more(c);
        }
        if (got == 0) break;
        if (in_cluster && is_cluster_child(f.id)) {
            if (f.size == kUnknownSize) break;
        } else if (is_segment_child(f.id)) {
            in_cluster = false;
            if (f.size == kUnknownSize) {
                if (f.id != kClusterId) break;
                in_cluster = true;
                p += f.header;
                any = true;
                continue;
            }
        } else {
            break;
        }
        if (p + f.header + f.size - h > spec->max_size) break;
        if (!in_data(c, p, f.header + f.size)) {
            if (data_ends_source(state, c)) break;
            return ask_more(c, p + f.header + f.size - h);
        }
        p += f.header + f.size;
        any = true;
    }
    if (!any) return reject;
    record_file(spec, state, p - h, absolute(c));
    return p;
}

// ---------------------------------------------------------------------------
// Integrity checks
// ---------------------------------------------------------------------------

namespace {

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

using EbmlElement = EbmlHeader;

// The element header at pos, which must lie within [pos, end).
bool ebml_element(FileReader& f, uint64_t pos, uint64_t end, EbmlElement* e)
{
    if (pos >= end) return false;
    const size_t avail = (size_t)std::min<uint64_t>(kEbmlMaxHeader, end - pos);
    const uint8_t* p = f.at(pos, avail);
    if (!p || ebml_header(p, avail, e) != 1) return false;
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
    const uint32_t stored = rd_le32(v);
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

Integrity check_matroska(FileReader& f, const char*)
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

}  // namespace

// ---------------------------------------------------------------------------
// The kinds
// ---------------------------------------------------------------------------

using namespace kinds;

namespace {

constexpr uint8_t kEbmlHeader[] = {0x1A, 0x45, 0xDF, 0xA3};

}  // namespace

extern const file_kind kind_mkv = {row("mkv", 111, kGroupMedia, "Matroska")
                                       .sig(B(kEbmlHeader))
                                       .max(4 * GiB)
                                       .rule(rule_matroska, "mkv")
                                       .all(),
                                   {nullptr, check_matroska},
                                   false};
extern const file_kind kind_webm = {row("webm", 112, kGroupMedia, "WebM")
                                        .sig(B(kEbmlHeader))
                                        .max(4 * GiB)
                                        .rule(rule_matroska, "webm")
                                        .all(),
                                    {nullptr, check_matroska},
                                    false};
