// A raw image cut into numbered pieces ("card.001", "card.002", ..., as split
// and acquisition tools write them): the media is the pieces one after the
// other. Every piece but the last has the size of the first.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "media/image/image_backends.h"

namespace {

struct segment {
    int fd;
    uint64_t start;  // media offset of the segment's first byte
    uint64_t size;
};

struct split_raw {
    std::vector<segment> segments;  // in media order; never changed after the open
};

long long split_read_at(rvn_source* source, uint64_t offset, void* buf, size_t len)
{
    const split_raw* split = static_cast<const split_raw*>(source->backend);
    if (offset >= source->size) return 0;
    // The segment holding offset: the last one starting at or before it.
    auto it = std::upper_bound(split->segments.begin(), split->segments.end(), offset,
                               [](uint64_t at, const segment& s) { return at < s.start; });
    const segment& seg = *(it - 1);
    const uint64_t in = offset - seg.start;
    uint64_t n = seg.size - in;
    if (n > len) n = len;
    ssize_t got;
    do {
        got = ::pread(seg.fd, buf, (size_t)n, (off_t)in);
    } while (got < 0 && errno == EINTR);
    // A segment that ends before its size was taken is cut short: fail.
    if (got <= 0) return -1;
    return (long long)got;
}

void split_close(rvn_source* source)
{
    split_raw* split = static_cast<split_raw*>(source->backend);
    if (!split) return;
    for (const segment& s : split->segments) ::close(s.fd);
    delete split;
}

const rvn_source_ops kSplitOps = {"split raw", split_read_at, split_close};

// The name of the segment numbered n, written with the width of the first.
std::string segment_name(const std::string& stem, size_t width, unsigned long n)
{
    std::string digits = std::to_string(n);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return stem + digits;
}

std::string base_name(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

rvn_handle open_split_raw_source(const std::string& first, const std::string& given,
                                 std::string* reason)
{
    const size_t dot = first.rfind('.');
    const std::string stem = first.substr(0, dot + 1);
    const size_t width = first.size() - stem.size();
    unsigned long number = std::stoul(first.substr(dot + 1));

    split_raw* split = new (std::nothrow) split_raw;
    if (!split) {
        *reason = "out of memory";
        return RVN_NO_HANDLE;
    }
    auto fail = [&](const std::string& why) {
        *reason = why;
        rvn_source stand_in{&kSplitOps, 0, 512, split, nullptr};
        split_close(&stand_in);
        return RVN_NO_HANDLE;
    };
    uint64_t total = 0;
    for (;; ++number) {
        const std::string name = segment_name(stem, width, number);
        // The piece the user named is theirs to choose; the others are found
        // by name beside it, and a link there could lead anywhere (a file
        // of another user's, read with our rights and written out as ours).
        const int nofollow = name == given ? 0 : O_NOFOLLOW;
        int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | nofollow);
        if (fd < 0) {
            if (errno == ENOENT && !split->segments.empty()) break;  // the set ends here
            if (errno == ELOOP && nofollow)
                return fail("segment " + base_name(name) +
                            " is a symbolic link: the pieces beside the first must be files "
                            "of their own in its folder");
            return fail("segment " + base_name(name) +
                        " cannot be opened: " + std::strerror(errno));
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return fail("segment " + base_name(name) + " is not a regular file");
        }
        split->segments.push_back(segment{fd, total, (uint64_t)st.st_size});
        total += (uint64_t)st.st_size;
    }
    // Splitting gives every piece but the last the same size: a shorter or
    // empty piece before the last was cut short or lost its data.
    const uint64_t piece = split->segments.front().size;
    for (size_t i = 0; i + 1 < split->segments.size(); ++i) {
        if (split->segments[i].size != piece || piece == 0)
            return fail("segment " +
                        base_name(segment_name(stem, width, number - split->segments.size() + i)) +
                        " is " + std::to_string(split->segments[i].size) +
                        " bytes where the first is " + std::to_string(piece) +
                        ": it was cut short");
    }
    if (split->segments.back().size > piece)
        return fail("the last segment is larger than the first: these are not pieces of one image");
    if (total == 0) return fail("its segments are empty");
    rvn_handle source = rvn_source_new(&kSplitOps, split, total);
    if (!source) *reason = "out of memory";
    return source;
}
