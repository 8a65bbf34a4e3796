// One engine run: options, type registration, the search of the region.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/engine.h"
#include "engine/search_loop.h"
#include "engine/type_table.h"

namespace {

// The option parser's position; reset to the first option at every run.
int g_option_index = 1;
// A chunk size set by a test; 0 for the normal one.
uint64_t g_chunk_bytes = 0;

// Size of the buffer that rvn_full_path fills with the resolved input path; it is passed on as
// sizeof full.
constexpr size_t kMaxInputPath = 512;

// Returns the option letter and sets *value for options that take one; 0 when
// the options are done, '?' for anything else.
int next_option(int argc, char** argv, const char* with_value, const char** value)
{
    *value = nullptr;
    while (g_option_index < argc) {
        const char* arg = argv[g_option_index++];
        // Null arguments, words without a leading '-' and a bare "-" are skipped without a report,
        // so "-q file -i x" yields 'q' and then 'i'.
        if (!arg || arg[0] != '-' || arg[1] == '\0') continue;  // not an option
        // Only the second character counts: for a letter that takes no value the rest of the
        // argument is dropped, so "-qz" returns 'q'.
        int letter = (unsigned char)arg[1];
        // A letter listed in with_value takes the rest of its own argument ("-tjpg") or else the
        // whole next argument ("-t jpg"), which is then consumed.
        if (std::strchr(with_value, letter)) {
            if (arg[2] != '\0') {
                *value = arg + 2;
            } else if (g_option_index < argc) {
                *value = argv[g_option_index++];
            } else {
                // A value option given as the last argument yields '?', which search_main's switch
                // ignores.
                return '?';
            }
        }
        return letter;
    }
    return 0;
}

// Splits a comma list and registers each non-empty name. For "jpg,,png" start goes 0, 4, 5, 9, so
// select_type is called for "jpg" and "png" only. The <= lets the piece after the last comma
// through; start then passes size and the loop ends.
void register_list(search_state* state, const char* list)
{
    std::string names(list);
    size_t start = 0;
    while (start <= names.size()) {
        size_t comma = names.find(',', start);
        if (comma == std::string::npos) comma = names.size();
        std::string name = names.substr(start, comma - start);
        if (!name.empty()) select_type(state, name.c_str());
        start = comma + 1;
    }
}

void report_source_error(const char* name)
{
    // Nothing is written while diagnostics are held for this thread; a null name prints as
    // "(null)".
    if (std::FILE* to = diagnostics_err())
        std::fprintf(to, "%s: %s: %s%s", "__progname", name ? name : "(null)",
                     rvn_last_error_text(), "\r\n");
}

bool g_diagnostics_routed = false;
std::FILE* g_diagnostics_to = nullptr;
// Per thread, so holding diagnostics on one thread leaves the other threads printing.
thread_local bool g_diagnostics_held = false;

}  // namespace

// Rounds down to whole 512-byte sectors: 1000 gives 512, and anything under 512 gives 0, which
// keeps the normal chunk size.
void set_search_chunk_bytes(uint64_t bytes) { g_chunk_bytes = bytes - bytes % 512; }

int search_main(rvn_node* partition, char** argv, int argc, rvn_scan_callback callback,
                void* user_data, rvn_scan_outcome* outcome)
{
    // Cleared first, so the caller sees a zeroed outcome even when the run returns before
    // searching.
    if (outcome) *outcome = rvn_scan_outcome{};
    search_state* state = static_cast<search_state*>(calloc(1, sizeof(search_state)));
    // Every path returns 0; the outcome, not the return value, tells how the run went.
    if (!state || !partition) {
        free(state);
        return 0;
    }
    state->quick = false;
    state->type_count = 0;
    state->chunk_mib = kChunkMib;
    state->chunk_bytes = g_chunk_bytes ? g_chunk_bytes : (uint64_t)kChunkMib * kMiB;
    state->block_size = kBlockSize;
    state->input_name = nullptr;
    state->source_size = partition->size;
    state->source_start = partition->start_offset;
    state->partition = partition;
    state->callback = callback;
    state->user_data = user_data;
    state->source = RVN_NO_HANDLE;
    // The unreadable list lives on this frame, so state->unreadable is valid only until
    // search_main returns.
    rvn_unreadable_list unreadable;
    state->unreadable = &unreadable;
    rvn_scan_outcome ignored;
    // Lets the search write through state->outcome without null checks when the caller wants no
    // outcome.
    state->outcome = outcome ? outcome : &ignored;
    state->outcome->end = RVN_SCAN_NO_SOURCE;
    state->outcome->read_end = state->source_start;

    // Reset so each call parses again from argv[1]; argv[0] is never read.
    g_option_index = 1;
    const char* value = nullptr;
    int letter;
    // Only -t and -i take values. -q is a flag, and any other letter, or '?', is ignored.
    while ((letter = next_option(argc, argv, "ti", &value)) != 0) {
        switch (letter) {
        case 'q':
            state->quick = true;
            break;
        case 't':
            register_list(state, value);
            break;
        case 'i':
            // A repeated -i replaces the earlier name, freeing it first.
            free(state->input_name);
            state->input_name = rvn_strdup(value);
            break;
        default:
            break;
        }
    }
    // With no -t, or only empty lists, the run searches the "all" set.
    if (state->type_count == 0) select_type(state, "all");

    char full[kMaxInputPath];
    // A source that cannot be read at all ends the run as RVN_SCAN_NO_SOURCE;
    // search_region says how a search ended.
    uint64_t size_now = 0;
    if (!rvn_full_path(state->input_name, full, sizeof full)) {
        report_source_error(state->input_name);
        // An image deleted since it was opened no longer has a path.
        if (partition->scan_handle != RVN_NO_HANDLE &&
            !rvn_source_present(partition->scan_handle, &size_now))
            state->outcome->end = RVN_SCAN_VANISHED;
    } else {
        if (std::FILE* to = diagnostics_err())
            std::fprintf(to, "Processing: %s\n|", state->input_name);
        // The handle belongs to the partition: it is neither opened nor closed here.
        state->source = partition->scan_handle;
        if (state->source == RVN_NO_HANDLE)
            report_source_error(state->input_name);
        else
            search_region(state);
    }

    // Only the state and its name copy are freed; the entries registered in g_search_specs stay
    // until reset_type_table.
    free(state->input_name);
    free(state);
    return 0;
}

void set_engine_diagnostics(std::FILE* to)
{
    g_diagnostics_routed = true;
    g_diagnostics_to = to;
}

void hold_diagnostics(bool hold) { g_diagnostics_held = hold; }

std::FILE* diagnostics_out()
{
    // While held, both streams are null, and every caller must check for that before printing.
    if (g_diagnostics_held) return nullptr;
    return g_diagnostics_routed ? g_diagnostics_to : stdout;
}
std::FILE* diagnostics_err()
{
    if (g_diagnostics_held) return nullptr;
    return g_diagnostics_routed ? g_diagnostics_to : stderr;
}
