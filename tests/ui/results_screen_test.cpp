// The results screen and its browser on the real controller: a memory card
// image with real photos and documents is imported, scanned to the end (or
// paused, resumed and stopped), browsed page by page, ticked, previewed and
// recovered; Back discards the results and the drive screen's Back frees
// the media tree.
#include <algorithm>
#include <ctime>
#include <memory>
#include <set>

#include <wx/intl.h>
#include <wx/log.h>

#include "common/file_util.h"
#include "results_support.h"

namespace {

using namespace results_test;

// The members used below (screen_, browser_, drives_, background_, out_ and ctx()) come from
// ResultsScreenFixture; this empty subclass only gives these tests their own suite name.
class ResultsScreenTest : public ResultsScreenFixture {};

// The preview cache folder goes when the tests end, as it goes when the
// program ends.
class CacheFolderCleanup : public ::testing::Environment {
public:
    // Runs once, after every test of the program has run.
    void TearDown() override { RemoveCacheFolder(); }
};
// The variable exists only so that the registration runs during static initialisation, before any
// test starts; googletest takes ownership of the environment object.
const ::testing::Environment* const kCacheCleanup =
    ::testing::AddGlobalTestEnvironment(new CacheFolderCleanup);

// The six folders a full scan of the card must produce. A set, so the comparisons below ignore the
// order of tree items and records.
const std::set<wxString> kCardFolders = {"jpg", "png", "bmp", "gif", "pdf", "ole"};

TEST_F(ResultsScreenTest, CreatedHiddenWithItsChildrenInTheirPlaces)
{
    EXPECT_EQ(screen_->GetId(), 2006);
    EXPECT_STREQ(screen_->GetClassInfo()->GetClassName(), L"ResultsScreen");
    EXPECT_EQ(screen_->GetSize(), background_->GetSize());
    EXPECT_FALSE(screen_->IsShown());
    EXPECT_EQ(screen_->back_button_->GetId(), 1);
    EXPECT_EQ(screen_->recover_button_->GetId(), 2);
    EXPECT_EQ(screen_->pause_button_->GetId(), 5);
    EXPECT_EQ(screen_->stop_button_->GetId(), 6);
    EXPECT_EQ(browser_->GetId(), 3);
    EXPECT_EQ(browser_->GetName(), "splitter");
    EXPECT_STREQ(browser_->GetClassInfo()->GetClassName(), L"ResultsBrowser");
    // The gauge counts in kProgressWhole steps and starts empty, with the percent label matching.
    EXPECT_EQ(screen_->gauge_->GetRange(), kProgressWhole);
    EXPECT_EQ(screen_->gauge_->GetValue(), 0);
    EXPECT_EQ(screen_->percent_label_->GetLabel(), "0%");
    EXPECT_EQ(screen_->pause_button_->GetLabel(), "Pause");
    EXPECT_EQ(screen_->stop_button_->GetLabel(), "Stop");

    // Word buttons 10 pixels above the bottom, Back at x 30, Recover 10 right
    // of it; Stop 10 from the right edge at the progress row's top.
    const int top =
        background_->GetHeight() - GetThemeBitmap("image/base/big-normal.png").GetHeight() - 10;
    // top is the background's height less the height of the big word-button bitmap less the
    // 10-pixel margin, so the buttons' bottoms sit 10 pixels above the screen's bottom.
    EXPECT_EQ(screen_->back_button_->GetPosition(), wxPoint(30, top));
    EXPECT_EQ(screen_->recover_button_->GetPosition(),
              wxPoint(30 + screen_->back_button_->GetSize().x + 10, top));
    // The progress row's top comes from the theme's face rectangle, not from a constant, so a new
    // theme moves Stop and the browser together.
    const int row_top = GetFaceRect("/face/file-window/progress")->y;
    const wxRect stop = screen_->stop_button_->GetRect();
    EXPECT_EQ(stop.GetPosition(), wxPoint(background_->GetWidth() - stop.width - 10, row_top));
    // GetRight() is the last pixel inside Pause, so GetRight() + 1 is the first pixel after it;
    // adding 10 must land on Stop's left edge.
    EXPECT_EQ(screen_->pause_button_->GetRect().GetRight() + 1 + 10, stop.x);
    // The browser leaves below the progress row the gap above it and ends 22
    // pixels above the word buttons.
    EXPECT_EQ(browser_->GetPosition(), wxPoint(3, 2 * row_top + stop.height));
    // GetBottom() + 1 is the first row below the browser, which must be 22 pixels above the word
    // buttons' top.
    EXPECT_EQ(browser_->GetRect().GetBottom() + 1, top - 22);
    EXPECT_EQ(browser_->GetSize().x, background_->GetWidth() - 4);
    EXPECT_EQ(browser_->GetSashPosition(), 240);
    // The integrity mark and the file system's folder follow the first four.
    EXPECT_EQ(browser_->list_->GetColumnCount(), 6);
    // Both arrays are indexed by column, so they must keep the list's column order.
    const wxString headings[] = {"No.", "Name", "Size", "Date", "Check", "Folder"};
    const int widths[] = {52, 100, 72, 124, 62, 160};
    for (int c = 0; c < 6; ++c) {
        wxListItem column;
        // The mask asks for text and width; the width is checked through GetColumnWidth rather
        // than the filled item.
        column.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_WIDTH);
        browser_->list_->GetColumn(c, column);
        EXPECT_EQ(column.GetText(), headings[c]);
        EXPECT_EQ(browser_->list_->GetColumnWidth(c), widths[c]);
    }
}

TEST_F(ResultsScreenTest, ScanToTheEndShowsEveryFolderAndAFullBar)
{
    // Scan switches to the results screen at once, so the checks before the wait see the screen
    // while the scan is still running.
    drives_->Scan();
    EXPECT_TRUE(screen_->IsShown());
    EXPECT_EQ(ctx()->results_screen, screen_);
    EXPECT_EQ(ctx()->results_panel, browser_);
    EXPECT_EQ(screen_->pause_button_->GetLabel(), "Pause");
    // PumpUntil returns false on timeout, so a scan that never ends fails here instead of hanging
    // the suite.
    ASSERT_TRUE(PumpUntil([this] { return ScanEnded(); })) << "the scan did not end";
    // A short extra pump lets the events queued by the scan's last steps reach the labels before
    // they are read.
    guitest::Pump(50);

    EXPECT_EQ(screen_->gauge_->GetValue(), kProgressWhole);
    // A full bar fills the gauge's client width less two pixels, not merely reaching the range's
    // end value.
    EXPECT_EQ(screen_->gauge_->FillWidth(), screen_->gauge_->GetClientSize().x - 2) << "a full bar";
    EXPECT_EQ(screen_->percent_label_->GetLabel(), "100%");
    EXPECT_EQ(screen_->state_label_->GetLabel(), "Done");
    // The expected count is the sum of the records in the six folders, so the status line must
    // agree with what the browser holds.
    size_t on_card = 0;
    for (const wxString& name : kCardFolders) on_card += Files(Folder(name)).size();
    EXPECT_EQ(screen_->status_label_->GetLabel(), wxString::Format("Files found: %zu", on_card));
    EXPECT_FALSE(screen_->pause_button_->IsEnabled());
    EXPECT_FALSE(screen_->stop_button_->IsEnabled());

    JtTreeCtrl* tree = browser_->tree_;
    const wxTreeItemId root = tree->GetRootItem();
    ASSERT_TRUE(root.IsOk());
    EXPECT_EQ(tree->GetItemText(root), wxString::FromUTF8(ctx()->partition_record->name.c_str()));
    EXPECT_EQ(tree->GetItemState(root), 0);
    std::set<wxString> items;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree->GetFirstChild(root, cookie); child.IsOk();
         child = tree->GetNextChild(root, cookie)) {
        // The name is read from the item data because the visible label also carries the file
        // count.
        const wxString name = static_cast<JtTreeItemData*>(tree->GetItemData(child))->name;
        // insert(...).second is false for a name already seen, which catches a folder added twice.
        EXPECT_TRUE(items.insert(name).second) << "folder shown twice: " << name;
        // Each folder's label counts its files: "jpg (250)".
        EXPECT_EQ(tree->GetItemText(child),
                  wxString::Format("%s (%zu)", name, Files(Folder(name)).size()));
        EXPECT_EQ(tree->GetItemState(child), 0);
        EXPECT_EQ(tree->GetItemImage(child), JT_TREE_IMAGE_FOLDER);
    }
    EXPECT_EQ(items, kCardFolders);
    std::set<wxString> records;
    for (FolderRecord* f = ctx()->partition_record->first_child; f; f = f->next)
        records.insert(wxString::FromUTF8(f->name.c_str()));
    // The record list under the partition must name the same six folders as the tree, with no
    // extra record.
    EXPECT_EQ(records, kCardFolders);
    for (const wxString& name : kCardFolders)
        EXPECT_EQ(Files(Folder(name)).size(), TheCard().Count(name.ToStdString())) << name;

    ExpandRoot();
    SelectFolder("jpg");
    Screenshot(screen_, "results_scan_finished");
}

TEST_F(ResultsScreenTest, AFolderOf250FilesShowsPagesOf100And100And50AndBack)
{
    ScanToTheEnd();
    ExpandRoot();
    const std::vector<FileRecord*> jpg = Files(Folder("jpg"));
    ASSERT_EQ(jpg.size(), 250u);
    // Gives the card's own names of records from..from+count-1 in record order, the order each
    // page must show.
    auto names_of = [&](size_t from, size_t count) {
        std::vector<wxString> names;
        // The card's FAT still names every photo: the rows show its names.
        for (size_t i = from; i < from + count; ++i)
            names.push_back(wxString::FromUTF8(jpg[i]->original_name.c_str()));
        return names;
    };

    SelectFolder("jpg");
    EXPECT_EQ(browser_->page_label_->GetLabel(), "1");
    EXPECT_EQ(RowNames(), names_of(0, 100));
    // The number column pads with a leading space; numbering restarts at 1 on every page.
    EXPECT_EQ(browser_->list_->GetItemText(0, 0), " 1");
    EXPECT_EQ(browser_->list_->GetItemText(99, 0), " 100");
    EXPECT_EQ(browser_->list_->GetItemText(0, 2), FormatSize(jpg[0]->size));
    // The names are the card's own ("small-000.jpg"), not the sector names.
    std::set<wxString> on_card;
    for (const CardFile& f : TheCard().files) on_card.insert(wxString::FromUTF8(f.name));
    // Each row name must occur exactly once among the card's file names, so no row shows a
    // sector-derived name.
    for (const wxString& name : RowNames()) EXPECT_EQ(on_card.count(name), 1u) << name;
    // The date is the one the FAT keeps (mcopy wrote the time it copied),
    // in local time to the minute.
    ASSERT_NE(jpg[0]->modified, 0);
    const time_t modified = jpg[0]->modified;
    std::tm local{};
    // localtime_r converts the record's time_t to local time, matching the column, which is shown
    // in local time to the minute.
    localtime_r(&modified, &local);
    char minute[32];
    std::strftime(minute, sizeof minute, "%Y-%m-%d %H:%M", &local);
    EXPECT_EQ(browser_->list_->GetItemText(0, 3), minute);
    // The folder the FAT keeps the photos in.
    EXPECT_EQ(browser_->list_->GetItemText(0, 5), "/DCIM/100TEST");
    Screenshot(screen_, "results_page1");

    // 250 files make pages of 100, 100 and 50; each Next moves one page.
    ClickCentre(browser_->next_button_);
    EXPECT_EQ(browser_->page_label_->GetLabel(), "2");
    EXPECT_EQ(RowNames(), names_of(100, 100));
    EXPECT_EQ(browser_->list_->GetItemText(0, 0), " 1") << "rows are numbered on the page";

    ClickCentre(browser_->next_button_);
    EXPECT_EQ(browser_->page_label_->GetLabel(), "3");
    EXPECT_EQ(RowNames(), names_of(200, 50));
    Screenshot(screen_, "results_page3");

    ClickCentre(browser_->next_button_);
    // Next on the last page leaves both the page number and the rows as they were.
    EXPECT_EQ(browser_->page_label_->GetLabel(), "3") << "there is no page after the last";
    EXPECT_EQ(RowNames(), names_of(200, 50));

    ClickCentre(browser_->prev_button_);
    EXPECT_EQ(browser_->page_label_->GetLabel(), "2");
    EXPECT_EQ(RowNames(), names_of(100, 100));
    ClickCentre(browser_->prev_button_);
    EXPECT_EQ(browser_->page_label_->GetLabel(), "1");
    EXPECT_EQ(RowNames(), names_of(0, 100));
    ClickCentre(browser_->prev_button_);
    EXPECT_EQ(browser_->page_label_->GetLabel(), "1") << "there is no page before the first";

    // Another folder always starts at its page 1; one file and no next page.
    ClickCentre(browser_->next_button_);
    // Selecting another folder while on page 2 of jpg must start that folder at page 1.
    SelectFolder("pdf");
    EXPECT_EQ(browser_->page_label_->GetLabel(), "1");
    EXPECT_EQ(RowNames(), std::vector<wxString>{"letter.pdf"});
    // With one file there is one page, so Next changes nothing.
    ClickCentre(browser_->next_button_);
    EXPECT_EQ(browser_->list_->GetItemCount(), 1);

    // The root shows the partition's own files: none.
    wxRect rect;
    // textOnly is true, so the rectangle is the root's label; clicking its centre selects the root
    // rather than toggling its tick.
    ASSERT_TRUE(browser_->tree_->GetBoundingRect(browser_->tree_->GetRootItem(), rect, true));
    ClickAt(browser_->tree_, wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2));
    EXPECT_EQ(browser_->list_->GetItemCount(), 0);
    EXPECT_EQ(browser_->page_label_->GetLabel(), "1");
}

TEST_F(ResultsScreenTest, TickingAFileShowsOnItsFolderAndTheRootAndUntickingClearsThem)
{
    ScanToTheEnd();
    ExpandRoot();
    JtTreeCtrl* tree = browser_->tree_;
    SelectFolder("png");
    ASSERT_EQ(browser_->list_->GetItemCount(), 1);
    FileRecord* png = Folder("png")->first_file;

    // x 12 falls in the row's tick box, which toggles the tick without asking for a preview.
    ClickRow(browser_, 0, 12);
    // Image 1 is the ticked box and 0 the empty one in the row's image list.
    EXPECT_EQ(RowImage(0), 1);
    EXPECT_EQ(png->ticked, 1);
    // The png folder's only file: all of it; the root: some of the card.
    EXPECT_EQ(tree->GetItemState(FolderItem(tree, "png")), JT_TREE_TICKED);
    EXPECT_EQ(Folder("png")->ticked, 1);
    EXPECT_EQ(tree->GetItemState(tree->GetRootItem()), JT_TREE_PARTLY_TICKED);
    // The partition record's ticked flag is 1 while the tree shows the root only partly ticked, so
    // the flag does not tell all from some; it drops to 0 only when nothing is ticked.
    EXPECT_EQ(ctx()->partition_record->ticked, 1);
    EXPECT_EQ(tree->GetItemState(FolderItem(tree, "jpg")), JT_TREE_UNTICKED)
        << "other folders stay as they were";
    EXPECT_EQ(Folder("jpg")->ticked, 0);
    EXPECT_EQ(browser_->previewed_row_, -1) << "a click on the tick box asks for no preview";
    EXPECT_EQ(screen_->selection_label_->GetLabel(),
              wxString::Format("1 file selected, %s", FormatSize(png->size)));
    Screenshot(screen_, "results_file_ticked");

    // Waits out the double-click interval so the next press counts as a new single click.
    guitest::Pump(600);  // a second press this soon would be a double click
    ClickRow(browser_, 0, 12);
    EXPECT_EQ(RowImage(0), 0);
    EXPECT_EQ(png->ticked, 0);
    EXPECT_EQ(tree->GetItemState(FolderItem(tree, "png")), JT_TREE_UNTICKED);
    EXPECT_EQ(tree->GetItemState(tree->GetRootItem()), JT_TREE_UNTICKED);
    EXPECT_EQ(ctx()->partition_record->ticked, 0) << "nothing ticked: nothing to recover";
    EXPECT_TRUE(screen_->selection_label_->GetLabel().StartsWith("0 files selected, "));

    // A row made again from a ticked record shows the tick.
    guitest::Pump(600);
    // Ticks the row again, then leaves and re-enters png so the row is rebuilt from the record;
    // the tick must come from the record, not from the old row.
    ClickRow(browser_, 0, 12);
    SelectFolder("jpg");
    SelectFolder("png");
    EXPECT_EQ(RowImage(0), 1);
}

TEST_F(ResultsScreenTest, TickingTheRootTicksEveryFolderFileAndShownRow)
{
    ScanToTheEnd();
    ExpandRoot();
    JtTreeCtrl* tree = browser_->tree_;
    SelectFolder("jpg");
    // A tick on the root reaches every folder and every file record, not only the rows on the
    // current page.
    ClickTreeTick(tree, tree->GetRootItem());
    EXPECT_EQ(tree->GetItemState(tree->GetRootItem()), JT_TREE_TICKED);
    EXPECT_EQ(ctx()->partition_record->ticked, 1);
    size_t found = 0;
    uint64_t bytes = 0;
    for (const wxString& name : kCardFolders) {
        EXPECT_EQ(tree->GetItemState(FolderItem(tree, name)), JT_TREE_TICKED) << name;
        EXPECT_EQ(Folder(name)->ticked, 1) << name;
        EXPECT_TRUE(Folder(name)->tick_new_files) << name;
        for (FileRecord* f : Files(Folder(name))) {
            ASSERT_EQ(f->ticked, 1) << f->name;
            ++found;
            bytes += f->size;
        }
    }
    // Ticking does not select: the shown folder is still jpg, not the root;
    // its rows follow the tick.
    EXPECT_EQ(tree->GetSelection(), FolderItem(tree, "jpg"));
    // jpg has 250 files, so only the first page of 100 is shown; each of those rows must show the
    // tick.
    ASSERT_EQ(browser_->list_->GetItemCount(), 100);
    for (long row = 0; row < browser_->list_->GetItemCount(); ++row)
        ASSERT_EQ(RowImage(row), 1) << row;
    // The line above Recover counts them.
    EXPECT_TRUE(screen_->selection_label_->IsShown());
    EXPECT_EQ(screen_->selection_label_->GetLabel(),
              wxString::Format("%s files selected, %s",
                               wxString::FromUTF8(FormatCount(found).c_str()), FormatSize(bytes)));
    const wxRect line = screen_->selection_label_->GetRect();
    const wxRect recover = screen_->recover_button_->GetRect();
    // The selection line must lie between the browser's bottom and Recover's top.
    EXPECT_LE(line.GetBottom(), recover.GetTop()) << "above Recover";
    EXPECT_GE(line.GetTop(), browser_->GetRect().GetBottom()) << "below the browser";
    Screenshot(screen_, "results_root_ticked");

    // Unticking the shown folder: its rows follow, the root shows some.
    ClickTreeTick(tree, FolderItem(tree, "jpg"));
    EXPECT_EQ(tree->GetItemState(FolderItem(tree, "jpg")), JT_TREE_UNTICKED);
    for (long row = 0; row < browser_->list_->GetItemCount(); ++row)
        ASSERT_EQ(RowImage(row), 0) << row;
    for (FileRecord* f : Files(Folder("jpg"))) ASSERT_EQ(f->ticked, 0);
    EXPECT_EQ(tree->GetItemState(tree->GetRootItem()), JT_TREE_PARTLY_TICKED);
    // Keeps the second tree click from being taken as a double click on the same item.
    guitest::Pump(600);
    ClickTreeTick(tree, FolderItem(tree, "jpg"));
    for (long row = 0; row < browser_->list_->GetItemCount(); ++row)
        ASSERT_EQ(RowImage(row), 1) << row;
    // With jpg ticked again every folder is ticked, so the root returns to fully ticked.
    EXPECT_EQ(tree->GetItemState(tree->GetRootItem()), JT_TREE_TICKED);
}

TEST_F(ResultsScreenTest, BackWithResultsAsksFirstAndNoKeepsThem)
{
    ScanToTheEnd();
    // The count is read before Back so the question text and the kept results can be checked
    // against it.
    const uint64_t found = screen_->FoundFiles();
    ASSERT_GT(found, 0u);
    wxString question;
    // wxTEST_DIALOG runs the press and expects exactly one message box, capturing its text into
    // question.
    wxTEST_DIALOG(Press(screen_->back_button_), ExpectMessage(&question));
    // ExpectMessage answers OK: anything but Yes keeps the results.
    EXPECT_EQ(question, wxString::Format("Discard the %s found files?",
                                         wxString::FromUTF8(FormatCount(found).c_str())));
    EXPECT_TRUE(screen_->IsShown());
    // backs counts calls of the drive screen's Back; zero means the screen did not leave.
    EXPECT_EQ(drives_->backs, 0);
    EXPECT_NE(ctx()->partition_record->first_child, nullptr);
    EXPECT_NE(FolderItem(browser_->tree_, "jpg"), wxTreeItemId());

    // Answering No must keep both the screen and its found count.
    ClickBack(wxID_NO);
    EXPECT_TRUE(screen_->IsShown());
    EXPECT_EQ(screen_->FoundFiles(), found);

    // Only Yes discards: the screen hides, the drive screen's Back runs once and the partition
    // record loses its folders.
    ClickBack(wxID_YES);
    EXPECT_FALSE(screen_->IsShown());
    EXPECT_EQ(drives_->backs, 1);
    EXPECT_EQ(ctx()->partition_record->first_child, nullptr);
}

TEST_F(ResultsScreenTest, PreviewShowsTheDecodedPictureScaledToFitOrUnscaled)
{
    ScanToTheEnd();
    ExpandRoot();
    SelectFolder("jpg");
    wxPanel* pane = browser_->preview_panel_;
    // The pane takes its size from the theme's preview-window rectangle.
    const wxSize pane_size = pane->GetSize();
    EXPECT_EQ(pane_size, wxSize(GetFaceRect("/face/file-window/preview-window")->width,
                                GetFaceRect("/face/file-window/preview-window")->height));

    // Before any preview: black with the hint.
    const wxImage empty = Screenshot(pane, "preview_none");
    EXPECT_TRUE(guitest::HasRGB(empty, 2, 2, *wxBLACK));

    struct Case {
        std::string name;
        wxSize drawn;
    };
    const Case cases[] = {
        {"large.jpg", FitPreview(pane_size, wxSize(640, 480))},  // wider than the pane: scaled down
        {"small-000.jpg", wxSize(48, 32)},                       // smaller: centred as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The scan's record for the card file of this name; null means the scan did not find it.
        FileRecord* found = FoundCopyOf(c.name);
        ASSERT_NE(found, nullptr) << "not found on the card";
        // Moves to the page holding the record and gives its row there; a negative row fails the
        // test.
        const long row = PageTo(found);
        ASSERT_GE(row, 0);
        // The preview image pointer from before the click is handed to WaitForPreview.
        const wxImage* before = browser_->preview_image_;
        // x 150 falls in the name column, so the click selects the row and asks for a preview.
        ClickRow(browser_, row, 150);
        WaitForPreview(before);
        EXPECT_EQ(browser_->previewed_row_, row);

        // The pane holds the decoded file, pixel for pixel.
        const fs::path copy = TmpRoot() / ("original-" + c.name);
        const CardFile* original = nullptr;
        for (const CardFile& f : TheCard().files)
            if (f.name == c.name) original = &f;
        ASSERT_NE(original, nullptr);
        // The card's original bytes are written to a temporary file so wxImage decodes them
        // independently of the browser's cache copy.
        WriteAll(copy, original->bytes);
        wxImage decoded(wxString::FromUTF8(copy.string()));
        ASSERT_TRUE(decoded.IsOk());
        ASSERT_EQ(browser_->preview_image_->GetSize(), decoded.GetSize());
        // Three bytes per RGB pixel; the width is cast to size_t before multiplying so the byte
        // count is computed in size_t.
        EXPECT_EQ(0,
                  std::memcmp(browser_->preview_image_->GetData(), decoded.GetData(),
                              static_cast<size_t>(decoded.GetWidth()) * decoded.GetHeight() * 3));

        // Drawn centred at the fitted size; black around it.
        const wxImage shown = Screenshot(pane, "preview_" + c.name.substr(0, c.name.find('.')));
        // The reference is scaled only when the fitted size differs from the picture, as with
        // large.jpg; small pictures are compared unscaled.
        const wxImage expected =
            c.drawn == decoded.GetSize() ? decoded : decoded.Scale(c.drawn.x, c.drawn.y);
        // Centring offsets: for example, a 236-pixel-wide pane and a 48-pixel-wide picture give x0
        // = (236 - 48) / 2 = 94.
        const int x0 = (pane_size.x - c.drawn.x) / 2, y0 = (pane_size.y - c.drawn.y) / 2;
        int differing = 0;
        for (int y = 0; y < c.drawn.y; ++y)
            for (int x = 0; x < c.drawn.x; ++x)
                differing += !guitest::SameRGB(shown, x0 + x, y0 + y, expected, x, y);
        EXPECT_EQ(differing, 0) << "pixels of the drawn picture differ";
        // The border is checked only where a margin exists; a picture that fills the pane's height
        // has no row above it.
        if (y0 > 0) {
            EXPECT_TRUE(guitest::HasRGB(shown, pane_size.x / 2, y0 - 1, *wxBLACK))
                << guitest::RGBText(shown, pane_size.x / 2, y0 - 1);
        }
        if (x0 > 0) {
            EXPECT_TRUE(guitest::HasRGB(shown, x0 - 1, pane_size.y / 2, *wxBLACK));
        }
    }

    // Clicking the previewed row again extracts nothing: the cache copy,
    // once removed, does not come back.
    FileRecord* small = FoundCopyOf("small-000.jpg");
    // The cache path of small-000.jpg, the row previewed last.
    const wxString cached = wxString::FromUTF8(RecoveryController::PreviewPath(small));
    ASSERT_TRUE(wxFileExists(cached));
    // Removing the cached copy shows whether a later click extracts it again.
    wxRemoveFile(cached);
    guitest::Pump(600);  // a second press this soon would be a double click: the large preview
    // A click on the row already previewed must not extract the file again, so the removed copy
    // stays gone.
    ClickRow(browser_, browser_->previewed_row_, 150);
    guitest::Pump(500);
    EXPECT_FALSE(wxFileExists(cached));
}

TEST_F(ResultsScreenTest, TheSameRowOnAnotherPagePreviewsItsOwnFile)
{
    ScanToTheEnd();
    ExpandRoot();
    SelectFolder("jpg");
    const std::vector<FileRecord*> jpg = Files(Folder("jpg"));
    // Previews the first record of jpg; its cache file appearing shows the request reached the
    // controller.
    ClickRow(browser_, 0, 150);
    EXPECT_TRUE(PumpUntil(
        [&] { return wxFileExists(wxString::FromUTF8(RecoveryController::PreviewPath(jpg[0]))); },
        10000));
    // Changing page forgets the previewed row, which goes back to -1.
    ClickCentre(browser_->next_button_);
    EXPECT_EQ(browser_->previewed_row_, -1);
    guitest::Pump(600);  // not a double click with the click before
    // Row 0 of page 2 holds the 101st record, jpg[100], whose cache file must then appear.
    ClickRow(browser_, 0, 150);
    EXPECT_EQ(browser_->previewed_row_, 0);
    EXPECT_TRUE(PumpUntil(
        [&] { return wxFileExists(wxString::FromUTF8(RecoveryController::PreviewPath(jpg[100]))); },
        10000))
        << "the first row of page 2 was previewed";
}

TEST_F(ResultsScreenTest, FilesWithoutAPreviewableExtensionAskForNone)
{
    ScanToTheEnd();
    ExpandRoot();
    SelectFolder("pdf");
    ClickRow(browser_, 0, 150);
    // The row still becomes the previewed row even though its name asks for no preview.
    EXPECT_EQ(browser_->previewed_row_, 0);
    guitest::Pump(500);
    // No cache copy is made for a pdf, and no picture is shown.
    EXPECT_FALSE(wxFileExists(
        wxString::FromUTF8(RecoveryController::PreviewPath(Folder("pdf")->first_file))));
    EXPECT_EQ(browser_->preview_image_, nullptr);
}

TEST_F(ResultsScreenTest, RecoverWritesEveryTickedFileByteForByte)
{
    ScanToTheEnd();
    ExpandRoot();
    SelectFolder("jpg");
    // Ticking the root ticks every found file, so every file must be written.
    ClickTreeTick(browser_->tree_, browser_->tree_->GetRootItem());

    ShownRecovery outcome;
    outcome.screenshot = "recovery_finished";
    wxString prompt;
    // The folder chooser returns out_ and hands over its prompt; the recovery dialog that follows
    // records what it showed into outcome.
    wxTEST_DIALOG(ClickRecover(),
                  wxExpectModal<wxDirDialog>(wxString::FromUTF8(out_.string()), &prompt),
                  wxExpectModal<RecoveryDialog>(&outcome));
    EXPECT_EQ(prompt, "Choose a folder for the recovered files");
    // The chosen folder is kept in the context as the output directory.
    EXPECT_EQ(ctx()->output_dir, out_.string());
    EXPECT_EQ(outcome.title, "Recovery progress dialog.");
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.result, "Recovery finish.");
    EXPECT_FALSE(outcome.failed_shown);
    EXPECT_FALSE(outcome.stop_shown);
    EXPECT_FALSE(outcome.gauge_shown);
    EXPECT_TRUE(outcome.close_shown);
    EXPECT_TRUE(outcome.open_shown);
    EXPECT_TRUE(outcome.hidden_after_close);

    // Every found file is written whole, as it lies on the card...
    size_t written = 0;
    for (FolderRecord* folder = ctx()->partition_record->first_child; folder;
         folder = folder->next) {
        for (FileRecord* f : Files(folder)) {
            // Each file lands in a subfolder named after its record's folder, under the name
            // RecoveryName gives it.
            const fs::path path = out_ / folder->name / RecoveryName(f);
            ASSERT_TRUE(fs::exists(path)) << path;
            EXPECT_EQ(ReadAll(path), OnCard(f)) << path;
            ++written;
        }
    }
    size_t on_disk = 0;
    // Counts every regular file under out_; equality with the written count means nothing extra
    // was written.
    for (const auto& entry : fs::recursive_directory_iterator(out_))
        on_disk += entry.is_regular_file();
    EXPECT_EQ(on_disk, written);
    // ...and every photo and the PDF come back exactly as they were copied.
    for (const CardFile& original : TheCard().files) {
        // The ole files are skipped because recovered ole files are sized in whole sectors, so
        // their bytes need not equal the originals.
        if (original.folder == "ole") continue;  // sized in whole sectors
        bool found = false;
        // Any file in the folder's output directory with the original's bytes counts, whatever its
        // name.
        for (const auto& entry : fs::directory_iterator(out_ / original.folder))
            found = found || ReadAll(entry.path()) == original.bytes;
        EXPECT_TRUE(found) << original.name << " was not recovered exactly";
    }
}

TEST_F(ResultsScreenTest, RecoverWritesOnlyTheTickedFile)
{
    ScanToTheEnd();
    ExpandRoot();
    SelectFolder("gif");
    // Ticks only the gif folder's single file through its tick box.
    ClickRow(browser_, 0, 12);
    ShownRecovery outcome;
    wxTEST_DIALOG(ClickRecover(), wxExpectModal<wxDirDialog>(wxString::FromUTF8(out_.string())),
                  wxExpectModal<RecoveryDialog>(&outcome));
    EXPECT_EQ(outcome.result, "Recovery finish.");
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(out_))
        if (entry.is_regular_file()) files.push_back(entry.path());
    FileRecord* gif = Folder("gif")->first_file;
    // Exactly one file under out_ shows that nothing unticked was written.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], out_ / "gif" / RecoveryName(gif));
    EXPECT_EQ(ReadAll(files[0]), OnCard(gif));
}

TEST_F(ResultsScreenTest, CancelledFolderChooserRunsNoRecovery)
{
    ScanToTheEnd();
    ClickTreeTick(browser_->tree_, browser_->tree_->GetRootItem());
    // An unexpected recovery dialog would fail the expectation list.
    wxTEST_DIALOG(ClickRecover(), wxExpectModal<wxDirDialog>(wxString()));
    EXPECT_TRUE(fs::is_empty(out_));
    // A cancelled chooser leaves no output directory in the context.
    EXPECT_TRUE(ctx()->output_dir.empty());
}

TEST_F(ResultsScreenTest, AnOutputFolderOnTheScannedDiskIsRefusedAndAskedAgain)
{
    // The block device holding out_; when there is none, the refusal cannot be staged and the test
    // is skipped.
    const std::string device = DeviceOf(out_);
    if (device.empty()) GTEST_SKIP() << "the build folder lies on no block device here";
    ScanToTheEnd();
    ClickTreeTick(browser_->tree_, browser_->tree_->GetRootItem());

    // As if the scanned partition were the disk that holds the build folder.
    rvn_node* scanned = ctx()->partition;
    rvn_node* disk = rvn_node_new(nullptr, "disk");
    disk->path = rvn_strdup(device.c_str());
    ctx()->partition = disk;
    wxString message;
    const fs::path elsewhere = TmpRoot() / "elsewhere";
    // Recover is called directly: the first choice of out_ is refused with a message, then the
    // chooser opens again and is cancelled.
    wxTEST_DIALOG(browser_->Recover(ctx()),
                  wxExpectModal<wxDirDialog>(wxString::FromUTF8(out_.string())),
                  ExpectMessage(&message), wxExpectModal<wxDirDialog>(wxString()));
    ctx()->partition = scanned;
    rvn_free_tree(disk);
    EXPECT_EQ(
        message,
        "The output folder is on the disk being scanned. Please choose a folder on another disk.");
    EXPECT_TRUE(fs::is_empty(out_)) << "nothing may be written onto the scanned disk";
}

TEST_F(ResultsScreenTest, PauseResumeAndStopKeepTheLastPercentage)
{
    // Goes back to the drive screen and lists the drives again, so a longer image can be imported.
    drives_->Back();
    RecoveryController::ListDrives(ctx());
    // 4ull << 30 is 4,294,967,296 bytes, a card long enough for the scan to be paused before it
    // ends.
    ASSERT_TRUE(drives_->Import(LongCard(4ull << 30)));
    drives_->Scan();
    // Pause as soon as the scan reports progress.
    ASSERT_TRUE(PumpUntil([this] {
        return (screen_->gauge_->GetValue() > 0 &&
                RecoveryController::scan_state.load() == SCAN_RUNNING) ||
               ScanEnded();
    }));
    ASSERT_FALSE(ScanEnded()) << "the scan ended before it could be paused; make the card longer";
    ClickCentre(screen_->pause_button_);
    EXPECT_EQ(RecoveryController::scan_state.load(), SCAN_PAUSED);
    EXPECT_EQ(screen_->pause_button_->GetLabel(), "Resume");
    EXPECT_EQ(screen_->state_label_->GetLabel(), "Paused");
    guitest::Pump(300);
    // Pumps first so progress events sent before the pause are handled, then reads the value the
    // gauge must keep.
    const int parked_at = screen_->gauge_->GetValue();
    guitest::Pump(500);
    EXPECT_EQ(screen_->gauge_->GetValue(), parked_at) << "a paused scan makes no progress";
    Screenshot(screen_, "results_paused");

    // A language change while paused keeps the button saying Resume.
    {
        std::unique_ptr<wxLocale> locale;
        {
            // wxLogNull silences wxWidgets log messages while the locale and catalog load.
            wxLogNull quiet;
            locale.reset(new wxLocale);
            ASSERT_TRUE(locale->Init(wxLANGUAGE_GERMAN, wxLOCALE_LOAD_DEFAULT));
            wxLocale::AddCatalogLookupPathPrefix(wxString::FromUTF8(kDist.string()) + "/Language");
            locale->AddCatalog("language");
        }
        // Without a German catalog the checks below would compare English with English, so the
        // test stops here.
        ASSERT_NE(wxGetTranslation("Resume"), wxString("Resume")) << "no German catalog";
        browser_->RefreshLabels();
        // Both the browser and the screen relabel, and the pause button must keep its Resume
        // meaning rather than falling back to Pause.
        screen_->RefreshLabels();
        EXPECT_EQ(screen_->pause_button_->GetLabel(), wxGetTranslation("Resume"));
        EXPECT_EQ(screen_->stop_button_->GetLabel(), wxGetTranslation("Stop"));
        // The state line speaks the new language too.
        EXPECT_EQ(screen_->state_label_->GetLabel(), "Angehalten");
        EXPECT_TRUE(screen_->status_label_->GetLabel().StartsWith("Gefundene Dateien: "))
            << screen_->status_label_->GetLabel();
        Screenshot(screen_, "results_paused_german");
        // Destroying the wxLocale restores the previous locale, so the labels return to English.
        locale.reset();
        browser_->RefreshLabels();
        screen_->RefreshLabels();
        EXPECT_EQ(screen_->pause_button_->GetLabel(), "Resume");
        EXPECT_EQ(screen_->state_label_->GetLabel(), "Paused");
    }

    ClickCentre(screen_->pause_button_);
    EXPECT_EQ(RecoveryController::scan_state.load(), SCAN_RUNNING);
    EXPECT_EQ(screen_->pause_button_->GetLabel(), "Pause");
    ASSERT_TRUE(PumpUntil([&] { return screen_->gauge_->GetValue() > parked_at || ScanEnded(); }));
    ASSERT_FALSE(ScanEnded()) << "the scan ended before it could be stopped; make the card longer";

    // Pausing before Stop fixes the gauge value, so the stopped percentage can be compared
    // exactly.
    ClickCentre(screen_->pause_button_);
    ASSERT_EQ(RecoveryController::scan_state.load(), SCAN_PAUSED);
    guitest::Pump(300);
    const int stopped_at = screen_->gauge_->GetValue();
    ClickCentre(screen_->stop_button_);
    // Stop disables Pause and Stop at once, before the scan has finished ending.
    EXPECT_FALSE(screen_->pause_button_->IsEnabled());
    EXPECT_FALSE(screen_->stop_button_->IsEnabled());
    // Stopping may take longer than the default wait, hence the 20000 ms limit.
    ASSERT_TRUE(PumpUntil([this] { return ScanEnded(); }, 20000));
    guitest::Pump(100);
    EXPECT_LT(stopped_at, kProgressWhole);
    EXPECT_EQ(screen_->gauge_->GetValue(), stopped_at);
    // A 4 GiB source: the percentage has a decimal; the state line says the
    // scan was stopped there.
    const wxString percent =
        wxString::FromUTF8(ProgressPercentText(stopped_at, ctx()->partition->size).c_str());
    EXPECT_EQ(screen_->percent_label_->GetLabel(), percent);
    EXPECT_TRUE(screen_->percent_label_->GetLabel().Contains(".")) << percent;
    EXPECT_EQ(screen_->state_label_->GetLabel(), "Stopped at " + percent);
    EXPECT_FALSE(screen_->pause_button_->IsEnabled());
    EXPECT_FALSE(screen_->stop_button_->IsEnabled());
    // What was found before the stop stays browsable.
    EXPECT_NE(FolderItem(browser_->tree_, "jpg"), wxTreeItemId());
    Screenshot(screen_, "results_stopped");
}

TEST_F(ResultsScreenTest, BackDiscardsTheResultsAndTheDrivesBackFreesTheTree)
{
    ScanToTheEnd();
    ExpandRoot();
    SelectFolder("jpg");
    // A ticked file before Back checks that ticks are discarded along with the results.
    ClickRow(browser_, 0, 12);
    // The node pointer is kept to check after Back that the scan's category nodes under it are
    // gone.
    rvn_node* partition = ctx()->partition;
    ASSERT_NE(partition->first_child, nullptr) << "the scan made category nodes";

    ClickBack();
    EXPECT_FALSE(screen_->IsShown());
    EXPECT_EQ(drives_->backs, 1);
    EXPECT_FALSE(browser_->tree_->GetRootItem().IsOk());
    EXPECT_EQ(browser_->tree_->GetCount(), 0u);
    EXPECT_EQ(browser_->list_->GetItemCount(), 0);
    // After Back the page label is empty and the view has page 0, unlike the "1" of a selected
    // empty folder.
    EXPECT_EQ(browser_->page_label_->GetLabel(), "");
    EXPECT_EQ(browser_->view_.page_number(), 0);
    EXPECT_TRUE(browser_->folder_items_.empty());
    EXPECT_EQ(screen_->gauge_->GetValue(), 0);
    EXPECT_EQ(screen_->percent_label_->GetLabel(), "0%");
    EXPECT_EQ(screen_->state_label_->GetLabel(), "");
    EXPECT_EQ(ctx()->partition_record->first_child, nullptr);
    EXPECT_EQ(ctx()->partition_record->first_file, nullptr);
    EXPECT_TRUE(ctx()->partition_record->folders.empty());
    EXPECT_EQ(partition->first_child, nullptr) << "the service's categories are cleared";

    // The drive screen's Back frees the whole media tree; listing, importing
    // and scanning again gives the same results.
    drives_->Back();
    RecoveryController::ListDrives(ctx());
    ASSERT_TRUE(drives_->Import(TheCard().image));
    ScanToTheEnd();
    EXPECT_EQ(screen_->pause_button_->GetLabel(), "Pause");
    EXPECT_EQ(screen_->percent_label_->GetLabel(), "100%");
    std::set<wxString> items;
    wxTreeItemIdValue cookie;
    const wxTreeItemId root = browser_->tree_->GetRootItem();
    for (wxTreeItemId c = browser_->tree_->GetFirstChild(root, cookie); c.IsOk();
         c = browser_->tree_->GetNextChild(root, cookie))
        items.insert(static_cast<JtTreeItemData*>(browser_->tree_->GetItemData(c))->name);
    EXPECT_EQ(items, kCardFolders);
    EXPECT_EQ(Files(Folder("jpg")).size(), 250u);
}

TEST_F(ResultsScreenTest, BackWhileScanningDropsTheEventsOfTheFreedResults)
{
    drives_->Back();
    RecoveryController::ListDrives(ctx());
    ASSERT_TRUE(drives_->Import(LongCard(4ull << 30)));
    drives_->Scan();
    // Let the scan find the card's folders without handling its events, so
    // that folder events naming records are still queued at Back.
    for (int i = 0; i < 400; ++i) {
        {
            // The lock is held only for the check, so the scan keeps adding records between
            // checks.
            ResultsLock lock(ctx());
            if (ctx()->partition_record->first_child) break;
        }
        wxMilliSleep(10);
    }
    // A further 200 ms lets more events naming the soon-freed records pile up before Back.
    wxMilliSleep(200);
    ClickBack();
    EXPECT_EQ(drives_->backs, 1);
    // Pumping now handles the queued events; none may add a folder of the discarded scan to the
    // tree.
    guitest::Pump(300);
    EXPECT_EQ(browser_->tree_->GetCount(), 0u) << "no folder of the discarded scan comes back";
    EXPECT_EQ(screen_->gauge_->GetValue(), 0);
    EXPECT_EQ(screen_->percent_label_->GetLabel(), "0%");
    EXPECT_EQ(screen_->state_label_->GetLabel(), "");
    // Back leaves the scan in the finished state, so the next scan can start.
    EXPECT_EQ(RecoveryController::scan_state.load(), SCAN_FINISHED);

    // The next scan starts clean.
    drives_->Back();
    RecoveryController::ListDrives(ctx());
    ASSERT_TRUE(drives_->Import(TheCard().image));
    // A full scan after the discarded one must give the same 250 jpg records and a jpg tree item.
    ScanToTheEnd();
    EXPECT_EQ(Files(Folder("jpg")).size(), 250u);
    EXPECT_NE(FolderItem(browser_->tree_, "jpg"), wxTreeItemId());
}

}  // namespace
