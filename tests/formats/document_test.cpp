// Document rules: PDF, compound documents, HTML pages and source texts.
//
// The first half calls the rules directly on small buffers shaped for one
// decision each; the second half lays real documents (tests/fixtures/documents,
// made by tests/fixtures/make_documents.sh) into an image of random filler and
// runs the engine over it the way the scan service does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/byte_builders.h"
#include "formats/rules.h"
#include "engine/type_table.h"
#include "formats/registry.h"
#include "engine/search_harness.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Found {
    std::string category;
    std::string name;
    uint64_t size;
    uint64_t offset;
};

// Calls one rule directly, through the dispatcher, with the chunk's spare.
class DocumentRules : public ::testing::Test {
protected:
    search_state state{};
    rvn_node* partition = nullptr;

    void SetUp() override
    {
        partition = rvn_node_new(nullptr, "partition");
        state.quick = true;
        state.chunk_mib = kChunkMib;
        state.block_size = kBlockSize;
        state.partition = partition;
        state.source = RVN_NO_HANDLE;
    }
    void TearDown() override
    {
        rvn_clear_results(partition);
        free(partition->name);
        free(partition);
        reset_type_table();
    }

    // Registers a type by name; for "all" the entry named `entry`.
    search_spec* type(const char* name, const char* entry = nullptr)
    {
        int before = state.type_count;
        EXPECT_EQ(select_type(&state, name), 1);
        for (int i = before; i < state.type_count; ++i)
            if (!entry || std::strcmp(g_search_specs[i].name, entry) == 0)
                return &g_search_specs[i];
        ADD_FAILURE() << "no entry " << entry;
        return nullptr;
    }

    // data holds the bytes of the chunk; the rule also sees kChunkSpare zero
    // bytes after them.
    uint64_t run(search_spec* spec, const Bytes& data, uint64_t h, uint64_t P = 0)
    {
        // Exactly the readable bytes, so that the address sanitizer sees any
        // read past them.
        held_.reset(new uint8_t[data.size() + kChunkSpare]());
        std::memcpy(held_.get(), data.data(), data.size());
        rule_call call{};
        call.data = held_.get();
        call.len = data.size();
        call.limit = data.size() + kChunkSpare;
        call.header = h;
        call.header = h;
        call.after_header = data.size() - h;
        call.chunk_start = P;
        return dispatch_rule(&state, spec, call);
    }

    std::vector<Found> found() const
    {
        std::vector<Found> out;
        for (rvn_node* c = partition->first_child; c; c = c->next)
            for (rvn_file* f = c->first_file; f; f = f->next)
                out.push_back({c->name, f->name, f->size, f->offset});
        return out;
    }

private:
    std::unique_ptr<uint8_t[]> held_;
};

// ----------------------------------------------------------------------------
// PDF

// A PDF-like run: header, an object, optional linearization dictionary, body
// text and "%%EOF" followed by a line feed at eof_at (npos: none).
Bytes pdf_bytes(size_t total, size_t obj_at, const std::string& lin, size_t eof_at)
{
    Bytes b(total, 'x');
    for (size_t i = 0; i < total; ++i) b[i] = (uint8_t)("stream body "[i % 12]);
    put_text(b, 0, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    put_text(b, obj_at, "1 0 obj\n");
    if (!lin.empty()) put_text(b, obj_at + 8, lin);
    if (eof_at != std::string::npos) put_text(b, eof_at, "%%EOF\n");
    return b;
}

struct PdfCase {
    const char* what;
    size_t total;  // bytes of data given to the rule (header at 0)
    size_t obj_at;
    const char* lin;    // linearization dictionary after the object
    size_t eof_at;      // npos: no footer
    uint64_t resume;    // kRuleMore: needs more data
    uint64_t recorded;  // 0: nothing recorded
};

constexpr size_t kNoEof = std::string::npos;

class PdfRule : public DocumentRules, public ::testing::WithParamInterface<PdfCase> {};

TEST_P(PdfRule, DecidesAndSizes)
{
    const PdfCase& t = GetParam();
    search_spec* pdf = type("pdf");
    Bytes data = pdf_bytes(t.total, t.obj_at, t.lin, t.eof_at);
    EXPECT_EQ(run(pdf, data, 0, 1 << 20), t.resume) << t.what;
    std::vector<Found> files = found();
    if (t.recorded == 0) {
        EXPECT_TRUE(files.empty()) << t.what;
    } else {
        ASSERT_EQ(files.size(), 1u) << t.what;
        EXPECT_EQ(files[0].size, t.recorded) << t.what;
        EXPECT_EQ(files[0].offset, 1u << 20) << t.what;
        EXPECT_EQ(files[0].name, "2048.pdf") << t.what;
    }
}

const uint64_t kPdfMax = 20 * kMiB;

INSTANTIATE_TEST_SUITE_P(Cases, PdfRule,
                         ::testing::Values(
                             // "obj" must occur within the 100 bytes after "%PDF-1." ("1 0 obj"
                             // written at 146 puts it at 150).
                             PdfCase{"obj 150 bytes in", 8000, 146, "", 6000, 107, 0},
                             // The window is bytes 7 to 106: "obj" at 104 ends inside it, at 105
                             // it does not.
                             PdfCase{"obj 104 bytes in", 8000, 100, "", 6000, 6006, 6006},
                             PdfCase{"obj 105 bytes in", 8000, 101, "", 6000, 107, 0},
                             PdfCase{"obj 90 bytes in", 8000, 90, "", 6000, 6006, 6006},
                             // Fewer than 512 bytes after the header: more data is needed.
                             PdfCase{"short data", 518, 20, "", 300, kRuleMore, 0},
                             PdfCase{"no footer", 8000, 20, "", kNoEof, kRuleMore, 0},
                             // Linearized: the declared length sizes the file.
                             PdfCase{"linearized 5000", 8000, 20,
                                     "<< /Linearized 1 /L 5000 /H [ 1 2 ] >>", 4994, 5000, 5000},
                             PdfCase{"linearized, blanks before the length", 8000, 20,
                                     "<</Linearized 1/L   5000/O 3>>", 4994, 5000, 5000},
                             // Only the 8 bytes after "/L " are read: "    12345678" gives 1234.
                             PdfCase{"length cut after 8 bytes", 8000, 20,
                                     "<< /Linearized 1 /L     12345678 >>", 1228 - 6, 1228, 1228},
                             PdfCase{"linearized, footer elsewhere", 8000, 20,
                                     "<< /Linearized 1 /L 5000 >>", 4000, kRuleMore, 0},
                             PdfCase{"linearized length 0", 8000, 20, "<< /Linearized 1 /L 0 >>",
                                     6000, 20 + 8 + 17 + 3, 0},
                             // Longer than the data but within the type's maximum: ask for more.
                             PdfCase{"linearized past the data", 8000, 20,
                                     "<< /Linearized 1 /L 9000 >>", 6000, kRuleMore, 0},
                             PdfCase{"linearized beyond the maximum", 8000, 20,
                                     "<< /Linearized 1 /L 99999999 >>", 6000, 20 + 8 + 17 + 3, 0},
                             // A declared length shorter than the footer window must not move the
                             // window before the header: nothing lies there that belongs to it.
                             PdfCase{"linearized length 12", 8000, 20, "<< /Linearized 1 /L 12 >>",
                                     6000, kRuleMore, 0}),
                         [](const ::testing::TestParamInfo<PdfCase>& info) {
                             std::string n = info.param.what;
                             for (char& ch : n)
                                 if (!isalnum((unsigned char)ch)) ch = '_';
                             return n;
                         });

TEST_F(DocumentRules, PdfFooterBeforeTheHeaderIsNeverTaken)
{
    // "%%EOF" of an earlier file sits 12 bytes before this header; a declared
    // length of 3 would put the footer window over it.
    search_spec* pdf = type("pdf");
    Bytes data(4096, ' ');
    put_text(data, 500, "%%EOF\n      ");
    Bytes body = pdf_bytes(3000, 20, "<< /Linearized 1 /L 3 >>", kNoEof);
    std::copy(body.begin(), body.end(), data.begin() + 512);
    EXPECT_EQ(run(pdf, data, 512), kRuleMore);
    EXPECT_TRUE(found().empty());
}

// ----------------------------------------------------------------------------
// Compound documents

constexpr size_t kSector = 512;

// A compound document of `sectors` sectors after the header, every number of
// the header's FAT sector list unused (-1) except those given.
struct Ole {
    Bytes b;

    explicit Ole(size_t sectors) : b(kSector * (sectors + 1), 0)
    {
        const uint8_t magic[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        std::memcpy(b.data(), magic, sizeof magic);
        put_le16(b, 24, 0x3E);    // minor version
        put_le16(b, 26, 3);       // major version
        put_le16(b, 28, 0xFFFE);  // byte order
        put_le16(b, 30, 9);
        put_le16(b, 32, 6);
        put_le32(b, 56, 4096);  // mini stream cutoff
        put_le32(b, 60, (uint32_t)-2);
        put_le32(b, 68, (uint32_t)-2);
        for (int i = 0; i < 109; ++i) put_le32(b, 76 + 4 * i, (uint32_t)-1);
        // Sectors hold something other than zeros, as stream data does.
        for (size_t i = kSector; i < b.size(); ++i) b[i] = (uint8_t)(0x41 + i % 23);
    }
    size_t at(int64_t sector) const { return kSector * (size_t)(sector + 1); }
    void fat_sectors(std::initializer_list<int32_t> list)
    {
        put_le32(b, 44, (uint32_t)list.size());
        int i = 0;
        for (int32_t s : list) {
            put_le32(b, 76 + 4 * i++, (uint32_t)s);
            for (int k = 0; k < 128; ++k) put_le32(b, at(s) + 4 * k, (uint32_t)-1);
        }
    }
    void fat(int32_t fat_sector, int index, int32_t value)
    {
        put_le32(b, at(fat_sector) + 4 * (size_t)index, (uint32_t)value);
    }
    void directory(int32_t first) { put_le32(b, 48, (uint32_t)first); }
    void clear_directory(int32_t sector) { std::memset(b.data() + at(sector), 0, kSector); }
    // Entry k of a directory sector, with its name in UTF-16.
    void entry(int32_t sector, int k, const std::string& name, uint8_t type, uint32_t size)
    {
        size_t e = at(sector) + 128 * (size_t)k;
        std::memset(b.data() + e, 0, 128);
        for (size_t i = 0; i < name.size(); ++i) b[e + 2 * i] = (uint8_t)name[i];
        put_le16(b, e + 64, (uint16_t)(2 * (name.size() + 1)));
        b[e + 66] = type;
        put_le32(b, e + 116, (uint32_t)-2);
        put_le32(b, e + 120, size);
    }
};

// The worked example: one 600-byte and one 100-byte stream, cutoff 4096,
// three directory entries, one FAT sector, no mini FAT (N = -2), and the
// highest sector read is 2 (highest = 3). The directory is sector 1, the FAT
// sector 2.
Ole example_document(const std::string& first_stream = "WordDocument")
{
    Ole d(7);
    d.fat_sectors({2});
    d.directory(1);
    d.fat(2, 0, -2);
    d.fat(2, 1, -2);
    d.fat(2, 2, -3);
    d.clear_directory(1);
    d.entry(1, 0, "Root Entry", 5, 0);
    d.entry(1, 1, first_stream, 2, 600);
    d.entry(1, 2, "1Table", 2, 100);
    return d;
}

// The document at h = 1024 of a chunk at 1 MiB: 1024 bytes before it and
// `after` bytes after its header.
Bytes in_chunk(const Bytes& doc, size_t after)
{
    Bytes data(1024 + after, 0x5A);
    std::memcpy(data.data() + 1024, doc.data(), std::min(after, doc.size()));
    return data;
}

TEST_F(DocumentRules, CompoundExampleSizesFromTheHighestSectorRead)
{
    // D = 640 + 128 + 1024 + 512 + 512 + 0 = 2816; E = (3 + 5) * 512 = 4096
    // is larger, so the file is 4096 bytes; the search resumes at E - 2560.
    search_spec* doc = type("doc");
    Bytes data = in_chunk(example_document().b, 8192);
    EXPECT_EQ(run(doc, data, 1024, kMiB), 1024u + 1536u);
    std::vector<Found> files = found();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].size, 4096u);
    EXPECT_EQ(files[0].offset, kMiB + 1024);
    EXPECT_EQ(files[0].name, "2050.doc");
}

TEST_F(DocumentRules, CompoundLongerThanTheDataAsksForTheRestUpToItsLimit)
{
    search_spec* doc = type("doc");
    Bytes data = in_chunk(example_document().b, 3072);
    EXPECT_EQ(run(doc, data, 1024), kRuleMore);
    EXPECT_TRUE(found().empty());
    // Data that spans the type's largest size: the file is cut to it.
    doc->max_size = 3072;
    EXPECT_EQ(run(doc, data, 1024), 1024u + 1536u);
    ASSERT_EQ(found().size(), 1u);
    EXPECT_EQ(found()[0].size, 3072u);
}

TEST_F(DocumentRules, CompoundStreamsAboveTheCutoffCountWholeSectors)
{
    // Streams of 4100 and 100 bytes with the cutoff at 4096: 4608 + 128 +
    // 1024 + 512 + 512 = 6784, raised to 7168; E = 4096 is smaller.
    search_spec* doc = type("doc");
    Ole d = example_document();
    put_le32(d.b, d.at(1) + 128 + 120, 4100);
    Bytes data = in_chunk(d.b, 16384);
    EXPECT_EQ(run(doc, data, 1024), 1024u + 1536u);
    ASSERT_EQ(found().size(), 1u);
    EXPECT_EQ(found()[0].size, 7168u);

    // A stream of exactly the cutoff counts in 64-byte steps: 4096 + 128 +
    // 2048 = 6272, raised to 6656.
    put_le32(d.b, d.at(1) + 128 + 120, 4096);
    run(doc, in_chunk(d.b, 16384), 1024);
    ASSERT_EQ(found().size(), 2u);
    EXPECT_EQ(found()[1].size, 6656u);
}

struct KindCase {
    const char* type;    // type name given to select_type
    const char* entry;   // entry of "all" (null for the others)
    const char* stream;  // name of the first stream
    const char* category;
    const char* file;  // expected name, "" for none
};

class CompoundKind : public DocumentRules, public ::testing::WithParamInterface<KindCase> {};

TEST_P(CompoundKind, RecordsOnlyWhatTheTypeAccepts)
{
    const KindCase& t = GetParam();
    search_spec* spec = type(t.type, t.entry);
    Bytes data = in_chunk(example_document(t.stream).b, 8192);
    EXPECT_EQ(run(spec, data, 1024, kMiB), 1024u + 1536u);
    std::vector<Found> files = found();
    std::vector<Found> mine;
    for (const Found& f : files)
        if (f.category == t.category) mine.push_back(f);
    if (t.file[0] == '\0') {
        EXPECT_TRUE(mine.empty()) << t.type << " " << t.stream;
    } else {
        ASSERT_EQ(mine.size(), 1u) << t.type << " " << t.stream;
        EXPECT_EQ(mine[0].name, t.file);
        EXPECT_EQ(mine[0].size, 4096u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompoundKind,
    ::testing::Values(KindCase{"doc", nullptr, "WordDocument", "doc", "2050.doc"},
                      KindCase{"all", "ole", "WordDocument", "ole", "2050.doc"},
                      KindCase{"xls", nullptr, "WordDocument", "xls", ""},
                      KindCase{"ppt", nullptr, "WordDocument", "ppt", ""},
                      KindCase{"xls", nullptr, "Workbook", "xls", "2050.xls"},
                      KindCase{"xls", nullptr, "Book", "xls", "2050.xls"},
                      KindCase{"xls", nullptr, "Worksheet", "xls", "2050.xls"},
                      KindCase{"doc", nullptr, "Workbook", "doc", ""},
                      KindCase{"ppt", nullptr, "PowerPoint Document", "ppt", "2050.ppt"},
                      KindCase{"all", "ole", "PowerPoint Document", "ole", "2050.ppt"},
                      KindCase{"all", "ole", "Access", "ole", "2050.mbd"},
                      KindCase{"all", "ole", "VisioDocument", "ole", "2050.vis"},
                      KindCase{"all", "ole", "SfxDocumentInfo", "ole", "2050.sdw"},
                      // A stream no kind is known for leaves "ole".
                      KindCase{"all", "ole", "Contents", "ole", "2050.ole"},
                      KindCase{"doc", nullptr, "Contents", "doc", ""}));

TEST_F(DocumentRules, CompoundKindComesFromTheFirstStreamThatTellsIt)
{
    search_spec* ole = type("all", "ole");
    Ole d = example_document("Contents");
    d.entry(1, 3, "Workbook", 2, 64);
    // "1Table" tells nothing; "Workbook" after it decides.
    Bytes data = in_chunk(d.b, 8192);
    run(ole, data, 1024);
    ASSERT_EQ(found().size(), 1u);
    EXPECT_EQ(found()[0].name, "2.xls");
}

TEST_F(DocumentRules, CompoundWithAnAtSignNameIsNeverRecorded)
{
    for (const char* name : {"doc", "xls", "ppt", "all"}) {
        search_spec* spec = type(name, std::strcmp(name, "all") == 0 ? "ole" : nullptr);
        Ole d = example_document();
        d.entry(1, 3, "@Private", 1, 0);
        Bytes data = in_chunk(d.b, 8192);
        // Resumes after the first directory sector (sector 1).
        EXPECT_EQ(run(spec, data, 1024), 1024u + 1024u) << name;
    }
    EXPECT_TRUE(found().empty());
}

struct HeaderCase {
    const char* what;
    size_t at;
    uint32_t value;
    int width;  // 2 or 4 bytes
};

class CompoundHeader : public DocumentRules, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(CompoundHeader, FailedCheckResumesAfterTheHeader)
{
    const HeaderCase& t = GetParam();
    search_spec* doc = type("doc");
    Ole d = example_document();
    if (t.width == 2)
        put_le16(d.b, t.at, (uint16_t)t.value);
    else
        put_le32(d.b, t.at, t.value);
    Bytes data = in_chunk(d.b, 8192);
    EXPECT_EQ(run(doc, data, 1024), 1024u + 512u) << t.what;
    EXPECT_TRUE(found().empty()) << t.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, CompoundHeader,
                         ::testing::Values(HeaderCase{"sector shift 12", 30, 12, 2},
                                           HeaderCase{"mini sector shift 7", 32, 7, 2},
                                           HeaderCase{"reserved word", 34, 1, 2},
                                           HeaderCase{"reserved long", 36, 1, 4},
                                           HeaderCase{"directory sector count", 40, 1, 4},
                                           HeaderCase{"no FAT sector", 44, 0, 4},
                                           HeaderCase{"101 FAT sectors", 44, 101, 4},
                                           HeaderCase{"101 extension sectors", 72, 101, 4}));

TEST_F(DocumentRules, CompoundHeaderNearTheEndOfTheDataNeedsMoreData)
{
    search_spec* doc = type("doc");
    Bytes data = in_chunk(example_document().b, 400);
    EXPECT_EQ(run(doc, data, 1024), kRuleMore);
    EXPECT_TRUE(found().empty());
}

TEST_F(DocumentRules, CompoundNegativeDirectorySectorResumesTenBytesIn)
{
    search_spec* doc = type("doc");
    Ole d = example_document();
    d.directory(-2);
    EXPECT_EQ(run(doc, in_chunk(d.b, 8192), 1024), 1024u + 10u);
    EXPECT_TRUE(found().empty());
}

struct BrokenCase {
    const char* what;
    void (*spoil)(Ole&);
    uint64_t resume;         // after h
    bool past_data = false;  // a sector it needs lies past the data
};

class CompoundBroken : public DocumentRules, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(CompoundBroken, FailedReadOrParseResumesWithoutAFile)
{
    const BrokenCase& t = GetParam();
    search_spec* ole = type("all", "ole");
    Ole d = example_document();
    t.spoil(d);
    Bytes data = in_chunk(d.b, d.b.size());
    if (t.past_data) {
        // The document may go on past the data: the rule asks for the rest.
        EXPECT_EQ(run(ole, data, 1024), kRuleMore) << t.what;
        EXPECT_TRUE(found().empty()) << t.what;
        // Once the data spans the type's largest size, the header is given up.
        ole->max_size = data.size() - 1024;
    }
    EXPECT_EQ(run(ole, data, 1024), 1024u + t.resume) << t.what;
    EXPECT_TRUE(found().empty()) << t.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompoundBroken,
    ::testing::Values(
        BrokenCase{"directory sector past the data", [](Ole& d) { d.directory(40); }, 512, true},
        BrokenCase{"FAT sector past the data", [](Ole& d) { put_le32(d.b, 76, 5000); }, 1024, true},
        BrokenCase{"directory chain leaves the data",
                   [](Ole& d) {
                       d.entry(1, 3, "Data", 2, 10);
                       d.fat(2, 1, 9);
                   },
                   1024, true},
        BrokenCase{"directory chain below -1",
                   [](Ole& d) {
                       d.entry(1, 3, "Data", 2, 10);
                       d.fat(2, 1, -5);
                   },
                   1024},
        BrokenCase{"entry type 0x80", [](Ole& d) { d.b[d.at(1) + 128 + 66] = 0x80; }, 1024},
        BrokenCase{"name length 0", [](Ole& d) { put_le16(d.b, d.at(1) + 128 + 64, 0); }, 1024},
        BrokenCase{"name length 66", [](Ole& d) { put_le16(d.b, d.at(1) + 128 + 64, 66); }, 1024},
        BrokenCase{"four punctuation marks", [](Ole& d) { d.entry(1, 2, "a.b-c_d!", 2, 100); },
                   1024},
        BrokenCase{"a catalog", [](Ole& d) { d.entry(1, 2, "Catalog", 2, 100); }, 1024}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) {
        std::string n = info.param.what;
        for (char& ch : n)
            if (!isalnum((unsigned char)ch)) ch = '_';
        return n;
    });

TEST_F(DocumentRules, CompoundThreePunctuationMarksAreAllowed)
{
    search_spec* ole = type("all", "ole");
    Ole d = example_document();
    d.entry(1, 2, "a.b-c_d", 2, 100);
    EXPECT_EQ(run(ole, in_chunk(d.b, 8192), 1024), 1024u + 1536u);
    EXPECT_EQ(found().size(), 1u);
}

// Directory sectors 1..count, all full, chained in the FAT (sector 0).
Ole full_directory(int count, bool loop_back)
{
    Ole d((size_t)count + 2);
    d.fat_sectors({0});
    d.directory(1);
    for (int s = 1; s <= count; ++s) {
        for (int k = 0; k < 4; ++k)
            d.entry(s, k, s == 1 && k == 0 ? "Root Entry" : "Stream" + std::to_string(k),
                    s == 1 && k == 0 ? 5 : 2, 64);
        d.fat(0, s, s < count ? s + 1 : -2);
    }
    if (loop_back) d.fat(0, count, 1);
    return d;
}

TEST_F(DocumentRules, CompoundLoopingDirectoryChainEnds)
{
    // Two full directory sectors pointing at each other: the count of
    // further sectors passes 300 and the header is given up.
    search_spec* ole = type("all", "ole");
    Ole d = full_directory(2, true);
    EXPECT_EQ(run(ole, in_chunk(d.b, d.b.size()), 1024), 1024u + 1024u);
    EXPECT_TRUE(found().empty());
}

TEST_F(DocumentRules, CompoundEntryLimitIs500)
{
    // 125 full sectors hold 500 entries: recorded. 126 hold 504: given up.
    search_spec* ole = type("all", "ole");
    Ole ok = full_directory(125, false);
    // highest = 126 (directory sectors 1-125, FAT sector 0), E = 131 * 512;
    // the search resumes at E - 2560.
    EXPECT_EQ(run(ole, in_chunk(ok.b, 200000), 1024), 1024u + 131u * 512u - 2560u);
    ASSERT_EQ(found().size(), 1u);
    // 499 streams of 64 bytes + 1024 + 500 * 128 + 512 + 0 = 97472, raised
    // to 97792; E = 67072 is smaller.
    EXPECT_EQ(found()[0].size, 97792u);

    Ole many = full_directory(126, false);
    EXPECT_EQ(run(ole, in_chunk(many.b, 200000), 1024), 1024u + 1024u);
    EXPECT_EQ(found().size(), 1u);
}

TEST_F(DocumentRules, CompoundExtensionSectorsFeedTheFatList)
{
    // Two extension sectors (3 and 4) are read into the FAT sector list.
    search_spec* ole = type("all", "ole");
    Ole d(8);
    d.directory(1);
    put_le32(d.b, 44, 1);  // F
    put_le32(d.b, 68, 3);  // T: first extension sector
    put_le32(d.b, 72, 2);  // X
    for (int k = 0; k < 128; ++k) {
        put_le32(d.b, d.at(3) + 4 * k, (uint32_t)-1);
        put_le32(d.b, d.at(4) + 4 * k, (uint32_t)-1);
        put_le32(d.b, d.at(2) + 4 * k, (uint32_t)-1);
    }
    put_le32(d.b, d.at(3) + 4 * 127, 4);  // next extension sector
    // The directory is sector 1; its FAT entry lives in FAT sector 0 of the
    // list, which the header names as sector 2.
    put_le32(d.b, 76, 2);
    d.fat(2, 1, -2);
    d.clear_directory(1);
    d.entry(1, 0, "Root Entry", 5, 0);
    d.entry(1, 1, "Workbook", 2, 100);
    // highest = 5 (extension sector 4), E = 10 * 512, resume at E - 2560.
    // The data is given as all there may be, so the size is cut to it.
    ole->max_size = d.b.size();
    EXPECT_EQ(run(ole, in_chunk(d.b, d.b.size()), 1024), 1024u + 2560u);
    ASSERT_EQ(found().size(), 1u);
    EXPECT_EQ(found()[0].name, "2.xls");
    // D = 5120, cut to the 4608 bytes of data.
    EXPECT_EQ(found()[0].size, 4608u);

    // A chain that leaves the data resumes after the last extension sector
    // read (sector 3).
    Ole broken = d;
    put_le32(broken.b, broken.at(3) + 4 * 127, 900);
    EXPECT_EQ(run(ole, in_chunk(broken.b, broken.b.size()), 1024), 1024u + 4u * 512u);
    EXPECT_EQ(found().size(), 1u);
}

// ----------------------------------------------------------------------------
// HTML

struct HtmlCase {
    const char* what;
    std::string page;
    size_t total;  // bytes of data (page at 0, spaces after)
    uint64_t resume;
    uint64_t recorded;
};

class HtmlRule : public DocumentRules, public ::testing::WithParamInterface<HtmlCase> {};

TEST_P(HtmlRule, DecidesAndSizes)
{
    const HtmlCase& t = GetParam();
    search_spec* htm = type("htm");
    Bytes data(t.total, ' ');
    put_text(data, 0, t.page);
    EXPECT_EQ(run(htm, data, 0), t.resume) << t.what;
    if (t.recorded == 0) {
        EXPECT_TRUE(found().empty()) << t.what;
    } else {
        ASSERT_EQ(found().size(), 1u) << t.what;
        EXPECT_EQ(found()[0].size, t.recorded) << t.what;
        EXPECT_EQ(found()[0].name, "0.htm") << t.what;
    }
}

const std::string kPage = "<html>\n<body>\n<p>Hello there</p>\n</body>\n</html>\n";
const std::string kPageCaps = "<HTML>\n<BODY>\n<P>HELLO THERE</P>\n</BODY>\n</HTML>\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlRule,
    ::testing::Values(
        HtmlCase{"lower case", kPage, 4096, kPage.size() - 1, kPage.size() - 1},
        HtmlCase{"capitals", kPageCaps, 4096, kPageCaps.size() - 1, kPageCaps.size() - 1},
        HtmlCase{"no end tag", "<html>\n<body>\n<p>Hello there</p>\n", 4096, kRuleMore, 0},
        // A control byte among the 16 after the tag.
        HtmlCase{"binary after the tag", std::string("<html>\x01 body text here"), 4096, 21, 0},
        // The window is r - 10 bytes from the tag's end: an end tag in the
        // last 5 bytes of the data is outside it.
        HtmlCase{"end tag at the very end", "<html><body>hello world</body></html>", 37, kRuleMore,
                 0}));

// ----------------------------------------------------------------------------
// Source text

struct SourceCase {
    const char* what;
    std::string before;  // text bytes before the include line
    std::string text;    // from the include line on; a NUL follows
    uint64_t resume;     // after h
    uint64_t recorded;   // 0: none
};

class SourceRule : public DocumentRules, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(SourceRule, DecidesAndSizes)
{
    const SourceCase& t = GetParam();
    search_spec* cpp = type("cpp");
    // 1024 bytes of binary, the text before the include line, the include
    // line at h, then binary again.
    Bytes data(1024 + t.before.size() + t.text.size() + 512, 0x01);
    put_text(data, 1024, t.before);
    const uint64_t h = 1024 + t.before.size();
    put_text(data, h, t.text);
    EXPECT_EQ(run(cpp, data, h, kMiB), t.resume == kRuleMore ? kRuleMore : h + t.resume) << t.what;
    if (t.recorded == 0) {
        EXPECT_TRUE(found().empty()) << t.what;
    } else {
        ASSERT_EQ(found().size(), 1u) << t.what;
        EXPECT_EQ(found()[0].size, t.recorded) << t.what;
        EXPECT_EQ(found()[0].offset, kMiB + 1024) << t.what;
    }
}

const std::string kSource =
    "#include <stdio.h>\n\nint main(void)\n{\n    puts(\"hello\");\n    return 0;\n}\n";
const std::string kNoInt =
    "#include \"lib.h\"\n\nvoid run(void)\n{\n    call_every_handler(NULL);\n}\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, SourceRule,
    ::testing::Values(
        // The last text byte is left out of the block.
        SourceCase{"program", "", kSource, kSource.size() - 1, kSource.size() - 1},
        // Text before the include line belongs to the file.
        SourceCase{"comment first", "/* a.c */\n", kSource, kSource.size() - 1,
                   10 + kSource.size() - 1},
        SourceCase{"49 text bytes", "", std::string("#include <a.h>\n") + std::string(34, 'i'), 48,
                   0},
        SourceCase{"50 text bytes", "", std::string("#include <a.h>\nint") + std::string(32, ' '),
                   49, 49},
        SourceCase{"no quote or bracket", "",
                   "#include        stdio.h                                         ", 8, 0},
        // Carriage returns are not text bytes.
        SourceCase{"line ends with CR", "", "#include <stdio.h>\r\nint main(void) { return 0; }\n",
                   17, 0},
        SourceCase{"no int", "", kNoInt, kRuleMore, 0}));

TEST_F(DocumentRules, SourceTextWalksBackNoFurtherThanTheData)
{
    search_spec* cpp = type("cpp");
    std::string text = "/* lead */\n" + kSource;
    Bytes data(text.size() + 100, 0);
    put_text(data, 0, text);
    const uint64_t h = 11;
    EXPECT_EQ(run(cpp, data, h, kMiB), h + kSource.size() - 1);
    ASSERT_EQ(found().size(), 1u);
    EXPECT_EQ(found()[0].offset, kMiB);
    EXPECT_EQ(found()[0].size, text.size() - 1);
}

// ----------------------------------------------------------------------------
// Real documents in an image

Bytes read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes fixture(const std::string& name)
{
    const std::string dir = std::string(REVENNA_SOURCE_DIR) + "/tests/fixtures/documents/";
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0) {
        Bytes out;
        std::string cmd = "gzip -dc '" + dir + name + "'";
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return out;
        uint8_t buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
        pclose(p);
        return out;
    }
    return read_file(dir + name);
}

// Random filler, the file at `at` (a multiple of 512) padded with zeros to
// the end of its last sector, as a file system leaves its slack, then filler
// up to `total`. The byte before the file is 0, the end of an earlier
// file's slack.
Bytes image_with(const Bytes& file, size_t at, size_t total, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes image(total);
    for (uint8_t& b : image) b = (uint8_t)rng();
    image[at - 1] = 0;
    std::copy(file.begin(), file.end(), image.begin() + (long)at);
    size_t end = (at + file.size() + 511) / 512 * 512;
    std::fill(image.begin() + (long)(at + file.size()), image.begin() + (long)end, 0);
    return image;
}

struct RealCase {
    const char* file;
    const char* types;     // the -t list
    const char* category;  // where the file must be recorded
    const char* ext;
    uint64_t size;  // what the rule gives
    bool exact;     // carved bytes equal the file
};

class RealDocument : public ::testing::TestWithParam<RealCase> {
protected:
    void TearDown() override { reset_type_table(); }
};

TEST_P(RealDocument, FoundWhereItLies)
{
    const RealCase& t = GetParam();
    Bytes file = fixture(t.file);
    ASSERT_GT(file.size(), 100u) << t.file;
    const size_t at = 96 * 512;
    SearchHarness search(image_with(file, at, at + file.size() + 64 * 1024, 7));
    search.run(t.types);

    std::vector<rvn_file*> mine;
    for (rvn_node* c : search.categories())
        if (std::strcmp(c->name, t.category) == 0)
            for (rvn_file* f = c->first_file; f; f = f->next) mine.push_back(f);
    ASSERT_EQ(mine.size(), 1u) << t.file << " with " << t.types;
    EXPECT_EQ(mine[0]->offset, at);
    EXPECT_EQ(std::string(mine[0]->name), "96." + std::string(t.ext));
    EXPECT_EQ(mine[0]->size, t.size) << t.file;

    Bytes image = read_file(search.path);
    Bytes carved(image.begin() + (long)at, image.begin() + (long)(at + mine[0]->size));
    if (t.exact) {
        EXPECT_EQ(carved, file) << t.file;
    } else {
        // The carved bytes are the file's start (text rules drop the last
        // line feed) or the whole file and what follows it.
        size_t common = std::min(carved.size(), file.size());
        EXPECT_NE(carved, file);
        EXPECT_TRUE(std::equal(carved.begin(), carved.begin() + (long)common, file.begin()))
            << t.file;
    }
}

// Sizes: a compound document is sized from its directory, and (highest
// sector read + 5) * 512 wins when it is larger; LibreOffice puts the
// directory near the end, so the carved run is 2048 bytes longer than the
// file (letter.doc: directory sectors 15-16, highest 17, 22 * 512 = 11264;
// sheet.xls: 9-10, highest 11, 8192; slides.ppt: 898-899, highest 900,
// 463360). The PDFs end with "%%EOF" and a line feed, the HTML pages and the
// source with a line feed the rules leave out.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, RealDocument,
    ::testing::Values(RealCase{"letter.doc", "doc", "doc", "doc", 11264, false},
                      RealCase{"letter.doc", "all", "ole", "doc", 11264, false},
                      RealCase{"sheet.xls", "xls", "xls", "xls", 8192, false},
                      RealCase{"sheet.xls", "all", "ole", "xls", 8192, false},
                      RealCase{"slides.ppt.gz", "ppt", "ppt", "ppt", 463360, false},
                      RealCase{"slides.ppt.gz", "all", "ole", "ppt", 463360, false},
                      RealCase{"letter.pdf", "pdf", "pdf", "pdf", 9658, true},
                      RealCase{"letter.pdf", "all", "pdf", "pdf", 9658, true},
                      RealCase{"letter-linearized.pdf", "pdf", "pdf", "pdf", 10067, true},
                      RealCase{"page.html", "htm", "htm", "htm", 302, false},
                      RealCase{"page-upper.html", "all", "htm", "htm", 334, false},
                      RealCase{"count.c", "cpp", "cpp", "cpp", 618, false}),
    [](const ::testing::TestParamInfo<RealCase>& info) {
        std::string n = std::string(info.param.file) + "_" + info.param.types;
        for (char& ch : n)
            if (!isalnum((unsigned char)ch)) ch = '_';
        return n;
    });

TEST(RealDocuments, CompoundDocumentsOfOtherKindsAreNotTaken)
{
    struct Case {
        const char* file;
        const char* types;
    } cases[] = {{"letter.doc", "xls,ppt"}, {"sheet.xls", "doc,ppt"}, {"slides.ppt.gz", "doc,xls"}};
    for (const Case& t : cases) {
        Bytes file = fixture(t.file);
        SearchHarness search(image_with(file, 64 * 512, 64 * 512 + file.size() + 8192, 11));
        search.run(t.types);
        EXPECT_TRUE(search.files().empty()) << t.file << " with " << t.types;
        reset_type_table();
    }
}

TEST(RealDocuments, OpenDocumentTextIsNoneOfTheseTypes)
{
    Bytes file = fixture("letter.odt");
    SearchHarness search(image_with(file, 64 * 512, 64 * 512 + file.size() + 8192, 13));
    search.run("doc,xls,ppt,pdf,htm,cpp");
    EXPECT_TRUE(search.files().empty());
    reset_type_table();
}

TEST(RealDocuments, PdfAcrossTheChunkEndIsFoundByTheReread)
{
    // Both PDFs start 4 KiB before the end of the first 4 MiB chunk.
    for (const char* name : {"letter.pdf", "letter-linearized.pdf"}) {
        Bytes file = fixture(name);
        const size_t at = 4 * kMiB - 4096;
        SearchHarness search(image_with(file, at, at + file.size() + 8192, 17));
        search.run("pdf");
        std::vector<rvn_file*> files = search.files();
        ASSERT_EQ(files.size(), 1u) << name;
        EXPECT_EQ(files[0]->offset, at) << name;
        EXPECT_EQ(files[0]->size, file.size()) << name;
        reset_type_table();
    }
}

}  // namespace

namespace {

// Every rule on its own documents cut short at many lengths, and compound
// documents with random bytes written over their header numbers, FAT and
// directory: each call must stay inside the data it is given (the sanitizer
// build checks the reads), end, resume after its header and record nothing
// longer than the data.
class DocumentRobustness : public DocumentRules {
protected:
    void check(search_spec* spec, const Bytes& data, uint64_t h, const std::string& what)
    {
        size_t before = found().size();
        uint64_t resume = run(spec, data, h);
        EXPECT_TRUE(resume == kRuleMore || resume > h) << what;
        std::vector<Found> files = found();
        for (size_t i = before; i < files.size(); ++i) {
            // A PDF takes the byte after its "%%EOF", which may be the first
            // byte past the data.
            EXPECT_LE(files[i].size, data.size() - h + 1) << what;
            EXPECT_GT(files[i].size, 0u) << what;
        }
    }
};

TEST_F(DocumentRobustness, CutShort)
{
    struct Case {
        const char* file;
        const char* type;
        const char* entry;
    } cases[] = {{"letter.doc", "doc", nullptr},      {"sheet.xls", "all", "ole"},
                 {"letter.pdf", "pdf", nullptr},      {"letter-linearized.pdf", "pdf", nullptr},
                 {"page-upper.html", "htm", nullptr}, {"count.c", "cpp", nullptr}};
    for (const Case& t : cases) {
        search_spec* spec = type(t.type, t.entry);
        Bytes file = fixture(t.file);
        ASSERT_FALSE(file.empty()) << t.file;
        for (size_t len = spec->header_len; len <= file.size(); len += len < 1100 ? 1 : 37) {
            Bytes data(512 + len, 0);
            std::memcpy(data.data() + 512, file.data(), len);
            check(spec, data, 512, std::string(t.file) + " cut at " + std::to_string(len));
        }
    }
}

TEST_F(DocumentRobustness, HostileCompoundDocuments)
{
    search_spec* ole = type("all", "ole");
    std::mt19937 rng(5);
    for (const char* name : {"letter.doc", "sheet.xls"}) {
        const Bytes file = fixture(name);
        ASSERT_FALSE(file.empty());
        for (int round = 0; round < 3000; ++round) {
            Bytes doc = file;
            int writes = 1 + (int)(rng() % 6);
            for (int w = 0; w < writes; ++w) {
                size_t at;
                switch (rng() % 4) {
                case 0:
                    at = 44 + 4 * (rng() % 9);
                    break;  // header numbers
                case 1:
                    at = 76 + 4 * (rng() % 109);
                    break;  // FAT sector list
                default:
                    at = 512 + 4 * (rng() % ((doc.size() - 512) / 4));
                    break;
                }
                uint32_t v;
                switch (rng() % 4) {
                case 0:
                    v = rng() % 40;
                    break;  // a sector nearby
                case 1:
                    v = (uint32_t) - (int32_t)(rng() % 5);
                    break;  // -4..0
                case 2:
                    v = rng() % 130;
                    break;
                default:
                    v = rng();
                    break;
                }
                put_le32(doc, at, v);
            }
            size_t cut = 512 + rng() % doc.size();
            if (cut < doc.size()) doc.resize(cut);
            check(ole, doc, 0, std::string(name) + " round " + std::to_string(round));
        }
    }
}

}  // namespace
