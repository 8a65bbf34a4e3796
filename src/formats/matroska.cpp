// Matroska and WebM: the EBML header with its DocType, then one Segment. A
// Segment of known size ends the file; one of unknown size (a live recording)
// ends where its elements, and those of its unknown-size clusters, stop.
#include <cstring>

#include "engine/ebml_ids.h"
#include "engine/rule_api.h"

namespace {

constexpr uint64_t kUnknownSize = UINT64_MAX;
constexpr uint64_t kMaxEbmlHeader = 256;
constexpr uint64_t kMaxDocType = 16;

// One element header read at p: its ID (with the length marker, as the format
// writes IDs), its data size and the header's length. 0 when the bytes are
// not an element header; -1 when they run past the data.
struct element {
    uint32_t id;
    uint64_t size;  // kUnknownSize: all size bits set
    uint64_t header;
};

int read_element(const rule_call& c, uint64_t p, element* e)
{
    const uint8_t* d = c.data;
    if (!in_data(c, p, 1)) return -1;
    const uint8_t first = d[p];
    int id_len = 1;
    while (id_len <= 4 && !(first & (0x80 >> (id_len - 1)))) ++id_len;
    if (id_len > 4) return 0;
    if (!in_data(c, p, (uint64_t)id_len + 1)) return -1;
    uint32_t id = 0;
    for (int i = 0; i < id_len; ++i) id = id << 8 | d[p + (uint64_t)i];
    const uint64_t s = p + (uint64_t)id_len;
    const uint8_t lead = d[s];
    if (lead == 0) return 0;
    int size_len = 1;
    while (!(lead & (0x80 >> (size_len - 1)))) ++size_len;
    if (!in_data(c, s, (uint64_t)size_len)) return -1;
    uint64_t size = lead & (0xFF >> size_len);
    bool all_ones = size == (uint64_t)(0xFF >> size_len);
    for (int i = 1; i < size_len; ++i) {
        size = size << 8 | d[s + (uint64_t)i];
        all_ones = all_ones && d[s + (uint64_t)i] == 0xFF;
    }
    e->id = id;
    e->size = all_ones ? kUnknownSize : size;
    e->header = (uint64_t)id_len + (uint64_t)size_len;
    return 1;
}

}  // namespace

uint64_t rule_matroska(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.h;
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
