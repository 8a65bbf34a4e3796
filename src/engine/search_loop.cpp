// The read loop: chunks of the region, each type's header at every tested
// position, the rule for every hit, and the reread for files that run past
// the chunk.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/engine.h"

#if defined(__SANITIZE_ADDRESS__)
#define REVENNA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define REVENNA_ASAN 1
#endif
#endif
#ifdef REVENNA_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr int kStop = -2;

struct chunk_view {
    const uint8_t* data;
    uint64_t n;      // bytes read into the chunk
    uint64_t P;      // absolute offset of its first byte
};

// The buffer of the rereads, kept from one to the next for the length of a
// search: a fresh allocation of up to 100 MiB for every file that runs past a
// chunk would cost a page fault and a page clearing for every 4 KiB of it.
// Holds `capacity` bytes plus kRereadSpare.
struct reread_buffer {
    uint8_t* bytes = nullptr;
    uint64_t capacity = 0;

    reread_buffer() = default;
    reread_buffer(const reread_buffer&) = delete;
    reread_buffer& operator=(const reread_buffer&) = delete;
    ~reread_buffer()
    {
#ifdef REVENNA_ASAN
        if (bytes) ASAN_UNPOISON_MEMORY_REGION(bytes, capacity + kRereadSpare);
#endif
        free(bytes);
    }

    uint8_t* room_for(uint64_t length)
    {
#ifdef REVENNA_ASAN
        if (bytes) ASAN_UNPOISON_MEMORY_REGION(bytes, capacity + kRereadSpare);
#endif
        if (bytes && capacity >= length) return bytes;
        free(bytes);
        capacity = 0;
        bytes = static_cast<uint8_t*>(rvn_alloc_read_buffer(length + kRereadSpare, false));
        if (!bytes) {
            std::fputs("Ran out of memory in read_from_disk()\n", stderr);
            return nullptr;
        }
        capacity = length;
        return bytes;
    }

    // What a rule may read of this reread ends at got + kRereadSpare; under
    // the address sanitizer a read past it is reported, as it would be for a
    // buffer of that size.
    void fence(uint64_t got)
    {
#ifdef REVENNA_ASAN
        ASAN_POISON_MEMORY_REGION(bytes + got + kRereadSpare, capacity - got);
#else
        (void)got;
#endif
    }
};


// Quick mode tests one position per block: the block start plus the bytes a
// file of this type has before its signature.
uint64_t next_test_position(uint64_t cur, int block, int header_offset)
{
    uint64_t ho = (uint64_t)header_offset;
    if (cur <= ho) return ho;
    uint64_t rel = cur - ho;
    uint64_t rem = rel % (uint64_t)block;
    return rem == 0 ? cur : cur + ((uint64_t)block - rem);
}

// The rule asked for more than the chunk holds: read max_size bytes from the
// file's start and try once more. The rest of the chunk is not searched for
// this type afterwards.
void reread_and_retry(search_state* state, search_spec* spec, const chunk_view& chunk,
                      uint64_t h, reread_buffer& reread)
{
    uint64_t back = (uint64_t)spec->header_offset;
    uint64_t restore = 0;
    if (!rvn_tell(state->source, &restore)) restore = chunk.P + chunk.n;

    uint64_t got = 0;
    uint8_t* buffer = reread.room_for(spec->max_size);
    if (buffer && !read_from_disk(state->source, chunk.P + h - back, spec->max_size, buffer, &got))
        buffer = nullptr;
    if (buffer) {
        reread.fence(got);
        rule_call call{};
        call.data = buffer;
        call.len = got;
        call.limit = got + kRereadSpare;
        call.h = back;
        call.h_chunk = h;
        call.r = got - back;
        call.P = chunk.P;
        if (got > back) dispatch_rule(state, spec, call);
    }
    rvn_seek(state->source, restore);
}

// One type's pass over a chunk.
void search_pass(search_state* state, search_spec* spec, const chunk_view& chunk, uint64_t end,
                 reread_buffer& reread)
{
    const uint64_t n = chunk.n;
    const uint64_t block = (uint64_t)state->block_size;
    uint64_t cur = 0;
    for (;;) {
        if (cur >= n) return;
        const uint64_t remaining = n - cur;
        if (state->callback && state->callback(end, chunk.P, nullptr, state->user_data) == kStop)
            return;

        if (state->quick) {
            cur = next_test_position(cur, state->block_size, spec->header_offset);
            if (cur >= n) return;
            if (bytes_equal(spec->header, chunk.data + cur, spec->header_len,
                            spec->case_sensitive) != 0) {
                if (remaining <= block) return;
                cur += block;
                continue;
            }
        } else {
            int64_t at = find_forward(spec->header, spec->header_len, chunk.data + cur, n - cur,
                                      spec->header_skip, spec->case_sensitive);
            if (at < 0) return;
            cur += (uint64_t)at;
        }

        // A file of this type starts header_offset bytes before the signature.
        if (cur < (uint64_t)spec->header_offset) {
            cur += 1;
            continue;
        }

        const uint64_t h = cur;
        rule_call call{};
        call.data = chunk.data;
        call.len = n;
        call.limit = n + kChunkSpare;
        call.h = h;
        call.h_chunk = h;
        call.r = n - h;
        call.P = chunk.P;
        uint64_t resume = dispatch_rule(state, spec, call);
        if (resume != kRuleMore) {
            // A rule that sends the search back to (or before) its own header
            // would test that header again forever.
            cur = resume > h ? resume : h + 1;
            continue;
        }
        if (call.r >= spec->max_size) {
            cur = h + (uint64_t)spec->header_len + 1;
            continue;
        }
        reread_and_retry(state, spec, chunk, h, reread);
        return;
    }
}

void search_chunk(search_state* state, const chunk_view& chunk, uint64_t end,
                  reread_buffer& reread)
{
    for (int i = 0; i < state->type_count; ++i) {
        if (state->callback &&
            state->callback(end, chunk.P, nullptr, state->user_data) == kStop)
            return;
        search_pass(state, &g_search_specs[i], chunk, end, reread);
    }
}

}  // namespace

void search_chunk_buffer(search_state* state, const uint8_t* data, uint64_t n, uint64_t P)
{
    chunk_view chunk{data, n, P};
    reread_buffer reread;
    search_chunk(state, chunk, state->source_start + state->source_size, reread);
}

void search_region(search_state* state)
{
    const uint64_t chunk_size = (uint64_t)state->chunk_mib * kMiB;
    uint8_t* buffer = static_cast<uint8_t*>(rvn_alloc_read_buffer(chunk_size + kChunkSpare, true));
    if (!buffer) return;
    if (!rvn_seek(state->source, state->source_start)) {
        free(buffer);
        return;
    }
    const uint64_t end = state->source_start + state->source_size;
    uint64_t pos = state->source_start;
    reread_buffer reread;
    while (pos < end) {
        long long got = rvn_read(state->source, buffer, chunk_size);
        if (got <= 0) break;
        const uint64_t n = (uint64_t)got;
        // Bytes after a short last chunk must not be left over from the
        // previous one: a rule may look into the spare bytes.
        std::memset(buffer + n, 0, kChunkSpare + (chunk_size - n));
        chunk_view chunk{buffer, n, pos};
        search_chunk(state, chunk, end, reread);
        pos += n;
        if (state->callback && state->callback(end, pos, nullptr, state->user_data) == kStop)
            break;
    }
    std::fputs("|\n", stderr);
    free(buffer);
}

bool read_from_disk(rvn_handle source, uint64_t offset, uint64_t length, uint8_t* out,
                    uint64_t* got)
{
    *got = 0;
    uint64_t copied = 0;
    uint64_t wanted = length;
    bool ended = false;  // the source ended before every byte was read

    const uint64_t r = offset % 512;
    if (r != 0) {
        uint8_t sector[512];
        if (!rvn_seek(source, offset - r)) return false;
        long long n = rvn_read(source, sector, 512);
        if (n < 0 || (uint64_t)n <= r) return false;
        uint64_t take = (uint64_t)n - r;
        if (take > wanted) take = wanted;
        std::memcpy(out, sector + r, take);
        copied = take;
        wanted -= take;
        ended = (uint64_t)n < 512;
    } else if (!rvn_seek(source, offset)) {
        return false;
    }

    if (!ended && wanted > 0) {
        const uint64_t t = wanted % 512;
        const uint64_t whole = wanted - t;
        long long n = whole ? rvn_read(source, out + copied, whole) : 0;
        if (n < 0) return false;
        copied += (uint64_t)n;
        if ((uint64_t)n == whole && t != 0) {
            uint8_t sector[512];
            long long m = rvn_read(source, sector, 512);
            if (m < 0) return false;
            uint64_t take = (uint64_t)m < t ? (uint64_t)m : t;
            std::memcpy(out + copied, sector, take);
            copied += take;
        }
    }
    // A file near the end of the source may be shorter than the reread asks
    // for: the rule gets what the source holds rather than nothing at all.
    if (copied == 0) return false;
    std::memset(out + copied, 0, (length - copied) + kRereadSpare);
    *got = copied;
    return true;
}
