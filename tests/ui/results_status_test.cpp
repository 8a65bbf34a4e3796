// What the results screen tells while and after it scans (the bar, the
// state line, counts, an empty result, the open list growing) and how its
// preview follows the selected row: cleared for other rows, for new
// results and on Back, never written outside the cache folder, and the
// large preview paged with the arrow keys.
#include <wx/uiaction.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/cache_folder.h"
#include "domain/domain_listeners.h"
#include "results_support.h"
#include "ui/widgets/jt_skin.h"
#include "ui/preview_pane.h"

namespace {

using namespace results_test;

class ResultsStatusTest : public ResultsScreenFixture {
protected:
    // A card that was formatted and never written: an empty FAT file system
    // made by mkfs.fat.
    fs::path EmptyCard()
    {
        const fs::path image = TmpRoot() / "empty-card.img";
        std::error_code ec;
        fs::remove(image, ec);
        EXPECT_TRUE(Shell("mkfs.fat -C -F 16 -s 1 -n EMPTY '" + image.string() + "' 8192",
                          TmpRoot() / "empty.log"));
        return image;
    }

    // Tells the screen what a scan thread would, and lets it handle that.
    void SendProgress(int parts, unsigned long long files)
    {
        ScanListener* listener = screen_;
        listener->Progress(parts, files);
        wxTheApp->ProcessPendingEvents();
    }

    // Clicks a row's name and waits for its picture in the pane.
    void PreviewAndWait(long row)
    {
        ClickRow(browser_, row, 150);
        ASSERT_TRUE(PumpUntil([this] { return browser_->preview_image_ != nullptr; }, 20000))
            << "no picture came";
    }

    // The record of a shown row, found among the folder's records.
    FileRecord* RowRecord(const wxString& folder, long row)
    {
        const std::vector<ResultRow>& rows = browser_->view_.rows();
        if (row < 0 || static_cast<size_t>(row) >= rows.size()) return nullptr;
        for (FileRecord* f : Files(Folder(folder)))
            if (f == rows[row].file) return f;
        return nullptr;
    }

    bool IsCacheEmpty()
    {
        const fs::path cache(GetCacheFolder().ToStdString());
        return fs::is_directory(cache) && fs::is_empty(cache);
    }

    // Whether the pane shows its picture: not only black and the hint.
    bool PaneShowsAPicture(const std::string& shot)
    {
        const wxImage image = Screenshot(browser_->preview_panel_, shot);
        int coloured = 0;
        for (int y = 0; y < image.GetHeight(); y += 2)
            for (int x = 0; x < image.GetWidth(); x += 2) {
                const int r = image.GetRed(x, y), g = image.GetGreen(x, y), b = image.GetBlue(x, y);
                // The hint is white on black; a photo has colours.
                coloured += !(r == g && g == b);
            }
        return coloured > 50;
    }
};

// The scan thread's calls are only queued on the screen; the GUI thread
// handles them later, in the order they were made.
TEST_F(ResultsStatusTest, ScanCallsFromTheScanThreadAreHandledLaterInTheirOrder)
{
    const int before = screen_->gauge_->GetValue();
    ScanListener* listener = screen_;
    std::thread scan([listener] {
        listener->Progress(kProgressWhole / 4, 1);
        listener->Progress(kProgressWhole / 2, 2);
    });
    scan.join();
    EXPECT_EQ(screen_->gauge_->GetValue(), before) << "handled on the scan thread";
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(screen_->gauge_->GetValue(), kProgressWhole / 2);
    EXPECT_EQ(screen_->percent_label_->GetLabel(), "50%");
}

TEST_F(ResultsStatusTest, ProgressBeyondTheWholeIsClampedAt100)
{
    ClearLastAssertion();
    SendProgress(kProgressWhole / 2, 3);
    EXPECT_EQ(screen_->gauge_->GetValue(), kProgressWhole / 2);
    EXPECT_EQ(screen_->percent_label_->GetLabel(), "50%");
    SendProgress(3 * kProgressWhole, 3);
    EXPECT_EQ(screen_->gauge_->GetValue(), kProgressWhole);
    EXPECT_EQ(screen_->percent_label_->GetLabel(), "100%");
    EXPECT_EQ(screen_->gauge_->FillWidth(), screen_->gauge_->GetClientSize().x - 2);
    EXPECT_EQ(LastAssertion(), "") << "the toolkit was given a value out of range";

    // The bar itself keeps its values within its range.
    JtProgressBar* bar = screen_->gauge_;
    bar->SetValue(-5);
    EXPECT_EQ(bar->GetValue(), 0);
    EXPECT_EQ(bar->FillWidth(), 0);
    bar->SetValue(kProgressWhole + 1);
    EXPECT_EQ(bar->GetValue(), kProgressWhole);
}

TEST_F(ResultsStatusTest, TheBarIsDrawnInTheSkinColours)
{
    drives_->Back();
    RecoveryController::ListDrives(ctx());
    ASSERT_TRUE(drives_->Import(LongCard(4ull << 30)));
    drives_->Scan();
    ASSERT_TRUE(PumpUntil([this] { return screen_->gauge_->FillWidth() > 4 || ScanEnded(); }));
    ClickCentre(screen_->stop_button_);
    ASSERT_TRUE(PumpUntil([this] { return ScanEnded(); }, 20000));
    JtProgressBar* bar = screen_->gauge_;
    const wxImage shot = guitest::Capture(bar);
    const int fill = bar->FillWidth();
    ASSERT_GT(fill, 2);
    ASSERT_LT(fill, bar->GetClientSize().x - 4);
    const wxColour deep = FaceColour(*GetFaceRect("/face/file-window/progress/gauge/fill"));
    const wxColour light = FaceColour(*GetFaceRect("/face/file-window/progress/gauge/track"));
    const int mid = shot.GetHeight() / 2;
    EXPECT_TRUE(guitest::HasRGB(shot, 1 + fill / 2, mid, deep))
        << guitest::RGBText(shot, 1 + fill / 2, mid);
    EXPECT_TRUE(guitest::HasRGB(shot, shot.GetWidth() - 3, mid, light))
        << guitest::RGBText(shot, shot.GetWidth() - 3, mid);
    EXPECT_TRUE(guitest::HasRGB(shot, 0, mid, deep)) << "the frame";
    EXPECT_EQ(screen_->state_label_->GetLabel(),
              "Stopped at " + screen_->percent_label_->GetLabel());
}

TEST_F(ResultsStatusTest, WhileScanningTheStateLineShowsFilesSpeedAndTimeLeft)
{
    drives_->Back();
    RecoveryController::ListDrives(ctx());
    ASSERT_TRUE(drives_->Import(LongCard(4ull << 30)));
    drives_->Scan();
    EXPECT_EQ(screen_->state_label_->GetLabel(), "Scanning");
    // The speed needs a second or more of reading.
    const bool measured = PumpUntil(
        [this] { return screen_->status_label_->GetLabel().Contains("/s") || ScanEnded(); });
    ASSERT_TRUE(measured);
    ASSERT_FALSE(ScanEnded()) << "the scan ended before its speed was shown; make the card longer";
    const wxString status = screen_->status_label_->GetLabel();
    EXPECT_TRUE(status.StartsWith("Files found: ")) << status;
    EXPECT_TRUE(status.Contains(" left")) << status;
    EXPECT_EQ(screen_->state_label_->GetLabel(), "Scanning");
    EXPECT_TRUE(screen_->percent_label_->GetLabel().Contains("."))
        << "a 4 GiB source shows a decimal";
    Screenshot(screen_, "results_scanning");

    ClickCentre(screen_->pause_button_);
    EXPECT_EQ(screen_->state_label_->GetLabel(), "Paused");
    EXPECT_FALSE(screen_->status_label_->GetLabel().Contains("/s")) << "no speed while paused";
    ClickCentre(screen_->stop_button_);
    ASSERT_TRUE(PumpUntil([this] { return ScanEnded(); }, 20000));
    EXPECT_TRUE(screen_->state_label_->GetLabel().StartsWith("Stopped at "));
    Screenshot(screen_, "results_stopped_status");
}

TEST_F(ResultsStatusTest, AnEmptyCardSaysNoFilesWereFound)
{
    drives_->Back();
    RecoveryController::ListDrives(ctx());
    ASSERT_TRUE(drives_->Import(EmptyCard()));
    ScanToTheEnd();
    EXPECT_EQ(screen_->state_label_->GetLabel(), "Done");
    EXPECT_EQ(screen_->status_label_->GetLabel(), "No files were found.");
    EXPECT_EQ(screen_->percent_label_->GetLabel(), "100%");
    EXPECT_FALSE(browser_->tree_->ItemHasChildren(browser_->tree_->GetRootItem()));
    Screenshot(screen_, "results_no_files");
}

TEST_F(ResultsStatusTest, TheOpenPageGrowsAndTheFolderLabelCountsAsFilesAreFound)
{
    ScanToTheEnd();
    ExpandRoot();
    SelectFolder("png");
    FolderRecord* png = Folder("png");
    ASSERT_EQ(browser_->list_->GetItemCount(), 1);
    const wxTreeItemId item = FolderItem(browser_->tree_, "png");
    EXPECT_EQ(browser_->tree_->GetItemText(item), "png (1)");

    // Files the scan adds to the open folder, as it adds them: under the
    // lists' lock, at the end of the folder.
    const std::vector<wxString> names = {"90000.png", "90100.png"};
    {
        ResultsLock lock(ctx());
        for (const wxString& name : names) {
            FileRecord* record = new FileRecord;
            record->name = std::string(name.utf8_str());
            record->size = 4096;
            AppendFile(png, record);
        }
    }
    browser_->RefreshFound();
    ASSERT_EQ(browser_->list_->GetItemCount(), 3);
    EXPECT_EQ(browser_->list_->GetItemText(1, 1), names[0]);
    EXPECT_EQ(browser_->list_->GetItemText(2, 1), names[1]);
    EXPECT_EQ(browser_->list_->GetItemText(2, 0), " 3");
    EXPECT_EQ(browser_->tree_->GetItemText(item), "png (3)");
    // Nothing new: nothing changes.
    browser_->RefreshFound();
    EXPECT_EQ(browser_->list_->GetItemCount(), 3);

    // A full page does not grow: the next page shows the rest.
    SelectFolder("jpg");
    ASSERT_EQ(browser_->list_->GetItemCount(), JT_PAGE_ROWS);
    browser_->RefreshFound();
    EXPECT_EQ(browser_->list_->GetItemCount(), JT_PAGE_ROWS);
}

TEST_F(ResultsStatusTest, ThePreviewIsClearedOnAPdfRowAndALatePictureIsDropped)
{
    ScanToTheEnd();
    ExpandRoot();
    SelectFolder("jpg");
    FileRecord* large = FoundCopyOf("large.jpg");
    ASSERT_NE(large, nullptr);
    const long row = PageTo(large);
    ASSERT_GE(row, 0);
    PreviewAndWait(row);
    EXPECT_TRUE(PaneShowsAPicture("preview_photo_before_pdf"));

    SelectFolder("pdf");
    ClickRow(browser_, 0, 150);
    EXPECT_EQ(browser_->previewed_row_, 0);
    EXPECT_EQ(browser_->preview_image_, nullptr);
    EXPECT_FALSE(PaneShowsAPicture("preview_pdf_row")) << "the photo stayed for the PDF row";

    // The picture of a row left before it arrived is not shown.
    auto late = std::make_unique<PreviewPixels>();
    late->rgb.assign(4 * 4 * 3, 0x80);
    late->width = 4;
    late->height = 4;
    browser_->PreviewReady(browser_->preview_serial_ - 1, std::move(late));
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(browser_->preview_image_, nullptr);
}

TEST_F(ResultsStatusTest, TheKeyboardMovesThePreviewToTheNextRow)
{
    ScanToTheEnd();
    ExpandRoot();
    SelectFolder("jpg");
    PreviewAndWait(0);
    FileRecord* second = RowRecord("jpg", 1);
    ASSERT_NE(second, nullptr);
    browser_->list_->SetFocus();
    guitest::Pump(50);
    wxUIActionSimulator().Char(WXK_DOWN);
    ASSERT_TRUE(PumpUntil([this] { return browser_->previewed_row_ == 1; }, 5000))
        << "the row below was not selected";
    EXPECT_TRUE(PumpUntil(
        [&] { return wxFileExists(wxString::FromUTF8(RecoveryController::PreviewPath(second))); },
        20000))
        << "the row below was not previewed";
    EXPECT_TRUE(PumpUntil([this] { return browser_->preview_image_ != nullptr; }, 20000));
}

TEST_F(ResultsStatusTest, BackClearsThePreviewAndEmptiesTheCache)
{
    ScanToTheEnd();
    ExpandRoot();
    SelectFolder("jpg");
    PreviewAndWait(0);
    ASSERT_FALSE(IsCacheEmpty());
    ClickBack();
    EXPECT_EQ(browser_->preview_image_, nullptr);
    EXPECT_EQ(browser_->previewed_row_, -1);
    EXPECT_TRUE(IsCacheEmpty()) << "the pictures of the discarded results stayed";

    // The next scan starts with an empty pane.
    drives_->Back();
    RecoveryController::ListDrives(ctx());
    ASSERT_TRUE(drives_->Import(TheCard().image));
    ScanToTheEnd();
    EXPECT_EQ(browser_->preview_image_, nullptr);
    EXPECT_FALSE(PaneShowsAPicture("preview_after_back"));
}

TEST_F(ResultsStatusTest, WithoutACacheFolderNoPreviewIsWritten)
{
    ScanToTheEnd();
    ExpandRoot();
    SelectFolder("jpg");
    const wxString parent = wxPathOnly(GetCacheFolder());
    ASSERT_TRUE(RemoveCacheFolder());
    FileRecord* first = RowRecord("jpg", 0);
    ASSERT_NE(first, nullptr);
    ClickRow(browser_, 0, 150);
    guitest::Pump(500);
    EXPECT_EQ(browser_->previewed_row_, 0);
    EXPECT_EQ(browser_->preview_image_, nullptr);
    EXPECT_FALSE(fs::exists(fs::path("/") / first->name));
    ASSERT_TRUE(CreateCacheFolder(parent));
}

TEST_F(ResultsStatusTest, ADoubleClickOpensTheLargePreviewAndArrowsPageThroughThePhotos)
{
    ScanToTheEnd();
    ExpandRoot();
    SelectFolder("jpg");
    wxRect rect;
    ASSERT_TRUE(browser_->list_->GetItemRect(0, rect));
    guitest::Mouse mouse;
    mouse.MoveTo(browser_->list_, wxPoint(150, rect.y + rect.height / 2));
    mouse.DoubleClick();
    PreviewPane* large = browser_->large_preview_;
    ASSERT_NE(large, nullptr) << "no large preview";
    ASSERT_TRUE(PumpUntil([large] { return large->IsShown() && large->image_.IsOk(); }, 20000));
    ASSERT_EQ(large->files_.size(), static_cast<size_t>(JT_PAGE_ROWS));
    EXPECT_EQ(large->index_, 0u);
    EXPECT_EQ(large->GetTitle(), large->files_[0]->name + " (1 of 100)");
    Screenshot(large, "large_preview");

    wxUIActionSimulator keys;
    keys.Char(WXK_RIGHT);
    ASSERT_TRUE(PumpUntil([large] { return large->index_ == 1 && large->image_.IsOk(); }, 20000));
    EXPECT_EQ(large->GetTitle(), large->files_[1]->name + " (2 of 100)");
    EXPECT_EQ(browser_->list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), 1)
        << "the list's selection follows";
    keys.Char(WXK_LEFT);
    keys.Char(WXK_LEFT);  // stops at the first
    ASSERT_TRUE(PumpUntil([large] { return large->index_ == 0 && large->image_.IsOk(); }, 20000));
    keys.Char(WXK_ESCAPE);
    EXPECT_TRUE(PumpUntil([large] { return !large->IsShown(); }, 3000));

    // Enter on a selected photo row opens it too; Back forgets its files.
    browser_->list_->SetFocus();
    guitest::Pump(600);
    ClickRow(browser_, 2, 150);
    ASSERT_EQ(browser_->previewed_row_, 2);
    keys.Char(WXK_RETURN);
    ASSERT_TRUE(PumpUntil([large] { return large->IsShown(); }, 3000));
    EXPECT_EQ(large->index_, 2u);
    ClickBack();
    EXPECT_FALSE(large->IsShown());
    EXPECT_TRUE(large->files_.empty());
}

}  // namespace
