// A scan of a source that cannot be read everywhere: photos made by
// ImageMagick laid out on a card image whose reads fail over given ranges.
// The search goes on past them, says how much could not be read, and marks
// the file that overlaps an unreadable range.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "media/test_sources.h"
#include "engine/engine.h"
#include "engine/rule_api.h"
#include "search_harness.h"
#include "test_files.h"
#include "formats/registry.h"
#include "service/integrity.h"

namespace {

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kCard = 24 * kMiB;

struct Placed {
    std::string name;
    uint64_t offset;
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Runs the engine over `source` as the scan service does and keeps what it
// found and how it ended.
struct Scan {
    rvn_node* root = rvn_node_new(nullptr, "root");
    rvn_node* partition = nullptr;
    rvn_scan_outcome outcome;
    std::vector<rvn_file*> files;
    std::function<void(uint64_t)> on_progress;

    Scan(rvn_handle source, uint64_t size)
    {
        rvn_node* device = rvn_node_new(root, "card");
        partition = rvn_node_new(device, "card");
        partition->path = rvn_strdup("/dev/null");  // any path that resolves
        partition->size = size;
        // The test owns the source: the device holds no handle to close.
        partition->scan_handle = source;
        partition->extract_handle = source;
    }
    ~Scan() { rvn_free_tree(root); }

    static int callback(uint64_t, uint64_t pos, rvn_file* file, void* user)
    {
        Scan* self = static_cast<Scan*>(user);
        if (file) {
            self->files.push_back(file);
        } else if (self->on_progress) {
            self->on_progress(pos);
        }
        return 0;
    }

    void run(const char* types)
    {
        search_request request;
        request.partition = partition;
        request.entries = named_entries(types);
        request.callback = callback;
        request.user_data = this;
        outcome = engine_search(request);
    }

    const rvn_file* at(uint64_t offset) const
    {
        for (const rvn_file* f : files)
            if (f->offset == offset) return f;
        return nullptr;
    }
};

class UnreadableSource : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char name[] = "/tmp/revenna-unreadable-XXXXXX";
        dir_ = mkdtemp(name);
        const std::string cmd =
            "cd " + dir_ +
            " && convert -seed 21 -size 640x480 plasma:fractal -quality 90 a.jpg"
            " && convert -seed 22 -size 400x300 plasma:fractal -quality 75 b.jpg"
            " && convert -seed 23 -size 300x200 plasma:fractal c.png"
            " && convert -seed 24 -size 800x600 plasma:fractal -quality 85 d.jpg"
            " && convert -seed 25 -size 320x240 plasma:fractal -quality 60 e.jpg"
            " && convert -seed 26 -size 200x150 plasma:fractal f.png";
        built_ = std::system(cmd.c_str()) == 0;
        // Filler that holds no signature: what free space of a used card
        // holds, with the high bit cleared so no JPEG or PNG starts in it.
        card_.assign((size_t)kCard, 0);
        uint32_t x = 5;
        for (uint8_t& b : card_) {
            x = x * 1664525u + 1013904223u;
            b = (uint8_t)((x >> 24) & 0x7F);
        }
        const uint64_t offsets[] = {1 * kMiB, 5 * kMiB, 8 * kMiB, 12 * kMiB, 18 * kMiB, 22 * kMiB};
        const char* names[] = {"a.jpg", "b.jpg", "c.png", "d.jpg", "e.jpg", "f.png"};
        for (int i = 0; i < 6 && built_; ++i) {
            Placed p{names[i], offsets[i], read_file(dir_ + "/" + names[i])};
            std::copy(p.bytes.begin(), p.bytes.end(), card_.begin() + (long)p.offset);
            placed_.push_back(p);
        }
    }
    static void TearDownTestSuite() { std::system(("rm -rf " + dir_).c_str()); }
    void SetUp() override { ASSERT_TRUE(built_) << "ImageMagick could not make the photos"; }

    static std::string dir_;
    static bool built_;
    static std::vector<uint8_t> card_;
    static std::vector<Placed> placed_;
};

std::string UnreadableSource::dir_;
bool UnreadableSource::built_ = false;
std::vector<uint8_t> UnreadableSource::card_;
std::vector<Placed> UnreadableSource::placed_;

}  // namespace

TEST_F(UnreadableSource, FilesAroundBadRangesAreFoundAndTheOneOverThemIsDamaged)
{
    // A small stretch before the first photo, a 64 KiB one between photos,
    // a 1 MiB dead zone between photos that ends just before one, a stretch
    // after the last photo, and one sector in the middle of d.jpg.
    const uint64_t in_d = placed_[3].offset + placed_[3].bytes.size() / 2 / 512 * 512;
    const std::vector<FailingSource::Range> bad = {
        {64 * kKiB, 68 * kKiB},
        {6 * kMiB, 6 * kMiB + 64 * kKiB},
        {in_d, in_d + 512},
        {17 * kMiB - 512, 18 * kMiB - 512},
        {23 * kMiB, 23 * kMiB + 4 * kKiB},
    };
    FailingSource source(card_.data(), card_.size(), bad);
    for (uint64_t chunk : std::vector<uint64_t>{0, 512 * kKiB}) {
        // Also with chunks small enough that the bad ranges cross their borders.
        set_search_chunk_bytes(chunk);
        Scan scan(source.handle(), card_.size());
        scan.run("jpg,png");
        set_search_chunk_bytes(0);

        EXPECT_EQ(scan.outcome.end, RVN_SCAN_WHOLE);
        EXPECT_EQ(scan.outcome.read_end, kCard);
        uint64_t expected_bytes = 0;
        for (const auto& r : bad) expected_bytes += r.end - r.start;
        EXPECT_EQ(scan.outcome.unreadable_bytes, expected_bytes);
        ASSERT_EQ(scan.outcome.unreadable.size(), bad.size());
        for (size_t i = 0; i < bad.size(); ++i) {
            EXPECT_EQ(scan.outcome.unreadable[i].start, bad[i].start) << i;
            EXPECT_EQ(scan.outcome.unreadable[i].end, bad[i].end) << i;
        }
        ASSERT_EQ(scan.files.size(), placed_.size()) << "chunk " << chunk;
        for (const Placed& p : placed_) {
            const rvn_file* f = scan.at(p.offset);
            ASSERT_NE(f, nullptr) << p.name << " not found";
            const bool over_bad = p.name == "d.jpg";
            EXPECT_EQ(f->damaged, over_bad ? 1 : 0) << p.name;
            if (!over_bad) {
                EXPECT_EQ(f->size, p.bytes.size()) << p.name;
            }
        }
    }
}

// A photo whose end marker lies in a stretch that cannot be read: the zeros
// read in its place are valid scan data, so the photo would run on to the
// next photo's end marker and take the next photo with it.
struct RunIntoCase {
    const char* name;
    uint64_t gap;         // filler between the first photo and the next
    uint64_t bad_before;  // the bad stretch starts this far before the first photo's end sector
    uint64_t bad_len;
};

class RunIntoUnreadable : public UnreadableSource,
                          public ::testing::WithParamInterface<RunIntoCase> {};

TEST_P(RunIntoUnreadable, PhotoRunningIntoABadStretchEndsAtTheNextFile)
{
    const RunIntoCase& c = GetParam();
    // a.jpg, then b.jpg, c.png and e.jpg one after another on sector starts,
    // over the filler of the card's first MiB (which holds no photo).
    std::vector<uint8_t> card;
    for (int i = 0; i < 4; ++i) card.insert(card.end(), card_.begin(), card_.begin() + (long)kMiB);
    const std::vector<const Placed*> order = {&placed_[0], &placed_[1], &placed_[2], &placed_[4]};
    std::vector<uint64_t> at;
    uint64_t pos = kMiB;
    for (const Placed* p : order) {
        at.push_back(pos);
        std::copy(p->bytes.begin(), p->bytes.end(), card.begin() + (long)pos);
        pos = (pos + p->bytes.size() + 511) / 512 * 512;
        if (at.size() == 1) pos += c.gap;
    }
    const uint64_t last_sector = (at[0] + placed_[0].bytes.size() - 1) / 512 * 512;
    const FailingSource::Range bad{last_sector - c.bad_before,
                                   last_sector - c.bad_before + c.bad_len};
    ASSERT_LE(bad.end, at[1]);
    FailingSource source(card.data(), card.size(), {bad});
    for (uint64_t chunk : std::vector<uint64_t>{0, 256 * kKiB}) {
        set_search_chunk_bytes(chunk);
        Scan scan(source.handle(), card.size());
        scan.run("jpg,png");
        set_search_chunk_bytes(0);

        EXPECT_EQ(scan.outcome.unreadable_bytes, bad.end - bad.start) << "chunk " << chunk;
        const rvn_file* first = scan.at(at[0]);
        ASSERT_NE(first, nullptr) << "chunk " << chunk;
        EXPECT_EQ(first->damaged, 1);
        EXPECT_EQ(first->size, at[1] - at[0]) << "chunk " << chunk;
        for (size_t i = 1; i < order.size(); ++i) {
            const rvn_file* f = scan.at(at[i]);
            ASSERT_NE(f, nullptr) << order[i]->name << " lost, chunk " << chunk;
            EXPECT_EQ(f->size, order[i]->bytes.size()) << order[i]->name;
            EXPECT_EQ(f->damaged, 0) << order[i]->name;
        }
        EXPECT_EQ(scan.files.size(), order.size()) << "chunk " << chunk;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunIntoUnreadable,
    ::testing::Values(
        // A few sectors over the end marker, filler after it.
        RunIntoCase{"ShortStretchOverTheEnd", 8 * kKiB, 2 * kKiB, 4 * kKiB},
        // Long enough to be skipped and come back to, up to the next photo.
        RunIntoCase{"LongStretchUpToTheNextPhoto", 24 * kKiB, 16 * kKiB, 40 * kKiB + 512},
        // The next photo right after the last sector of the first.
        RunIntoCase{"NextPhotoRightAfter", 0, 8 * kKiB, 8 * kKiB + 512}),
    [](const ::testing::TestParamInfo<RunIntoCase>& i) { return std::string(i.param.name); });

// A photo whose tail is gone: its first sectors, then zeros where the rest
// was (what a rescue copy of a failing card holds for the sectors it could
// not read) or, where the card reused the space, straight the next photo;
// 15 photos follow one another on sector starts. Zeros are valid scan data
// and nothing on this card says they were unreadable: the first photo must
// still end where the next photo starts, not run on over it.
struct ZeroedTailCase {
    const char* name;
    uint64_t zeros;  // bytes of zeros after the head of the first photo
};

class ZeroedTail : public UnreadableSource, public ::testing::WithParamInterface<ZeroedTailCase> {};

TEST_P(ZeroedTail, PhotosAfterItAreFoundWhole)
{
    static std::vector<std::vector<uint8_t>> later;
    if (later.empty()) {
        TempDir dir("revenna-later");
        std::string cmd = "cd '" + dir.path().string() + "'";
        for (int i = 0; i < 15; ++i)
            cmd += " && convert -seed " + std::to_string(31 + i) + " -size " +
                   std::to_string(240 + 16 * i) + "x" + std::to_string(180 + 8 * i) +
                   " plasma:fractal -quality " + std::to_string(60 + 2 * i) + " " +
                   std::to_string(i) + ".jpg";
        ASSERT_EQ(std::system((cmd + " >/dev/null 2>&1").c_str()), 0);
        for (int i = 0; i < 15; ++i) later.push_back(ReadBytes(dir / (std::to_string(i) + ".jpg")));
    }
    const ZeroedTailCase& c = GetParam();
    const Placed& first = placed_[3];  // d.jpg, 800x600
    const uint64_t head = first.bytes.size() / 2 / 512 * 512;
    // The filler of the card's first MiB (which holds no photo), the head of
    // the first photo, the zeros, then the photos each at the next 4 KiB
    // cluster.
    std::vector<uint8_t> card;
    for (int i = 0; i < 4; ++i) card.insert(card.end(), card_.begin(), card_.begin() + (long)kMiB);
    std::copy(first.bytes.begin(), first.bytes.begin() + (long)head, card.begin() + (long)kMiB);
    uint64_t pos = kMiB + head;
    std::fill(card.begin() + (long)pos, card.begin() + (long)(pos + c.zeros), 0);
    pos += c.zeros;
    std::vector<uint64_t> at;
    for (const std::vector<uint8_t>& photo : later) {
        at.push_back(pos);
        std::copy(photo.begin(), photo.end(), card.begin() + (long)pos);
        pos = (pos + photo.size() + 4095) / 4096 * 4096;
    }
    ASSERT_LT(pos, card.size());

    SearchHarness harness(card);
    harness.run("all");
    const std::vector<rvn_file*> files = harness.files();
    auto found_at = [&](uint64_t offset) -> const rvn_file* {
        for (const rvn_file* f : files)
            if (f->offset == offset) return f;
        return nullptr;
    };
    for (size_t i = 0; i < later.size(); ++i) {
        const rvn_file* f = found_at(at[i]);
        ASSERT_NE(f, nullptr) << "photo " << i << " lost";
        EXPECT_EQ(f->size, later[i].size()) << "photo " << i;
    }
    // The first photo is reported, cut where the next starts.
    const rvn_file* cut = found_at(kMiB);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->size, at[0] - kMiB);
    EXPECT_EQ(check_integrity("jpg", card.data() + kMiB, (size_t)(at[0] - kMiB)),
              Integrity::Damaged);
    EXPECT_EQ(files.size(), later.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ZeroedTail,
                         ::testing::Values(ZeroedTailCase{"MebibyteOfZeros", kMiB},
                                           ZeroedTailCase{"NextPhotoOverTheTail", 0}),
                         [](const ::testing::TestParamInfo<ZeroedTailCase>& i) {
                             return std::string(i.param.name);
                         });

TEST_F(UnreadableSource, SourceCutShortEndsTheScanAndSaysWhere)
{
    FailingSource source(card_.data(), card_.size(), {});
    source.cut_at(10 * kMiB);
    Scan scan(source.handle(), card_.size());
    scan.run("jpg,png");
    EXPECT_EQ(scan.outcome.end, RVN_SCAN_SHRANK);
    EXPECT_EQ(scan.outcome.read_end, 10 * kMiB);
    EXPECT_EQ(scan.outcome.unreadable_bytes, 0u);
    // What lay before the cut was found.
    EXPECT_EQ(scan.files.size(), 3u);
}

TEST_F(UnreadableSource, ImageDeletedBeforeOrDuringTheScanHasVanished)
{
    SearchHarness before(card_);
    ::unlink(before.path.c_str());
    search_request request;
    request.partition = before.partition;
    request.entries = all_entries();
    request.callback = SearchHarness::callback;
    request.user_data = &before;
    const rvn_scan_outcome outcome = engine_search(request);
    EXPECT_EQ(outcome.end, RVN_SCAN_VANISHED);
    EXPECT_TRUE(before.files().empty());

    SearchHarness during(card_);
    set_search_chunk_bytes(kMiB);
    Scan scan(during.partition->scan_handle, card_.size());
    free(scan.partition->path);
    scan.partition->path = rvn_strdup(during.path.c_str());
    scan.on_progress = [&](uint64_t pos) {
        if (pos >= 3 * kMiB) ::unlink(during.path.c_str());
    };
    scan.run("jpg,png");
    set_search_chunk_bytes(0);
    EXPECT_EQ(scan.outcome.end, RVN_SCAN_VANISHED);
    EXPECT_GE(scan.outcome.read_end, 3 * kMiB);
    EXPECT_LT(scan.outcome.read_end, kCard);
}

TEST_F(UnreadableSource, ScanPassesA64MiBDeadZoneInBoundedReads)
{
    // The card's photos, then 64 MiB that cannot be read, then the card again.
    std::vector<uint8_t> big(card_);
    big.resize(card_.size() + 64 * kMiB, 0);
    big.insert(big.end(), card_.begin(), card_.end());
    const FailingSource::Range dead{card_.size(), card_.size() + 64 * kMiB};
    FailingSource source(big.data(), big.size(), {dead});
    Scan scan(source.handle(), big.size());
    scan.run("jpg,png");
    EXPECT_EQ(scan.outcome.end, RVN_SCAN_WHOLE);
    EXPECT_EQ(scan.outcome.unreadable_bytes, 64 * kMiB);
    EXPECT_EQ(scan.files.size(), 2 * placed_.size());
    // Sector by sector the zone alone would take 131072 reads.
    EXPECT_LE(source.reads(), 500u);
    std::printf("scan of a 64 MiB dead zone between two card images: %llu reads (%llu failed)\n",
                (unsigned long long)source.reads(), (unsigned long long)source.failed_reads());
}
