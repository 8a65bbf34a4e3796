// Reading around unreadable sectors, and the list of what stayed unreadable.
#include "rvn/rvn_rescue.h"

#include <cstring>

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
    // a read fails there, and keeps what is still unreadable in between.
    // A first single sector at each end tells whether the dead zone reaches
    // it, so a stretch inside a dead zone costs two reads; good bytes are
    // read in doubling blocks, a failed block is halved down to a sector.
    void come_back(rvn_byte_run stretch)
    {
        uint64_t lo = stretch.start, hi = stretch.end;
        if (hi > lo && read_ok(hi - sector_len(lo, hi, true), sector_len(lo, hi, true))) {
            hi -= sector_len(lo, hi, true);
            uint64_t block = kRescueBlock;
            while (hi > lo) {
                const uint64_t n = block < hi - lo ? block : hi - lo;
                if (read_ok(hi - n, n)) {
                    hi -= n;
                    block = block * 2 < kRescueLongestSkip ? block * 2 : kRescueLongestSkip;
                } else if (n <= kSector) {
                    break;
                } else {
                    block = n / 2 / kSector * kSector;
                    if (block < kSector) block = kSector;
                }
            }
        }
        if (hi > lo && read_ok(lo, sector_len(lo, hi, false))) {
            lo += sector_len(lo, hi, false);
            uint64_t block = kRescueBlock;
            while (lo < hi) {
                const uint64_t n = block < hi - lo ? block : hi - lo;
                if (read_ok(lo, n)) {
                    lo += n;
                    block = block * 2 < kRescueLongestSkip ? block * 2 : kRescueLongestSkip;
                } else if (n <= kSector) {
                    break;
                } else {
                    block = n / 2 / kSector * kSector;
                    if (block < kSector) block = kSector;
                }
            }
        }
        bad_->add(lo, hi);
    }

private:
    // The sector at one end of [lo, hi): the last one (`back`) or the first.
    static uint64_t sector_len(uint64_t lo, uint64_t hi, bool back)
    {
        uint64_t n;
        if (back) {
            n = hi % kSector ? hi % kSector : kSector;
        } else {
            n = sector_after(lo) - lo;
        }
        return n < hi - lo ? n : hi - lo;
    }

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
