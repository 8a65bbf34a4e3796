// Runs extraction rules on bytes held in memory: either one rule call on a
// buffer, or every registered type's pass over one chunk through the search
// loop (search_chunk_buffer). The buffers are sized exactly (data plus the
// zeroed spare the engine promises), so a rule that reads past what it may
// read is caught by the sanitizer build.
//
// Generic: any rule family's tests may use it.
#ifndef REVENNA_TESTS_ENGINE_CHUNK_SEARCH_H
#define REVENNA_TESTS_ENGINE_CHUNK_SEARCH_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/search_loop.h"
#include "engine/type_table.h"
#include "formats/registry.h"
#include "media/media_tree.h"
#include "test_files.h"

struct ChunkFound {
    std::string category;
    std::string name;
    uint64_t offset;
    uint64_t size;
};

class ChunkSearch {
public:
    // types: a "-t" style list ("avi,wav", "all").
    explicit ChunkSearch(const std::string& types)
    {
        root_ = rvn_node_new(nullptr, "root");
        rvn_node* device = rvn_node_new(root_, "device");
        partition_ = rvn_node_new(device, "partition");
        state_.quick = true;
        state_.chunk_mib = kChunkMib;
        state_.block_size = kBlockSize;
        state_.partition = partition_;
        state_.source = RVN_NO_HANDLE;
        size_t start = 0;
        while (start <= types.size()) {
            size_t comma = types.find(',', start);
            if (comma == std::string::npos) comma = types.size();
            std::string name = types.substr(start, comma - start);
            if (!name.empty()) select_type(&state_, name.c_str());
            start = comma + 1;
        }
    }
    ~ChunkSearch() { rvn_free_tree(root_); }
    ChunkSearch(const ChunkSearch&) = delete;
    ChunkSearch& operator=(const ChunkSearch&) = delete;

    search_state& state() { return state_; }
    int type_count() const { return state_.type_count; }
    // Index of the first registered entry with this name, or -1.
    int index_of(const char* name) const
    {
        for (int i = 0; i < state_.type_count; ++i)
            if (std::strcmp(g_search_specs[i].name, name) == 0) return i;
        return -1;
    }

    // Every registered type's pass over data, as one chunk at absolute
    // offset P. quick: test headers only at 512-byte steps.
    void search(const std::vector<uint8_t>& data, uint64_t P = 0, bool quick = true)
    {
        std::vector<uint8_t> chunk(data);
        chunk.resize(data.size() + kChunkSpare, 0);
        state_.quick = quick;
        state_.source_start = P;
        state_.source_size = data.size();
        search_chunk_buffer(&state_, chunk.data(), data.size(), P);
    }

    // One call of entry index's rule on data with its header at h; the data
    // is followed by `spare` zeroed readable bytes. Returns the rule's answer.
    uint64_t call(int index, const std::vector<uint8_t>& data, uint64_t h, uint64_t P = 0,
                  uint64_t spare = kChunkSpare)
    {
        std::vector<uint8_t> buffer(data);
        buffer.resize(data.size() + spare, 0);
        rule_call c{};
        c.data = buffer.data();
        c.len = data.size();
        c.limit = data.size() + spare;
        c.header = h;
        c.after_header = data.size() - h;
        c.chunk_start = P;
        return dispatch_rule(&state_, &g_search_specs[index], c);
    }

    std::vector<ChunkFound> found() const
    {
        std::vector<ChunkFound> out;
        for (rvn_node* c = partition_->first_child; c; c = c->next)
            for (rvn_file* f = c->first_file; f; f = f->next)
                out.push_back({c->name, f->name, f->offset, f->size});
        return out;
    }

private:
    rvn_node* root_ = nullptr;
    rvn_node* partition_ = nullptr;
    search_state state_{};
};

// n bytes of seeded random filler: the same bytes on every run.
inline std::vector<uint8_t> random_filler(size_t n, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::vector<uint8_t> out(n);
    for (uint8_t& b : out) b = (uint8_t)(gen() & 0xFF);
    return out;
}

// Filler of `total` bytes with `file` copied in at `at`.
inline std::vector<uint8_t> lay_in_filler(const std::vector<uint8_t>& file, size_t at, size_t total,
                                          uint32_t seed = 7)
{
    std::vector<uint8_t> image = random_filler(total, seed);
    if (image.size() < at + file.size()) image.resize(at + file.size());
    std::memcpy(image.data() + at, file.data(), file.size());
    return image;
}

// The file `output` that a real program makes when `command` runs in a
// scratch folder; empty when the program failed or is missing.
inline std::vector<uint8_t> made_by_program(const std::string& command, const char* output)
{
    TempDir dir("revenna-made");
    if (dir.path().empty()) return {};
    const std::string run = "cd '" + dir.path().string() + "' && " + command + " >made.log 2>&1";
    if (std::system(run.c_str()) != 0) return {};
    return ReadBytes(dir / output);
}

// A real file for the search loop: which types look for it and where it
// must land.
struct FixtureCase {
    const char* name;
    const char* file;  // under the rule family's fixture folder
    const char* types;
    const char* category;  // where the one file lands; null: nothing found
    const char* ext;
};

// Lays `file` 7 sectors into a chunk at 1 MiB, amid random filler of `seed`,
// and searches it for t.types: exactly one file is found, with its exact size,
// in t.category and named after its sector; nothing when t.category is null.
inline void expect_found_once_amid_filler(const FixtureCase& t, const std::vector<uint8_t>& file,
                                          uint32_t seed)
{
    const size_t at = 7 * 512;
    const uint64_t P = 1048576;
    std::vector<uint8_t> chunk = lay_in_filler(file, at, at + file.size() + 8192, seed);

    ChunkSearch s(t.types);
    s.search(chunk, P);
    std::vector<ChunkFound> found = s.found();
    if (!t.category) {
        EXPECT_TRUE(found.empty()) << found.size() << " found, first " << found[0].name;
        return;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].category, t.category);
    EXPECT_EQ(found[0].offset, P + at);
    EXPECT_EQ(found[0].size, file.size());
    EXPECT_EQ(found[0].name, std::to_string((P + at) / 512) + "." + t.ext);
}

// Calls entry `index`'s rule on `rounds` damaged copies of a real file: a
// few bytes changed (mostly in the first 256) and every other copy cut at a
// random length, in a buffer of exactly the readable size. The file's signature
// sits at h. Whatever the rule answers, every file it records must start at
// the header's file start and have at least one byte; the sanitizer build
// checks that nothing outside the buffer is read. Returns the records seen.
inline size_t call_on_damaged_copies(ChunkSearch& s, int index, const std::vector<uint8_t>& file,
                                     uint64_t h, int rounds, uint32_t seed)
{
    std::mt19937 gen(seed);
    const uint64_t P = 512 * 64;
    const uint64_t start = P + h - (uint64_t)g_search_specs[index].header_offset;
    size_t before = s.found().size();
    for (int round = 0; round < rounds; ++round) {
        std::vector<uint8_t> data = file;
        int flips = 1 + (int)(gen() % 8);
        for (int i = 0; i < flips; ++i) {
            size_t span = (gen() % 4 != 0 && data.size() > 256) ? 256 : data.size();
            data[gen() % span] = (uint8_t)gen();
        }
        if (gen() % 2) data.resize(h + 1 + gen() % (data.size() - h));
        s.call(index, data, h, P, gen() % 2 ? kChunkSpare : kRereadSpare);
    }
    std::vector<ChunkFound> found = s.found();
    for (size_t i = before; i < found.size(); ++i) {
        EXPECT_GT(found[i].size, 0u) << found[i].name;
        EXPECT_EQ(found[i].offset, start) << found[i].name;
    }
    return found.size() - before;
}

// Cuts a real file short (after its first bytes, at a quarter, half, three
// quarters, and one byte before its end) and calls the first entry named
// `entry` among `types` on each cut with the signature at h. While the source goes on past
// the cut, the rule must ask for more and record nothing; at the end of the
// source it must not record a file of the cut's length or longer either,
// unless the kind has no length of its own (`sized_by_content` false: a
// stream of frames cut between two frames looks whole).
inline void expect_cuts_ask_for_more(const char* types, const char* entry,
                                     const std::vector<uint8_t>& file, uint64_t h,
                                     bool sized_by_content)
{
    const size_t n = file.size();
    for (size_t cut : {h + 40, n / 4, n / 2, 3 * n / 4, n - 1}) {
        if (cut <= h || cut >= n) continue;
        std::vector<uint8_t> part(file.begin(), file.begin() + (long)cut);
        {
            ChunkSearch s(types);
            s.state().source_size = 1ull << 40;  // the source goes on
            EXPECT_EQ(s.call(s.index_of(entry), part, h), kRuleMore)
                << types << " cut at " << cut << " of " << n;
            EXPECT_TRUE(s.found().empty()) << types << " cut at " << cut;
        }
        if (!sized_by_content) continue;
        ChunkSearch s(types);  // the source ends with the cut
        s.call(s.index_of(entry), part, h);
        EXPECT_TRUE(s.found().empty()) << types << " at the source end, cut at " << cut;
    }
}

// Calls entry `index`'s rule on prefixes of a real file whose signature is at
// 0, cut at `cuts` places spread over its length (the last one byte short of
// the whole): a rule never decides about a file from part of it, so every
// prefix asks for more data and nothing is recorded.
inline void expect_prefixes_ask_for_more(ChunkSearch& s, int index,
                                         const std::vector<uint8_t>& file, int cuts,
                                         const char* what)
{
    ASSERT_GE(index, 0) << what;
    const size_t before = s.found().size();
    for (int k = 0; k < cuts; ++k) {
        const size_t cut = (file.size() - 1) - (file.size() - 1) * (size_t)k / (size_t)cuts;
        if (cut == 0) continue;
        std::vector<uint8_t> data(file.begin(), file.begin() + (long)cut);
        EXPECT_EQ(s.call(index, data, 0), kRuleMore) << what << " cut at " << cut;
    }
    EXPECT_EQ(s.found().size(), before) << what;
}

#endif
