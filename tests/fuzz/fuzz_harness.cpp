#include "fuzz_harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/search_loop.h"
#include "engine/type_table.h"
#include "formats/registry.h"

namespace {

// Largest maximum size used while fuzzing: the window is sized for the
// largest file a rule may be given, and with the real limits (up to 100 MiB)
// an execution would spend its time on allocation. Inputs are smaller than this
// (scripts/fuzz.sh passes -max_len=8192), so every rule still sees "the file
// may continue past the data" exactly as on a real card.
constexpr uint64_t kFuzzMaxSize = 16 * 1024;
// Odd-length inputs run with a much smaller limit, so that the paths where a
// file or a window outgrows its type's limit are reached as well.
constexpr uint64_t kFuzzSmallMaxSize = 1024;

search_state g_state{};
rvn_node* g_root = nullptr;
std::vector<std::string> g_ext;    // each entry's extension as registered
std::vector<uint64_t> g_max_size;  // each entry's real maximum size
uint64_t g_source_size = 0;        // bytes of the current input

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz harness: %s\n", what);
    std::abort();
}

void drop_found_files()
{
    for (int i = 0; i < g_state.type_count; ++i) {
        rvn_node* category = g_search_specs[i].category;
        if (!category) continue;
        rvn_file* file = category->first_file;
        while (file) {
            rvn_file* next = file->next;
            free(file->name);
            free(file);
            file = next;
        }
        category->first_file = nullptr;
        category->last_file = nullptr;
    }
}

int on_progress(uint64_t end, uint64_t pos, rvn_file* file, void*)
{
    if (end != g_source_size) fail("callback: wrong end of region");
    if (!file) return 0;
    if (!file->name || !file->category) fail("recorded file without name or category");
    if (file->size == 0) fail("recorded file of 0 bytes");
    if (file->offset != pos) fail("callback position is not the file's offset");
    if (file->offset >= g_source_size) fail("recorded file starts past the source");
    // Optional: a file that claims bytes past the end of the source can never
    // be copied out whole.
    static const bool strict = std::getenv("REVENNA_FUZZ_STRICT_SIZE") != nullptr;
    if (strict && file->size > g_source_size - file->offset)
        fail("recorded file runs past the end of the source");
    return 0;
}

}  // namespace

void fuzz_setup(const char* types)
{
    g_root = rvn_node_new(nullptr, "partition");
    g_state.partition = g_root;
    g_state.chunk_mib = kChunkMib;
    g_state.block_size = kBlockSize;
    g_state.callback = on_progress;

    // Register, then move the wanted entries to the front of the table.
    std::vector<bool> keep;
    std::string list(types);
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        std::string item = list.substr(start, comma - start);
        start = comma + 1;
        if (item.empty()) continue;
        std::string only;
        size_t colon = item.find(':');
        if (colon != std::string::npos) {
            only = item.substr(colon + 1);
            item = item.substr(0, colon);
        }
        int before = g_state.type_count;
        if (!select_type(&g_state, item.c_str())) fail("unknown type name");
        for (int i = before; i < g_state.type_count; ++i)
            keep.push_back(only.empty() || only == g_search_specs[i].name);
    }
    int wanted = 0;
    for (int i = 0; i < g_state.type_count; ++i) {
        const search_spec& spec = g_search_specs[i];
        std::string ext = spec.ext;
        if (!keep[(size_t)i]) continue;
        if (wanted != i) std::swap(g_search_specs[wanted], g_search_specs[i]);
        g_ext.push_back(ext);
        g_max_size.push_back(g_search_specs[wanted].max_size);
        ++wanted;
    }
    g_state.type_count = wanted;
}

int fuzz_run(const uint8_t* data, size_t size)
{
    // The source holds exactly the input; the chunk is the input followed by
    // the zeroed spare bytes the search loop guarantees, and nothing more, so
    // that a read past them is caught by the address sanitizer.
    uint8_t* chunk = static_cast<uint8_t*>(malloc(size + kChunkSpare));
    if (!chunk) fail("out of memory");
    if (size) std::memcpy(chunk, data, size);
    std::memset(chunk + size, 0, kChunkSpare);

    g_source_size = size;
    g_state.source_start = 0;
    g_state.source_size = size;
    const uint64_t cap = (size & 1) ? kFuzzSmallMaxSize : kFuzzMaxSize;
    for (bool quick : {true, false}) {
        for (int i = 0; i < g_state.type_count; ++i) {
            g_search_specs[i].ext = g_ext[(size_t)i].c_str();
            g_search_specs[i].max_size = std::min(g_max_size[(size_t)i], cap);
        }
        g_state.quick = quick;
        search_chunk_buffer(&g_state, chunk, size, 0);
        drop_found_files();
    }
    free(chunk);
    return 0;
}
