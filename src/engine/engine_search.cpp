// One engine run: registering the request's entries and searching the region.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/engine.h"
#include "engine/search_loop.h"
#include "engine/type_table.h"

namespace {

// A chunk size set by a test; 0 for the normal one.
uint64_t g_chunk_bytes = 0;

void report_source_error(const char* name)
{
    if (std::FILE* to = diagnostics_err())
        std::fprintf(to, "%s: %s\n", name ? name : "(null)", rvn_last_error_text());
}

}  // namespace

void set_search_chunk_bytes(uint64_t bytes) { g_chunk_bytes = bytes - bytes % 512; }

rvn_scan_outcome engine_search(const search_request& request)
{
    rvn_scan_outcome outcome{};
    outcome.end = RVN_SCAN_NO_SOURCE;
    rvn_node* partition = request.partition;
    if (!partition) return outcome;
    outcome.read_end = partition->start_offset;
    if (request.entries.empty()) return outcome;
    search_state* state = static_cast<search_state*>(calloc(1, sizeof(search_state)));
    if (!state) return outcome;
    state->quick = !request.every_byte;
    state->type_count = 0;
    state->chunk_mib = kChunkMib;
    state->chunk_bytes = g_chunk_bytes ? g_chunk_bytes : (uint64_t)kChunkMib * kMiB;
    state->block_size = kBlockSize;
    state->source_size = partition->size;
    state->source_start = partition->start_offset;
    state->partition = partition;
    state->callback = request.callback;
    state->user_data = request.user_data;
    state->source = partition->scan_handle;
    rvn_unreadable_list unreadable;
    state->unreadable = &unreadable;
    state->outcome = &outcome;
    for (const search_entry& entry : request.entries) register_entry(state, entry);

    // A source that cannot be read at all ends the run as RVN_SCAN_NO_SOURCE;
    // an image deleted since it was opened still reads through its handle but
    // is no longer the file the user chose; search_region says how a search
    // ended.
    uint64_t size_now = 0;
    if (state->source == RVN_NO_HANDLE) {
        report_source_error(partition->path);
    } else if (!rvn_source_present(state->source, &size_now)) {
        report_source_error(partition->path);
        outcome.end = RVN_SCAN_VANISHED;
    } else {
        if (std::FILE* to = diagnostics_err())
            std::fprintf(to, "Processing: %s\n|", partition->path ? partition->path : "");
        search_region(state);
    }
    free(state);
    return outcome;
}
