// What the integrity checks of the formats share: the verdict, the reader
// that walks a found file through its source a piece at a time, and the
// inflate and box-name helpers more than one family uses.
#ifndef REVENNA_FORMATS_CHECK_IO_H
#define REVENNA_FORMATS_CHECK_IO_H

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "engine/rule_api.h"
#include "formats/integrity_mark.h"
#include "media/source.h"

inline Integrity mark(bool intact) { return intact ? Integrity::Intact : Integrity::Damaged; }

inline uint64_t rd_be64(const uint8_t* p) { return (uint64_t)rd_be32(p) << 32 | rd_be32(p + 4); }

constexpr size_t kPiece = 1 << 20;

// The found file's bytes [0, size), standing at `base` in the source. A range
// that runs past the file's end or that the source cannot read comes back
// empty: either way the file is not whole.
class FileReader {
public:
    FileReader(rvn_handle source, uint64_t base, uint64_t size,
               const std::atomic<bool>* stop = nullptr)
        : source_(source), base_(base), size_(size), stop_(stop)
    {}
    uint64_t size() const { return size_; }
    // A stop was asked for: what the check says does not count.
    bool stopped() const { return stopped_; }

    // n bytes at pos (n <= kPiece); null when they cannot be had. The pointer
    // holds until the next call.
    const uint8_t* at(uint64_t pos, size_t n)
    {
        if (pos >= start_ && pos - start_ <= have_ && have_ - (pos - start_) >= n && have_)
            return buf_.data() + (pos - start_);
        return fill(pos, n);
    }

    // Copies n bytes at pos without moving the piece held; false when they
    // cannot be had.
    bool copy(uint64_t pos, void* out, size_t n)
    {
        if (pos > size_ || size_ - pos < n) return false;
        if (pos >= start_ && pos - start_ <= have_ && have_ - (pos - start_) >= n) {
            std::memcpy(out, buf_.data() + (pos - start_), n);
            return true;
        }
        if (stop_requested()) return false;
        return rvn_read_at(source_, base_ + pos, out, n) == (long long)n;
    }

    // Whether the bytes no check has read yet can be read: a file whose walk
    // skipped over media data is only whole when that data can be read too.
    bool rest_readable()
    {
        return each(covered_, size_ - covered_, [](const uint8_t*, size_t) { return true; });
    }

    // Reads on from the bytes read so far to pos, so that a walk that jumps
    // forward through media data still reads the file once over, not once
    // for the walk and again for rest_readable.
    bool read_up_to(uint64_t pos)
    {
        if (pos <= covered_) return true;
        return each(covered_, std::min(pos, size_) - covered_,
                    [](const uint8_t*, size_t) { return true; });
    }

    // fn(bytes, count) over [pos, pos + len), piece by piece; false when a
    // piece cannot be read or fn returns false.
    template <class Fn>
    bool each(uint64_t pos, uint64_t len, Fn fn)
    {
        while (len) {
            size_t n = (size_t)std::min<uint64_t>(len, kPiece);
            const uint8_t* p = at(pos, n);
            if (!p || !fn(p, n)) return false;
            pos += n;
            len -= n;
        }
        return true;
    }

private:
    const uint8_t* fill(uint64_t pos, size_t n)
    {
        if (n > kPiece || pos > size_ || size_ - pos < n || stop_requested()) return nullptr;
        size_t want = (size_t)std::min<uint64_t>(kPiece, size_ - pos);
        if (buf_.size() < want) buf_.resize(want);
        long long got = rvn_read_at(source_, base_ + pos, buf_.data(), want);
        start_ = pos;
        have_ = got > 0 ? (size_t)got : 0;
        if (start_ <= covered_ && start_ + have_ > covered_) covered_ = start_ + have_;
        return have_ >= n && have_ ? buf_.data() : nullptr;
    }

    bool stop_requested()
    {
        if (stop_ && stop_->load(std::memory_order_relaxed)) stopped_ = true;
        return stopped_;
    }

    rvn_handle source_;
    uint64_t base_;
    uint64_t size_;
    const std::atomic<bool>* stop_;
    bool stopped_ = false;
    std::vector<uint8_t> buf_;
    uint64_t start_ = 0;    // file position of buf_[0]
    size_t have_ = 0;       // bytes of buf_ that hold the file
    uint64_t covered_ = 0;  // [0, covered_) has been read
};

// Inflates the raw or gzip-wrapped deflate stream in [pos, pos + len), passing
// the output to out(bytes, count). Returns the bytes the stream took, or -1
// when it is broken or does not end within the range.
template <class Out>
int64_t inflate_range(FileReader& f, z_stream& z, uint64_t pos, uint64_t len, Out out)
{
    std::vector<uint8_t> sink(1 << 16);
    uint64_t taken = 0;
    while (taken < len) {
        size_t n = (size_t)std::min<uint64_t>(len - taken, kPiece);
        const uint8_t* p = f.at(pos + taken, n);
        if (!p) return -1;
        z.next_in = const_cast<uint8_t*>(p);
        z.avail_in = (uInt)n;
        int r;
        do {
            z.next_out = sink.data();
            z.avail_out = (uInt)sink.size();
            r = inflate(&z, Z_NO_FLUSH);
            if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) return -1;
            out(sink.data(), sink.size() - z.avail_out);
        } while (r == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
        if (r == Z_STREAM_END) return (int64_t)(taken + n - z.avail_in);
        taken += n;
    }
    return -1;
}
// Whether four bytes can name an ISO-BMFF box or a RIFF chunk: printable
// ASCII, or the copyright sign of QuickTime's user data.
inline bool is_box_type(const uint8_t* t)
{
    for (int i = 0; i < 4; ++i)
        if ((t[i] < 0x20 || t[i] > 0x7E) && t[i] != 0xA9) return false;  // 0xA9: '©'
    return true;
}

#endif
