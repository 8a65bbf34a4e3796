// A used camera card whose files lie in pieces (tests/fragmented_card.h):
// every file, allocated and deleted, comes out byte for byte, read through
// the FAT the card keeps or, for deleted ones, through the clusters free now;
// the list, the JSON and the report say so; a fragmented file that does not
// hold together is neither named as the card's file nor written for
// --only-intact.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "card_helpers.h"
#include "fragmented_card.h"
#include "service/fs_names.h"
#include "tool_run.h"
#include "xml_check.h"

namespace {

class FragmentedCard : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir("rvn-fragmented");
        image_ = *dir_ / "card.img";
        files_ = MakeFragmentedCard(image_, dir_->path().string());
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { ASSERT_FALSE(files_.empty()) << ReadAll(*dir_ / "make.log"); }
    ToolRun carve(std::vector<std::string> args)
    {
        args.insert(args.begin(), card::kCarve);
        return run_tool(args, dir_->path().string());
    }
    // The card's file system index, as the carve builds it; empty when the
    // card cannot be read.
    static FsIndex card_index()
    {
        rvn_handle source = rvn_open_read(image_.c_str());
        if (source == RVN_NO_HANDLE) return FsIndex();
        uint64_t size = 0;
        FsIndex index;
        if (rvn_source_size(source, &size)) index = fs_names_build(source, 0, size);
        rvn_close(source);
        return index;
    }
    // The card's entry of a card file, by its name; a deleted entry's first
    // character is gone ("_2.JPG"). Null when none.
    static const FsEntry* entry_of(const FsIndex& index, const std::string& name)
    {
        for (const auto& [offset, e] : index.by_offset)
            if (e.name == name || (e.deleted && e.name.substr(1) == name.substr(1))) return &e;
        return nullptr;
    }
    // Where the file system has a file start.
    static uint64_t start_of(const FsIndex& index, const FsEntry* entry)
    {
        for (const auto& [offset, e] : index.by_offset)
            if (&e == entry) return offset;
        return 0;
    }

    static TempDir* dir_;
    static std::string image_;
    static std::vector<FragmentedFile> files_;
};

TempDir* FragmentedCard::dir_ = nullptr;
std::string FragmentedCard::image_;
std::vector<FragmentedFile> FragmentedCard::files_;

// The card really is fragmented: an allocated file's chain holds more than
// one piece, and a deleted file's bytes are not where a run from its first
// cluster would put them. Without this the test could pass on a card laid
// out in one run.
TEST_F(FragmentedCard, FilesReallyLieInPieces)
{
    const FsIndex index = card_index();
    ASSERT_FALSE(index.fs_type.empty());
    const std::string disk = ReadAll(image_);
    for (const FragmentedFile& f : files_) {
        SCOPED_TRACE(f.name);
        const FsEntry* e = entry_of(index, f.name);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->deleted, f.deleted);
        if (!f.deleted) {
            EXPECT_GT(e->pieces.size(), 1u);
        } else {
            EXPECT_TRUE(e->chain_cleared);
            EXPECT_NE(disk.substr(start_of(index, e), f.bytes.size()), f.bytes);
        }
    }
    EXPECT_FALSE(index.free_runs.empty());
}

// Every file comes out whole: allocated ones under their names, deleted ones
// under theirs as the card still holds them ("_2.JPG"), each in its kind's
// folder; the list and the JSON say they were read through the file system.
TEST_F(FragmentedCard, EveryFileComesOutByteExact)
{
    const std::string out = *dir_ / "out";
    const ToolRun r = carve({"-q", "--list", "-o", out, image_});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const FragmentedFile& f : files_) {
        SCOPED_TRACE(f.name);
        const std::string name = f.deleted ? "_" + f.name.substr(1) : f.name;
        EXPECT_TRUE(ReadAll(out + "/" + f.kind + "/" + name) == f.bytes);
        bool listed = false;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);) {
            if (line.find("\t" + name + "\t") == std::string::npos) continue;
            listed = true;
            EXPECT_NE(line.find("\tintact\tfile-system"), std::string::npos) << line;
        }
        EXPECT_TRUE(listed) << r.out;
    }
    // The fillers the card keeps are listed and written too, though no kind's
    // rule finds them.
    EXPECT_EQ(ReadAll(out + "/bin/FILL3.BIN"), ReadAll(*dir_ / "fill3"));

    const ToolRun json = carve({"-q", "--list", "--json", image_});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"original_path\":\"P1.JPG\""), std::string::npos);
    std::istringstream lines(json.out);
    for (std::string line; std::getline(lines, line);)
        if (line.find("\"original_path\":\"P1.JPG\"") != std::string::npos) {
            EXPECT_NE(line.find("\"assembly\":\"file-system\""), std::string::npos) << line;
        }
}

// The report has one byte run per piece; the runs, read off the card in
// order, are the file.
TEST_F(FragmentedCard, ReportHasOneByteRunPerPiece)
{
    const std::string report = *dir_ / "report.xml";
    const ToolRun r = carve({"-q", "--report", report, image_});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(WellFormedXmlFile(report));
    const std::string xml = ReadAll(report);
    const std::string disk = ReadAll(image_);
    const std::regex object("<fileobject[^>]*>([\\s\\S]*?)</fileobject>");
    const std::regex filename("<filename>([^<]*)</filename>");
    const std::regex run("<byte_run offset='(\\d+)' file_offset='(\\d+)' img_offset='(\\d+)' "
                         "len='(\\d+)'/>");
    std::set<std::string> checked;
    for (std::sregex_iterator it(xml.begin(), xml.end(), object), end; it != end; ++it) {
        const std::string body = (*it)[1];
        std::smatch name;
        if (!std::regex_search(body, name, filename)) continue;
        for (const FragmentedFile& f : files_) {
            const std::string on_card = f.deleted ? "_" + f.name.substr(1) : f.name;
            if (name[1] != on_card) continue;
            SCOPED_TRACE(f.name);
            EXPECT_NE(body.find("<assembly>file-system</assembly>"), std::string::npos);
            std::string joined;
            size_t runs = 0;
            for (std::sregex_iterator r2(body.begin(), body.end(), run), e2; r2 != e2; ++r2) {
                EXPECT_EQ(std::stoull(r2->str(2)), joined.size());
                joined += disk.substr(std::stoull(r2->str(3)), std::stoull(r2->str(4)));
                ++runs;
            }
            EXPECT_GT(runs, 1u);
            EXPECT_TRUE(joined == f.bytes);
            checked.insert(f.name);
        }
    }
    EXPECT_EQ(checked.size(), files_.size());
}

// A byte spoilt in the second piece of an allocated PNG: its CRC fails. The
// file is listed as damaged and still read through the file system, written
// under its found name (not as Q1.PNG, which would pass for the card's file
// whole), and --only-intact leaves it out.
TEST_F(FragmentedCard, FragmentedFileThatFailsItsCheckIsNotNamedAsTheCardsFile)
{
    const FsIndex index = card_index();
    ASSERT_FALSE(index.fs_type.empty());
    const FsEntry* q1 = entry_of(index, "Q1.PNG");
    ASSERT_NE(q1, nullptr);
    ASSERT_GT(q1->pieces.size(), 1u);
    const std::string spoilt = *dir_ / "spoilt.img";
    std::string disk = ReadAll(image_);
    disk[q1->pieces[1].offset + 100] ^= 0x5A;
    ASSERT_TRUE(WriteAll(spoilt, disk));

    const ToolRun list = carve({"-q", "--list", spoilt});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("\tQ1.PNG\t"), std::string::npos) << list.out;
    std::istringstream in(list.out);
    for (std::string line; std::getline(in, line);)
        if (line.find("\tQ1.PNG\t") != std::string::npos) {
            EXPECT_NE(line.find("\tdamaged\tfile-system"), std::string::npos) << line;
        }

    const std::string out = *dir_ / "spoilt-out";
    const ToolRun all = carve({"-q", "-o", out, spoilt});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_FALSE(std::filesystem::exists(out + "/png/Q1.PNG"));
    std::vector<card::Recovered> written;
    card::list_files(out, "png", &written);
    size_t found_named = 0;
    for (const card::Recovered& w : written)
        if (w.sector * 512 == start_of(index, q1)) ++found_named;
    EXPECT_EQ(found_named, 1u);

    const std::string intact = *dir_ / "intact-out";
    const ToolRun only = carve({"-q", "--only-intact", "-o", intact, spoilt});
    ASSERT_EQ(only.status, 0) << only.err;
    std::vector<card::Recovered> kept;
    card::list_files(intact, "png", &kept);
    for (const card::Recovered& k : kept) EXPECT_NE(k.sector * 512, start_of(index, q1));
    EXPECT_NE(only.err.find("Not written: 1 damaged files"), std::string::npos) << only.err;
}

// A sector that cannot be read, in the last piece of an allocated photo or
// in the filler between its first two pieces: the report marks the photo
// damaged by its own pieces, not by the run the carve first saw, and it is
// written whole under its card name only when none of its pieces holds the
// sector.
TEST_F(FragmentedCard, UnreadableSectorCountsOnlyInsideTheFilesPieces)
{
    const FsIndex index = card_index();
    ASSERT_FALSE(index.fs_type.empty());
    const FsEntry* p1 = entry_of(index, "P1.JPG");
    ASSERT_NE(p1, nullptr);
    ASSERT_GT(p1->pieces.size(), 1u);
    const uint64_t start = start_of(index, p1);
    struct Case {
        const char* where;
        uint64_t bad;
        bool damaged;
    };
    const Case cases[] = {
        // Past where one run from its start would end.
        {"last piece", p1->pieces.back().offset, true},
        // Inside that run, but a filler's.
        {"between pieces", p1->pieces[0].offset + p1->pieces[0].length, false},
    };
    ASSERT_GE(cases[0].bad, start + p1->size);
    ASSERT_LT(cases[1].bad, start + p1->size);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const std::string report = *dir_ / ("unreadable" + std::to_string(n) + ".xml");
        const std::string out = *dir_ / ("unreadable-out" + std::to_string(n++));
        setenv("LD_PRELOAD", REVENNA_READ_SHIM, 1);
        setenv("REVENNA_SHIM_FILE", image_.c_str(), 1);
        setenv("REVENNA_SHIM_BAD",
               (std::to_string(c.bad) + "-" + std::to_string(c.bad + 512)).c_str(), 1);
        setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
        const ToolRun r = carve({"-q", "-t", "jpg", "-o", out, "--report", report, image_});
        unsetenv("LD_PRELOAD");
        unsetenv("REVENNA_SHIM_FILE");
        unsetenv("REVENNA_SHIM_BAD");
        unsetenv("ASAN_OPTIONS");
        EXPECT_NE(r.status, 0) << r.err;  // the card had a sector that could not be read
        EXPECT_EQ(ReadAll(out + "/jpg/P1.JPG") == files_[0].bytes, !c.damaged);
        const std::string xml = ReadAll(report);
        const std::regex object("<fileobject([^>]*)>([\\s\\S]*?)</fileobject>");
        size_t seen = 0;
        for (std::sregex_iterator it(xml.begin(), xml.end(), object), end; it != end; ++it) {
            const std::string body = (*it)[2];
            if (body.find("<filename>P1.JPG</filename>") == std::string::npos) continue;
            ++seen;
            EXPECT_EQ(it->str(1).find("damaged='1'") != std::string::npos, c.damaged) << it->str(0);
        }
        EXPECT_EQ(seen, 1u) << xml;
    }
}

}  // namespace
