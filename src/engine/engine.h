// The carving engine: finds files in a raw byte region by their signatures
// and sizes them with per-format rules. Its public entry: the scan service
// and the command-line tool start a run here.
//
// One scan runs at a time: the type table and the option parser position are
// process-wide.
#ifndef REVENNA_ENGINE_ENGINE_H
#define REVENNA_ENGINE_ENGINE_H

#include <cstdint>
#include <cstdio>

#include "media/media_tree.h"

// Entry point: argv[0] is "search"; options -q, -t list, -i name. Returns 0.
// `outcome` (may be null) receives how the run ended.
int search_main(rvn_node* partition, char** argv, int argc, rvn_scan_callback callback,
                void* user_data, rvn_scan_outcome* outcome = nullptr);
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
