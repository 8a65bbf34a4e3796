// The carving engine: finds files in a raw byte region by their signatures
// and sizes them with per-format rules. Its public entry: the scan service
// and the command-line tool start a run here.
//
// One scan runs at a time: the table of a run's entries is process-wide.
#ifndef REVENNA_ENGINE_ENGINE_H
#define REVENNA_ENGINE_ENGINE_H

#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/type_table.h"
#include "media/media_tree.h"

// One run: the region of `partition` (read through its scan handle, from its
// start offset for its size) searched for `entries`, in their order. Found
// files go under the partition's category nodes, one per kind's folder.
struct search_request {
    rvn_node* partition = nullptr;
    std::vector<search_entry> entries;
    rvn_scan_callback callback = nullptr;
    void* user_data = nullptr;
    // Headers are tried at every byte instead of at each 512-byte sector
    // start, where files begin on a file system.
    bool every_byte = false;
};

// Runs the search and says how it ended. A request without a partition or
// without entries searches nothing (RVN_SCAN_NO_SOURCE).
rvn_scan_outcome engine_search(const search_request& request);
// Sets the chunk of the runs that follow to `bytes` (a multiple of 512), for
// tests that want files to cross many chunk borders; 0 restores 4 MiB.
void set_search_chunk_bytes(uint64_t bytes);
// The most bytes of the source the last search in this process held at once.
uint64_t last_search_most_held();
// Where the engine's diagnostics go. By default the "WMV err" lines go to
// standard output and the rest ("Processing: ...", the "|" marks, source
// errors) to standard error; a program whose standard output carries its own
// data sends them all to `to`, or nowhere with null. Set before a run.
void set_engine_diagnostics(std::FILE* to);

#endif
