// The search loop. The region's bytes pass once, front to back, through a
// window that a reader fills ahead of the search. The region is searched in
// chunks; at each tested position every registered type's header is tested
// in one step, and each hit goes to the type's rule. A rule that needs more
// than it was given is called again with more of the bytes that follow, up to
// its type's largest size, from the same window: nothing is read twice.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/search_loop.h"
#include "engine/search_window.h"
#include "engine/type_table.h"

namespace {

constexpr int kStop = -2;
// A rule is always given at least this much when the source holds it, so no
// rule judges a header from a piece of it.
constexpr uint64_t kMinRuleData = 64 * 1024;
// Bytes from a tested position that the header test may look at: the longest
// signature plus the furthest a signature sits into its file.
constexpr uint64_t kHeaderReach = 64;
// A rule that asks for more without saying how much gets at least this much
// more, then twice what it had.
constexpr uint64_t kFirstGrowth = 1 * kMiB;
// Chunks the reader keeps ahead of the chunk being searched.
constexpr uint64_t kReadAheadChunks = 1;
// What the window usually holds, in chunks: the kept bytes are moved down
// when they reach it, at a cost of about a tenth of the bytes searched.
constexpr uint64_t kUsualWindowChunks = 8;
constexpr uint64_t kWindowAlign = 2 * kMiB;

uint64_t round_up(uint64_t value, uint64_t multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

// The types whose signature sits the same distance into their files, listed
// by the signature's first two bytes (both cases of a letter where the type
// ignores case), in table order.
struct header_group {
    uint64_t offset = 0;
    std::vector<uint32_t> first;  // 65537 entries: key k lists types[first[k], first[k+1])
    std::vector<int> types;
};

std::vector<uint8_t> byte_forms(uint8_t b, bool case_sensitive)
{
    std::vector<uint8_t> forms{b};
    if (!case_sensitive) {
        if (b >= 'a' && b <= 'z') forms.push_back((uint8_t)(b - 32));
        if (b >= 'A' && b <= 'Z') forms.push_back((uint8_t)(b + 32));
    }
    return forms;
}

std::vector<header_group> build_groups(const search_state* state)
{
    std::vector<header_group> groups;
    std::vector<std::vector<std::pair<uint32_t, int>>> keyed;  // per group: (key, type)
    for (int i = 0; i < state->type_count; ++i) {
        const search_spec& spec = g_search_specs[i];
        if (spec.header_len < 1) continue;  // a type without a signature is never found
        const uint64_t offset = (uint64_t)spec.header_offset;
        size_t g = 0;
        while (g < groups.size() && groups[g].offset != offset) ++g;
        if (g == groups.size()) {
            groups.emplace_back();
            groups.back().offset = offset;
            keyed.emplace_back();
        }
        std::vector<uint8_t> seconds;
        if (spec.header_len >= 2) {
            seconds = byte_forms(spec.header[1], spec.case_sensitive);
        } else {
            for (int b = 0; b < 256; ++b) seconds.push_back((uint8_t)b);
        }
        for (uint8_t a : byte_forms(spec.header[0], spec.case_sensitive))
            for (uint8_t b : seconds) keyed[g].push_back({(uint32_t)a << 8 | b, i});
    }
    for (size_t g = 0; g < groups.size(); ++g) {
        // Stable: the types of one key stay in table order.
        std::stable_sort(keyed[g].begin(), keyed[g].end(),
                         [](const auto& x, const auto& y) { return x.first < y.first; });
        header_group& group = groups[g];
        group.first.assign(65537, 0);
        for (const auto& entry : keyed[g]) {
            group.first[entry.first + 1]++;
            group.types.push_back(entry.second);
        }
        for (size_t k = 0; k < 65536; ++k) group.first[k + 1] += group.first[k];
    }
    return groups;
}

std::atomic<uint64_t> g_most_held{0};

// The index depends only on each type's first two signature bytes, their
// distance into the file and the case flag: it is built once for a type list
// and shared by every search over that list (a card's scan, or each input of
// a fuzz run), not once per search.
std::shared_ptr<const std::vector<header_group>> shared_groups(const search_state* state)
{
    std::vector<int> key;
    key.reserve((size_t)state->type_count * 4);
    for (int i = 0; i < state->type_count; ++i) {
        const search_spec& spec = g_search_specs[i];
        key.push_back(spec.header_len < 1 ? -1 : spec.header[0]);
        key.push_back(spec.header_len < 2 ? -1 : spec.header[1]);
        key.push_back(spec.header_offset);
        key.push_back(spec.case_sensitive ? 1 : 0);
    }
    static std::mutex lock;
    static std::vector<int> built_for;
    static std::shared_ptr<const std::vector<header_group>> built;
    std::lock_guard<std::mutex> hold(lock);
    if (!built || key != built_for) {
        built = std::make_shared<const std::vector<header_group>>(build_groups(state));
        built_for = std::move(key);
    }
    return built;
}

bool several_cores()
{
    static const bool several = std::thread::hardware_concurrency() >= 2;
    return several;
}

class region_search : public file_ends {
public:
    region_search(search_state* state, rvn_handle source, uint64_t start, uint64_t end,
                  uint64_t report_end)
        : state_(state), source_(source), region_start_(start), region_end_(end),
          report_end_(report_end),
          chunk_(state->chunk_bytes ? state->chunk_bytes : (uint64_t)state->chunk_mib * kMiB),
          resume_((size_t)state->type_count, 0), groups_(shared_groups(state))
    {
        uint64_t size = 0;
        source_end_ = rvn_source_size(source, &size) ? size : 0;
    }

    void run()
    {
        reached_ = region_start_;
        state_->ends = this;
        if (region_start_ < region_end_ && chunk_ != 0 && open_window()) search();
        state_->ends = nullptr;
        g_most_held = window_.most_held();
        tell_outcome();
    }

    // A file that overlaps unreadable bytes ends before the first sector
    // after the first of them where another file's header stands and its
    // rule takes it: the zeros read in place of the unreadable bytes may
    // have carried the rule past the file's true end (a JPEG to the next
    // one's end marker) and over the files after it.
    uint64_t size_over_unreadable(const search_spec* spec, uint64_t offset, uint64_t size) override
    {
        if (!spec->holds_no_files || state_->trying) return size;
        const std::vector<rvn_byte_run> bad =
            state_->unreadable->runs_within(offset, offset + size);
        if (bad.empty()) return size;
        const uint64_t block = (uint64_t)state_->block_size;
        uint64_t end = offset + size;
        if (end > window_.end()) end = window_.end();
        for (uint64_t q = round_up(bad.front().start, block); q < end; q += block) {
            if (q <= rule_header_) continue;
            if (!header_taken_at(q)) continue;
            cut_ = q;
            return q - offset;
        }
        return size;
    }

private:
    void search()
    {
        for (uint64_t seg = region_start_; seg < region_end_ && !stopped_;) {
            // A deleted image still reads through its open handle: stop there.
            uint64_t size_now = 0;
            if (!rvn_source_present(source_, &size_now)) {
                vanished_ = true;
                return;
            }
            const uint64_t seg_end = seg + chunk_ < region_end_ ? seg + chunk_ : region_end_;
            window_.fill(seg, seg_end);
            window_.prefetch(seg_end + kReadAheadChunks * chunk_);
            if (window_.end() <= seg) return;  // the source holds nothing more
            const uint64_t searched = window_.end() < seg_end ? window_.end() : seg_end;
            if (state_->quick)
                walk_blocks(seg, searched);
            else
                walk_bytes(seg, searched);
            reached_ = searched;
            if (report(searched) == kStop) stopped_ = true;
            if (searched < seg_end) return;  // the source ended inside the region
            seg = seg_end;
        }
    }

    // How the search ended, and what of the region could not be read.
    void tell_outcome()
    {
        rvn_scan_outcome* outcome = state_->outcome;
        if (!outcome) return;
        uint64_t size_now = 0;
        if (stopped_)
            outcome->end = RVN_SCAN_STOPPED;
        else if (vanished_ || (reached_ < region_end_ && !rvn_source_present(source_, &size_now)))
            outcome->end = RVN_SCAN_VANISHED;
        else if (reached_ < region_end_)
            outcome->end = RVN_SCAN_SHRANK;
        else
            outcome->end = RVN_SCAN_WHOLE;
        outcome->read_end = reached_;
        if (state_->unreadable) {
            outcome->unreadable = state_->unreadable->runs_within(region_start_, region_end_);
            outcome->unreadable_bytes = 0;
            for (const rvn_byte_run& run : outcome->unreadable)
                outcome->unreadable_bytes += run.end - run.start;
        }
    }

    bool open_window()
    {
        uint64_t largest = 0;
        for (int i = 0; i < state_->type_count; ++i)
            if (g_search_specs[i].max_size > largest) largest = g_search_specs[i].max_size;
        // Room for the chunk being searched, the largest file a rule may be
        // given from a header in it, and the chunks read ahead; never more
        // than the source holds from the region's start.
        uint64_t capacity = round_up(chunk_ * (1 + kReadAheadChunks) + largest, kWindowAlign);
        const uint64_t bytes = source_end_ > region_start_ ? source_end_ - region_start_ : 0;
        if (capacity > round_up(bytes, 512)) capacity = round_up(bytes, 512);
        if (capacity < 512) capacity = 512;
        const bool threaded = several_cores() && bytes > 2 * chunk_;
        return window_.open(source_, region_start_, source_end_, capacity,
                            kUsualWindowChunks * chunk_, kChunkSpare, chunk_, threaded,
                            state_->unreadable);
    }

    int report(uint64_t pos)
    {
        if (!state_->callback) return 0;
        return state_->callback(report_end_, pos, nullptr, state_->user_data);
    }

    // The callback before each tested position; true when it says stop.
    bool stop_requested(uint64_t seg)
    {
        if (report(seg) == kStop) stopped_ = true;
        return stopped_;
    }

    // Quick mode: each type's header at every block start plus the distance
    // its signature sits into the file.
    void walk_blocks(uint64_t seg, uint64_t seg_end)
    {
        const uint64_t block = (uint64_t)state_->block_size;
        for (uint64_t b = seg; b < seg_end; b += block) {
            if (stop_requested(seg)) return;
            if (window_.end() < b + kHeaderReach && !window_.finished())
                window_.fill(seg, b + kHeaderReach);
            for (const header_group& group : *groups_) {
                const uint64_t p = b + group.offset;
                const uint8_t* d = window_.at(p);
                const size_t key = (size_t)d[0] << 8 | d[1];
                for (uint32_t k = group.first[key]; k < group.first[key + 1]; ++k) {
                    const int i = group.types[k];
                    if (p < resume_[(size_t)i]) continue;
                    search_spec& spec = g_search_specs[i];
                    if (bytes_equal(spec.header, window_.at(p), spec.header_len,
                                    spec.case_sensitive) != 0)
                        continue;
                    resume_[(size_t)i] = run_rule(seg, i, p);
                }
            }
        }
    }

    // Every byte position: each type's next signature, the nearest first.
    void walk_bytes(uint64_t seg, uint64_t seg_end)
    {
        window_.fill(seg, seg_end + kHeaderReach);
        std::vector<uint64_t> next((size_t)state_->type_count);
        for (int i = 0; i < state_->type_count; ++i)
            next[(size_t)i] = next_signature(i, seg, seg_end, resume_[(size_t)i]);
        for (;;) {
            int best = -1;
            for (int i = 0; i < state_->type_count; ++i)
                if (next[(size_t)i] < seg_end && (best < 0 || next[(size_t)i] < next[(size_t)best]))
                    best = i;
            if (best < 0) return;
            if (stop_requested(seg)) return;
            const uint64_t p = next[(size_t)best];
            const uint64_t offset = (uint64_t)g_search_specs[best].header_offset;
            resume_[(size_t)best] = p < region_start_ + offset ? p + 1 : run_rule(seg, best, p);
            next[(size_t)best] = next_signature(best, seg, seg_end, resume_[(size_t)best]);
        }
    }

    // Position of type i's first signature at or after `from` that starts
    // before seg_end; seg_end when there is none.
    uint64_t next_signature(int i, uint64_t seg, uint64_t seg_end, uint64_t from)
    {
        const search_spec& spec = g_search_specs[i];
        if (from < seg) from = seg;
        uint64_t stop = seg_end + (uint64_t)spec.header_len;
        if (stop > window_.end()) stop = window_.end();
        if (from >= stop || spec.header_len < 1) return seg_end;
        int64_t at = find_forward(spec.header, spec.header_len, window_.at(from), stop - from,
                                  spec.header_skip, spec.case_sensitive);
        if (at < 0 || from + (uint64_t)at >= seg_end) return seg_end;
        return from + (uint64_t)at;
    }

    // True when some type's signature stands at file start q and its rule,
    // given what the window holds, does not turn it down.
    bool header_taken_at(uint64_t q)
    {
        for (const header_group& group : *groups_) {
            const uint64_t p = q + group.offset;
            if (p + 2 > window_.end()) continue;
            const uint8_t* d = window_.at(p);
            const size_t key = (size_t)d[0] << 8 | d[1];
            for (uint32_t k = group.first[key]; k < group.first[key + 1]; ++k) {
                const int i = group.types[k];
                search_spec& spec = g_search_specs[i];
                if (p + (uint64_t)spec.header_len > window_.end()) continue;
                if (bytes_equal(spec.header, d, spec.header_len, spec.case_sensitive) != 0)
                    continue;
                if (rule_takes(i, p)) return true;
            }
        }
        return false;
    }

    // A rule's call for its signature at p, the window from seg on: the bytes
    // up to avail are given; past them a rule may read on into what the
    // window holds, or into the zeroed spare after the source's last byte.
    rule_call call_at(uint64_t seg, uint64_t p, uint64_t avail) const
    {
        uint64_t limit = avail + kChunkSpare;
        if (!(window_.finished() && avail == window_.end()) && limit > window_.end())
            limit = window_.end();
        rule_call call{};
        call.data = window_.at(seg);
        call.len = avail - seg;
        call.limit = limit - seg;
        call.header = p - seg;
        call.after_header = avail - p;
        call.chunk_start = seg;
        call.source = source_;
        return call;
    }

    // Calls type i's rule on its signature at p without recording anything
    // (and without its diagnostics): true when it records a file, or asks for
    // more than the window holds.
    bool rule_takes(int i, uint64_t p)
    {
        search_spec* spec = &g_search_specs[i];
        if (!spec->rule) return false;
        const uint64_t file_start = p - (uint64_t)spec->header_offset;
        uint64_t most = file_start + spec->max_size;
        if (most > source_end_) most = source_end_;
        const uint64_t avail = window_.end() < most ? window_.end() : most;
        if (avail <= p) return false;
        rule_call call = call_at(rule_seg_, p, avail);
        const char* ext = spec->ext;
        state_->trying = true;
        state_->tried = false;
        hold_diagnostics(true);
        const uint64_t resume = dispatch_rule(state_, spec, call);
        hold_diagnostics(false);
        state_->trying = false;
        spec->ext = ext;
        if (state_->tried) return true;
        return resume == kRuleMore && avail < most && !window_.finished();
    }

    // Calls type i's rule for its signature at p, giving it more of the
    // following bytes while it asks for them. Returns the position from
    // which type i's header is tested again.
    uint64_t run_rule(uint64_t seg, int i, uint64_t p)
    {
        search_spec* spec = &g_search_specs[i];
        const uint64_t file_start = p - (uint64_t)spec->header_offset;
        const uint64_t false_header = p + (uint64_t)spec->header_len + 1;
        uint64_t most = file_start + spec->max_size;
        if (most > source_end_) most = source_end_;
        const uint64_t least = file_start + kMinRuleData < most ? file_start + kMinRuleData : most;
        if (window_.end() < least && !window_.finished()) window_.fill(seg, least);

        uint64_t searched = 0;  // what the rule last noted in call.searched
        for (;;) {
            const uint64_t avail = window_.end() < most ? window_.end() : most;
            if (avail <= p) return false_header;
            rule_call call = call_at(seg, p, avail);
            call.searched = searched;
            rule_seg_ = seg;
            rule_header_ = p;
            cut_ = 0;
            const uint64_t resume = dispatch_rule(state_, spec, call);
            if (resume != kRuleMore) {
                // A rule that sends the search back to (or before) its own
                // header would test that header again forever.
                uint64_t at = seg + resume;
                // A file cut short before another: that one is searched too.
                if (cut_ && cut_ < at) at = cut_;
                return at > p ? at : p + 1;
            }
            if (avail >= most || window_.finished()) return false_header;
            searched = call.searched;

            uint64_t target =
                avail + (avail - file_start > kFirstGrowth ? avail - file_start : kFirstGrowth);
            if (call.need > 0 && p + call.need > avail) target = p + call.need;
            if (target > most) target = most;
            const uint64_t before = window_.end();
            window_.fill(seg, target);
            if (window_.end() <= before && !window_.finished()) return false_header;
        }
    }

    search_state* state_;
    rvn_handle source_;
    uint64_t region_start_;
    uint64_t region_end_;
    uint64_t report_end_;
    uint64_t source_end_ = 0;
    uint64_t chunk_;
    std::vector<uint64_t> resume_;  // per type: its header is not tested before this
    std::shared_ptr<const std::vector<header_group>> groups_;
    search_window window_;
    bool stopped_ = false;
    bool vanished_ = false;
    uint64_t reached_ = 0;  // the region is searched up to here
    // The rule being run: its call's first byte and its signature.
    uint64_t rule_seg_ = 0;
    uint64_t rule_header_ = 0;
    uint64_t cut_ = 0;  // where the file it recorded was cut short; 0: not
};

}  // namespace

uint64_t last_search_most_held() { return g_most_held; }

far_read far_bytes(const search_state* state, const rule_call& c, uint64_t pos, uint8_t* out,
                   size_t n)
{
    if (c.source == RVN_NO_HANDLE || pos < c.len || pos - c.len < kFarHeaderDistance)
        return far_read::kNotFar;
    const uint64_t at = c.chunk_start + pos;
    const uint64_t region_end = state->source_start + state->source_size;
    if (at > region_end || n > region_end - at) return far_read::kPastEnd;
    // Whole sectors, as every read of the source.
    const uint64_t sector = c.source->sector_size ? c.source->sector_size : 512;
    const uint64_t first = at / sector * sector;
    const uint64_t last = (at + n + sector - 1) / sector * sector;
    std::vector<uint8_t> buffer((size_t)(last - first));
    const long long got = rvn_peek_at(c.source, first, buffer.data(), buffer.size());
    if (got < 0 || (uint64_t)got < at + n - first) return far_read::kFailed;
    std::memcpy(out, buffer.data() + (at - first), n);
    return far_read::kRead;
}

void search_chunk_buffer(search_state* state, const uint8_t* data, uint64_t n, uint64_t P)
{
    rvn_handle memory = rvn_open_memory(data, n, P);
    if (memory == RVN_NO_HANDLE) return;
    region_search search(state, memory, P, P + n, state->source_start + state->source_size);
    search.run();
    rvn_close(memory);
}

void search_region(search_state* state)
{
    const uint64_t end = state->source_start + state->source_size;
    region_search search(state, state->source, state->source_start, end, end);
    search.run();
    if (std::FILE* to = diagnostics_err()) std::fputs("|\n", to);
}
