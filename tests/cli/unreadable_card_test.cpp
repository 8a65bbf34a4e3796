// A card whose reads fail over three stretches (4 KiB inside a photo, 64 KiB
// and 1 MiB between photos), read by revenna-carve through the real Linux
// read path: a shim preloaded into the program fails its reads there with
// EIO. The scan goes on to the end, finds what a clean read finds, says what
// could not be read, and keeps the readable part of the photo it could not
// copy whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "card_helpers.h"
#include "tool_run.h"
#include "xml_check.h"

namespace {

using card::Bytes;

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1048576;

struct Stretch {
    uint64_t start, end;
};

struct Listed {
    std::string type, name, state;
    uint64_t offset = 0, size = 0;
};

std::vector<Listed> parse_list(const std::string& out)
{
    std::vector<Listed> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Listed l;
        if (fields >> l.type >> l.name >> l.offset >> l.size >> l.state) lines.push_back(l);
    }
    return lines;
}

class UnreadableCard : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = MakeTempDir("revenna-unreadable");
        photos_ = card::make_photos(dir_);
        if (photos_.empty()) return;
        // Photos on sector boundaries over filler without signatures (the
        // high bit cleared), a 1.25 MiB gap before the ninth.
        Bytes image(24 * kMiB);
        card::fill_random(image, 13);
        for (uint8_t& b : image) b &= 0x7F;
        uint64_t at = kMiB;
        for (size_t i = 0; i < photos_.size(); ++i) {
            if (i == 8) at += 5 * kMiB / 4;
            std::copy(photos_[i].bytes.begin(), photos_[i].bytes.end(), image.begin() + (long)at);
            offsets_.push_back(at);
            at += (photos_[i].bytes.size() + 511) / 512 * 512 + 256 * kKiB;
        }
        // 4 KiB in the middle of the first photo; 64 KiB in the gap after the
        // fourth; 1 MiB ending one sector before the ninth.
        const uint64_t mid = offsets_[0] + photos_[0].bytes.size() / 2 / 512 * 512;
        const uint64_t gap = (offsets_[3] + photos_[3].bytes.size() + 511) / 512 * 512 + 64 * kKiB;
        stretches_ = {{mid, mid + 4 * kKiB},
                      {gap, gap + 64 * kKiB},
                      {offsets_[8] - 512 - kMiB, offsets_[8] - 512}};
        image_ = dir_ + "/card.img";
        WriteBytes(image_, image);
    }
    static void TearDownTestSuite() { std::system(("rm -rf " + dir_).c_str()); }
    void SetUp() override
    {
        ASSERT_FALSE(photos_.empty()) << "ImageMagick could not make the photos";
    }

    // revenna-carve with the shim failing reads of the card over the stretches.
    static ToolRun run_failing(std::vector<std::string> args)
    {
        std::string bad;
        for (const Stretch& s : stretches_)
            bad += (bad.empty() ? "" : ",") + std::to_string(s.start) + "-" + std::to_string(s.end);
        setenv("LD_PRELOAD", REVENNA_READ_SHIM, 1);
        setenv("REVENNA_SHIM_FILE", image_.c_str(), 1);
        setenv("REVENNA_SHIM_BAD", bad.c_str(), 1);
        // A sanitized build's runtime wants to be loaded first; the shim is.
        setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
        args.insert(args.begin(), card::kCarve);
        ToolRun r = run_tool(args, dir_);
        unsetenv("LD_PRELOAD");
        unsetenv("REVENNA_SHIM_FILE");
        unsetenv("REVENNA_SHIM_BAD");
        unsetenv("ASAN_OPTIONS");
        return r;
    }

    static std::string dir_, image_;
    static std::vector<card::Original> photos_;
    static std::vector<uint64_t> offsets_;
    static std::vector<Stretch> stretches_;
};

std::string UnreadableCard::dir_, UnreadableCard::image_;
std::vector<card::Original> UnreadableCard::photos_;
std::vector<uint64_t> UnreadableCard::offsets_;
std::vector<Stretch> UnreadableCard::stretches_;

}  // namespace

TEST_F(UnreadableCard, ScanGoesOnPastUnreadableStretchesAndSaysSo)
{
    ToolRun clean = run_tool({card::kCarve, "-q", "--list", image_}, dir_);
    ASSERT_EQ(clean.status, 0) << clean.err;
    const std::string report = dir_ + "/failing.xml";
    ToolRun failing = run_failing({"-q", "--list", "--report", report, image_});

    const std::vector<Listed> found_clean = parse_list(clean.out);
    const std::vector<Listed> found = parse_list(failing.out);
    std::printf("files found: %zu read cleanly, %zu with three unreadable stretches "
                "(4 KiB, 64 KiB, 1 MiB)\n",
                found_clean.size(), found.size());
    // Every photo is found either way, at its place.
    std::set<uint64_t> at;
    for (const Listed& l : found) at.insert(l.offset);
    for (uint64_t offset : offsets_) EXPECT_EQ(at.count(offset), 1u) << offset;
    ASSERT_EQ(found.size(), found_clean.size()) << failing.out;
    for (const Listed& l : found) {
        const bool over_bad = l.offset == offsets_[0];
        EXPECT_EQ(l.state, over_bad ? "damaged" : "ok") << l.name;
    }

    // Any sector that could not be read makes the exit status 3; the
    // summary names the bytes, the report lists them as byte runs.
    EXPECT_EQ(failing.status, 3) << failing.err;
    EXPECT_NE(failing.err.find("Unreadable: 1.1 MB (1118208 bytes in 3 stretches)"),
              std::string::npos)
        << failing.err;
    EXPECT_TRUE(WellFormedXmlFile(report));
    const std::string xml = ReadAll(report);
    for (const Stretch& s : stretches_) {
        const std::string run = "<byte_run img_offset='" + std::to_string(s.start) + "' len='" +
                                std::to_string(s.end - s.start) + "'/>";
        EXPECT_NE(xml.find(run), std::string::npos) << run << "\n" << xml;
    }
    EXPECT_NE(xml.find("<fileobject damaged='1' integrity='damaged'>\n    <filename>jpg/" +
                       std::to_string(offsets_[0] / 512) + ".jpg</filename>"),
              std::string::npos)
        << xml;
    size_t damaged = 0;
    for (size_t p = xml.find("damaged='1'"); p != std::string::npos;
         p = xml.find("damaged='1'", p + 1))
        ++damaged;
    EXPECT_EQ(damaged, 1u);
}

TEST_F(UnreadableCard, PhotoOverAnUnreadableStretchIsKeptAsPartial)
{
    const std::string out = dir_ + "/out";
    ToolRun r = run_failing({"-q", "-o", out, image_});
    EXPECT_EQ(r.status, 4) << r.err;
    const std::string name = "jpg/" + std::to_string(offsets_[0] / 512) + ".jpg";
    // Not announced as recovered: only its readable part, with zeros where
    // the card could not be read, under a name that says so.
    EXPECT_NE(access((out + "/" + name).c_str(), F_OK), 0);
    Bytes expected = photos_[0].bytes;
    for (uint64_t i = stretches_[0].start; i < stretches_[0].end; ++i)
        expected[(size_t)(i - offsets_[0])] = 0;
    EXPECT_TRUE(ReadBytes(out + "/" + name + ".partial") == expected);
    EXPECT_NE(r.err.find("is kept as " + out + "/" + name + ".partial"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("1 files could not be written whole; the readable part of 1 of them is "
                         "kept as <name>.partial"),
              std::string::npos)
        << r.err;
    // Every other photo is whole.
    card::RecoveredIndex index(out);
    for (size_t i = 1; i < photos_.size(); ++i)
        EXPECT_TRUE(index.find(photos_[i].bytes, offsets_[i]).exact) << photos_[i].name;
}

namespace {

// How the bad sectors lie in one freed gap between two photos, as
// [from, to) counted from the gap's start; the last one ends at the gap's end
// when `to` is 0. Each is long enough to be taken for a dead zone and
// skipped over, and the skip passes readable sectors and photos.
struct GapLayout {
    std::vector<Stretch> bad;
};

const GapLayout kGapLayouts[] = {
    {{{0, 16 * kKiB}, {32 * kKiB, 0}}},                          // bad, 16 KiB good, bad to the end
    {{{0, 12 * kKiB}, {20 * kKiB, 32 * kKiB}, {40 * kKiB, 0}}},  // three apart
    {{{8 * kKiB, 24 * kKiB}}},                                   // inside, readable on both sides
};

}  // namespace

// A FAT32 card made by mkfs.vfat: the photos copied by mtools with a filler
// file between each two, the fillers then deleted, and the freed gaps made
// unreadable in places. Every photo lies on readable sectors and must come
// back whole, and the unreadable bytes counted are exactly the bad ones.
TEST(UnreadableFatCard, EveryPhotoBetweenBadStretchesComesBackWhole)
{
    const std::string dir = MakeTempDir("revenna-unreadable-fat");
    const std::vector<card::Original> photos = card::make_photos(dir);
    ASSERT_FALSE(photos.empty()) << "ImageMagick could not make the photos";
    const std::string image = dir + "/card.img";
    // Short upper-case names: one directory entry each.
    std::string script = "mkfs.vfat -C -F 32 -s 1 '" + image + "' 40960 >/dev/null";
    std::vector<uint64_t> gap_sizes;
    for (size_t i = 0; i <= photos.size(); ++i) {
        gap_sizes.push_back((48 + 8 * (i % 4)) * kKiB);
        Bytes filler(gap_sizes.back());
        card::fill_random(filler, 100 + i);
        for (uint8_t& b : filler) b &= 0x7F;  // no photo signature in it
        const std::string gap = "GAP" + std::to_string(i) + ".BIN";
        ASSERT_TRUE(WriteBytes(dir + "/" + gap, filler));
        script += " && mcopy -i '" + image + "' '" + dir + "/" + gap + "' ::/" + gap;
        if (i == photos.size()) break;
        // From their bytes: one of them is made in memory.
        const std::string photo = "P" + std::to_string(i) + "." + photos[i].type;
        ASSERT_TRUE(WriteBytes(dir + "/" + photo, photos[i].bytes));
        script += " && mcopy -i '" + image + "' '" + dir + "/" + photo + "' ::/" + photo;
    }
    for (size_t i = 0; i <= photos.size(); ++i)
        script += " && mdel -i '" + image + "' ::/GAP" + std::to_string(i) + ".BIN";
    ASSERT_EQ(card::shell(script, dir + "/mtools.log"), 0) << ReadAll(dir + "/mtools.log");

    // Where mtools put each photo and each freed gap (each file in one run).
    const Bytes bytes = ReadBytes(image);
    auto find = [&bytes](const Bytes& what) -> uint64_t {
        auto it = std::search(bytes.begin(), bytes.end(), what.begin(), what.end());
        return it == bytes.end() ? UINT64_MAX : (uint64_t)(it - bytes.begin());
    };
    std::vector<uint64_t> at;
    for (const card::Original& p : photos) {
        at.push_back(find(p.bytes));
        ASSERT_NE(at.back(), UINT64_MAX) << p.name << " is not in one piece on the card";
    }
    std::vector<Stretch> bad;
    std::string shim;
    uint64_t bad_bytes = 0;
    for (size_t i = 1; i < photos.size(); ++i) {
        const uint64_t gap_start = (at[i - 1] + photos[i - 1].bytes.size() + 511) / 512 * 512;
        const uint64_t gap_end = at[i];
        ASSERT_GE(gap_end - gap_start, gap_sizes[i]) << "gap before " << photos[i].name;
        for (const Stretch& s : kGapLayouts[i % 3].bad) {
            const Stretch b{gap_start + s.start, s.end ? gap_start + s.end : gap_end};
            bad.push_back(b);
            bad_bytes += b.end - b.start;
            shim +=
                (shim.empty() ? "" : ",") + std::to_string(b.start) + "-" + std::to_string(b.end);
        }
    }

    setenv("LD_PRELOAD", REVENNA_READ_SHIM, 1);
    setenv("REVENNA_SHIM_FILE", image.c_str(), 1);
    setenv("REVENNA_SHIM_BAD", shim.c_str(), 1);
    setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
    const std::string out = dir + "/out";
    ToolRun r = run_tool({card::kCarve, "-q", "-o", out, image}, dir);
    unsetenv("LD_PRELOAD");
    unsetenv("REVENNA_SHIM_FILE");
    unsetenv("REVENNA_SHIM_BAD");
    unsetenv("ASAN_OPTIONS");

    // Unreadable sectors, but every file written whole.
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("(" + std::to_string(bad_bytes) + " bytes in " +
                         std::to_string(bad.size()) + " stretches)"),
              std::string::npos)
        << "expected " << bad_bytes << " bytes in " << bad.size() << " stretches\n"
        << r.err;
    card::RecoveredIndex index(out);
    size_t whole = 0;
    for (size_t i = 0; i < photos.size(); ++i) {
        const card::Outcome o = index.find(photos[i].bytes, at[i]);
        EXPECT_TRUE(o.exact) << photos[i].name << " at " << at[i] << ": " << o.where;
        whole += o.exact;
    }
    std::printf("%zu of %zu photos between %zu bad stretches came back whole\n", whole,
                photos.size(), bad.size());
    std::system(("rm -rf '" + dir + "'").c_str());
}
