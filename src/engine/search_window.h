// The bytes of the source the search works on: read once, front to back, by a
// reader that runs ahead of the search on a thread of its own, and kept while
// the search or a rule may still look at them.
//
// One consumer (the search thread) uses the window; the reader thread only
// appends. Bytes before end() never change while the consumer holds a pointer
// to them; fill() may move them (pointers taken before it are stale).
#ifndef REVENNA_ENGINE_SEARCH_WINDOW_H
#define REVENNA_ENGINE_SEARCH_WINDOW_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "media/source.h"
#include "media/read_around.h"

class search_window {
public:
    search_window() = default;
    ~search_window();
    search_window(const search_window&) = delete;
    search_window& operator=(const search_window&) = delete;

    // Reads `source` from `start` (a multiple of 512) to at most `source_end`.
    // The window holds at most `capacity` bytes at once (a multiple of 512)
    // followed by `spare` bytes that are zero after the source's last byte.
    // While nothing asks for more, the kept bytes are moved down once they
    // reach `usual` bytes, so that only that much memory is ever touched
    // (every page touched for the first time costs its clearing). Reads ask
    // for `read_size` bytes (a multiple of 512) at a time. With `threaded`
    // the reading runs on a thread of its own. Reads go around what cannot
    // be read (rvn_read_around): such bytes are zeros in the window and
    // their ranges go into `unreadable`. False when the buffer cannot be had.
    bool open(rvn_handle source, uint64_t start, uint64_t source_end, uint64_t capacity,
              uint64_t usual, uint64_t spare, uint64_t read_size, bool threaded,
              rvn_unreadable_list* unreadable);

    // Makes [keep_from, to) available, `to` clipped at the end of the source;
    // bytes before keep_from are not needed any more. keep_from never moves
    // back. Waits for the reader when needed.
    void fill(uint64_t keep_from, uint64_t to);
    // Lets the reader go on up to `to` without waiting for it.
    void prefetch(uint64_t to);

    // The byte at absolute position pos, which must lie in [base(), end() + spare).
    const uint8_t* at(uint64_t pos) const { return buffer_ + (pos - base_); }
    uint64_t base() const { return base_; }
    // End of the bytes the consumer may read; after fill() at least its `to`.
    uint64_t end() const { return end_; }
    // True when no byte will come after end(): the spare after it is zeroed.
    bool finished() const { return finished_; }
    // True when the source ended (or went away) before source_end.
    bool came_short() const { return came_short_; }
    // The most bytes the consumer kept at once (from keep_from to end()).
    uint64_t most_held() const { return most_held_; }

private:
    void reader_main();
    // Reads the next piece; called with the lock held, releases it during the
    // read. Returns false when there is nothing more to read.
    bool read_next(std::unique_lock<std::mutex>& lock);
    void take_progress();  // consumer: adopt what the reader has appended
    void compact(std::unique_lock<std::mutex>& lock, uint64_t keep_from);

    rvn_handle source_ = RVN_NO_HANDLE;
    rvn_unreadable_list* unreadable_ = nullptr;  // the caller's, or own_unreadable_
    rvn_unreadable_list own_unreadable_;
    rvn_rescue_state rescue_{};  // the reader's; how the reading around stands
    uint8_t* buffer_ = nullptr;  // capacity_ + spare_ bytes
    uint64_t capacity_ = 0;
    uint64_t usual_ = 0;
    uint64_t spare_ = 0;
    uint64_t read_size_ = 0;
    uint64_t source_end_ = 0;

    // Consumer's view, changed only by the consumer.
    uint64_t base_ = 0;  // absolute position of buffer_[0]
    uint64_t end_ = 0;
    bool finished_ = false;
    bool came_short_ = false;
    uint64_t most_held_ = 0;

    // Shared with the reader, under mutex_.
    std::mutex mutex_;
    std::condition_variable reader_wake_;
    std::condition_variable consumer_wake_;
    uint64_t shared_base_ = 0;  // base as the reader sees it
    uint64_t written_ = 0;      // absolute end of the bytes read so far
    uint64_t wanted_ = 0;       // the reader reads up to here
    bool reading_ = false;      // a read into the buffer is under way
    bool paused_ = false;       // the consumer is moving the bytes
    bool done_ = false;         // nothing more will be read
    bool short_ = false;        // the source ended early or went away
    bool quit_ = false;
    bool threaded_ = false;
    std::thread reader_;
};

#endif
