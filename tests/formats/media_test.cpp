// Media rules: RIFF (AVI, WAVE), ASF, QuickTime and MPEG-1 program streams.
//
// First the rules' decisions on small byte layouts, one rule call each; then
// real files (tests/fixtures/media, made by tests/fixtures/make_media.sh with
// ffmpeg) laid into random filler and found through the search loop.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/byte_builders.h"
#include "engine/chunk_search.h"
#include "formats/rules.h"
#include "engine/search_harness.h"
#include "service/integrity.h"

namespace {

// --- RIFF ---------------------------------------------------------------

// "RIFF", size, form type, first chunk id; filled to total bytes.
std::vector<uint8_t> riff(const char* form, const char* first, uint32_t size, size_t total)
{
    std::vector<uint8_t> b(total, 0x41);
    put_text(b, 0, "RIFF");
    put_le32(b, 4, size);
    put_text(b, 8, form);
    put_text(b, 12, first);
    return b;
}

struct RiffCase {
    const char* name;
    const char* types;
    const char* form;
    const char* first;
    uint32_t size;
    size_t total;
    uint64_t resume;
    const char* recorded;  // name of the one recorded file, or null
};

class MediaRiff : public ::testing::TestWithParam<RiffCase> {};

TEST_P(MediaRiff, DecidesKindAndSize)
{
    const RiffCase& t = GetParam();
    ChunkSearch s(t.types);
    std::vector<uint8_t> data = riff(t.form, t.first, t.size, t.total);
    EXPECT_EQ(s.call(0, data, 0, 512 * 10), t.resume);
    std::vector<ChunkFound> found = s.found();
    if (!t.recorded) {
        EXPECT_TRUE(found.empty());
        return;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, t.recorded);
    EXPECT_EQ(found[0].size, t.size + 8u);
    EXPECT_EQ(found[0].offset, 512u * 10);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MediaRiff,
    ::testing::Values(
        // An AVI of size field 1000 in 2000 bytes: 1008 bytes, named avi.
        RiffCase{"AviByAvi", "avi", "AVI ", "LIST", 1000, 2000, 1008, "10.avi"},
        RiffCase{"AviByRif", "rif", "AVI ", "LIST", 1000, 2000, 1008, "10.avi"},
        RiffCase{"AviByWavPassedOver", "wav", "AVI ", "LIST", 1000, 2000, 1008, nullptr},
        RiffCase{"WaveByWav", "wav", "WAVE", "fmt ", 1000, 2000, 1008, "10.wav"},
        RiffCase{"WaveByRif", "rif", "WAVE", "fmt ", 1000, 2000, 1008, "10.wav"},
        RiffCase{"WaveByAviPassedOver", "avi", "WAVE", "fmt ", 1000, 2000, 1008, nullptr},
        // An AVI must start with a LIST chunk.
        RiffCase{"AviWithoutList", "avi", "AVI ", "JUNK", 1000, 2000, 4, nullptr},
        // A file longer than the data: more data is needed. The 8-byte RIFF
        // header counts: a size field of 1996 needs 2004 bytes.
        RiffCase{"WaveLongerThanData", "wav", "WAVE", "fmt ", 3000, 2000, kRuleMore, nullptr},
        RiffCase{"AviLongerThanData", "avi", "AVI ", "LIST", 3000, 2000, kRuleMore, nullptr},
        RiffCase{"HeaderPastTheData", "rif", "WAVE", "fmt ", 1996, 2000, kRuleMore, nullptr},
        RiffCase{"ExactlyTheData", "rif", "WAVE", "fmt ", 1992, 2000, 2000, "10.wav"},
        // Another kind longer than the data is passed over, not waited for.
        RiffCase{"AviLongerThanDataByWav", "wav", "AVI ", "LIST", 3000, 2000, 4, nullptr},
        RiffCase{"NegativeSize", "rif", "WAVE", "fmt ", 0x80000000u, 2000, 4, nullptr},
        RiffCase{"ZeroSize", "rif", "WAVE", "fmt ", 0, 2000, 4, nullptr},
        RiffCase{"OverMaximum", "rif", "WAVE", "fmt ", 20u * 1048576 + 1, 2000, 4, nullptr},
        RiffCase{"OtherForm", "rif", "CDXA", "fmt ", 1000, 2000, 4, nullptr}),
    [](const ::testing::TestParamInfo<RiffCase>& i) { return std::string(i.param.name); });

// --- OpenDML AVI ---------------------------------------------------------

uint32_t le32_at(const std::vector<uint8_t>& b, size_t at)
{
    return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 |
           (uint32_t)b[at + 3] << 24;
}

// The movie chunks of a real single-RIFF AVI regrouped into an OpenDML
// chain: the first RIFF keeps the header lists, the movie chunks before
// cuts[0] and the idx1 entries for them; each later group goes into a
// RIFF "AVIX" of one LIST movi. Writers start an AVIX only once the first
// RIFF nears 1 GiB (ffmpeg has no option for less), too much to make and
// scan in a test: the chain is cut by hand from ffmpeg's own chunks.
std::vector<uint8_t> opendml_chain(const std::vector<uint8_t>& avi, std::vector<size_t> cuts)
{
    size_t movi = 0, idx1 = 0;
    for (size_t p = 12; p + 12 <= avi.size(); p += 8 + ((le32_at(avi, p + 4) + 1) & ~1u)) {
        if (std::memcmp(&avi[p], "LIST", 4) == 0 && std::memcmp(&avi[p + 8], "movi", 4) == 0)
            movi = p;
        if (std::memcmp(&avi[p], "idx1", 4) == 0) idx1 = p;
    }
    if (!movi || !idx1) return {};
    std::vector<std::pair<size_t, size_t>> chunks;  // [start, end) with the pad byte
    const size_t movi_end = movi + 8 + le32_at(avi, movi + 4);
    for (size_t p = movi + 12; p + 8 <= movi_end; p += 8 + ((le32_at(avi, p + 4) + 1) & ~1u))
        chunks.push_back({p, p + 8 + ((le32_at(avi, p + 4) + 1) & ~1u)});
    cuts.push_back(chunks.size());
    auto movie_list = [&](size_t from, size_t to) {
        std::vector<uint8_t> list(12);
        put_text(list, 0, "LIST");
        put_text(list, 8, "movi");
        for (size_t i = from; i < to; ++i)
            list.insert(list.end(), avi.begin() + (long)chunks[i].first,
                        avi.begin() + (long)chunks[i].second);
        put_le32(list, 4, (uint32_t)(list.size() - 8));
        return list;
    };
    auto riff_of = [](const char* form, const std::vector<uint8_t>& body) {
        std::vector<uint8_t> r(12);
        put_text(r, 0, "RIFF");
        put_le32(r, 4, (uint32_t)(body.size() + 4));
        put_text(r, 8, form);
        r.insert(r.end(), body.begin(), body.end());
        return r;
    };
    // The first RIFF: idx1 offsets count from the "movi" type, which stays put.
    std::vector<uint8_t> first(avi.begin() + 12, avi.begin() + (long)movi);
    const std::vector<uint8_t> list = movie_list(0, cuts[0]);
    first.insert(first.end(), list.begin(), list.end());
    std::vector<uint8_t> index(8);
    put_text(index, 0, "idx1");
    for (size_t e = idx1 + 8; e + 16 <= idx1 + 8 + le32_at(avi, idx1 + 4); e += 16)
        if (le32_at(avi, e + 8) + 8 + le32_at(avi, e + 12) <= list.size() - 8)
            index.insert(index.end(), avi.begin() + (long)e, avi.begin() + (long)e + 16);
    put_le32(index, 4, (uint32_t)(index.size() - 8));
    first.insert(first.end(), index.begin(), index.end());
    std::vector<uint8_t> chain = riff_of("AVI ", first);
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
        const std::vector<uint8_t> part = riff_of("AVIX", movie_list(cuts[k], cuts[k + 1]));
        chain.insert(chain.end(), part.begin(), part.end());
    }
    return chain;
}

// A camera's long AVI: a first RIFF, then two AVIX RIFFs; the first RIFF
// over 16 MiB (the next RIFF's header is read where it lies) or a few MiB.
// Found whole, by the AVI entry and by "all", amid filler on a card; the
// file checks whole, and cut inside its last RIFF it does not.
TEST(MediaOpenDml, ChainOfRiffsFoundWhole)
{
    const std::vector<uint8_t> avi =
        made_by_program("ffmpeg -nostdin -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 110 "
                        "-c:v rawvideo -pix_fmt bgr24 clip.avi",
                        "clip.avi");
    ASSERT_GT(avi.size(), 20u * 1048576) << "ffmpeg is needed";
    for (const std::vector<size_t>& cuts : {std::vector<size_t>{20, 60}, {100, 105}}) {
        const std::vector<uint8_t> chain = opendml_chain(avi, cuts);
        ASSERT_GT(chain.size(), avi.size() - 2000);
        ASSERT_EQ(std::memcmp(&chain[8 + le32_at(chain, 4) + 8], "AVIX", 4), 0);
        EXPECT_EQ(check_integrity("avi", chain.data(), chain.size()), Integrity::Intact);
        EXPECT_EQ(check_integrity("avi", chain.data(), chain.size() - 1000), Integrity::Damaged);

        const uint64_t at = 3 * 1048576 + 512 * 5;
        const std::vector<uint8_t> card = lay_in_filler(chain, at, at + chain.size() + 1048576, 4);
        for (const char* types : {"avi", "all"}) {
            SearchHarness h(card);
            h.run(types);
            std::vector<rvn_file*> files;
            for (rvn_file* f : h.files())
                if (f->offset == at) files.push_back(f);
            ASSERT_EQ(files.size(), 1u) << types << " cut at " << cuts[0];
            EXPECT_EQ(files[0]->size, chain.size()) << types << " cut at " << cuts[0];
        }
    }
}

// --- ASF ----------------------------------------------------------------

const uint8_t kAsfHeaderGuid[] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                  0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const uint8_t kAsfFilePropertiesGuid[] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                          0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};

// A header object of `objects` objects whose first is the file properties
// object declaring file_size; `total` bytes in all.
std::vector<uint8_t> asf(int32_t objects, uint8_t reserved1, uint64_t file_size, size_t total)
{
    std::vector<uint8_t> b(total, 0x00);
    std::memcpy(b.data(), kAsfHeaderGuid, sizeof kAsfHeaderGuid);
    put_le64(b, 16, 30 + 104);
    put_le32(b, 24, (uint32_t)objects);
    b[28] = reserved1;
    b[29] = 2;
    std::memcpy(b.data() + 30, kAsfFilePropertiesGuid, sizeof kAsfFilePropertiesGuid);
    put_le64(b, 30 + 16, 104);
    put_le64(b, 30 + 40, file_size);
    return b;
}

TEST(MediaAsf, RecordsTheSizeOfTheFilePropertiesObject)
{
    ChunkSearch s("wmv");
    std::vector<uint8_t> data = asf(1, 1, 3000, 4000);
    EXPECT_EQ(s.call(0, data, 0), 3000u);
    ASSERT_EQ(s.found().size(), 1u);
    EXPECT_EQ(s.found()[0].size, 3000u);
}

TEST(MediaAsf, BrokenHeaderObjectIsReportedAndSkipped)
{
    struct Case {
        int32_t objects;
        uint8_t reserved1;
        const char* line;
    } cases[] = {
        {0, 1, "WMV err num_header_objs=0 headerSize=134\n"},
        {-3, 1, "WMV err num_header_objs=-3 headerSize=134\n"},
        {5, 0, "WMV err num_header_objs=5 headerSize=134\n"},
    };
    for (const Case& t : cases) {
        ChunkSearch s("wmv");
        std::vector<uint8_t> data = asf(t.objects, t.reserved1, 3000, 4000);
        testing::internal::CaptureStdout();
        uint64_t resume = s.call(0, data, 0);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(resume, 30u) << t.line;
        EXPECT_EQ(out, t.line);
        EXPECT_TRUE(s.found().empty());
    }
}

TEST(MediaAsf, AsksForMoreWhenTheFileIsNotAllThere)
{
    struct Case {
        const char* what;
        uint64_t file_size;
        size_t total;
        bool footer;
    } cases[] = {
        {"fewer than 70 bytes", 3000, 69, true},
        {"size past the data", 5000, 4000, true},
        {"no file properties object", 3000, 4000, false},
    };
    for (const Case& t : cases) {
        ChunkSearch s("wmv");
        std::vector<uint8_t> data = asf(1, 1, t.file_size, t.total < 100 ? 100 : t.total);
        data.resize(t.total);
        if (!t.footer) std::memset(data.data() + 30, 0, 16);
        EXPECT_EQ(s.call(0, data, 0), kRuleMore) << t.what;
        EXPECT_TRUE(s.found().empty()) << t.what;
    }
    // A file size of 0 (a broadcast stream) cannot be sized: passed over.
    ChunkSearch s("wmv");
    EXPECT_EQ(s.call(0, asf(1, 1, 0, 4000), 0), 30u);
    EXPECT_TRUE(s.found().empty());
}

// The all-types scan allows 40 MiB for ASF, the media group 20 MiB.
TEST(MediaAsf, ThirtyMebibyteFileDependsOnTheTypeMaximum)
{
    const uint64_t size = 30 * kMiB;
    std::vector<uint8_t> data = asf(1, 1, size, (size_t)size);
    {
        ChunkSearch s("all");
        int wmv = s.index_of("wmv");
        ASSERT_GE(wmv, 0);
        EXPECT_EQ(s.call(wmv, data, 0), size);
        ASSERT_EQ(s.found().size(), 1u);
        EXPECT_EQ(s.found()[0].size, size);
    }
    {
        ChunkSearch s("wmv");
        EXPECT_EQ(s.call(0, data, 0), 30u);
        EXPECT_TRUE(s.found().empty());
    }
}

// --- QuickTime ------------------------------------------------------------

struct Atom {
    uint32_t size;
    const char* type;
};

std::vector<uint8_t> atoms(const std::vector<Atom>& list, size_t total)
{
    std::vector<uint8_t> b(total, 0x20);
    size_t at = 0;
    for (const Atom& a : list) {
        if (at + 8 > b.size()) break;
        put_be32(b, at, a.size);
        put_text(b, at + 4, a.type);
        at += a.size < 8 ? 8 : a.size;
    }
    return b;
}

struct MovCase {
    const char* name;
    const char* types;
    std::vector<Atom> atoms;
    size_t total;
    uint64_t resume;
    uint64_t recorded;  // size of the one recorded file, 0 for none
};

class MediaQuickTime : public ::testing::TestWithParam<MovCase> {};

TEST_P(MediaQuickTime, WalksTheTopLevelAtoms)
{
    const MovCase& t = GetParam();
    ChunkSearch s(t.types);
    std::vector<uint8_t> data = atoms(t.atoms, t.total);
    // The signature is the atom type; the file starts 4 bytes before it.
    EXPECT_EQ(s.call(0, data, 4, 1048576), t.resume);
    std::vector<ChunkFound> found = s.found();
    if (t.recorded == 0) {
        EXPECT_TRUE(found.empty());
        return;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].size, t.recorded);
    EXPECT_EQ(found[0].offset, 1048576u);
    EXPECT_EQ(found[0].name, "2048.mov");
    EXPECT_EQ(found[0].category, "mov");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MediaQuickTime,
    ::testing::Values(
        // moov, mdat, then another atom: from the size of moov to that atom.
        MovCase{
            "MoovMdatOther", "mov", {{100, "moov"}, {300, "mdat"}, {50, "skip"}}, 1000, 400, 400},
        // No media data: not a movie.
        MovCase{"MoovFreeOther", "mov", {{100, "moov"}, {300, "free"}, {50, "skip"}}, 1000, 400, 0},
        MovCase{
            "KnownAtomsInAnyOrder",
            "mov",
            {{100, "moov"}, {16, "wide"}, {200, "mdat"}, {24, "trak"}, {8, "mp3 "}, {50, "uuid"}},
            1000,
            348,
            348},
        // The walk reaches the end of the data right after the media data.
        MovCase{"EndsAtTheEndOfTheData", "mov", {{100, "moov"}, {900, "mdat"}}, 1000, 1000, 1000},
        // A preview atom leads an old QuickTime movie.
        MovCase{"PreviewFirst",
                "vjpeg",
                {{20, "pnot"}, {80, "PICT"}, {100, "moov"}, {200, "mdat"}, {30, "junk"}},
                1000,
                400,
                400},
        // Sizes past the data: more data is needed while the data is shorter
        // than the type's 40 MiB.
        MovCase{"RunsPastTheData", "mov", {{100, "moov"}, {5000, "mdat"}}, 1000, kRuleMore, 0},
        // A size of 0 or over the maximum: skip the atom header.
        MovCase{"ZeroSize", "mov", {{0, "moov"}}, 1000, 8, 0},
        MovCase{"MediaDataOverMaximum",
                "mov",
                {{100, "moov"}, {40u * 1048576 + 1, "mdat"}},
                1000,
                108,
                0}),
    [](const ::testing::TestParamInfo<MovCase>& i) { return std::string(i.param.name); });

// A "moov" atom of size 4 ends where its own type begins, and the atom after
// it is unknown: the rule sends the search back to its own header. The loop
// must move on and end, recording nothing.
TEST(MediaQuickTime, AtomOfSizeFourEndsThroughTheLoop)
{
    std::vector<uint8_t> data = random_filler(8192, 11);
    const size_t at = 2 * 512;
    std::vector<uint8_t> bad = atoms({{4, "moov"}}, 24);
    put_be32(bad, 8, 16);
    put_text(bad, 12, "zzzz");
    std::memcpy(data.data() + at, bad.data(), bad.size());
    {
        ChunkSearch s("mov");
        EXPECT_EQ(s.call(0, data, at + 4), at + 4) << "the rule resumes at its own header";
    }
    for (bool quick : {true, false}) {
        ChunkSearch s("mov");
        s.search(data, 0, quick);
        EXPECT_TRUE(s.found().empty()) << (quick ? "quick" : "full");
    }
}

// --- MPEG ----------------------------------------------------------------

struct Packet {
    uint8_t id;
    uint16_t length;  // the BE16 after the identifier
    size_t body;      // bytes actually written after the length
};

// A 12-byte MPEG-1 pack header, then the packets; `end` appends the end code.
std::vector<uint8_t> mpeg(const std::vector<Packet>& packets, bool end, size_t total)
{
    std::vector<uint8_t> b = {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00,
                              0x01, 0x00, 0x01, 0x80, 0x1B, 0x91};
    for (const Packet& p : packets) {
        size_t at = b.size();
        b.resize(at + 6 + p.body, 0xFF);
        b[at] = 0;
        b[at + 1] = 0;
        b[at + 2] = 1;
        b[at + 3] = p.id;
        put_be16(b, at + 4, p.length);
    }
    if (end) b.insert(b.end(), {0x00, 0x00, 0x01, 0xB9});
    if (b.size() < total) b.resize(total, 0xFF);
    return b;
}

struct MpegCase {
    const char* name;
    std::vector<Packet> packets;
    bool end;
    size_t total;
    uint64_t resume;
    uint64_t recorded;
};

class MediaMpeg : public ::testing::TestWithParam<MpegCase> {};

TEST_P(MediaMpeg, FollowsPacketsToTheEndCode)
{
    const MpegCase& t = GetParam();
    ChunkSearch s("mpg");
    s.state().source_size = 1ull << 40;  // the source goes on after the data
    std::vector<uint8_t> data = mpeg(t.packets, t.end, t.total);
    EXPECT_EQ(s.call(0, data, 0), t.resume);
    std::vector<ChunkFound> found = s.found();
    if (t.recorded == 0) {
        EXPECT_TRUE(found.empty());
        return;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].size, t.recorded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MediaMpeg,
    ::testing::Values(
        // Pack (12), system header (6 + 6), packet (6 + 1500), end code (4).
        MpegCase{"EndsAtTheEndCode", {{0xBB, 6, 6}, {0xE0, 1500, 1500}}, true, 3000, 1534, 1534},
        // The same shorter than 1024 bytes: not recorded.
        MpegCase{"ShorterThan1024", {{0xBB, 6, 6}, {0xE0, 500, 500}}, true, 3000, 4, 0},
        // Packets running past the data: more is needed.
        MpegCase{
            "HugePacketPastTheData", {{0xBB, 6, 6}, {0xC0, 60000, 100}}, false, 2048, kRuleMore, 0},
        MpegCase{"PacketPastTheData", {{0xBB, 6, 6}, {0xC0, 5000, 100}}, false, 2048, kRuleMore, 0},
        // A packet of length 0 ends the run after 24 bytes: too short.
        MpegCase{"PacketOfLengthZero", {{0xBB, 6, 6}, {0xE0, 0, 0}}, true, 3000, 4, 0},
        // No system header right after the pack header: not an MPEG-1 start.
        MpegCase{"NoSystemHeader", {{0xE0, 1500, 1500}}, true, 3000, 4, 0},
        // Without end code the stream ends where its packets stop.
        MpegCase{"NoEndCode", {{0xBB, 6, 6}, {0xE0, 1500, 1500}}, false, 3000, 1530, 1530},
        MpegCase{"NoEndCodeSecondPack",
                 {{0xBB, 6, 6}, {0xE0, 1000, 1000}, {0xBA, 0x2100, 6}, {0xE0, 500, 500}},
                 false,
                 3000,
                 1548,
                 1548}),
    [](const ::testing::TestParamInfo<MpegCase>& i) { return std::string(i.param.name); });

// --- damaged real files ------------------------------------------------------

TEST(MediaRules, DamagedRealFilesAreReadWithinBounds)
{
    struct Case {
        const char* file;
        const char* types;
        uint64_t h;  // the signature's place in the file
    } cases[] = {
        {"clip-mjpeg-pcm.avi", "rif", 0},
        {"tone.wav", "wav", 0},
        {"clip.wmv", "wmv", 0},
        {"clip.mpg", "mpg", 0},
        {"clip-moov-first.mov", "mov", 4},
    };
    uint32_t seed = 1;
    for (const Case& t : cases) {
        ChunkSearch s(t.types);
        std::vector<uint8_t> file = ReadFixture(std::string("media/") + t.file);
        ASSERT_FALSE(file.empty()) << t.file;
        testing::internal::CaptureStdout();  // broken ASF headers are reported there
        size_t recorded = call_on_damaged_copies(s, 0, file, t.h, 400, seed++);
        testing::internal::GetCapturedStdout();
        EXPECT_GT(recorded, 0u) << t.file;
    }
}

// An MPEG-2 program stream as a DVD recorder or a camcorder writes it (14-byte
// pack headers with their stuffing, 2048-byte packs ending in padding),
// made at test time by ffmpeg and laid on a card amid filler: found once,
// whole, by the MPEG entry and by "all".
TEST(MediaMpeg2, ProgramStreamFoundWhole)
{
    const std::vector<uint8_t> vob = made_by_program(
        "ffmpeg -nostdin -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i "
        "sine=frequency=440:sample_rate=48000 -t 3 -c:v mpeg2video -b:v 2M -c:a mp2 -f vob "
        "clip.vob",
        "clip.vob");
    ASSERT_GT(vob.size(), 100000u) << "ffmpeg is needed";
    ASSERT_EQ(vob[4] & 0xC0, 0x40);  // an MPEG-2 pack header leads it
    const uint64_t at = 2 * 1048576 + 512 * 3;
    const std::vector<uint8_t> card = lay_in_filler(vob, at, at + vob.size() + 65536, 6);
    for (const char* types : {"mpg", "all"}) {
        ChunkSearch s(types);
        s.search(card, 0, true);
        const std::vector<ChunkFound> found = s.found();
        ASSERT_EQ(found.size(), 1u) << types;
        EXPECT_EQ(found[0].offset, at) << types;
        EXPECT_EQ(found[0].size, vob.size()) << types;
        EXPECT_EQ(found[0].name, std::to_string(at / 512) + ".mpg") << types;
    }
}

// --- real files through the search loop -----------------------------------

class MediaFixture : public ::testing::TestWithParam<FixtureCase> {};

// The file lies 7 sectors into a chunk at 1 MiB, amid random filler.
TEST_P(MediaFixture, FoundOnceWithItsExactSize)
{
    const FixtureCase& t = GetParam();
    const std::vector<uint8_t> file = ReadFixture(std::string("media/") + t.file);
    ASSERT_GT(file.size(), 1000u) << t.file;
    expect_found_once_amid_filler(t, file, 7);
}

INSTANTIATE_TEST_SUITE_P(
    Files, MediaFixture,
    ::testing::Values(
        FixtureCase{"MjpegPcmAviByAvi", "clip-mjpeg-pcm.avi", "avi", "avi", "avi"},
        FixtureCase{"MjpegPcmAviByRif", "clip-mjpeg-pcm.avi", "rif", "rif", "avi"},
        FixtureCase{"MjpegPcmAviByWav", "clip-mjpeg-pcm.avi", "wav", nullptr, nullptr},
        FixtureCase{"Mpeg4AviByAvi", "clip-mpeg4.avi", "avi", "avi", "avi"},
        FixtureCase{"WaveByWav", "tone.wav", "wav", "wav", "wav"},
        FixtureCase{"WaveByRif", "tone.wav", "rif", "rif", "wav"},
        FixtureCase{"WaveByAvi", "tone.wav", "avi", nullptr, nullptr},
        FixtureCase{"Wmv", "clip.wmv", "wmv", "wmv", "wmv"},
        FixtureCase{"WmvByAll", "clip.wmv", "all", "wmv", "wmv"},
        FixtureCase{"Mpeg1", "clip.mpg", "mpg", "mpg", "mpg"},
        FixtureCase{"Mpeg1ByAll", "clip.mpg", "all", "mpg", "mpg"},
        FixtureCase{"Mpeg2", "clip-mpeg2.mpg", "mpg", "mpg", "mpg"},
        FixtureCase{"MovMoovFirst", "clip-moov-first.mov", "mov", "mov", "mov"},
        FixtureCase{"MovMoovFirstByAll", "clip-moov-first.mov", "all", "mov", "mov"},
        FixtureCase{"MovLedByFtypIsNotFoundByMov", "clip-ftyp.mov", "mov", nullptr, nullptr},
        FixtureCase{"MovLedByFtypByQt", "clip-ftyp.mov", "qt", "mov", "mov"}),
    [](const ::testing::TestParamInfo<FixtureCase>& i) { return std::string(i.param.name); });

// A file that runs over the end of the first 4 MiB chunk: the rules that ask
// for more data get it from the source and record the whole file once.
struct CrossingCase {
    const char* name;
    const char* file;
    const char* types;
    bool found;
};

class MediaAcrossChunks : public ::testing::TestWithParam<CrossingCase> {};

TEST_P(MediaAcrossChunks, RecordedWholeAfterTheReread)
{
    const CrossingCase& t = GetParam();
    const std::vector<uint8_t> file = ReadFixture(std::string("media/") + t.file);
    ASSERT_GT(file.size(), 2048u);
    const size_t at = 4 * 1048576 - 1024;
    SearchHarness h(lay_in_filler(file, at, at + file.size() + 4096, 3));
    h.run(t.types);
    std::vector<rvn_file*> files = h.files();
    if (!t.found) {
        EXPECT_TRUE(files.empty());
        return;
    }
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]->offset, at);
    EXPECT_EQ(files[0]->size, file.size());
}

INSTANTIATE_TEST_SUITE_P(Files, MediaAcrossChunks,
                         ::testing::Values(CrossingCase{"Mov", "clip-moov-first.mov", "mov", true},
                                           CrossingCase{"Wmv", "clip.wmv", "wmv", true},
                                           CrossingCase{"Mpeg1", "clip.mpg", "mpg", true},
                                           CrossingCase{"Avi", "clip-mjpeg-pcm.avi", "avi", true},
                                           CrossingCase{"Wave", "tone.wav", "rif", true}),
                         [](const ::testing::TestParamInfo<CrossingCase>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace
