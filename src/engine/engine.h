// The carving engine: finds files in a raw byte region by their signatures
// and sizes them with per-format rules.
//
// One scan runs at a time: the type table and the option parser position are
// process-wide.
#ifndef REVENNA_ENGINE_ENGINE_H
#define REVENNA_ENGINE_ENGINE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rvn/rvn_info.h"

constexpr int kMaxTypes = 128;
constexpr int kMaxMarkers = 5;
constexpr int kChunkMib = 4;
constexpr int kBlockSize = 512;
constexpr uint64_t kMiB = 1048576;
// Readable bytes after the data a rule is given: the chunk keeps 128 spare
// bytes, a reread buffer 512. Both are zeroed, so what a rule reads there is
// always the same for the same source.
constexpr uint64_t kChunkSpare = 128;
constexpr uint64_t kRereadSpare = 512;

// Run state, one per call of search_main.
struct search_state {
    bool quick;                  // test headers only at 512-byte steps
    char* input_name;            // the source name given with -i (diagnostics)
    int type_count;              // entries registered in the type table this run
    int chunk_mib;               // size of one read in MiB
    int block_size;              // quick-mode step and found-file name divisor
    uint64_t source_size;        // bytes in the region (the partition's size)
    uint64_t source_start;       // absolute offset of the region in the device
    rvn_node* partition;         // new category nodes are appended here
    rvn_scan_callback callback;  // the controller's callback
    void* user_data;             // handed back on every callback
    rvn_handle source;           // the partition's scan handle while searching
};

struct search_marker {
    uint8_t* bytes;
    int len;
    uint32_t skip[256];
};

struct search_spec {
    const char* ext;             // extension for found-file names; rules repoint it
    char name[16];               // the type's name (ext starts as a copy of it)
    int type_code;               // selects the extraction rule
    uint64_t max_size;           // largest file a rule accepts or searches through
    uint8_t* header;
    int header_len;
    uint32_t header_skip[256];
    uint8_t* footer;
    int footer_len;
    uint32_t footer_skip[256];
    search_marker markers[kMaxMarkers];
    int marker_count;
    bool case_sensitive;         // false: ASCII letters match either case
    rvn_node* category;          // the category node made for this entry
    // Bytes a file of this type starts before its signature: a QuickTime atom
    // begins with its 4-byte size, so "moov" and "pnot" sit 4 bytes in.
    int header_offset;
};

// What an extraction rule is given for one header hit. Positions are offsets
// into `data`.
struct rule_call {
    const uint8_t* data;         // start of the data (chunk or reread buffer)
    uint64_t len;                // bytes of data
    uint64_t limit;              // readable bytes: len plus the zeroed spare
    uint64_t h;                  // header position in the data
    uint64_t h_chunk;            // header's offset in the chunk
    uint64_t r;                  // bytes from h to the end of the data
    uint64_t P;                  // absolute offset of the chunk's first byte
    const char* pattern;         // family rules: the kind this type accepts
    // Set by a rule together with kRuleMore when the file's structure tells
    // how many bytes from h it needs in all (0: not known).
    mutable uint64_t need;
};

// A rule returns the position in the data at which the pass resumes, or
// kRuleMore when it needs more data than it was given.
constexpr uint64_t kRuleMore = UINT64_MAX;
typedef uint64_t (*rule_fn)(search_state* state, search_spec* spec, const rule_call& call);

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

// --- run (search_main.cpp) ---
// Entry point: argv[0] is "search"; options -q, -t list, -i name. Returns 0.
int search_main(rvn_node* partition, char** argv, int argc,
                rvn_scan_callback callback, void* user_data);

// --- type table and matching (type_table.cpp) ---
extern search_spec g_search_specs[kMaxTypes];
int register_type(search_state* state, int type_code, const char* name,
                  const uint8_t* header, int header_len, const uint8_t* footer,
                  int footer_len, uint64_t max_size, bool case_sensitive);
void add_marker(int index, int len, const uint8_t* bytes);
int select_type(search_state* state, const char* name);
void build_skip_table(const uint8_t* pattern, int len, bool case_sensitive, uint32_t skip[256]);
int bytes_equal(const uint8_t* pattern, const uint8_t* data, int len, bool case_sensitive);
// Position of the first match in data, or -1.
int64_t find_forward(const uint8_t* pattern, int len, const uint8_t* data, uint64_t data_len,
                     const uint32_t skip[256], bool case_sensitive);
// Searches spec's footer (or a marker) in the window [start, start + len) of
// the call's data, clipped at the end of the data. Returns the data position
// of the match or -1.
int64_t find_in_window(const rule_call& c, uint64_t start, uint64_t len,
                       const uint8_t* pattern, int pattern_len, const uint32_t skip[256],
                       bool case_sensitive);
// Calls the extraction rule of the entry's type code.
uint64_t dispatch_rule(search_state* state, search_spec* spec, rule_call& call);
// Frees the byte copies of every entry (called at process exit or by tests).
void reset_type_table();

// --- search loop (search_loop.cpp) ---
void search_region(search_state* state);
// Searches one chunk already in memory: every registered type's pass over
// data[0, n), which must be followed by kChunkSpare readable bytes. A rule
// that needs more data rereads through state->source. Used by the read loop
// and by tests and fuzz targets that feed bytes directly.
void search_chunk_buffer(search_state* state, const uint8_t* data, uint64_t n, uint64_t P);
// Reads length bytes at offset into out (length + kRereadSpare bytes long),
// every read starting on a sector boundary, and zeroes what follows the bytes
// read. *got is the count read: less than length where the source ends. False
// when nothing could be read.
bool read_from_disk(rvn_handle source, uint64_t offset, uint64_t length, uint8_t* out,
                    uint64_t* got);

// --- recording (record.cpp) ---
int record_file(search_spec* spec, search_state* state, uint64_t size, uint64_t offset);

// --- small helpers of the rule families ---
// Absolute source offset of the file whose header the rule was called for.
inline uint64_t absolute(const rule_call& c) { return c.P + c.h_chunk; }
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
inline int64_t find_footer(const rule_call& c, const search_spec* spec, uint64_t start, uint64_t len)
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
    record_file(spec, state, stop - c.h, absolute(c));
    return stop;
}

// --- rule families ---
// Images: JPEG, GIF, PNG, BMP.
uint64_t rule_jpeg(search_state*, search_spec*, const rule_call&);
uint64_t rule_gif(search_state*, search_spec*, const rule_call&);
uint64_t rule_png(search_state*, search_spec*, const rule_call&);
uint64_t rule_bmp(search_state*, search_spec*, const rule_call&);
// Media: RIFF, ASF, QuickTime, MPEG program streams.
uint64_t rule_riff(search_state*, search_spec*, const rule_call&);
uint64_t rule_asf(search_state*, search_spec*, const rule_call&);
uint64_t rule_quicktime(search_state*, search_spec*, const rule_call&);
uint64_t rule_mpeg(search_state*, search_spec*, const rule_call&);
// Documents: PDF, compound documents, HTML, source text.
uint64_t rule_pdf(search_state*, search_spec*, const rule_call&);
uint64_t rule_compound(search_state*, search_spec*, const rule_call&);
uint64_t rule_html(search_state*, search_spec*, const rule_call&);
uint64_t rule_source_text(search_state*, search_spec*, const rule_call&);
// Archives and programs: ZIP, RAR, PE executables.
uint64_t rule_zip(search_state*, search_spec*, const rule_call&);
uint64_t rule_rar(search_state*, search_spec*, const rule_call&);
uint64_t rule_exe(search_state*, search_spec*, const rule_call&);
// TIFF and the camera raw formats built on it.
uint64_t rule_tiff(search_state*, search_spec*, const rule_call&);
// Databases: SQLite.
uint64_t rule_sqlite(search_state*, search_spec*, const rule_call&);
// Compressed files: 7z, gzip, xz, bzip2.
uint64_t rule_7z(search_state*, search_spec*, const rule_call&);
uint64_t rule_gzip(search_state*, search_spec*, const rule_call&);
uint64_t rule_xz(search_state*, search_spec*, const rule_call&);
uint64_t rule_bzip2(search_state*, search_spec*, const rule_call&);
// ELF programs, libraries and objects.
uint64_t rule_elf(search_state*, search_spec*, const rule_call&);

#endif
