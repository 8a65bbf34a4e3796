// Reading a failing medium: around the sectors that cannot be read, and past
// dead zones without hammering them sector by sector.
//
// Works on any source (rvn_handle) whatever its backend: the scan's window
// and the copies of found files both read through it.
#ifndef REVENNA_MEDIA_READ_AROUND_H
#define REVENNA_MEDIA_READ_AROUND_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "media/source.h"

// One run of bytes, [start, end) in absolute source offsets.
struct rvn_byte_run {
    uint64_t start;
    uint64_t end;
};

// The byte ranges of a source that could not be read in one run (a scan or a
// copy), merged and in order. The reader adds, others look; safe from any
// thread.
class rvn_unreadable_list {
public:
    void add(uint64_t start, uint64_t end);
    // Bytes in all ranges.
    uint64_t total() const;
    // Bytes of the ranges that lie inside [start, end).
    uint64_t total_within(uint64_t start, uint64_t end) const;
    // True when any range overlaps [start, end).
    bool overlaps(uint64_t start, uint64_t end) const;
    // The ranges clipped to [start, end), in order.
    std::vector<rvn_byte_run> runs_within(uint64_t start, uint64_t end) const;

private:
    mutable std::mutex mutex_;
    std::map<uint64_t, uint64_t> runs_;  // start -> end; never overlapping or touching
};

// How the reading of one run stands between calls: a dead zone being skipped
// goes on being skipped by the next call. Zeroed at the start of a run.
struct rvn_rescue_state {
    uint32_t failed_run;  // sectors that failed one after the other just before
    uint64_t step;        // the last skip ahead in bytes; 0 when none is under way
    uint64_t reads;       // read calls made on the source so far
    uint32_t retries;     // failed reads spent inside the dead zone being passed
    uint32_t found;       // readable runs found inside it
    bool gone;            // the source is no longer there (removed, deleted)
};

// Read sizes of the careful path.
constexpr uint64_t kRescueBlock = 64 * 1024;           // a failed read is retried in these
constexpr uint64_t kRescueFirstSkip = 64 * 1024;       // the first skip over a dead zone
constexpr uint64_t kRescueLongestSkip = 16 * 1048576;  // skips double up to this
constexpr uint32_t kRescueLongRun = 16;  // failed sectors in a row that make a dead zone
// Failed reads the search for readable sectors inside a dead zone may cost
// (bounding its ends costs a halving search at each, on top): on a dying
// card each can take seconds. Every readable run it finds earns the same
// again, so a zone that is all dead costs this much and one of scattered bad
// stretches is tried sector by sector. Enough to try on its own every sector
// of the first skip.
constexpr uint32_t kRescueRetryBudget = 128;

// Reads [offset, offset + len) into buf. A failed read is tried once more,
// then in blocks of kRescueBlock, and a block that fails sector by sector:
// a sector that still fails reads as zeros and its bytes go into `bad`.
// After kRescueLongRun failed sectors in a row the reader skips ahead, by
// kRescueFirstSkip and then twice the last skip, up to kRescueLongestSkip,
// filling the skipped bytes with zeros; once a read succeeds again (or the
// call runs out of room) it comes back once to every stretch it skipped and
// reads it from both ends inwards until a single sector fails there, then
// tries what lies between, halving it, to find readable sectors between bad
// ones. Every sector that failed on its own goes into `bad`; so does what is
// still untried once the zone's retry budget (kRescueRetryBudget) is spent.
//
// `room` (at least len) is how much of buf a skip may use beyond len: a dead
// zone is passed within one call as far as the room allows, so that its
// skipped stretches can still be filled when the reader comes back.
//
// Returns the bytes from offset that now hold the source's bytes or zeros in
// place of unreadable ones: len or more when a skip went past len; less only
// where the source ended (or disappeared: state->gone). -1 for bad arguments.
long long rvn_read_around(rvn_handle handle, uint64_t offset, void* buf, size_t len, size_t room,
                          rvn_rescue_state* state, rvn_unreadable_list* bad);

// Whether the media behind the source is still there (false for a deleted
// image file or a pulled card), and its size now. Asked of the system for the
// raw backend (linux/raw_io.cpp); other backends cannot tell and answer true
// with the size they had when opened.
bool rvn_source_present(rvn_handle handle, uint64_t* size_now);

#endif
