// Sources for tests: one that counts what is read through it, for checking
// that each byte is read once and copies read only what they copy; one whose
// reads fail over given byte ranges, as a failing card's do.
#ifndef REVENNA_TESTS_MEDIA_TEST_SOURCES_H
#define REVENNA_TESTS_MEDIA_TEST_SOURCES_H

#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "media/source.h"

// Reads through `inner` (which it does not own) and notes every read. The
// handle it gives is its own and is closed with it.
class CountingSource {
public:
    explicit CountingSource(rvn_handle inner) : inner_(inner)
    {
        handle_ = rvn_source_new(&kOps, this, inner ? inner->size : 0);
    }
    ~CountingSource() { rvn_close(handle_); }
    CountingSource(const CountingSource&) = delete;
    CountingSource& operator=(const CountingSource&) = delete;

    rvn_handle handle() const { return handle_; }
    uint64_t bytes() const
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return bytes_;
    }
    // Every read as (offset, bytes returned).
    std::vector<std::pair<uint64_t, uint64_t>> reads() const
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return reads_;
    }
    // How often the byte at each position of [0, size) was read.
    std::vector<uint32_t> times_read(uint64_t size) const
    {
        std::vector<uint32_t> times((size_t)size, 0);
        for (const auto& r : reads())
            for (uint64_t i = r.first; i < r.first + r.second && i < size; ++i) times[(size_t)i]++;
        return times;
    }

private:
    static long long read_at(rvn_source* source, uint64_t offset, void* buf, size_t len)
    {
        CountingSource* self = static_cast<CountingSource*>(source->backend);
        long long got = rvn_read_at(self->inner_, offset, buf, len);
        std::lock_guard<std::mutex> guard(self->mutex_);
        if (got > 0) {
            self->bytes_ += (uint64_t)got;
            self->reads_.push_back({offset, (uint64_t)got});
        }
        return got;
    }
    static void close(rvn_source*) {}
    static constexpr rvn_source_ops kOps = {"counting", read_at, close};

    rvn_handle inner_;
    rvn_handle handle_ = RVN_NO_HANDLE;
    mutable std::mutex mutex_;
    uint64_t bytes_ = 0;
    std::vector<std::pair<uint64_t, uint64_t>> reads_;
};

// Bytes in memory whose reads fail wherever they touch a bad range, the way a
// disk fails a read that covers a sector it cannot read; reads past the end
// come up short. Counts every read asked of it. The bytes are not copied.
class FailingSource {
public:
    struct Range {
        uint64_t start, end;  // [start, end)
    };

    FailingSource(const uint8_t* data, uint64_t size, std::vector<Range> bad)
        : data_(data), bad_(std::move(bad))
    {
        handle_ = rvn_source_new(&kOps, this, size);
    }
    ~FailingSource() { rvn_close(handle_); }
    FailingSource(const FailingSource&) = delete;
    FailingSource& operator=(const FailingSource&) = delete;

    rvn_handle handle() const { return handle_; }
    uint64_t reads() const
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return reads_;
    }
    uint64_t failed_reads() const
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return failed_;
    }
    // From now on the size the source claims stays, but its bytes end here
    // (a card pulled out, an image cut short).
    void cut_at(uint64_t end)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        cut_ = end;
    }

private:
    static long long read_at(rvn_source* source, uint64_t offset, void* buf, size_t len)
    {
        FailingSource* self = static_cast<FailingSource*>(source->backend);
        std::lock_guard<std::mutex> guard(self->mutex_);
        self->reads_++;
        uint64_t end = source->size < self->cut_ ? source->size : self->cut_;
        if (offset >= end) return 0;
        uint64_t n = end - offset < len ? end - offset : len;
        for (const Range& r : self->bad_) {
            if (r.start < offset + n && offset < r.end) {
                self->failed_++;
                // What a failing read leaves in the buffer is no data.
                std::memset(buf, 0xEE, len);
                return -1;
            }
        }
        std::memcpy(buf, self->data_ + offset, (size_t)n);
        return (long long)n;
    }
    static void close(rvn_source*) {}
    static constexpr rvn_source_ops kOps = {"failing", read_at, close};

    const uint8_t* data_;
    std::vector<Range> bad_;
    rvn_handle handle_ = RVN_NO_HANDLE;
    mutable std::mutex mutex_;
    uint64_t reads_ = 0;
    uint64_t failed_ = 0;
    uint64_t cut_ = UINT64_MAX;
};

#endif
