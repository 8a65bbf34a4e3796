// The file type table: one row per type, registration by name and the two
// matching primitives.
#include <cstdlib>
#include <cstring>

#include "engine/type_table.h"

// Entries indexed in registration order. Slots at or past state->type_count may still hold an
// earlier run's copies until register_type reuses them.
search_spec* g_search_specs = nullptr;

namespace {

int g_spec_capacity = 0;
constexpr int kFirstCapacity = 256;

uint8_t* copy_bytes(const uint8_t* bytes, int len)
{
    // A zero or negative length gives null, as does a failed malloc; callers store the length
    // apart from the copy.
    if (len <= 0) return nullptr;
    uint8_t* copy = static_cast<uint8_t*>(malloc((size_t)len));
    if (copy) std::memcpy(copy, bytes, (size_t)len);
    return copy;
}

void free_entry(search_spec& spec)
{
    free(spec.header);
    free(spec.footer);
    for (search_marker& m : spec.markers) free(m.bytes);
    // Zeroing after the frees leaves no pointer behind to be freed twice, and leaves the name
    // array terminated.
    std::memset(&spec, 0, sizeof spec);
}

// Makes room for entry `index`. Entries move when the table grows; an entry's
// ext may point at its own name, which moves with it.
bool room_for_entry(int index)
{
    if (index < g_spec_capacity) return true;
    // Room for every signature of every kind at first: the table then grows
    // only when a run names kinds twice.
    int capacity = g_spec_capacity ? 2 * g_spec_capacity : kFirstCapacity;
    // Doubling may still fall short of a distant index: from 256 slots, index 600 gets 601.
    if (capacity <= index) capacity = index + 1;
    // calloc leaves new slots zero, so free_entry on them frees only null pointers.
    search_spec* grown = static_cast<search_spec*>(calloc((size_t)capacity, sizeof(search_spec)));
    if (!grown) return false;
    for (int i = 0; i < g_spec_capacity; ++i) {
        grown[i] = g_search_specs[i];
        // A plain copy would leave ext pointing into the old array, freed just below; an ext
        // naming any other string is kept as it is.
        if (g_search_specs[i].ext == g_search_specs[i].name) grown[i].ext = grown[i].name;
    }
    free(g_search_specs);
    g_search_specs = grown;
    g_spec_capacity = capacity;
    return true;
}

// Together with the difference of 32 in bytes_equal, only an ASCII upper/lower letter pair passes:
// 0x5B..0x60 plus 32 falls outside the range.
inline bool is_letter_range(uint8_t b) { return b >= 0x41 && b <= 0x7A; }

inline uint8_t to_lower(uint8_t b) { return (b >= 'A' && b <= 'Z') ? (uint8_t)(b + 32) : b; }
inline uint8_t to_upper(uint8_t b) { return (b >= 'a' && b <= 'z') ? (uint8_t)(b - 32) : b; }

}  // namespace

void register_entry(search_state* s, const search_entry& entry)
{
    rvn_node* category = nullptr;
    // Registration stops at the first empty signature, so a row's signatures must come first in
    // headers. The first entry creates the category and the later ones share it; a failed grow
    // ends the loop without a report.
    for (int k = 0; k < kMaxSignatures && entry.row->headers[k].len; ++k) {
        int i = register_type(s, *entry.row, k, entry.max_size, category);
        if (i < 0) return;
        category = g_search_specs[i].category;
    }
}

void build_skip_table(const uint8_t* pattern, int len, bool case_sensitive, uint32_t skip[256])
{
    // Each byte's skip is its distance from the pattern's last byte. Later positions overwrite
    // earlier ones, so the nearest wins and the last byte gets 0: for FF D9, D9 gets 0, FF gets 1
    // and every other byte 2.
    for (int i = 0; i < 256; ++i) skip[i] = (uint32_t)len;
    for (int j = 0; j < len; ++j) {
        uint8_t b = pattern[j];
        uint32_t dist = (uint32_t)(len - 1 - j);
        skip[b] = dist;
        // Both cases of a letter share one distance, matching the folding in bytes_equal.
        if (!case_sensitive) {
            skip[to_lower(b)] = dist;
            skip[to_upper(b)] = dist;
        }
    }
}

int register_type(search_state* state, const type_row& row, int signature, uint64_t max_size,
                  rvn_node* category)
{
    const type_bytes& header = row.headers[signature];
    const int index = state->type_count;
    if (!room_for_entry(index)) return -1;
    search_spec& spec = g_search_specs[index];
    // The slot may hold copies from an earlier run; they are freed before the slot is reused.
    free_entry(spec);
    const char* folder = row.folder ? row.folder : row.name;
    // Stops one byte short of the array, whose last byte free_entry zeroed, so a long name is cut
    // but stays terminated.
    std::strncpy(spec.name, folder, sizeof spec.name - 1);
    spec.ext = spec.name;
    spec.type_code = row.code;
    spec.rule = row.rule;
    spec.pattern = row.pattern ? row.pattern : "all";
    spec.rule_ext = row.rule_ext;
    spec.max_size = max_size;
    spec.header = copy_bytes(header.bytes, header.len);
    spec.header_len = header.len;
    spec.header_offset = row.header_offset;
    spec.holds_no_files = row.holds_no_files;
    spec.footer = copy_bytes(row.footer.bytes, row.footer.len);
    spec.footer_len = row.footer.len;
    spec.case_sensitive = row.case_sensitive;
    spec.marker_count = 0;
    build_skip_table(spec.header, spec.header_len, spec.case_sensitive, spec.header_skip);
    build_skip_table(spec.footer, spec.footer_len, spec.case_sensitive, spec.footer_skip);
    // Counted before the markers are added; add_marker checks the index only against the table's
    // capacity.
    state->type_count++;
    spec.category = category ? category : rvn_node_new(state->partition, folder);
    for (const type_bytes& m : row.markers)
        if (m.len) add_marker(index, m.len, m.bytes);
    return index;
}

void add_marker(int index, int len, const uint8_t* bytes)
{
    if (index < 0 || index >= g_spec_capacity) return;
    search_spec& spec = g_search_specs[index];
    // Markers beyond kMaxMarkers are dropped without a report.
    if (spec.marker_count >= kMaxMarkers) return;
    search_marker& m = spec.markers[spec.marker_count];
    free(m.bytes);
    m.bytes = copy_bytes(bytes, len);
    m.len = len;
    // Marker skip tables are always built case-sensitive, whatever the entry's own setting.
    build_skip_table(m.bytes, len, true, m.skip);
    spec.marker_count++;
}

int bytes_equal(const uint8_t* pattern, const uint8_t* data, int len, bool case_sensitive)
{
    for (int i = 0; i < len; ++i) {
        uint8_t a = pattern[i];
        uint8_t b = data[i];
        if (a == b) continue;
        if (!case_sensitive && is_letter_range(a) && is_letter_range(b) &&
            (a - b == 32 || b - a == 32))
            continue;
        // Returns the difference of the first unequal bytes in memcmp style; 0 means equal.
        return (int)a - (int)b;
    }
    return 0;
}

int64_t find_forward(const uint8_t* pattern, int len, const uint8_t* data, uint64_t data_len,
                     const uint32_t skip[256], bool case_sensitive)
{
    // An empty pattern matches at offset 0.
    if (len <= 0) return 0;
    uint64_t n = (uint64_t)len;
    if (case_sensitive) {
        // The skip-table walk below never steps over a match, so it finds the
        // first one; for an exact pattern memmem finds the same position, many
        // times faster on footers such as FF D9 whose skips are at most 2.
        if (n > data_len) return -1;
        const void* at = memmem(data, (size_t)data_len, pattern, (size_t)n);
        return at ? (int64_t)(static_cast<const uint8_t*>(at) - data) : -1;
    }
    // pos is the last byte of the candidate. A byte absent from the pattern moves pos a whole
    // pattern length, and a zero skip means the byte equals the last pattern byte in either case,
    // so the whole candidate is compared. For "ab" in "xAb": pos 1 ('A') skips 1 to pos 2 ('b',
    // skip 0), and the candidate at 1 matches.
    uint64_t pos = n - 1;
    while (pos < data_len) {
        uint32_t step = skip[data[pos]];
        while (step != 0) {
            pos += step;
            if (pos >= data_len) return -1;
            step = skip[data[pos]];
        }
        uint64_t start = pos - (n - 1);
        if (bytes_equal(pattern, data + start, len, case_sensitive) == 0) return (int64_t)start;
        // After a mismatch only one step is taken, so no overlapping match is passed over.
        pos += 1;
    }
    return -1;
}

int64_t find_in_window(const rule_call& c, uint64_t start, uint64_t len, const uint8_t* pattern,
                       int pattern_len, const uint32_t skip[256], bool case_sensitive)
{
    // The window is clipped to c.len, and the result is a position in c.data, not an offset from
    // start.
    if (start >= c.len) return -1;
    if (len > c.len - start) len = c.len - start;
    int64_t at = find_forward(pattern, pattern_len, c.data + start, len, skip, case_sensitive);
    return at < 0 ? -1 : (int64_t)start + at;
}

uint64_t dispatch_rule(search_state* state, search_spec* spec, rule_call& call)
{
    call.pattern = spec->pattern ? spec->pattern : "all";
    // A type without a rule ("wpd") is searched but never sized.
    if (!spec->rule) return kRuleMore;
    // ext is set before each call, so a change a rule made to ext does not carry over to the next
    // call.
    if (spec->rule_ext) spec->ext = spec->rule_ext;
    return spec->rule(state, spec, call);
}

void reset_type_table()
{
    // Frees every slot up to the capacity, not only the registered ones, and empties the table so
    // the next registration allocates 256 slots afresh.
    for (int i = 0; i < g_spec_capacity; ++i) free_entry(g_search_specs[i]);
    free(g_search_specs);
    g_search_specs = nullptr;
    g_spec_capacity = 0;
}
