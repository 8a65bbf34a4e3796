// The JPEG marker steps shared by the JPEG rule and check: each case a few
// bytes of a marker stream and what the step reads there; then real images
// with restart markers, made by cjpeg, walked, carved and checked whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/tool_run.h"
#include "engine/byte_builders.h"
#include "engine/search_harness.h"
#include "formats/jpeg_marker.h"
#include "formats/registry.h"
#include "test_files.h"

namespace {

struct SegmentCase {
    const char* name;
    std::vector<uint8_t> bytes;
    int max_fill;
    jpeg_read got;
    uint8_t marker = 0;  // the rest only for a marker read
    uint64_t at = 0, length = 0, end = 0;
};

}  // namespace

TEST(JpegSegment, ReadsTheMarkerAtHand)
{
    const SegmentCase cases[] = {
        {"DQT", {0xFF, 0xDB, 0x00, 0x43}, 16, jpeg_read::kMarker, 0xDB, 0, 0x43, 0x45},
        {"fill bytes before a marker",
         {0xFF, 0xFF, 0xFF, 0xC4, 0x00, 0x04},
         16,
         jpeg_read::kMarker,
         0xC4,
         2,
         4,
         8},
        {"more fill bytes than allowed", {0xFF, 0xFF, 0xFF, 0xC4, 0x00, 0x04}, 1, jpeg_read::kBad},
        {"any fill",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xD9},
         kJpegAnyFill,
         jpeg_read::kMarker,
         0xD9,
         4,
         0,
         6},
        {"length 1", {0xFF, 0xDB, 0x00, 0x01}, 16, jpeg_read::kBad},
        {"length 0", {0xFF, 0xFE, 0x00, 0x00}, 16, jpeg_read::kBad},
        {"length 2: an empty segment",
         {0xFF, 0xFE, 0x00, 0x02},
         16,
         jpeg_read::kMarker,
         0xFE,
         0,
         2,
         4},
        {"RST3 has no length", {0xFF, 0xD3, 0x00, 0x00}, 16, jpeg_read::kMarker, 0xD3, 0, 0, 2},
        {"TEM has no length", {0xFF, 0x01, 0x00, 0x00}, 16, jpeg_read::kMarker, 0x01, 0, 0, 2},
        {"SOI has no length", {0xFF, 0xD8, 0xFF, 0xE0}, 16, jpeg_read::kMarker, 0xD8, 0, 0, 2},
        {"EOI, the last two bytes", {0xFF, 0xD9}, 16, jpeg_read::kMarker, 0xD9, 0, 0, 2},
        {"FF 00 is no marker", {0xFF, 0x00, 0x00, 0x04}, 16, jpeg_read::kBad},
        {"no FF", {0x12, 0xDB, 0x00, 0x43}, 16, jpeg_read::kBad},
        {"a segment past the bytes",
         {0xFF, 0xE1, 0x10, 0x00},
         16,
         jpeg_read::kMarker,
         0xE1,
         0,
         0x1000,
         0x1002},
        {"cut in the fill", {0xFF, 0xFF, 0xFF}, 16, jpeg_read::kMore},
        {"cut in the length", {0xFF, 0xDB, 0x00}, 16, jpeg_read::kMore},
        {"one byte", {0xFF}, 16, jpeg_read::kMore},
    };
    for (const SegmentCase& c : cases) {
        SCOPED_TRACE(c.name);
        const jpeg_segment s = jpeg_next_segment(c.bytes.data(), 0, c.bytes.size(), c.max_fill);
        ASSERT_EQ(s.got, c.got);
        if (c.got != jpeg_read::kMarker) continue;
        EXPECT_EQ(s.marker, c.marker);
        EXPECT_EQ(s.at, c.at);
        EXPECT_EQ(s.length, c.length);
        EXPECT_EQ(s.end, c.end);
    }
    // The JPEG rule's reading of TEM among the headers: a segment.
    const std::vector<uint8_t> tem = {0xFF, 0x01, 0x00, 0x04};
    const jpeg_segment s = jpeg_next_segment(tem.data(), 0, tem.size(), 16, true);
    EXPECT_EQ(s.got, jpeg_read::kMarker);
    EXPECT_EQ(s.length, 4u);
    EXPECT_EQ(s.end, 6u);
}

TEST(JpegEntropyEnd, StopsAtTheFirstMarkerThatIsNotARestart)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint64_t end;
    };
    const Case cases[] = {
        {"EOI after data", {0x12, 0x34, 0xFF, 0xD9}, 2},
        {"stuffed FF 00 and RST0-7 inside",
         {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56, 0xFF, 0xD7, 0xFF, 0x00, 0xFF, 0xD9},
         11},
        {"fill bytes before the marker", {0x12, 0xFF, 0xFF, 0xFF, 0xC4, 0x00}, 3},
        {"the next scan of a progressive image", {0x12, 0xFF, 0xDA, 0x00, 0x08}, 1},
        {"TEM ends it", {0x12, 0xFF, 0x01}, 1},
        {"cut before EOI", {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD2, 0x56}, 7},
        {"cut between FF and its marker", {0x12, 0x34, 0xFF}, 3},
        {"nothing", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jpeg_entropy_end(c.bytes.data(), 0, c.bytes.size()), c.end);
    }
    // The search starts where it is told: inside the stuffed pair, FF 00
    // does not end it either.
    const std::vector<uint8_t> d = {0xFF, 0x00, 0x12, 0xFF, 0xD9};
    EXPECT_EQ(jpeg_entropy_end(d.data(), 1, d.size()), 3u);
}

namespace {

// cjpeg's image of a plasma, with a restart marker after every MCU row; the
// bytes, or empty when a tool failed.
std::vector<uint8_t> restart_jpeg(const std::string& dir, bool progressive)
{
    const std::string ppm = dir + "/plasma.ppm", jpg = dir + "/restart.jpg";
    if (run_tool({"/usr/bin/convert", "-seed", "7", "-size", "256x192", "plasma:fractal", ppm}, dir)
            .status != 0)
        return {};
    std::vector<std::string> args = {"/usr/bin/cjpeg", "-restart", "1", "-outfile", jpg};
    if (progressive) args.insert(args.begin() + 1, "-progressive");
    args.push_back(ppm);
    if (run_tool(args, dir).status != 0) return {};
    return ReadBytes(jpg);
}

}  // namespace

// A real image walked with the two steps reaches its EOI as its last bytes,
// having stepped over restart markers and stuffed bytes; the rule finds it
// at its size among other data, and the check calls it intact, but not once
// its end is cut off.
TEST(JpegMarkerSteps, RealImagesWithRestartMarkers)
{
    TempDir dir("revenna-jpeg-steps");
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        const std::vector<uint8_t> jpg = restart_jpeg(dir.path(), progressive);
        ASSERT_GT(jpg.size(), 1000u);

        int scans = 0, restarts = 0, stuffed = 0;
        for (size_t i = 0; i + 1 < jpg.size(); ++i) {
            if (jpg[i] != 0xFF) continue;
            restarts += jpeg_is_restart(jpg[i + 1]);
            stuffed += jpg[i + 1] == 0x00;
        }
        ASSERT_GT(restarts, 0);  // the fixture shows what it is for
        ASSERT_GT(stuffed, 0);
        uint64_t pos = 2;
        jpeg_segment s{};
        while (pos < jpg.size()) {
            s = jpeg_next_segment(jpg.data(), pos, jpg.size(), kJpegAnyFill);
            ASSERT_EQ(s.got, jpeg_read::kMarker) << pos;
            if (s.marker == kJpegEoi) break;
            pos = s.end;
            if (s.marker == kJpegSos) {
                ++scans;
                pos = jpeg_entropy_end(jpg.data(), pos, jpg.size());
            }
        }
        EXPECT_EQ(s.marker, kJpegEoi);
        EXPECT_EQ(s.end, jpg.size());
        EXPECT_EQ(scans > 1, progressive);

        std::vector<uint8_t> image(64 * 1024, 0x5A);
        put(image, 4096, jpg);
        SearchHarness h(image);
        h.run("jpg");
        ASSERT_EQ(h.files().size(), 1u);
        EXPECT_EQ(h.files()[0]->offset, 4096u);
        EXPECT_EQ(h.files()[0]->size, jpg.size());

        const file_kind* kind = kind_of_folder("jpg");
        ASSERT_TRUE(kind && kind->check.whole);
        EXPECT_EQ(kind->check.whole(jpg.data(), jpg.size()), Integrity::Intact);
        EXPECT_EQ(kind->check.whole(jpg.data(), jpg.size() - 2), Integrity::Damaged);
    }
}
