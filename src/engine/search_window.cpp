// The search window: one buffer that the reader appends to and the search
// consumes, moved down to its start when the reader runs out of room.
#include "engine/search_window.h"

#include <cstdlib>
#include <cstring>

search_window::~search_window()
{
    if (reader_.joinable()) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            quit_ = true;
        }
        reader_wake_.notify_all();
        reader_.join();
    }
    free(buffer_);
}

bool search_window::open(rvn_handle source, uint64_t start, uint64_t source_end, uint64_t capacity,
                         uint64_t usual, uint64_t spare, uint64_t read_size, bool threaded,
                         rvn_unreadable_list* unreadable)
{
    source_ = source;
    unreadable_ = unreadable ? unreadable : &own_unreadable_;
    capacity_ = capacity;
    usual_ = usual < capacity ? usual : capacity;
    spare_ = spare;
    read_size_ = read_size;
    source_end_ = source_end < start ? start : source_end;
    buffer_ = static_cast<uint8_t*>(rvn_alloc_read_buffer(capacity + spare, false));
    if (!buffer_) return false;
    base_ = shared_base_ = start;
    end_ = written_ = wanted_ = start;
    if (start >= source_end_) {
        done_ = finished_ = true;
        std::memset(buffer_, 0, spare_);
    }
    threaded_ = threaded && !done_;
    if (threaded_) reader_ = std::thread(&search_window::reader_main, this);
    return true;
}

bool search_window::read_next(std::unique_lock<std::mutex>& lock)
{
    if (done_) return false;
    const uint64_t room = shared_base_ + capacity_ - written_;
    uint64_t left = source_end_ - written_;
    left = (left + 511) / 512 * 512;  // reads ask for whole sectors
    uint64_t len = read_size_;
    if (len > room) len = room;
    if (len > left) len = left;
    if (len == 0) return false;

    uint8_t* into = buffer_ + (written_ - shared_base_);
    const uint64_t at = written_;
    // A dead zone may be skipped past `len` into the rest of the room, so
    // that its stretches are still here when the reader comes back to them.
    const uint64_t room_here = room < left ? room : left;
    reading_ = true;
    lock.unlock();
    long long got =
        rvn_read_around(source_, at, into, (size_t)len, (size_t)room_here, &rescue_, unreadable_);
    lock.lock();
    reading_ = false;
    // The consumer may have moved the bytes while the lock was free only if
    // it waited for this read first, so `into` was still the right place.

    if (got < 0) got = 0;
    written_ += (uint64_t)got;
    if (written_ >= source_end_) {
        written_ = source_end_;  // a source larger than it said: its size holds
        done_ = true;
    } else if ((uint64_t)got < len) {
        done_ = true;
        short_ = true;
    }
    if (done_) std::memset(buffer_ + (written_ - shared_base_), 0, spare_);
    return true;
}

void search_window::reader_main()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!quit_) {
        const bool room = written_ < shared_base_ + capacity_;
        if (done_ || paused_ || written_ >= wanted_ || !room) {
            reader_wake_.wait(lock);
            continue;
        }
        read_next(lock);
        consumer_wake_.notify_all();
    }
}

void search_window::compact(std::unique_lock<std::mutex>& lock, uint64_t keep_from)
{
    keep_from -= keep_from % 512;
    if (keep_from <= shared_base_) return;
    if (keep_from > written_) keep_from = written_ - (written_ - shared_base_) % 512;
    paused_ = true;
    consumer_wake_.wait(lock, [this] { return !reading_; });
    const uint64_t keep = written_ - keep_from + (done_ ? spare_ : 0);
    std::memmove(buffer_, buffer_ + (keep_from - shared_base_), (size_t)keep);
    shared_base_ = keep_from;
    base_ = keep_from;
    paused_ = false;
    reader_wake_.notify_one();
}

void search_window::take_progress()
{
    end_ = written_;
    finished_ = done_;
    came_short_ = short_;
}

void search_window::fill(uint64_t keep_from, uint64_t to)
{
    if (to > source_end_) to = source_end_;
    std::unique_lock<std::mutex> lock(mutex_);
    if (to > wanted_) wanted_ = to;
    // Move the kept bytes down before the reader runs out of room, once that
    // frees at least one read's worth: it then goes on reading ahead while
    // the search works.
    const bool cramped = written_ + read_size_ > shared_base_ + usual_;
    if (cramped && !done_ && keep_from >= shared_base_ + read_size_) compact(lock, keep_from);
    while (written_ < to && !done_) {
        if (written_ >= shared_base_ + capacity_) {
            compact(lock, keep_from);
            // More than the window holds was asked for: give what fits.
            if (written_ >= shared_base_ + capacity_) break;
        }
        if (threaded_) {
            reader_wake_.notify_one();
            consumer_wake_.wait(lock);
        } else if (!read_next(lock)) {
            break;
        }
    }
    take_progress();
    if (end_ > keep_from && end_ - keep_from > most_held_) most_held_ = end_ - keep_from;
}

void search_window::prefetch(uint64_t to)
{
    if (!threaded_) return;
    if (to > source_end_) to = source_end_;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (to <= wanted_) return;
        wanted_ = to;
    }
    reader_wake_.notify_one();
}
