// The type table: one row per file type, the entries a run registers from
// it, and the signature matching of the search loop.
#ifndef REVENNA_ENGINE_TYPE_TABLE_H
#define REVENNA_ENGINE_TYPE_TABLE_H

#include <cstdint>
#include <vector>

#include "engine/kind_groups.h"
#include "engine/rule_api.h"

constexpr int kMaxSignatures = 4;

struct type_bytes {
    const uint8_t* bytes;
    int len;
};

// One row per file type: everything the engine, the scan service, the
// command line and the README know of it.
struct type_row {
    const char* name;                    // the name -t and the service's lists use
    int code;                            // the type's code, unique
    unsigned groups;                     // kGroup* bits
    const char* folder;                  // category of its found files; null: the name
    type_bytes headers[kMaxSignatures];  // each signature makes one table entry
    int header_offset;                   // bytes the file starts before its signature
    type_bytes footer;
    uint64_t max_size;
    bool case_sensitive;  // false: ASCII letters match either case
    type_bytes markers[kMaxMarkers];
    rule_fn rule;          // null: searched but never sized
    const char* pattern;   // the kind the family rule accepts; null: "all"
    const char* rule_ext;  // ext set before every rule call; null: left alone
    // Place in the "all" set: kInAllSeed + k for the k-th type of the original
    // set (which keeps its order and its own maximum sizes), kInAll for every
    // later type (in table order after those), kNotInAll otherwise.
    int in_all;
    uint64_t all_max_size;  // maximum size in the "all" set; 0: max_size
    bool named;             // selectable by its name alone (-t NAME)
    const char* what;       // what it is, for the usage text and the README
    bool holds_no_files;    // never holds another file at a sector start
};
constexpr int kNotInAll = 0;
constexpr int kInAll = 1000;
constexpr int kInAllSeed = 1;

// One kind a run searches, and the most bytes a file of it may take.
struct search_entry {
    const type_row* row;
    uint64_t max_size;
};

// The table entries of one run; g_search_specs[0, state->type_count) hold the
// registered ones. It grows as entries are registered.
extern search_spec* g_search_specs;
// Registers one entry: the row's signature `signature`, in the given
// category name (reusing `category` when not null).
int register_type(search_state* state, const type_row& row, int signature, uint64_t max_size,
                  rvn_node* category);
void add_marker(int index, int len, const uint8_t* bytes);
// Registers every signature of an entry's row; they share one category.
void register_entry(search_state* state, const search_entry& entry);
void build_skip_table(const uint8_t* pattern, int len, bool case_sensitive, uint32_t skip[256]);
int bytes_equal(const uint8_t* pattern, const uint8_t* data, int len, bool case_sensitive);
// Position of the first match in data, or -1.
int64_t find_forward(const uint8_t* pattern, int len, const uint8_t* data, uint64_t data_len,
                     const uint32_t skip[256], bool case_sensitive);
// Calls the entry's extraction rule.
uint64_t dispatch_rule(search_state* state, search_spec* spec, rule_call& call);
// Frees the byte copies of every entry (called at process exit or by tests).
void reset_type_table();

#endif
