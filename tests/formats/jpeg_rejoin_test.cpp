// The JPEG rejoin over cards laid out by hand at cluster starts from real
// photos (ImageMagick's and cjpeg's): a photo in two or three pieces with
// old photo data, zeros, or other found files between them. Each layout
// says which pieces come back, and the joined bytes are the photo's own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "cli/tool_run.h"
#include "formats/jpeg_rejoin.h"
#include "test_files.h"

namespace {

constexpr uint64_t kCluster = 4096;
constexpr uint64_t kPhotoAt = 4 * kCluster;  // the photo's first cluster

enum class Photo { kBaseline, kProgressive, kLargeProgressive, kRestarts, kLongComment, kOther };
enum class Gap {
    kOldData,    // an old photo's unclaimed data
    kZeros,      // wiped clusters
    kFoundJpeg,  // another photo, found whole: claimed
    kFoundPng,   // a PNG, found whole: claimed
};

// The real files the layouts are made of, made once by the test suite.
class Photos {
public:
    Photos() : dir_("revenna-rejoin")
    {
        const std::string d = dir_.path().string();
        const auto convert = [&](std::vector<std::string> args) {
            args.insert(args.begin(), "/usr/bin/convert");
            return run_tool(args, d).status == 0;
        };
        // A comment of 20000 bytes: a segment the walk steps over unread.
        std::string comment(20000, 'x');
        for (size_t i = 0; i < comment.size(); i += 61) comment[i] = '\n';
        ok_ = convert({"-seed", "1", "-size", "640x480", "plasma:fractal", "-quality", "85",
                       d + "/baseline.jpg"}) &&
              convert({"-seed", "2", "-size", "640x480", "plasma:fractal", "-quality", "85",
                       "-interlace", "Plane", d + "/progressive.jpg"}) &&
              convert({"-seed", "8", "-size", "1600x1200", "plasma:fractal", "-quality", "85",
                       "-interlace", "Plane", d + "/large-progressive.jpg"}) &&
              convert({"-seed", "3", "-size", "640x480", "plasma:fractal", d + "/plasma.ppm"}) &&
              run_tool({"/usr/bin/cjpeg", "-restart", "1", "-quality", "90", "-outfile",
                        d + "/restarts.jpg", d + "/plasma.ppm"},
                       d)
                      .status == 0 &&
              convert({"-seed", "4", "-size", "480x360", "-comment", comment, "plasma:fractal",
                       d + "/comment.jpg"}) &&
              convert({"-seed", "5", "-size", "320x240", "plasma:fractal", d + "/other.jpg"}) &&
              convert({"-seed", "6", "-size", "1024x768", "plasma:fractal", d + "/old.jpg"}) &&
              convert({"-seed", "7", "-size", "96x96", "plasma:fractal", d + "/found.png"});
    }
    bool ok() const { return ok_; }
    std::vector<uint8_t> bytes(const std::string& name) const { return ReadBytes(dir_ / name); }
    std::vector<uint8_t> photo(Photo p) const
    {
        switch (p) {
        case Photo::kBaseline:
            return bytes("baseline.jpg");
        case Photo::kProgressive:
            return bytes("progressive.jpg");
        case Photo::kLargeProgressive:
            return bytes("large-progressive.jpg");
        case Photo::kRestarts:
            return bytes("restarts.jpg");
        case Photo::kLongComment:
            return bytes("comment.jpg");
        case Photo::kOther:
            return bytes("other.jpg");
        }
        return {};
    }
    std::string dir() const { return dir_.path().string(); }

private:
    TempDir dir_;
    bool ok_ = false;
};

const Photos& photos()
{
    static const Photos p;
    return p;
}

// A card image in a sparse file: the clusters written, and the ranges of the
// files a scan would have found on it.
class Card {
public:
    explicit Card(const std::string& path) : path_(path)
    {
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    }
    ~Card()
    {
        if (fd_ >= 0) close(fd_);
        unlink(path_.c_str());
    }
    bool put(uint64_t at, const uint8_t* bytes, size_t n)
    {
        end_ = std::max(end_, at + n);
        return pwrite(fd_, bytes, n, (off_t)at) == (ssize_t)n;
    }
    // Old data: an old photo's bytes past its headers, over and over.
    bool old_data(uint64_t at, uint64_t n)
    {
        const std::vector<uint8_t> old = photos().bytes("old.jpg");
        constexpr size_t kPastHeaders = 2048;
        for (uint64_t done = 0; done < n;) {
            const size_t k = (size_t)std::min<uint64_t>(n - done, old.size() - kPastHeaders);
            if (!put(at + done, old.data() + kPastHeaders, k)) return false;
            done += k;
        }
        return true;
    }
    void claim(uint64_t at, uint64_t n) { claimed_.push_back({at, n}); }
    // Old data from `at` (the slack of its cluster, then `tail` clusters)
    // ends the card.
    bool finish(uint64_t at, uint64_t tail)
    {
        const uint64_t cluster_end = (at + kCluster - 1) / kCluster * kCluster;
        if (!old_data(at, cluster_end - at + tail * kCluster)) return false;
        return ftruncate(fd_, (off_t)end_) == 0;
    }

    jpeg_rejoin_request request(uint64_t start) const
    {
        jpeg_rejoin_request r;
        const int fd = fd_;
        r.read = [fd](uint64_t offset, void* out, size_t n) {
            return (long long)pread(fd, out, n, (off_t)offset);
        };
        r.start = start;
        r.cluster = kCluster;
        r.region_end = end_;
        const std::vector<jpeg_piece> claimed = claimed_;
        r.claimed = [claimed](uint64_t offset, uint64_t length) {
            for (const jpeg_piece& p : claimed)
                if (offset < p.offset + p.length && p.offset < offset + length) return true;
            return false;
        };
        return r;
    }

    std::vector<uint8_t> read(const std::vector<jpeg_piece>& pieces) const
    {
        std::vector<uint8_t> out;
        for (const jpeg_piece& p : pieces) {
            const size_t at = out.size();
            out.resize(at + p.length);
            if (pread(fd_, out.data() + at, p.length, (off_t)p.offset) != (ssize_t)p.length)
                return {};
        }
        return out;
    }

private:
    std::string path_;
    int fd_ = -1;
    uint64_t end_ = 0;
    std::vector<jpeg_piece> claimed_;
};

struct RejoinCase {
    const char* name;
    Photo photo;
    // The clusters of the photo in each piece but the last; none: whole.
    std::vector<uint64_t> piece_clusters;
    // Before each later piece: clusters of old data or zeros, or the found
    // file that fills the gap (its clusters rounded up).
    std::vector<uint64_t> gap_clusters;
    Gap gap;
    bool last_piece_written;  // false: the continuation is nowhere on the card
    bool rejoined;
};

}  // namespace

TEST(JpegRejoin, FindsThePiecesOfAPhotoLaidOutOnACard)
{
    ASSERT_TRUE(photos().ok()) << "a tool failed in " << photos().dir();
    const uint64_t k60MiB = (60ull << 20) / kCluster;
    const RejoinCase cases[] = {
        {"a gap of one cluster", Photo::kBaseline, {5}, {1}, Gap::kOldData, true, true},
        {"a gap of adjacent clusters", Photo::kBaseline, {3}, {4}, Gap::kOldData, true, true},
        {"a gap of 60 MiB of zeros", Photo::kBaseline, {6}, {k60MiB}, Gap::kZeros, true, true},
        {"a found photo in the gap", Photo::kBaseline, {4}, {0}, Gap::kFoundJpeg, true, true},
        // Here the bit reader stops at the found photo's SOI, right at the
        // break, with an MCU of the first piece still to decode: the state
        // kept for the break must be one from before that SOI was seen.
        {"a found photo after a restart interval",
         Photo::kRestarts,
         {8},
         {0},
         Gap::kFoundJpeg,
         true,
         true},
        {"a found PNG in the gap", Photo::kBaseline, {7}, {0}, Gap::kFoundPng, true, true},
        {"three pieces", Photo::kBaseline, {3, 4}, {2, 5}, Gap::kOldData, true, true},
        {"restart markers", Photo::kRestarts, {6}, {3}, Gap::kOldData, true, true},
        // The comment is stepped over unread: any cluster of it could be
        // the break, and no join is better than a wrong one.
        {"a break inside a long comment",
         Photo::kLongComment,
         {2},
         {3},
         Gap::kOldData,
         true,
         false},
        {"a break after a long comment", Photo::kLongComment, {7}, {3}, Gap::kOldData, true, true},
        {"no continuation on the card", Photo::kBaseline, {5}, {1}, Gap::kOldData, false, false},
        {"no continuation after zeros", Photo::kBaseline, {5}, {3}, Gap::kZeros, false, false},
        {"a whole photo", Photo::kBaseline, {}, {}, Gap::kOldData, true, false},
        // The breaks in a progressive photo's first scans: its DC scan and
        // its first AC scans.
        {"a progressive photo", Photo::kProgressive, {2}, {2}, Gap::kOldData, true, true},
        {"a progressive photo in three pieces",
         Photo::kProgressive,
         {1, 1},
         {3, 1},
         Gap::kOldData,
         true,
         true},
        {"a progressive photo without its continuation",
         Photo::kProgressive,
         {2},
         {2},
         Gap::kOldData,
         false,
         false},
        // In a refinement scan, a skipped cluster is made up for: not taken.
        {"a break in a progressive photo's refinement scan",
         Photo::kProgressive,
         {5},
         {2},
         Gap::kOldData,
         true,
         false},
        // The break falls in the DC refinement scan, a bit per block that
        // any bytes decode as: a break a cluster earlier or later decodes
        // the same, so no join is sure.
        {"a break among a progressive photo's refinement bits",
         Photo::kLargeProgressive,
         {30},
         {2},
         Gap::kOldData,
         true,
         false},
    };
    TempDir dir("revenna-rejoin-card");
    for (const RejoinCase& t : cases) {
        SCOPED_TRACE(t.name);
        const std::vector<uint8_t> photo = photos().photo(t.photo);
        ASSERT_GT(photo.size(), 12 * kCluster);
        Card card(dir / "card.img");
        ASSERT_TRUE(card.old_data(0, kPhotoAt));
        std::vector<jpeg_piece> expected;
        uint64_t at = kPhotoAt, taken = 0;
        for (size_t i = 0; i <= t.piece_clusters.size(); ++i) {
            const bool last = i == t.piece_clusters.size();
            const uint64_t n = last ? photo.size() - taken : t.piece_clusters[i] * kCluster;
            if (!last || t.last_piece_written) {
                ASSERT_TRUE(card.put(at, photo.data() + taken, (size_t)n));
                expected.push_back({at, n});
            }
            taken += n;
            at += n;
            if (last) break;
            if (t.gap == Gap::kFoundJpeg || t.gap == Gap::kFoundPng) {
                const std::vector<uint8_t> found = t.gap == Gap::kFoundJpeg
                                                       ? photos().photo(Photo::kOther)
                                                       : photos().bytes("found.png");
                ASSERT_TRUE(card.put(at, found.data(), found.size()));
                card.claim(at, found.size());
                ASSERT_TRUE(card.finish(at + found.size(), 0));
                at += (found.size() + kCluster - 1) / kCluster * kCluster;
            } else if (t.gap == Gap::kOldData) {
                ASSERT_TRUE(card.old_data(at, t.gap_clusters[i] * kCluster));
                at += t.gap_clusters[i] * kCluster;
            } else {
                at += t.gap_clusters[i] * kCluster;  // a hole in the sparse file: zeros
            }
        }
        ASSERT_TRUE(card.finish(at, t.last_piece_written ? 16 : 64));

        const auto began = std::chrono::steady_clock::now();
        const std::vector<jpeg_piece> got = jpeg_rejoin(card.request(kPhotoAt));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        EXPECT_LT(seconds, 20.0);
        if (!t.rejoined) {
            EXPECT_TRUE(got.empty()) << got.size() << " pieces";
            continue;
        }
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].offset, expected[i].offset) << "piece " << i;
            EXPECT_EQ(got[i].length, expected[i].length) << "piece " << i;
        }
        EXPECT_TRUE(card.read(got) == photo);
    }
}

// The cluster size is the largest the starts agree on, nine in ten of them.
TEST(JpegRejoin, GuessesTheClusterSizeFromTheStarts)
{
    struct Guess {
        const char* name;
        std::vector<uint64_t> starts;
        uint64_t cluster;
    };
    const uint64_t data = 0x7C00;  // a data area that is not cluster-aligned
    const Guess cases[] = {
        {"32 KiB clusters", {data, data + 3 * 32768, data + 7 * 32768, data + 40 * 32768}, 32768},
        {"4 KiB clusters",
         {data + 4096, data + 3 * 4096, data + 8 * 4096, data + 21 * 4096, data + 22 * 4096},
         4096},
        {"one start in ten elsewhere",
         {0, 65536, 2 * 65536, 3 * 65536, 4 * 65536, 5 * 65536, 6 * 65536, 7 * 65536, 8 * 65536,
          9 * 65536, 777},
         65536},
        {"sectors only", {512, 1536, 2560, 5632, 7680, 9216}, 512},
        {"too few starts", {0, 65536}, 4096},
        {"no agreement", {0, 100, 201, 302}, 4096},
    };
    for (const Guess& g : cases) {
        SCOPED_TRACE(g.name);
        EXPECT_EQ(rejoin_cluster_size(g.starts), g.cluster);
    }
}
