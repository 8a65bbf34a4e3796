// Reading around unreadable sectors, and the list of what stayed unreadable.
#include "media/read_around.h"

#include <cstring>
#include <deque>

void rvn_unreadable_list::add(uint64_t start, uint64_t end)
{
    if (start >= end) return;
    std::lock_guard<std::mutex> guard(mutex_);
    // Merge with every run that overlaps or touches [start, end).
    auto it = runs_.upper_bound(start);
    if (it != runs_.begin()) {
        auto before = std::prev(it);
        if (before->second >= start) it = before;
    }
    while (it != runs_.end() && it->first <= end) {
        if (it->first < start) start = it->first;
        if (it->second > end) end = it->second;
        it = runs_.erase(it);
    }
    runs_[start] = end;
}

uint64_t rvn_unreadable_list::total() const { return total_within(0, UINT64_MAX); }

uint64_t rvn_unreadable_list::total_within(uint64_t start, uint64_t end) const
{
    uint64_t sum = 0;
    for (const rvn_byte_run& run : runs_within(start, end)) sum += run.end - run.start;
    return sum;
}

bool rvn_unreadable_list::overlaps(uint64_t start, uint64_t end) const
{
    if (start >= end) return false;
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = runs_.lower_bound(end);  // first run starting at or after end
    if (it == runs_.begin()) return false;
    --it;  // the last run starting before end
    return it->second > start;
}

std::vector<rvn_byte_run> rvn_unreadable_list::runs_within(uint64_t start, uint64_t end) const
{
    std::vector<rvn_byte_run> out;
    std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& [s, e] : runs_) {
        const uint64_t a = s > start ? s : start;
        const uint64_t b = e < end ? e : end;
        if (a < b) out.push_back({a, b});
    }
    return out;
}

namespace {

constexpr uint64_t kSector = 512;

enum class read_result { whole, ended, failed };

uint64_t sector_after(uint64_t pos) { return (pos / kSector + 1) * kSector; }
uint64_t round_up_sector(uint64_t pos) { return (pos + kSector - 1) / kSector * kSector; }

// One careful read call: the buffer stands for [origin, origin + room).
class rescue_reader {
public:
    rescue_reader(rvn_handle handle, uint64_t origin, uint8_t* buf, rvn_rescue_state* state,
                  rvn_unreadable_list* bad)
        : handle_(handle), origin_(origin), buf_(buf), state_(state), bad_(bad)
    {}

    // Reads [pos, pos + n) into its place. *done: the bytes read from pos
    // before the source ended or a read failed; bytes after them are zeroed
    // when a read failed.
    read_result read(uint64_t pos, uint64_t n, uint64_t* done)
    {
        *done = 0;
        uint8_t* into = buf_ + (pos - origin_);
        while (*done < n) {
            ++state_->reads;
            long long got =
                handle_->ops->read_at(handle_, pos + *done, into + *done, (size_t)(n - *done));
            if (got < 0) {
                std::memset(into + *done, 0, (size_t)(n - *done));
                return read_result::failed;
            }
            if (got == 0) return read_result::ended;
            rvn_source_note_read(handle_, pos + *done, into + *done, (uint64_t)got);
            *done += (uint64_t)got;
        }
        return read_result::whole;
    }

    bool read_ok(uint64_t pos, uint64_t n)
    {
        uint64_t done = 0;
        return read(pos, n, &done) == read_result::whole;
    }

    // Comes back once to a stretch that was skipped (and zeroed): reads it
    // from its far end backwards and from its near end forwards, each until
    // a single sector fails there, then looks for readable sectors between
    // the bad parts by trying the middle sector of what is still unknown and
    // reading outwards from every one that reads. A stretch inside a dead
    // zone costs two reads once the zone's retry budget is spent; what is
    // still untried then counts as unreadable.
    void come_back(rvn_byte_run stretch)
    {
        uint64_t lo = stretch.start, hi = stretch.end;
        // Bytes past the source's end are none of its bytes.
        if (hi > handle_->size) hi = handle_->size > lo ? handle_->size : lo;
        if (hi <= lo) return;
        // The ends are bounded exactly whatever the budget: that costs a
        // halving search at each, and a single read where the zone reaches.
        const reach back = grow(hi, lo, true, false);
        hi = back.pos;
        if (hi <= lo) return;
        // Short of lo, the back end stopped at a sector that failed: [hi_bad, hi).
        const uint64_t hi_bad = last_sector_start(hi) > lo ? last_sector_start(hi) : lo;
        bad_->add(hi_bad, hi);
        const reach forward = grow(lo, hi_bad, false, false);
        lo = forward.pos;
        if (lo >= hi_bad) return;
        // Likewise the near end: [lo, lo_bad).
        const uint64_t lo_bad = sector_after(lo) < hi_bad ? sector_after(lo) : hi_bad;
        bad_->add(lo, lo_bad);
        // Breadth first, so that a spent budget leaves probes spread evenly.
        std::deque<rvn_byte_run> unknown;
        unknown.push_back({lo_bad, hi_bad});
        while (!unknown.empty()) {
            const rvn_byte_run r = unknown.front();
            unknown.pop_front();
            if (r.start >= r.end) continue;
            if (spent_out()) {
                bad_->add(r.start, r.end);
                continue;
            }
            const uint64_t middle = r.start + (r.end - r.start) / 2;
            const uint64_t m_lo =
                middle / kSector * kSector > r.start ? middle / kSector * kSector : r.start;
            const uint64_t m_hi = sector_after(m_lo) < r.end ? sector_after(m_lo) : r.end;
            if (!read_counted(m_lo, m_hi - m_lo, true)) {
                bad_->add(m_lo, m_hi);
                unknown.push_back({r.start, m_lo});
                unknown.push_back({m_hi, r.end});
                continue;
            }
            // A readable sector: the stretch is not all dead, and what it
            // found pays for a further budget. The readable run around it is
            // read outwards.
            ++state_->found;
            const reach up = grow(m_hi, r.end, false, true);
            const reach down = grow(m_lo, r.start, true, true);
            settle(down, r.start, true, &unknown);
            settle(up, r.end, false, &unknown);
        }
    }

private:
    // Where reading on from a position stopped: `pos` is as far as it read;
    // at_bad when the single sector just past pos (just before it, reading
    // backwards) failed, false when it reached its limit or ran out of budget.
    struct reach {
        uint64_t pos;
        bool at_bad;
    };

    bool spent_out() const
    {
        return state_->retries >= (uint64_t)kRescueRetryBudget * (1 + state_->found);
    }

    // One read for the come-back; a failed one spends the budget when
    // `limited`.
    bool read_counted(uint64_t pos, uint64_t n, bool limited)
    {
        if (read_ok(pos, n)) return true;
        if (limited) ++state_->retries;
        return false;
    }

    // Reads from `from` towards `limit` (backwards when `back`) in blocks
    // that double while they read; a block that fails is halved until the
    // first failing sector is pinned down, so the readable part is bounded
    // exactly. From an end of a stretch the first read is a single sector
    // (it tells whether the dead zone reaches there); inside one (`limited`)
    // the reading stops when the budget is spent.
    reach grow(uint64_t from, uint64_t limit, bool back, bool limited)
    {
        uint64_t pos = from;
        uint64_t block = kRescueBlock;
        uint64_t failed_within = 0;  // a failed read lies this far on; 0: none known
        bool first = !limited;
        while (back ? pos > limit : pos < limit) {
            if (limited && spent_out()) return {pos, false};
            const uint64_t room = back ? pos - limit : limit - pos;
            const uint64_t edge =
                back ? (pos % kSector ? pos % kSector : kSector) : sector_after(pos) - pos;
            uint64_t n = first ? edge : block;
            if (failed_within && n >= failed_within) n = failed_within / 2 / kSector * kSector;
            if (n < edge) n = edge;
            if (n > room) n = room;
            first = false;
            if (read_counted(back ? pos - n : pos, n, limited)) {
                pos = back ? pos - n : pos + n;
                if (failed_within) {
                    failed_within -= n;
                } else {
                    block = block * 2 < kRescueLongestSkip ? block * 2 : kRescueLongestSkip;
                }
                continue;
            }
            if (n <= edge) return {pos, true};
            failed_within = n;
        }
        return {pos, false};
    }

    // After reading outwards from a readable sector inside r: the sector it
    // stopped at is bad, and what lies beyond it within r is still unknown.
    void settle(reach at, uint64_t bound, bool back, std::deque<rvn_byte_run>* unknown)
    {
        if (back) {
            if (at.pos <= bound) return;
            if (!at.at_bad) {
                bad_->add(bound, at.pos);
                return;
            }
            const uint64_t s =
                last_sector_start(at.pos) > bound ? last_sector_start(at.pos) : bound;
            bad_->add(s, at.pos);
            unknown->push_back({bound, s});
        } else {
            if (at.pos >= bound) return;
            if (!at.at_bad) {
                bad_->add(at.pos, bound);
                return;
            }
            const uint64_t s = sector_after(at.pos) < bound ? sector_after(at.pos) : bound;
            bad_->add(at.pos, s);
            unknown->push_back({s, bound});
        }
    }

    // The start of the sector that ends at (or holds the byte before) pos.
    static uint64_t last_sector_start(uint64_t pos) { return (pos - 1) / kSector * kSector; }

    rvn_handle handle_;
    uint64_t origin_;
    uint8_t* buf_;
    rvn_rescue_state* state_;
    rvn_unreadable_list* bad_;
};

}  // namespace

long long rvn_read_around(rvn_handle handle, uint64_t offset, void* buf, size_t len, size_t room,
                          rvn_rescue_state* state, rvn_unreadable_list* bad)
{
    if (handle == RVN_NO_HANDLE || !handle->ops || !handle->ops->read_at || !buf || !state || !bad)
        return -1;
    if (room < len) room = len;
    rescue_reader reader(handle, offset, static_cast<uint8_t*>(buf), state, bad);
    const uint64_t end = offset + len;
    // A skip never passes the room nor the source's last sector.
    uint64_t skip_limit = offset + room;
    const uint64_t source_end = round_up_sector(handle->size);
    if (source_end > offset && source_end < skip_limit) skip_limit = source_end;

    std::vector<rvn_byte_run> skipped;  // zeroed stretches still to come back to
    uint64_t pos = offset;
    bool careful = state->failed_run > 0 || state->step > 0;
    bool ended = false;
    while (pos < end && !ended && !state->gone) {
        uint64_t done = 0;
        if (!careful) {
            // The plain way: the whole rest at once, tried twice.
            read_result r = reader.read(pos, end - pos, &done);
            pos += done;
            if (r == read_result::failed) {
                r = reader.read(pos, end - pos, &done);
                pos += done;
            }
            if (r == read_result::ended) ended = true;
            if (r != read_result::failed) continue;
            uint64_t size_now = 0;
            if (!rvn_source_present(handle, &size_now)) {
                state->gone = true;
                break;
            }
            careful = true;
        }
        // The careful way: a block at a time, a failed block sector by sector.
        const uint64_t block_end = (pos / kRescueBlock + 1) * kRescueBlock < end
                                       ? (pos / kRescueBlock + 1) * kRescueBlock
                                       : end;
        if (state->failed_run == 0) {
            const read_result r = reader.read(pos, block_end - pos, &done);
            pos += done;
            if (r == read_result::ended) ended = true;
            if (r != read_result::failed) continue;
        }
        while (pos < block_end && pos < end) {
            const uint64_t sector_end =
                sector_after(pos) < block_end ? sector_after(pos) : block_end;
            const read_result r = reader.read(pos, sector_end - pos, &done);
            if (r == read_result::whole) {
                pos = sector_end;
                // Past the dead zone: back to what was skipped, while it is
                // still in the buffer.
                state->failed_run = 0;
                state->step = 0;
                for (const rvn_byte_run& s : skipped) reader.come_back(s);
                skipped.clear();
                // The next dead zone has a budget of its own.
                state->retries = 0;
                state->found = 0;
                continue;
            }
            if (r == read_result::ended) {
                pos += done;
                ended = true;
                break;
            }
            bad->add(pos + done, sector_end);
            pos = sector_end;
            if (++state->failed_run < kRescueLongRun) continue;
            // A dead zone: skip ahead instead of trying every sector of it.
            uint64_t step = state->step ? state->step * 2 : kRescueFirstSkip;
            if (step > kRescueLongestSkip) step = kRescueLongestSkip;
            uint64_t skip_end = pos + step < skip_limit ? pos + step : skip_limit;
            if (skip_end <= pos) break;  // no room left: the next call goes on
            state->step = step;
            std::memset(static_cast<uint8_t*>(buf) + (pos - offset), 0, (size_t)(skip_end - pos));
            skipped.push_back({pos, skip_end});
            pos = skip_end;
            break;  // the next read past a skip is a single sector
        }
    }
    for (const rvn_byte_run& s : skipped) reader.come_back(s);
    return (long long)(pos - offset);
}
