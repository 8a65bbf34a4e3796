// The rule API: what an extraction rule sees of the engine. Of the engine,
// a rule file includes this header only (besides the format tables it shares
// with the integrity check, such as engine/crc_tables.h); the rules
// themselves are declared in formats/rules.h for their kinds and the tests.
#ifndef REVENNA_ENGINE_RULE_API_H
#define REVENNA_ENGINE_RULE_API_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "media/media_tree.h"

constexpr int kMaxMarkers = 5;
constexpr int kChunkMib = 4;
constexpr int kBlockSize = 512;
constexpr uint64_t kMiB = 1048576;
// Readable bytes after the data a rule is given: the bytes that follow on the
// source, or zeros after its last byte. Rules tested on their own may be
// given more (kRereadSpare); no rule may rely on more than kChunkSpare.
constexpr uint64_t kChunkSpare = 128;
constexpr uint64_t kRereadSpare = 512;

struct search_spec;

// The search loop's say in where a found file ends (search_loop.cpp).
class file_ends {
public:
    virtual ~file_ends() = default;
    // The size a file of `size` bytes at `offset` that overlaps bytes that
    // could not be read is recorded with.
    virtual uint64_t size_over_unreadable(const search_spec* spec, uint64_t offset,
                                          uint64_t size) = 0;
};

// Run state, one per engine_search.
struct search_state {
    bool quick;                  // test headers only at 512-byte steps
    int type_count;              // entries registered in the type table this run
    int chunk_mib;               // size of one chunk in MiB
    uint64_t chunk_bytes;        // size of one chunk in bytes (chunk_mib MiB unless a test sets it)
    int block_size;              // quick-mode step and found-file name divisor
    uint64_t source_size;        // bytes in the region (the partition's size)
    uint64_t source_start;       // absolute offset of the region in the device
    rvn_node* partition;         // new category nodes are appended here
    rvn_scan_callback callback;  // the controller's callback
    void* user_data;             // handed back on every callback
    rvn_handle source;           // the partition's scan handle while searching
    rvn_unreadable_list* unreadable;  // bytes of the source this run could not read
    rvn_scan_outcome* outcome;        // how the run ended; null when nobody asked
    file_ends* ends;                  // the running search loop; null outside it
    // While the loop tries a header without recording it: record_file only
    // sets `tried`.
    bool trying;
    bool tried;
};

struct search_marker {
    uint8_t* bytes;
    int len;
    uint32_t skip[256];
};

struct rule_call;
// A rule returns the position in the data at which the search for its type
// resumes, or kRuleMore when the file runs past the data it was given. The
// loop then calls it again on the same header with more of the bytes that
// follow, up to the type's max_size from the file's start or the end of the
// source; a rule that still asks for more then is taken as a false header.
// So a rule decides only from what lies in the data, and asks for more
// rather than reject or cut a file because the data ended.
constexpr uint64_t kRuleMore = UINT64_MAX;
typedef uint64_t (*rule_fn)(search_state* state, search_spec* spec, const rule_call& call);

struct search_spec {
    const char* ext;       // extension for found-file names; rules repoint it
    char name[16];         // the type's folder name (ext starts as a copy of it)
    int type_code;         // the type's code (its row's)
    rule_fn rule;          // the extraction rule
    const char* pattern;   // family rules: the kind this entry accepts ("all": any)
    const char* rule_ext;  // ext set before every call of the rule; null: left alone
    uint64_t max_size;     // largest file a rule accepts or searches through
    uint8_t* header;
    int header_len;
    uint32_t header_skip[256];
    uint8_t* footer;
    int footer_len;
    uint32_t footer_skip[256];
    search_marker markers[kMaxMarkers];
    int marker_count;
    bool case_sensitive;  // false: ASCII letters match either case
    rvn_node* category;   // the category node made for this entry
    // Bytes a file of this type starts before its signature: a QuickTime atom
    // begins with its 4-byte size, so "moov" and "pnot" sit 4 bytes in.
    int header_offset;
    // No file of this kind holds another file starting at a sector start, so
    // one that runs into unreadable bytes ends at the next file after them.
    bool holds_no_files;
};

// What an extraction rule is given for one header hit. Positions are offsets
// into `data`, which starts at the chunk being searched.
struct rule_call {
    const uint8_t* data;    // start of the data: the chunk's first byte
    uint64_t len;           // bytes of data
    uint64_t limit;         // readable bytes: len plus what may follow it
    uint64_t header;        // the header's position in the data
    uint64_t after_header;  // bytes from the header to the end of the data
    uint64_t chunk_start;   // absolute offset of the chunk's first byte
    const char* pattern;    // family rules: the kind this type accepts
    // With kRuleMore, a rule may say how many bytes from the header it needs in all
    // (from a length field); 0 lets the loop choose.
    mutable uint64_t need;
    // With kRuleMore, a rule that searched its data for an end marker may
    // note where the search can go on; the next call on the same header
    // (the data start stays) finds it here, so that no byte is searched
    // twice. 0 on the first call.
    mutable uint64_t searched;
    // The searched source, for far_bytes; RVN_NO_HANDLE in calls that have none.
    rvn_handle source;
};

// True when the n bytes at pos can be read.
inline bool can_read(const rule_call& c, uint64_t pos, uint64_t n)
{
    return pos <= c.limit && n <= c.limit - pos;
}
// True when the n bytes at pos lie inside the data proper.
inline bool in_data(const rule_call& c, uint64_t pos, uint64_t n)
{
    return pos <= c.len && n <= c.len - pos;
}
inline uint16_t rd_be16(const uint8_t* p) { return (uint16_t)(p[0] << 8 | p[1]); }
inline uint32_t rd_be32(const uint8_t* p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
inline uint16_t rd_le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
inline uint32_t rd_le32(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline uint64_t rd_le64(const uint8_t* p)
{
    return (uint64_t)rd_le32(p) | (uint64_t)rd_le32(p + 4) << 32;
}

// Searches the footer (or a marker) of an entry in the window [start,
// start + len) of the call's data, clipped at the end of the data. Returns
// the data position of the match or -1. (type_table.cpp)
int64_t find_in_window(const rule_call& c, uint64_t start, uint64_t len, const uint8_t* pattern,
                       int pattern_len, const uint32_t skip[256], bool case_sensitive);

// --- recording (record.cpp) ---
int record_file(search_spec* spec, search_state* state, uint64_t size, uint64_t offset);

// --- small helpers of the rule families ---
// Absolute source offset of the file whose header the rule was called for.
inline uint64_t absolute(const rule_call& c) { return c.chunk_start + c.header; }
// True when the bytes of `text` (without its NUL) can be read at pos and
// stand there.
inline bool bytes_at(const rule_call& c, uint64_t pos, const char* text)
{
    size_t n = std::strlen(text);
    return can_read(c, pos, n) && std::memcmp(c.data + pos, text, n) == 0;
}
// True when the call's pattern asks for `kind` or for "all".
inline bool admits(const rule_call& c, const char* kind)
{
    return std::strcmp(c.pattern, "all") == 0 || std::strcmp(c.pattern, kind) == 0;
}
// The entry's footer in the window [start, start + len), as find_in_window.
inline int64_t find_footer(const rule_call& c, const search_spec* spec, uint64_t start,
                           uint64_t len)
{
    return find_in_window(c, start, len, spec->footer, spec->footer_len, spec->footer_skip,
                          spec->case_sensitive);
}
// The file runs from the header to `after` bytes past the first footer in
// [start, start + len): records it and returns where the search goes on;
// kRuleMore when no footer lies in the window.
inline uint64_t record_through_footer(search_state* state, search_spec* spec, const rule_call& c,
                                      uint64_t start, uint64_t len, uint64_t after)
{
    int64_t e = find_footer(c, spec, start, len);
    if (e < 0) return kRuleMore;
    const uint64_t stop = (uint64_t)e + after;
    record_file(spec, state, stop - c.header, absolute(c));
    return stop;
}

// True when the call's data reaches the end of the searched region: nothing
// of the file can follow what the rule was given.
inline bool data_ends_source(const search_state* state, const rule_call& c)
{
    return c.chunk_start + c.header + (c.len - c.header) >=
           state->source_start + state->source_size;
}
// A rule that walks the headers of a file's parts (boxes, chunks) reads a
// header lying more than this past its data straight from the source instead
// of asking for everything up to it: a 4 GiB video is sized without holding
// 4 GiB. The bytes between pass through the window later, as every byte does.
constexpr uint64_t kFarHeaderDistance = 16 * kMiB;
enum class far_read { kNotFar, kRead, kPastEnd, kFailed };
// For n bytes at pos past the data: kRead (into out) when they lie over
// kFarHeaderDistance past it and could be read; kPastEnd when they lie past
// the end of the searched region; kFailed when the source would not give
// them; kNotFar otherwise (ask for more as usual).
far_read far_bytes(const search_state* state, const rule_call& c, uint64_t pos, uint8_t* out,
                   size_t n);
// For a file whose header gives its size and that has nothing to check at
// its end, ending at `end` (a position in the data): kNotFar when the end lies
// within kFarHeaderDistance of the data (ask for the bytes as usual); kRead
// when it lies further and inside the searched region, so that the file is
// recorded without holding the bytes between; kPastEnd when it lies past the
// region's end.
inline far_read far_end(const search_state* state, const rule_call& c, uint64_t end)
{
    if (end < c.header || end <= c.len || end - c.len < kFarHeaderDistance)
        return far_read::kNotFar;
    return c.chunk_start + c.header + (end - c.header) <= state->source_start + state->source_size
               ? far_read::kRead
               : far_read::kPastEnd;
}
// Asks for more data, saying how many bytes from the header the file needs
// when known.
inline uint64_t ask_more(const rule_call& c, uint64_t need_from_header = 0)
{
    c.need = need_from_header;
    return kRuleMore;
}

// The streams for a rule's diagnostics (set_engine_diagnostics); null when
// they are to go nowhere.
std::FILE* diagnostics_out();
std::FILE* diagnostics_err();

#endif
