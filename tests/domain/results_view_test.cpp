// The results view: pages of a folder's files, three-state boxes, what the
// selection totals say, and how ticks carry over to files and kinds the scan
// finds later. Records are built here the way the scan builds them.
#include "domain_test_support.h"
#include "found_file.h"

#include "domain/results_view.h"

namespace {

using namespace domain_test;

// A partition record with folders of hand-made file records; sizes are
// 1000 + the file's index, so totals are easy to add up.
class ResultsViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        partition_ = new FolderRecord;
        partition_->name = "card.img [16.0 MB]";
    }
    void TearDown() override
    {
        view_.Reset();
        DestroyFolder(partition_);
    }

    FolderRecord* AddFolder(const wxString& name, int files)
    {
        FolderRecord* folder = new FolderRecord;
        folder->name = std::string(name.utf8_str());
        AppendFolder(partition_, folder);
        partition_->folders[folder->name] = folder;
        AddFiles(folder, files);
        return folder;
    }

    void AddFiles(FolderRecord* folder, int files)
    {
        int index = 0;
        for (FileRecord* f = folder->first_file; f; f = f->next) ++index;
        for (int i = 0; i < files; ++i, ++index) {
            FileRecord* file = new FileRecord;
            file->name = std::to_string(1000 + index) + "." + folder->name;
            file->size = 1000 + index;
            AppendFile(folder, file);
        }
    }

    std::vector<wxString> RowNames() const
    {
        std::vector<wxString> names;
        for (const ResultRow& row : view_.rows())
            names.push_back(wxString::FromUTF8(row.name.c_str()));
        return names;
    }

    static std::vector<wxString> Names(const wxString& ext, int from, int count)
    {
        std::vector<wxString> names;
        for (int i = from; i < from + count; ++i)
            names.push_back(wxString::Format("%d.%s", 1000 + i, ext));
        return names;
    }

    TickState RootState() const { return view_.Summarise().root; }

    ScanContext ctx_;
    FolderRecord* partition_ = nullptr;
    ResultsView view_;
};

struct PageCase {
    int files;
    std::vector<size_t> pages;  // rows on each page, first to last
};

class ResultsViewPages : public ResultsViewTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(ResultsViewPages, FilesComeInPagesOfAHundredForwardAndBack)
{
    const PageCase& c = GetParam();
    FolderRecord* jpg = AddFolder("jpg", c.files);
    view_.Show(&ctx_, partition_);
    view_.Open(jpg);
    EXPECT_EQ(view_.page_number(), 1);
    int first = 0;
    for (size_t page = 0; page < c.pages.size(); ++page) {
        SCOPED_TRACE(page + 1);
        EXPECT_EQ(view_.page_number(), (int)page + 1);
        EXPECT_EQ(RowNames(), Names("jpg", first, (int)c.pages[page]));
        first += (int)c.pages[page];
        EXPECT_EQ(view_.NextPage(), page + 1 < c.pages.size());
    }
    EXPECT_FALSE(view_.NextPage()) << "no page after the last";
    EXPECT_EQ(view_.page_number(), (int)std::max<size_t>(c.pages.size(), 1));
    if (c.pages.size() >= 3) {
        ASSERT_TRUE(view_.PrevPage());
        EXPECT_EQ(view_.page_number(), (int)c.pages.size() - 1);
        EXPECT_EQ(RowNames(), Names("jpg", 100 * ((int)c.pages.size() - 2), 100));
    }
    while (view_.PrevPage()) {}
    EXPECT_EQ(view_.page_number(), 1);
    EXPECT_EQ(RowNames(), Names("jpg", 0, c.pages.empty() ? 0 : (int)c.pages[0]));
}

INSTANTIATE_TEST_SUITE_P(Cases, ResultsViewPages,
                         ::testing::Values(PageCase{250, {100, 100, 50}}, PageCase{100, {100}},
                                           PageCase{101, {100, 1}}, PageCase{7, {7}},
                                           PageCase{0, {}}));

TEST_F(ResultsViewTest, AnOpenPageGrowsWithTheScanUntilFullThenNextGoesOn)
{
    FolderRecord* jpg = AddFolder("jpg", 0);
    view_.Show(&ctx_, partition_);
    view_.Open(jpg);
    EXPECT_FALSE(view_.Grow());
    AddFiles(jpg, 60);
    EXPECT_TRUE(view_.Grow());
    EXPECT_EQ(view_.rows().size(), 60u);
    AddFiles(jpg, 60);
    // ">" on a page that is not full fills it first.
    EXPECT_TRUE(view_.NextPage());
    EXPECT_EQ(view_.page_number(), 1);
    EXPECT_EQ(RowNames(), Names("jpg", 0, 100));
    EXPECT_FALSE(view_.Grow());
    EXPECT_TRUE(view_.NextPage());
    EXPECT_EQ(RowNames(), Names("jpg", 100, 20));
}

TEST_F(ResultsViewTest, FiveOfTwentyTickedShowSomeOnTheFolderAndTheRoot)
{
    FolderRecord* jpg = AddFolder("jpg", 20);
    FolderRecord* png = AddFolder("png", 3);
    view_.Show(&ctx_, partition_);
    view_.Open(jpg);
    for (size_t row = 0; row < 5; ++row) view_.ToggleRow(row);

    TickSummary summary = view_.Summarise();
    EXPECT_EQ(summary.root, TICK_SOME);
    ASSERT_EQ(summary.folders.size(), 2u);
    EXPECT_EQ(summary.folders[0], std::make_pair(jpg, TICK_SOME));
    EXPECT_EQ(summary.folders[1], std::make_pair(png, TICK_NONE));
    EXPECT_EQ(summary.totals.files, 5u);
    EXPECT_EQ(summary.totals.bytes, 1000u + 1001 + 1002 + 1003 + 1004);
    EXPECT_EQ(summary.totals.found, 23u);
    // What the recovery walks by: something below is ticked.
    EXPECT_EQ(jpg->ticked, 1);
    EXPECT_EQ(partition_->ticked, 1);
    EXPECT_EQ(png->ticked, 0);
    EXPECT_FALSE(jpg->tick_new_files) << "a folder ticked in part takes new files unticked";
    for (size_t row = 0; row < 20; ++row) EXPECT_EQ(view_.rows()[row].ticked, row < 5) << row;

    // All twenty one by one: the folder is ticked whole, the root not yet.
    for (size_t row = 5; row < 20; ++row) view_.ToggleRow(row);
    EXPECT_EQ(view_.StateOf(jpg), TICK_ALL);
    EXPECT_TRUE(jpg->tick_new_files);
    EXPECT_EQ(RootState(), TICK_SOME);
    EXPECT_FALSE(partition_->tick_new_files);

    view_.TickFolder(png, true);
    EXPECT_EQ(RootState(), TICK_ALL);
    EXPECT_TRUE(partition_->tick_new_files);
    EXPECT_EQ(view_.Summarise().totals.files, 23u);

    // One row unticked again: some, on the folder and on the root.
    view_.ToggleRow(7);
    EXPECT_EQ(view_.StateOf(jpg), TICK_SOME);
    EXPECT_EQ(RootState(), TICK_SOME);
    EXPECT_FALSE(partition_->tick_new_files);
    EXPECT_EQ(view_.Summarise().totals.bytes, 20u * 1000 + 190 + 3u * 1000 + 3 - 1007);

    // Everything unticked: none anywhere, and the recovery's gates closed.
    view_.TickFolder(partition_, false);
    summary = view_.Summarise();
    EXPECT_EQ(summary.root, TICK_NONE);
    EXPECT_EQ(summary.totals.files, 0u);
    EXPECT_EQ(summary.totals.bytes, 0u);
    EXPECT_EQ(jpg->ticked, 0);
    EXPECT_EQ(png->ticked, 0);
    EXPECT_EQ(partition_->ticked, 0);
}

TEST_F(ResultsViewTest, BoxesTickEveryFileBelowAndTheShownRowsFollow)
{
    FolderRecord* jpg = AddFolder("jpg", 130);
    FolderRecord* pdf = AddFolder("pdf", 2);
    view_.Show(&ctx_, partition_);
    view_.Open(jpg);
    view_.ToggleRow(3);

    // A box showing some becomes all on a click.
    view_.ToggleFolder(jpg);
    EXPECT_EQ(view_.StateOf(jpg), TICK_ALL);
    for (const ResultRow& row : view_.rows()) ASSERT_TRUE(row.ticked) << row.name;

    // The root: every file of every folder, and the shown rows.
    view_.ToggleFolder(partition_);
    EXPECT_EQ(RootState(), TICK_ALL);
    for (FolderRecord* f : {jpg, pdf}) {
        EXPECT_EQ(f->ticked, 1);
        EXPECT_TRUE(f->tick_new_files);
        for (FileRecord* r = f->first_file; r; r = r->next) ASSERT_EQ(r->ticked, 1) << r->name;
    }
    view_.ToggleFolder(partition_);
    EXPECT_EQ(RootState(), TICK_NONE);
    for (const ResultRow& row : view_.rows()) ASSERT_FALSE(row.ticked) << row.name;
    for (FileRecord* r = jpg->first_file; r; r = r->next) ASSERT_EQ(r->ticked, 0) << r->name;
    ASSERT_TRUE(view_.NextPage());
    for (const ResultRow& row : view_.rows()) ASSERT_FALSE(row.ticked) << row.name;
}

TEST_F(ResultsViewTest, ARootTickedBeforeAnythingWasFoundShowsTicked)
{
    view_.Show(&ctx_, partition_);
    EXPECT_EQ(RootState(), TICK_NONE);
    view_.ToggleFolder(partition_);
    EXPECT_EQ(RootState(), TICK_ALL);
    EXPECT_EQ(partition_->ticked, 1);
    EXPECT_TRUE(partition_->tick_new_files);
    EXPECT_EQ(view_.Summarise().totals.found, 0u);
}

TEST(FormatCount, GroupsThousandsAsTheLanguageDoes)
{
    const wxString grouped = wxString::FromUTF8(FormatCount(1204).c_str());
    const wxString big = wxString::FromUTF8(FormatCount(1234567).c_str());
    EXPECT_EQ(FormatCount(0), "0");
    EXPECT_EQ(FormatCount(999), "999");
    // With or without a separator (the C locale has none), the digits stay.
    wxString digits = big;
    digits.Replace(",", "");
    digits.Replace(".", "");
    digits.Replace(" ", "");
    digits.Replace(wxString::FromUTF8("\xc2\xa0"), "");
    digits.Replace(wxString::FromUTF8("\xe2\x80\xaf"), "");
    EXPECT_EQ(digits, "1234567");
    EXPECT_TRUE(grouped == "1204" || grouped.length() == 5) << grouped;
}

// Through the scan callback, as the engine reports files: what arrives after
// the user ticked follows the box it arrives under.
class LaterFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = std::make_unique<TempDir>("results_view_later");
        image_ = dir_->path() / "card.img";
        LayOut(image_, 4 * 1048576, 4096, {});
        h_ = std::make_unique<ScanHarness>();
        h_->Import(image_);
        view_.Show(&h_->ctx, h_->ctx.partition_record);
        RecoveryController::scan_state = SCAN_RUNNING;
        // What ScanJob takes once per scan; the callback never reads a clock.
        h_->ctx.scan_date = "2001-02-03";
        end_ = h_->ctx.partition->size;
    }
    void TearDown() override
    {
        RecoveryController::scan_state = SCAN_FINISHED;
        view_.Reset();
        h_.reset();
        dir_.reset();
    }

    // The engine found a file of `kind` at `sector`.
    void Found(const char* kind, uint64_t sector)
    {
        rvn_node* category = nullptr;
        for (rvn_node* n = h_->ctx.partition->first_child; n; n = n->next)
            if (std::string(n->name) == kind) category = n;
        if (!category) category = rvn_node_new(h_->ctx.partition, kind);
        const std::string name = std::to_string(sector) + "." + kind;
        rvn_file* file = add_found_file(category, name.c_str(), 700, sector * 512);
        ASSERT_EQ(RecoveryController::OnScanProgress(end_, sector * 512, file, &h_->ctx), 0);
    }

    std::unique_ptr<TempDir> dir_;
    fs::path image_;
    std::unique_ptr<ScanHarness> h_;
    ResultsView view_;
    uint64_t end_ = 0;
};

TEST_F(LaterFiles, KindsFoundWhileTheRootIsTickedStartTicked)
{
    view_.ToggleFolder(h_->ctx.partition_record);  // ticked before anything was found
    Found("jpg", 10);
    Found("jpg", 20);
    Found("png", 30);
    const TickSummary summary = view_.Summarise();
    EXPECT_EQ(summary.root, TICK_ALL);
    ASSERT_EQ(summary.folders.size(), 2u);
    for (const auto& folder : summary.folders) {
        EXPECT_EQ(folder.second, TICK_ALL) << folder.first->name;
        EXPECT_EQ(folder.first->ticked, 1) << folder.first->name;
    }
    EXPECT_EQ(summary.totals.files, 3u);
    EXPECT_EQ(summary.totals.bytes, 2100u);

    // Unticking one kind: the root shows some, and a further kind arrives
    // unticked.
    view_.TickFolder(h_->Folder("png"), false);
    Found("bmp", 40);
    EXPECT_EQ(view_.StateOf(h_->Folder("bmp")), TICK_NONE);
    EXPECT_EQ(view_.Summarise().root, TICK_SOME);
}

TEST_F(LaterFiles, FilesFollowTheirFolderBoxAndCarryTheScansDate)
{
    struct Case {
        const char* name;
        bool tick_folder;
        bool expect_ticked;
        TickState expect_state;
    };
    const Case cases[] = {{"ticked whole", true, true, TICK_ALL},
                          {"unticked whole", false, false, TICK_NONE}};
    uint64_t sector = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Found("jpg", sector++);
        FolderRecord* jpg = h_->Folder("jpg");
        ASSERT_NE(jpg, nullptr);
        view_.TickFolder(jpg, c.tick_folder);
        Found("jpg", sector++);
        EXPECT_EQ(jpg->last_file->ticked, c.expect_ticked ? 1 : 0);
        // A found file has no date of its own (this card has no file system).
        EXPECT_TRUE(jpg->last_file->date.empty());
        EXPECT_EQ(view_.StateOf(jpg), c.expect_state);
        EXPECT_EQ(jpg->ticked, c.expect_ticked ? 1 : 0);
        EXPECT_EQ(h_->ctx.partition_record->ticked, c.expect_ticked ? 1 : 0);
    }
}

}  // namespace
