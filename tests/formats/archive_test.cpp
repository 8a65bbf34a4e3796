// Archive and program rules: ZIP (with the office and Java kinds), RAR 1.5-4
// and PE executables and libraries.
//
// Real files (tests/fixtures/archive, made by tests/fixtures/make_archive.sh
// with zip, LibreOffice, mingw-w64 and the RAR block writer make_rar.py) are
// used both for single rule calls, altered where a case needs it, and laid
// into random filler and found through the search loop.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/chunk_search.h"
#include "engine/byte_builders.h"
#include "formats/rules.h"
#include "engine/search_harness.h"

namespace {

std::vector<uint8_t> fixture(const char* name)
{
    std::vector<uint8_t> data = ReadFixture(std::string("archive/") + name);
    EXPECT_FALSE(data.empty()) << name;
    return data;
}

size_t find_bytes(const std::vector<uint8_t>& b, const std::vector<uint8_t>& what, size_t from = 0)
{
    for (size_t i = from; i + what.size() <= b.size(); ++i)
        if (std::memcmp(b.data() + i, what.data(), what.size()) == 0) return i;
    return std::string::npos;
}

const std::vector<uint8_t> kLocalHeader = {'P', 'K', 3, 4};
const std::vector<uint8_t> kCentralHeader = {'P', 'K', 1, 2};

// --- ZIP ------------------------------------------------------------------

TEST(ArchiveZip, StoredArchiveRunsToTheEndOfItsEndRecord)
{
    std::vector<uint8_t> zip = fixture("stored.zip");
    std::vector<uint8_t> data = zip;
    data.resize(zip.size() + 600, 0x5A);
    ChunkSearch s("all");
    EXPECT_EQ(s.call(s.index_of("zip"), data, 0, 512 * 4), zip.size() - 2);
    std::vector<ChunkFound> found = s.found();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "4.zip");
    EXPECT_EQ(found[0].size, zip.size());
}

// An office writer document is taken by the "sxw" type and passed over (not
// recorded, resumed after its end) by the "sxc" and "sxi" types.
TEST(ArchiveZip, OfficeKindMustMatchTheType)
{
    std::vector<uint8_t> doc = fixture("letter.sxw");
    struct Case {
        const char* types;
        bool recorded;
    } cases[] = {{"sxw", true}, {"sxc", false}, {"sxi", false}};
    for (const Case& t : cases) {
        ChunkSearch s(t.types);
        EXPECT_EQ(s.call(0, doc, 0), doc.size() - 2) << t.types;
        std::vector<ChunkFound> found = s.found();
        ASSERT_EQ(found.size(), t.recorded ? 1u : 0u) << t.types;
        if (t.recorded) {
            EXPECT_EQ(found[0].name, "0.sxw");
            EXPECT_EQ(found[0].size, doc.size());
        }
    }
}

// A local header whose name is longer than any path (4096 bytes) ends the
// walk: the search resumes 4 bytes after that header.
TEST(ArchiveZip, NameOverAPathSkipsThatHeader)
{
    std::vector<uint8_t> zip = fixture("stored.zip");
    size_t second = find_bytes(zip, kLocalHeader, 4);
    ASSERT_NE(second, std::string::npos);
    for (size_t header : {(size_t)0, second}) {
        std::vector<uint8_t> data = zip;
        put_le16(data, header + 26, 4097);
        ChunkSearch s("all");
        EXPECT_EQ(s.call(s.index_of("zip"), data, 0), header + 4);
        EXPECT_TRUE(s.found().empty());
    }
}

// Entries whose names run past 100 bytes, as zip writes them for a deep
// folder (its own folder entries first, then the files), on a card amid
// filler: the archive is found once, whole.
TEST(ArchiveZip, LongEntryNamesFoundWhole)
{
    const std::string deep = "DCIM/Holiday 2024 at the seaside with the whole family/"
                             "Day three - the boat trip to the island and back/";
    const std::vector<uint8_t> zip =
        made_by_program("mkdir -p '" + deep + "' && seq 1 3000 > '" + deep +
                            "the view from the top of the lighthouse, early in the morning.txt' && "
                            "seq 1 500 > short.txt && zip -q -r x.zip short.txt DCIM",
                        "x.zip");
    ASSERT_GT(zip.size(), 1000u) << "zip is needed";
    const uint64_t at = 512 * 9;
    const std::vector<uint8_t> card = lay_in_filler(zip, at, at + zip.size() + 8192, 13);
    ChunkSearch s("all");
    s.search(card, 0, true);
    const std::vector<ChunkFound> found = s.found();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].category, "zip");
    EXPECT_EQ(found[0].offset, at);
    EXPECT_EQ(found[0].size, zip.size());
}

// Cases where the archive is not all there; each asks for more data.
TEST(ArchiveZip, AsksForMoreWhenTheArchiveRunsPastTheData)
{
    const std::vector<uint8_t> zip = fixture("stored.zip");
    const size_t second = find_bytes(zip, kLocalHeader, 4);
    const size_t central = find_bytes(zip, kCentralHeader);
    const size_t end_record = zip.size() - 22;
    ASSERT_NE(central, std::string::npos);
    struct Case {
        const char* what;
        size_t cut;     // bytes of the archive given
        int extra_len;  // extra length written into the first header (-1: as is)
    } cases[] = {
        {"fewer than 100 bytes", 99, -1},
        {"second entry cut short", second + 40, -1},
        // The walk ends exactly where the data ends: the central directory
        // is beyond it.
        {"directory beyond the data", central, -1},
        {"end record cut short", end_record + 10, -1},
        // A long extra field carries the walk past the readable bytes.
        {"extra field past the data", zip.size(), 60000},
    };
    for (const Case& t : cases) {
        std::vector<uint8_t> data(zip.begin(), zip.begin() + (long)t.cut);
        if (t.extra_len >= 0) put_le16(data, 28, (uint16_t)t.extra_len);
        ChunkSearch s("all");
        EXPECT_EQ(s.call(s.index_of("zip"), data, 0), kRuleMore) << t.what;
        EXPECT_TRUE(s.found().empty()) << t.what;
    }
}

// The data holds the local entries and the central directory but no end
// record: the search resumes where the walk stopped.
TEST(ArchiveZip, NoEndRecordResumesAfterTheEntries)
{
    const std::vector<uint8_t> zip = fixture("stored.zip");
    const size_t central = find_bytes(zip, kCentralHeader);
    std::vector<uint8_t> data(zip.begin(), zip.end() - 22);
    data.resize(data.size() + 300, 0x5A);
    ChunkSearch s("all");
    EXPECT_EQ(s.call(s.index_of("zip"), data, 0), central);
    EXPECT_TRUE(s.found().empty());
}

// --- documents and packages stored as ZIP ---------------------------------

// Real files of each kind (tests/fixtures/office, made by
// tests/fixtures/make_modern_documents.sh with LibreOffice and zip).
struct ZipKind {
    const char* file;
    const char* kind;
};
const ZipKind kZipKinds[] = {
    {"office/letter.docx", "docx"}, {"office/sites.xlsx", "xlsx"},   {"office/slides.pptx", "pptx"},
    {"office/letter.odt", "odt"},   {"office/sites.ods", "ods"},     {"office/slides.odp", "odp"},
    {"office/book.epub", "epub"},   {"office/app.apk", "apk"},       {"archive/app.jar", "jar"},
    {"office/forced64.zip", "zip"}, {"archive/streamed.zip", "zip"}, {"archive/letter.sxw", "zip"},
};

std::vector<uint8_t> any_fixture(const char* path)
{
    std::vector<uint8_t> data = ReadFixture(path);
    EXPECT_FALSE(data.empty()) << path;
    return data;
}

// Every ZIP kind is found once by the all-types set: by the type of its own
// kind, or by "zip" for the kinds without one; and by its own type alone.
TEST(ZipKinds, FoundOnceByTheTypeOfItsKind)
{
    uint32_t seed = 60;
    for (const ZipKind& t : kZipKinds) {
        const std::vector<uint8_t> file = any_fixture(t.file);
        const std::string ext = std::strcmp(t.file, "archive/letter.sxw") == 0 ? "sxw" : t.kind;
        SCOPED_TRACE(t.file);
        expect_found_once_amid_filler({t.file, t.file, "all", t.kind, ext.c_str()}, file, seed++);
        if (std::strcmp(t.kind, "zip") != 0)
            expect_found_once_amid_filler({t.file, t.file, t.kind, t.kind, t.kind}, file, seed++);
    }
}

TEST(ZipKinds, OtherTypesPassThemOver)
{
    struct Case {
        const char* file;
        const char* types;
    } cases[] = {
        {"office/letter.docx", "xlsx,pptx,odt,sxw"}, {"office/sites.ods", "odt,odp,xlsx"},
        {"office/book.epub", "odt,jar,apk"},         {"office/app.apk", "jar,docx"},
        {"archive/letter.sxw", "odt,docx"},          {"archive/app.jar", "apk,sxw"},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(std::string(t.file) + " by " + t.types);
        expect_found_once_amid_filler({t.file, t.file, t.types, nullptr, nullptr},
                                      any_fixture(t.file), 21);
    }
}

// LibreOffice writes its entries with data descriptors: the end record is
// found by search, wherever the data ends before it the rule asks for more.
TEST(ZipKinds, EveryPrefixAsksForMore)
{
    for (const ZipKind& t : kZipKinds) {
        ChunkSearch s("all");
        const char* type = std::strcmp(t.kind, "zip") == 0 ? "zip" : t.kind;
        expect_prefixes_ask_for_more(s, s.index_of(type), any_fixture(t.file), 40, t.file);
    }
}

// An end record that does not point back at the archive's start (its
// central directory offset is off by one) does not end the archive: with no
// other one in the data, the archive may still end past it.
TEST(ZipKinds, EndRecordMustPointBackAtTheArchive)
{
    for (const char* name : {"archive/streamed.zip", "office/letter.docx"}) {
        std::vector<uint8_t> data = any_fixture(name);
        const size_t end_record = data.size() - 22;
        ASSERT_EQ(get_le32(data, end_record), 0x06054B50u) << name;
        put_le32(data, end_record + 16, get_le32(data, end_record + 16) + 1);
        data.resize(data.size() + 600, 0x5A);
        ChunkSearch s("all");
        EXPECT_EQ(s.call(s.index_of("zip"), data, 0), kRuleMore) << name;
        EXPECT_EQ(s.call(s.index_of("docx"), data, 0), kRuleMore) << name;
        EXPECT_TRUE(s.found().empty()) << name;
    }
}

TEST(ZipKinds, DamagedRealFilesAreReadWithinBounds)
{
    uint32_t seed = 500;
    for (const ZipKind& t : kZipKinds) {
        ChunkSearch s("all");
        const char* type = std::strcmp(t.kind, "zip") == 0 ? "zip" : t.kind;
        call_on_damaged_copies(s, s.index_of(type), any_fixture(t.file), 0, 300, seed++);
    }
}

// --- RAR ------------------------------------------------------------------

// Marker block (7) and archive header (13) lead every archive made by the
// block writer; the first file header follows at 20.
constexpr size_t kRarFirstFile = 20;

TEST(ArchiveRar, ThreeFilesAndTheEndBlock)
{
    std::vector<uint8_t> rar = fixture("three.rar");
    ASSERT_EQ(rar[rar.size() - 5], 0x7B);
    std::vector<uint8_t> data = rar;
    data.resize(rar.size() + 500, 0x11);
    ChunkSearch s("all");
    EXPECT_EQ(s.call(s.index_of("rar"), data, 0, 1048576), rar.size());
    std::vector<ChunkFound> found = s.found();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "2048.rar");
    EXPECT_EQ(found[0].size, rar.size());
}

// Broken size fields. The marker block's own size is part of its signature
// (52 61 72 21 1A 07 00: size 7), so the zeros go into the blocks after it.
// Each run goes through the search loop, must end, and records only what the
// rule gives for such an archive.
TEST(ArchiveRar, BrokenSizesEndThroughTheLoop)
{
    const std::vector<uint8_t> rar = fixture("three.rar");
    const size_t at = 3 * 512;
    struct Case {
        const char* what;
        size_t field;
        int width;  // 2: HEAD_SIZE, 4: PACK_SIZE
        uint32_t value;
        uint64_t recorded;  // size of the one file recorded
    } cases[] = {
        // The archive header's size 0: the first file header is found by
        // its type byte within 500 bytes, and the walk goes on from there.
        {"archive header size 0", 7 + 5, 2, 0, rar.size()},
        // A file header of size 0 marks the archive damaged; with no run
        // of eight 00 bytes within 51200 bytes, 51200 + 7 bytes are taken.
        {"file header size 0", kRarFirstFile + 5, 2, 0, 51207},
        // So does a packed size no archive of this type can hold.
        {"packed size over the maximum", kRarFirstFile + 7, 4, 0xFFFFFFF0u, 51207},
    };
    for (const Case& t : cases) {
        std::vector<uint8_t> bad = rar;
        if (t.width == 2)
            put_le16(bad, t.field, (uint16_t)t.value);
        else
            put_le32(bad, t.field, t.value);
        std::vector<uint8_t> chunk = lay_in_filler(bad, at, 128 * 1024, 5);
        for (bool quick : {true, false}) {
            ChunkSearch s("all");
            s.search(chunk, 0, quick);
            std::vector<ChunkFound> found = s.found();
            ASSERT_EQ(found.size(), 1u) << t.what;
            EXPECT_EQ(found[0].category, "rar") << t.what;
            EXPECT_EQ(found[0].offset, at) << t.what;
            EXPECT_EQ(found[0].size, t.recorded) << t.what;
        }
    }
}

// An archive header of the usual 13 bytes with no file header within 500
// bytes after it: up to the footer (eight 00 bytes), or the whole window.
TEST(ArchiveRar, NoFileHeaderAfterTheArchiveHeader)
{
    const std::vector<uint8_t> rar = fixture("three.rar");
    std::vector<uint8_t> head(rar.begin(), rar.begin() + kRarFirstFile);
    {
        std::vector<uint8_t> data = head;
        data.resize(900, 0x55);
        data.resize(908, 0x00);
        data.resize(1200, 0x55);
        ChunkSearch s("all");
        EXPECT_EQ(s.call(s.index_of("rar"), data, 0), 900u);
        ASSERT_EQ(s.found().size(), 1u);
        EXPECT_EQ(s.found()[0].size, 900u);
    }
    {
        std::vector<uint8_t> data = head;
        data.resize(1200, 0x55);
        ChunkSearch s("all");
        // The window runs from the end of the archive header to 7 bytes
        // before the end of the data.
        const uint64_t w = 1200 - 7 - kRarFirstFile;
        EXPECT_EQ(s.call(s.index_of("rar"), data, 0), w);
        ASSERT_EQ(s.found().size(), 1u);
        EXPECT_EQ(s.found()[0].size, w);
    }
}

// The same at the very end of the source, with no byte left for the window:
// a file of 0 bytes is not recorded.
TEST(ArchiveRar, NothingLeftAfterTheArchiveHeaderRecordsNothing)
{
    const std::vector<uint8_t> rar = fixture("three.rar");
    std::vector<uint8_t> data = random_filler(512, 9);
    data.insert(data.end(), rar.begin(), rar.begin() + kRarFirstFile);
    data.insert(data.end(), 7, 0x55);
    ChunkSearch s("all");
    EXPECT_EQ(s.call(s.index_of("rar"), data, 512), 512 + kRarFirstFile);
    EXPECT_TRUE(s.found().empty());
    ChunkSearch loop("all");
    loop.search(data);
    EXPECT_TRUE(loop.found().empty());
}

// A file block running past the data asks for the rest instead of recording
// the archive cut at that block.
TEST(ArchiveRar, FileBlockPastTheDataAsksForMore)
{
    const std::vector<uint8_t> rar = fixture("three.rar");
    // 700: the third block is larger than the data left; 1500: it starts
    // inside the data and ends past it.
    for (size_t cut : {(size_t)700, (size_t)1500}) {
        std::vector<uint8_t> data(rar.begin(), rar.begin() + (long)cut);
        ChunkSearch s("all");
        EXPECT_EQ(s.call(s.index_of("rar"), data, 0), kRuleMore) << cut;
        EXPECT_TRUE(s.found().empty()) << cut;
    }
}

// --- PE ---------------------------------------------------------------------

// hello32.exe: PE header at 128, nine sections, optional header of 224 bytes.
struct Pe {
    std::vector<uint8_t> bytes;
    size_t pe;
    size_t table;
    size_t sections;
};

Pe pe_fixture(const char* name)
{
    Pe p;
    p.bytes = fixture(name);
    p.pe = get_le32(p.bytes, 60);
    p.sections = get_le16(p.bytes, p.pe + 6);
    p.table = p.pe + 24 + get_le16(p.bytes, p.pe + 20);
    return p;
}

struct ExeCase {
    const char* name;
    uint32_t last_end;    // raw offset + raw size of the last section; 0: as is
    int characteristics;  // -1: as is
    int lfanew;           // -1: as is
    int sections;         // -1: as is
    size_t total;         // bytes of data (0: the file itself)
    int64_t resume;       // relative: -1 for h + size; kMore for more data
    uint64_t recorded;
    const char* ext;
};

constexpr int64_t kMore = -2;

class ArchiveExe : public ::testing::TestWithParam<ExeCase> {};

TEST_P(ArchiveExe, SizesFromTheLastSection)
{
    const ExeCase& t = GetParam();
    Pe p = pe_fixture("hello32.exe");
    std::vector<uint8_t>& b = p.bytes;
    const size_t last = p.table + (p.sections - 1) * 40;
    if (t.last_end) {
        const uint32_t offset = t.last_end > 0x200 ? t.last_end - 0x200 : 0;
        put_le32(b, last + 20, offset);
        put_le32(b, last + 16, t.last_end - offset);
    }
    if (t.characteristics >= 0) put_le16(b, p.pe + 22, (uint16_t)t.characteristics);
    if (t.lfanew >= 0) put_le16(b, 60, (uint16_t)t.lfanew);
    if (t.sections >= 0) put_le16(b, p.pe + 6, (uint16_t)t.sections);
    if (t.total) b.resize(t.total, 0x3C);

    ChunkSearch s("all");
    uint64_t resume = s.call(s.index_of("exe"), b, 0);
    if (t.resume == kMore)
        EXPECT_EQ(resume, kRuleMore);
    else if (t.resume == -1)
        EXPECT_EQ(resume, t.recorded);
    else
        EXPECT_EQ(resume, (uint64_t)t.resume);
    std::vector<ChunkFound> found = s.found();
    if (!t.recorded) {
        EXPECT_TRUE(found.empty());
        return;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].size, t.recorded);
    EXPECT_EQ(found[0].name, std::string("0.") + t.ext);
}

// In hello32.exe the PE header is at 128 and the section table (9 entries)
// ends at 128 + 24 + 224 + 360 = 736.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveExe,
    ::testing::Values(
        ExeCase{"AsBuilt", 0, -1, -1, -1, 0, -1, 14848, "exe"},
        ExeCase{"LastSectionEndsAt0x5000", 0x5000, -1, -1, -1, 24576, -1, 20480, "exe"},
        ExeCase{"OnlyTheLibraryBit", 0x5000, 0x2000, -1, -1, 24576, -1, 20480, "dll"},
        ExeCase{"SystemFile", 0, 0x1000, -1, -1, 0, -1, 14848, "exe"},
        ExeCase{"NeitherProgramNorLibrary", 0, 0x0100, -1, -1, 0, 128, 0, nullptr},
        ExeCase{"PeOffsetZero", 0, -1, 0, -1, 0, 60, 0, nullptr},
        ExeCase{"PeOffsetOver1000", 0, -1, 1001, -1, 0, 60, 0, nullptr},
        ExeCase{"NoPeSignature", 0, -1, 132, -1, 0, 132, 0, nullptr},
        // What lies past the data may be the rest of the program.
        ExeCase{"FewerThan100Bytes", 0, -1, -1, -1, 99, kMore, 0, nullptr},
        ExeCase{"SectionTablePastTheData", 0, -1, -1, 400, 0, kMore, 0, nullptr},
        // A section table larger than the type's 1 MiB.
        ExeCase{"TooManySectionsForTheType", 0, -1, -1, 65535, 0, 128, 0, nullptr},
        ExeCase{"SmallerThan512", 0x1F0, -1, -1, -1, 0, 736 + 60, 0, nullptr},
        ExeCase{"Over4MiB", 0x400001, -1, -1, -1, 0, 736 + 60, 0, nullptr},
        // The section table not inside the data: more data is needed.
        ExeCase{"TableCutShort", 0, -1, -1, -1, 700, kMore, 0, nullptr},
        // A program longer than the data asks for the rest ...
        ExeCase{"LongerThanTheData", 0, -1, -1, -1, 8192, kMore, 0, nullptr},
        // ... unless the data already spans the type's 1 MiB: then cut there.
        ExeCase{"LongerThanTheMaximum", 0x200000, -1, -1, -1, 0x180000, -1, 0x180000, "exe"}),
    [](const ::testing::TestParamInfo<ExeCase>& i) { return std::string(i.param.name); });

// PE32+ programs have a 240-byte optional header: the section table is found
// through the size the COFF header gives, not at a fixed 248 bytes.
TEST(ArchiveExe, Pe32PlusIsSizedThroughItsOptionalHeaderSize)
{
    for (const char* name : {"hello64.exe", "photos64.dll"}) {
        Pe p = pe_fixture(name);
        ASSERT_EQ(get_le16(p.bytes, p.pe + 20), 240u) << name;
        ChunkSearch s("all");
        EXPECT_EQ(s.call(s.index_of("exe"), p.bytes, 0), p.bytes.size()) << name;
        ASSERT_EQ(s.found().size(), 1u) << name;
        EXPECT_EQ(s.found()[0].size, p.bytes.size()) << name;
    }
}

// --- damaged real files ------------------------------------------------------

TEST(ArchiveRules, DamagedRealFilesAreReadWithinBounds)
{
    struct Case {
        const char* file;
        const char* type;  // entry of the "all" list
    } cases[] = {
        {"stored.zip", "zip"},  {"deflated.zip", "zip"}, {"streamed.zip", "zip"},
        {"notes.odt", "odt"},   {"letter.sxw", "zip"},   {"three.rar", "rar"},
        {"hello32.exe", "exe"}, {"hello64.exe", "exe"},  {"photos64.dll", "exe"},
    };
    uint32_t seed = 100;
    for (const Case& t : cases) {
        ChunkSearch s("all");
        std::vector<uint8_t> file = fixture(t.file);
        EXPECT_GT(call_on_damaged_copies(s, s.index_of(t.type), file, 0, 400, seed++), 0u)
            << t.file;
    }
}

// --- real files through the search loop -----------------------------------

class ArchiveFixture : public ::testing::TestWithParam<FixtureCase> {};

// The file lies 7 sectors into a chunk at 1 MiB, amid random filler.
TEST_P(ArchiveFixture, FoundOnceWithItsExactSize)
{
    const FixtureCase& t = GetParam();
    const std::vector<uint8_t> file = fixture(t.file);
    ASSERT_GT(file.size(), 400u) << t.file;
    expect_found_once_amid_filler(t, file, 13);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ArchiveFixture,
    ::testing::Values(FixtureCase{"StoredZip", "stored.zip", "all", "zip", "zip"},
                      FixtureCase{"DeflatedZipWithComment", "deflated.zip", "all", "zip", "zip"},
                      FixtureCase{"StreamedZip", "streamed.zip", "all", "zip", "zip"},
                      FixtureCase{"Jar", "app.jar", "all", "jar", "jar"},
                      FixtureCase{"OpenDocumentText", "notes.odt", "all", "odt", "odt"},
                      FixtureCase{"WriterByAll", "letter.sxw", "all", "zip", "sxw"},
                      FixtureCase{"WriterBySxw", "letter.sxw", "sxw", "sxw", "sxw"},
                      FixtureCase{"WriterBySxc", "letter.sxw", "sxc", nullptr, nullptr},
                      FixtureCase{"CalcBySxc", "sheet.sxc", "sxc", "sxc", "sxc"},
                      FixtureCase{"CalcBySxwAndSxi", "sheet.sxc", "sxw,sxi", nullptr, nullptr},
                      FixtureCase{"Rar", "three.rar", "all", "rar", "rar"},
                      FixtureCase{"Pe32Exe", "hello32.exe", "all", "exe", "exe"},
                      FixtureCase{"Pe32PlusExe", "hello64.exe", "all", "exe", "exe"},
                      FixtureCase{"Pe32Dll", "photos32.dll", "all", "exe", "dll"},
                      FixtureCase{"Pe32PlusDll", "photos64.dll", "all", "exe", "dll"}),
    [](const ::testing::TestParamInfo<FixtureCase>& i) { return std::string(i.param.name); });

// Files that run over the end of the first 4 MiB chunk, the first test
// position of each lying `before` bytes before it.
struct CrossingCase {
    const char* name;
    const char* file;
    size_t before;
    const char* ext;  // null: not found
};

class ArchiveAcrossChunks : public ::testing::TestWithParam<CrossingCase> {};

TEST_P(ArchiveAcrossChunks, RecordedWholeAfterTheReread)
{
    const CrossingCase& t = GetParam();
    const std::vector<uint8_t> file = fixture(t.file);
    ASSERT_GT(file.size(), t.before);
    const size_t at = 4 * 1048576 - t.before;
    SearchHarness h(lay_in_filler(file, at, at + file.size() + 4096, 17));
    h.run("all");
    std::vector<rvn_file*> files = h.files();
    if (!t.ext) {
        EXPECT_TRUE(files.empty());
        return;
    }
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]->offset, at);
    EXPECT_EQ(files[0]->size, file.size());
    EXPECT_EQ(files[0]->name, std::to_string(at / 512) + "." + t.ext);
}

INSTANTIATE_TEST_SUITE_P(Files, ArchiveAcrossChunks,
                         ::testing::Values(
                             // The chunk ends inside the third file block.
                             CrossingCase{"Rar", "three.rar", 1024, "rar"},
                             // The chunk ends inside the data of the last entry; its name and
                             // extra field carry the walk past the end of the data.
                             CrossingCase{"ZipEntries", "deflated.zip", 512, "zip"},
                             CrossingCase{"Pe32PlusExe", "hello64.exe", 1024, "exe"},
                             CrossingCase{"Dll", "photos32.dll", 1024, "dll"},
                             // The walk of a LibreOffice document stops at its first entry with a
                             // data descriptor and looks for the end record in what follows.
                             CrossingCase{"OpenDocumentText", "notes.odt", 1024, "odt"}),
                         [](const ::testing::TestParamInfo<CrossingCase>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace
