// TIFF and camera raw rules.
//
// Real files (tests/fixtures/tiff, made by tests/fixtures/make_tiff.sh with
// ImageMagick, libtiff's tools and exiftool; the raw kinds are TIFFs with
// each format's marks set by hand) are found through the search loop amid
// random filler, cut short and damaged. Small files built here show the odd
// cases of the IFD walk: linked IFDs, loops and counts no file can hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/byte_builders.h"
#include "engine/chunk_search.h"
#include "formats/rules.h"

namespace {

std::vector<uint8_t> fixture(const char* name)
{
    std::vector<uint8_t> data = ReadFixture(std::string("tiff/") + name);
    EXPECT_FALSE(data.empty()) << name;
    return data;
}

struct TiffFile {
    const char* file;
    const char* kind;
};

const TiffFile kFiles[] = {
    {"strips-le.tif", "tif"}, {"strips-be.tif", "tif"}, {"tiles-le.tif", "tif"},
    {"tiles-be.tif", "tif"},  {"two-pages.tif", "tif"}, {"camera.dng", "dng"},
    {"camera.cr2", "cr2"},    {"camera.nef", "nef"},    {"camera.arw", "arw"},
    {"camera.orf", "orf"},    {"camera.rw2", "rw2"},    {"camera.pef", "pef"},
    {"camera.srw", "srw"},
};

// Every file is found once by the all-types set, in its kind's category and
// named with its kind's extension, and once by its own type.
TEST(TiffRules, EachKindFoundOnceWithItsExactSize)
{
    uint32_t seed = 40;
    for (const TiffFile& t : kFiles) {
        const std::vector<uint8_t> file = fixture(t.file);
        for (const char* types : {"all", t.kind}) {
            SCOPED_TRACE(std::string(t.file) + " by " + types);
            expect_found_once_amid_filler({t.file, t.file, types, t.kind, t.kind}, file, seed++);
        }
    }
}

// A type records its own kind only: the other raw kinds and plain TIFF share
// its signature and are passed over.
TEST(TiffRules, OtherKindsAreNotRecordedByAType)
{
    struct Case {
        const char* file;
        const char* types;
    } cases[] = {
        {"camera.nef", "tif"},     {"strips-be.tif", "nef"},
        {"camera.dng", "tif,arw"}, {"camera.cr2", "tif,dng,nef,arw,pef,srw"},
        {"camera.arw", "dng,srw"}, {"camera.orf", "tif,rw2"},
        {"camera.rw2", "orf"},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(std::string(t.file) + " by " + t.types);
        expect_found_once_amid_filler({t.file, t.file, t.types, nullptr, nullptr}, fixture(t.file),
                                      9);
    }
}

TEST(TiffRules, EveryPrefixAsksForMore)
{
    for (const TiffFile& t : kFiles) {
        ChunkSearch s(t.kind);
        expect_prefixes_ask_for_more(s, 0, fixture(t.file), 40, t.file);
    }
}

TEST(TiffRules, DamagedRealFilesAreReadWithinBounds)
{
    uint32_t seed = 300;
    for (const TiffFile& t : kFiles) {
        ChunkSearch s(t.kind);
        call_on_damaged_copies(s, 0, fixture(t.file), 0, 300, seed++);
    }
}

// --- IFD walk -------------------------------------------------------------

void entry(std::vector<uint8_t>& b, size_t at, uint16_t tag, uint16_t type, uint32_t count,
           uint32_t value)
{
    put_le16(b, at, tag);
    put_le16(b, at + 2, type);
    put_le32(b, at + 4, count);
    put_le32(b, at + 8, value);
}

constexpr uint16_t kNextPointer = 0;  // the link is IFD0's next-IFD offset

// A little-endian TIFF of 500 bytes: IFD0 at 8 with one 100-byte strip at
// 64, and a second IFD at 164, reached through `link`, whose only entry is a
// 300-byte UNDEFINED value at 200: the file's last bytes.
std::vector<uint8_t> linked_tiff(uint16_t link, bool loop_back, bool strips = true)
{
    std::vector<uint8_t> b(500, 0x5A);
    const uint8_t header[] = {'I', 'I', 42, 0, 8, 0, 0, 0};
    std::copy(header, header + 8, b.begin());
    uint16_t n = 0;
    const size_t e = 10;
    entry(b, e + 12 * n++, 256, 3, 1, 16);  // ImageWidth
    if (strips) {
        entry(b, e + 12 * n++, 273, 4, 1, 64);   // StripOffsets
        entry(b, e + 12 * n++, 279, 4, 1, 100);  // StripByteCounts
    }
    if (link != kNextPointer) entry(b, e + 12 * n++, link, 4, 1, 164);
    put_le16(b, 8, n);
    put_le32(b, e + 12 * n, link == kNextPointer ? 164 : 0);
    put_le16(b, 164, 1);
    entry(b, 166, 37500, 7, 300, 200);  // MakerNote-like blob
    put_le32(b, 178, loop_back ? 8 : 0);
    return b;
}

TEST(TiffWalk, LinkedIfdsReachTheEnd)
{
    struct Case {
        const char* what;
        uint16_t link;
    } cases[] = {
        {"next IFD", kNextPointer},      {"SubIFDs", 330}, {"Exif IFD", 34665}, {"GPS IFD", 34853},
        {"Interoperability IFD", 40965},
    };
    for (const Case& t : cases) {
        for (bool loop : {false, true}) {
            SCOPED_TRACE(std::string(t.what) + (loop ? " looping back to IFD0" : ""));
            const std::vector<uint8_t> file = linked_tiff(t.link, loop);
            ChunkSearch s("tif");
            EXPECT_EQ(s.call(0, file, 0), 500u);
            ASSERT_EQ(s.found().size(), 1u);
            EXPECT_EQ(s.found()[0].size, 500u);
            // One byte short of the linked value: more is asked for.
            const std::vector<uint8_t> cut(file.begin(), file.end() - 1);
            ChunkSearch short_of("tif");
            EXPECT_EQ(short_of.call(0, cut, 0), kRuleMore);
            EXPECT_TRUE(short_of.found().empty());
        }
    }
}

// Structures no file of the type can have: each header is passed over
// without a record and the search moves on past it.
TEST(TiffWalk, ImpossibleStructuresAreNotFiles)
{
    struct Case {
        const char* what;
        size_t at;  // where the change goes
        int width;  // 2 or 4 bytes
        uint32_t value;
    } cases[] = {
        // StripOffsets with a billion values: more than the type's 200 MiB.
        {"huge strip count", 10 + 12 + 4, 4, 0x40000000},
        // A strip byte count reaching past 200 MiB.
        {"strip past the maximum", 10 + 24 + 8, 4, 0xF0000000},
        {"IFD0 past the maximum", 4, 4, 0xF0000000},
        {"IFD0 inside the header", 4, 4, 4},
        {"IFD0 of no entries", 8, 2, 0},
        {"IFD0 of 5000 entries", 8, 2, 5000},
        {"field type 0 in IFD0", 10 + 2, 2, 0},
        {"field type 19 in IFD0", 10 + 12 + 2, 2, 19},
        {"linked value past the maximum", 166 + 8, 4, 0xF0000000},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        std::vector<uint8_t> file = linked_tiff(34665, false);
        if (t.width == 2)
            put_le16(file, t.at, (uint16_t)t.value);
        else
            put_le32(file, t.at, t.value);
        ChunkSearch s("tif");
        const uint64_t resume = s.call(0, file, 0);
        EXPECT_NE(resume, kRuleMore);
        EXPECT_GT(resume, 0u);
        EXPECT_TRUE(s.found().empty());
    }
}

// An Exif block as a JPEG's APP1 segment carries it: TIFF header and IFDs,
// but no image of its own. It is not a TIFF file.
TEST(TiffWalk, IfdsWithoutStripsOrTilesAreNotAnImage)
{
    ChunkSearch s("all");
    const uint64_t resume = s.call(s.index_of("tif"), linked_tiff(34665, false, false), 0);
    EXPECT_NE(resume, kRuleMore);
    EXPECT_TRUE(s.found().empty());
}

}  // namespace
