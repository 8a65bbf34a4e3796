// The results browser on its own: the preview fit and extension rules, pages
// of a folder of exactly 100 files and of an empty one, one tree item per
// folder name, which names ask for a preview, a preview that cannot be
// decoded keeping the previous picture, and the labels after a language
// change. Result records are built here the way the scan builds them.
#include <atomic>
#include <memory>

#include <wx/intl.h>
#include <wx/log.h>

#include "common/file_util.h"
#include "domain/domain_listeners.h"
#include "results_support.h"

namespace {

using namespace results_test;

struct FitCase {
    wxSize picture;
    wxSize drawn;
};

class PreviewFitTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(PreviewFitTest, SmallPicturesKeepTheirSizeLargeOnesShrinkKeepingProportions)
{
    EXPECT_EQ(FitPreview(wxSize(236, 392), GetParam().picture), GetParam().drawn);
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviewFitTest,
                         ::testing::Values(FitCase{{48, 32}, {48, 32}},      // smaller: as it is
                                           FitCase{{236, 392}, {236, 392}},  // exactly the pane
                                           FitCase{{640, 480}, {236, 177}},  // wider: full width
                                           FitCase{{100, 800}, {49, 392}},   // taller: full height
                                           FitCase{{237, 10}, {236, 9}},     // a pixel too wide
                                           FitCase{{10000, 1},
                                                   {236, 1}}));  // never thinner than a pixel

struct NameCase {
    const char* name;
    bool preview;
};

class PreviewNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(PreviewNameTest, OnlyTheFourExtensionsInSmallLetters)
{
    EXPECT_EQ(IsPreviewName(GetParam().name), GetParam().preview) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviewNameTest,
                         ::testing::Values(NameCase{"1052672.jpg", true},
                                           NameCase{"2050.png", true}, NameCase{"2050.bmp", true},
                                           NameCase{"2050.gif", true}, NameCase{"a.b.gif", true},
                                           NameCase{"2050.JPG", false},
                                           NameCase{"2050.jpeg", false},
                                           NameCase{"2050.pdf", false}, NameCase{"2050.jp", false},
                                           NameCase{"2050.", false}, NameCase{"jpg", true},
                                           NameCase{"", false}));

// A browser that counts the preview answers it is given.
class CountingBrowser : public ResultsBrowser {
public:
    using ResultsBrowser::ResultsBrowser;
    void PreviewReady(int serial, std::unique_ptr<PreviewPixels> pixels) override
    {
        ++answers;
        ResultsBrowser::PreviewReady(serial, std::move(pixels));
    }
    std::atomic<int> answers{0};
};

// A browser in a frame, over records made by hand.
class ResultsBrowserTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { UseInstalledTheme(); }

    void SetUp() override
    {
        frame_ = std::make_unique<guitest::TestFrame>(wxSize(896, 394));
        browser_ = new CountingBrowser(frame_->get(), wxPoint(0, 0), wxSize(896, 394), "splitter");
        frame_->Show();
        partition_ = new FolderRecord;
        partition_->name = "card.img [16.0 MB]";
        browser_->ShowPartition(partition_);
    }

    void TearDown() override
    {
        // No preview answer may still be on its way to the browser.
        RecoveryController::DiscardResults(nullptr);
        guitest::Pump(20);
        browser_->Reset();
        frame_.reset();
        DestroyFolder(partition_);
    }

    FolderRecord* AddFolder(const wxString& name, int files, const wxString& ext = "jpg")
    {
        FolderRecord* folder = new FolderRecord;
        folder->name = std::string(name.utf8_str());
        for (int i = 0; i < files; ++i) {
            FileRecord* file = new FileRecord;
            file->name = std::string(wxString::Format("%d.%s", 1000 + 8 * i, ext).utf8_str());
            file->size = 700 + i;
            file->date = "2026-12-16";
            AppendFile(folder, file);
        }
        AppendFolder(partition_, folder);
        partition_->folders[folder->name] = folder;
        browser_->AddFolder(folder);
        return folder;
    }

    void Select(const wxString& name)
    {
        browser_->tree_->SelectItem(FolderItem(browser_->tree_, name));
        guitest::Pump(30);
    }

    std::unique_ptr<guitest::TestFrame> frame_;
    CountingBrowser* browser_ = nullptr;
    FolderRecord* partition_ = nullptr;
};

TEST_F(ResultsBrowserTest, AFolderOfExactly100FilesHasNoSecondPage)
{
    AddFolder("jpg", 100);
    Select("jpg");
    EXPECT_EQ(browser_->list_->GetItemCount(), 100);
    ClickCentre(browser_->next_button_);
    EXPECT_EQ(browser_->page_label_->GetLabel(), "1");
    EXPECT_EQ(browser_->list_->GetItemText(0, 1), "1000.jpg");
    // No file system names these records: no date, no folder, and the
    // tooltip is the name alone.
    EXPECT_EQ(browser_->list_->GetItemText(0, 3), "");
    EXPECT_EQ(browser_->list_->GetItemText(0, 5), "");
    EXPECT_EQ(ResultsBrowser::RowTip(browser_->view_.rows()[0]), "1000.jpg");
}

TEST_F(ResultsBrowserTest, AnEmptyFolderAfterALargeOneShowsNothingToPageTo)
{
    AddFolder("jpg", 230);
    AddFolder("png", 0, "png");
    Select("jpg");
    ClickCentre(browser_->next_button_);
    EXPECT_EQ(browser_->page_label_->GetLabel(), "2");
    Select("png");
    EXPECT_EQ(browser_->list_->GetItemCount(), 0);
    EXPECT_EQ(browser_->page_label_->GetLabel(), "1");
    ClickCentre(browser_->next_button_);
    ClickCentre(browser_->prev_button_);
    EXPECT_EQ(browser_->list_->GetItemCount(), 0);
    EXPECT_EQ(browser_->page_label_->GetLabel(), "1");
}

TEST_F(ResultsBrowserTest, TwoFoldersOfOneNameGiveOneTreeItem)
{
    FolderRecord* first = AddFolder("mov", 2, "mov");
    AddFolder("mov", 3, "mov");
    EXPECT_EQ(browser_->tree_->GetChildrenCount(browser_->tree_->GetRootItem(), false), 1u);
    EXPECT_EQ(browser_->folder_items_.size(), 1u);
    auto* data = static_cast<JtTreeItemData*>(
        browser_->tree_->GetItemData(FolderItem(browser_->tree_, "mov")));
    EXPECT_EQ(data->record, first);
    EXPECT_EQ(data->kind, 1);
    auto* root =
        static_cast<JtTreeItemData*>(browser_->tree_->GetItemData(browser_->tree_->GetRootItem()));
    EXPECT_EQ(root->kind, 0);
    EXPECT_EQ(root->record, partition_);
}

TEST_F(ResultsBrowserTest, OnlyRowsWithAPreviewableNameAskForAPreview)
{
    struct Case {
        const char* ext;
        int requests;
    };
    const Case cases[] = {{"jpg", 1}, {"JPG", 0}, {"gif", 1}, {"pdf", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        AddFolder(c.ext, 1, c.ext);
        Select(c.ext);
        browser_->answers = 0;
        guitest::Pump(600);  // not a double click with the click before
        ClickRow(browser_, 0, 150);
        EXPECT_EQ(browser_->previewed_row_, 0);
        // A request always gets its answer (here: no picture, the record has no
        // found file behind it).
        PumpUntil([this] { return browser_->answers > 0; }, 1500);
        EXPECT_EQ(browser_->answers.load(), c.requests);
    }
}

TEST_F(ResultsBrowserTest, AnUndecodablePreviewLeavesThePaneEmpty)
{
    wxImage picture(40, 30);
    picture.SetRGB(wxRect(0, 0, 40, 30), 200, 40, 60);
    auto block = std::make_unique<PreviewPixels>();
    block->rgb.assign(picture.GetData(), picture.GetData() + 40 * 30 * 3);
    block->width = 40;
    block->height = 30;
    browser_->PreviewReady(browser_->preview_serial_, std::move(block));
    PumpUntil([this] { return browser_->preview_image_ != nullptr; }, 1500);
    ASSERT_NE(browser_->preview_image_, nullptr);
    EXPECT_EQ(browser_->preview_image_->GetSize(), wxSize(40, 30));
    const wxSize size = browser_->preview_panel_->GetSize();
    const wxImage shown = Screenshot(browser_->preview_panel_, "preview_shown");
    EXPECT_TRUE(guitest::HasRGB(shown, size.x / 2, size.y / 2, wxColour(200, 40, 60)))
        << guitest::RGBText(shown, size.x / 2, size.y / 2);

    // Another row is chosen and its file is no loadable picture: the picture
    // of the row before does not stay.
    browser_->ClearPreview();
    browser_->PreviewReady(browser_->preview_serial_, nullptr);
    guitest::Pump(50);
    EXPECT_EQ(browser_->preview_image_, nullptr);
    const wxImage pane = Screenshot(browser_->preview_panel_, "preview_undecodable");
    EXPECT_TRUE(guitest::HasRGB(pane, size.x / 2, 2, *wxBLACK));
    EXPECT_FALSE(guitest::HasRGB(pane, size.x / 2, size.y / 2, wxColour(200, 40, 60)));
    EXPECT_TRUE(guitest::HasRGB(pane, 2, 2, *wxBLACK));
}

TEST_F(ResultsBrowserTest, FiveOfTwentyTickedShowSomeOnTheFolderAndTheRoot)
{
    // Shared with the handler, which outlives the test body (TearDown resets
    // the browser, which sends the line once more).
    auto recorded = std::make_shared<std::vector<wxString>>();
    browser_->Bind(EVT_JT_SELECTION_CHANGED, [recorded](wxCommandEvent& event) {
        recorded->push_back(event.GetString());
        event.Skip();
    });
    const std::vector<wxString>& lines = *recorded;
    AddFolder("jpg", 20);
    AddFolder("png", 4, "png");
    guitest::Pump(600);  // the row clicks below are no double click with an earlier one
    Select("jpg");
    const wxTreeItemId root = browser_->tree_->GetRootItem();
    browser_->tree_->Expand(root);
    for (long row = 0; row < 5; ++row) {
        ClickRow(browser_, row, 12);
        guitest::Pump(500);
    }
    JtTreeCtrl* tree = browser_->tree_;
    EXPECT_EQ(tree->GetItemState(FolderItem(tree, "jpg")), JT_TREE_PARTLY_TICKED);
    EXPECT_EQ(tree->GetItemState(root), JT_TREE_PARTLY_TICKED);
    EXPECT_EQ(tree->GetItemState(FolderItem(tree, "png")), JT_TREE_UNTICKED);
    // Files of 700 to 704 bytes.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              wxString::Format("5 files selected, %s", FormatSize(700 + 701 + 702 + 703 + 704)));
    EXPECT_EQ(browser_->totals_.files, 5u);
    EXPECT_EQ(browser_->totals_.found, 24u);
    // The partly ticked boxes are drawn unlike the empty and the ticked ones.
    wxImageList* states = tree->GetStateImageList();
    const wxImage partly = states->GetBitmap(JT_TREE_PARTLY_TICKED).ConvertToImage();
    const wxImage ticked = states->GetBitmap(JT_TREE_TICKED).ConvertToImage();
    EXPECT_NE(
        0, memcmp(partly.GetData(), ticked.GetData(), partly.GetWidth() * partly.GetHeight() * 3));
    Screenshot(browser_, "results_five_of_twenty");

    // The folder's box on "some" ticks the rest; the rows follow.
    ClickTreeTick(tree, FolderItem(tree, "jpg"));
    EXPECT_EQ(tree->GetItemState(FolderItem(tree, "jpg")), JT_TREE_TICKED);
    EXPECT_EQ(tree->GetItemState(root), JT_TREE_PARTLY_TICKED);
    for (long row = 0; row < browser_->list_->GetItemCount(); ++row) {
        wxListItem item;
        item.SetId(row);
        item.SetMask(wxLIST_MASK_IMAGE);
        browser_->list_->GetItem(item);
        EXPECT_EQ(item.GetImage(), 1) << row;
    }
    EXPECT_EQ(browser_->totals_.files, 20u);
}

TEST_F(ResultsBrowserTest, LabelsFollowTheLanguage)
{
    const wxString dist = wxString::FromUTF8(kDist.string());
    std::unique_ptr<wxLocale> locale;
    {
        wxLogNull quiet;
        locale.reset(new wxLocale);
        ASSERT_TRUE(locale->Init(wxLANGUAGE_GERMAN, wxLOCALE_LOAD_DEFAULT));
        wxLocale::AddCatalogLookupPathPrefix(dist + "/Language");
        locale->AddCatalog("language");
    }
    ASSERT_NE(wxGetTranslation("Size"), wxString("Size")) << "no German catalog";
    browser_->RefreshLabels();
    const char* headings[] = {"No.", "Name", "Size", "Date", "Check", "Folder"};
    ASSERT_EQ(browser_->list_->GetColumnCount(), 6);
    for (int c = 0; c < 6; ++c) {
        wxListItem column;
        column.SetMask(wxLIST_MASK_TEXT);
        browser_->list_->GetColumn(c, column);
        EXPECT_EQ(column.GetText(), wxGetTranslation(headings[c]));
    }
    EXPECT_EQ(browser_->prev_button_->GetLabel(), "<");
    EXPECT_EQ(browser_->next_button_->GetLabel(), ">");
    locale.reset();
    browser_->RefreshLabels();
    wxListItem column;
    column.SetMask(wxLIST_MASK_TEXT);
    browser_->list_->GetColumn(2, column);
    EXPECT_EQ(column.GetText(), "Size");
}

// A file put together from pieces says so under its name; one read as a
// single run says nothing more.
TEST_F(ResultsBrowserTest, TipSaysHowAFileInPiecesWasPutTogether)
{
    ResultRow row;
    row.name = row.found_name = "2040.jpg";
    EXPECT_EQ(ResultsBrowser::RowTip(row), "2040.jpg");
    row.assembly = "Read from its pieces as the file system records them";
    EXPECT_EQ(ResultsBrowser::RowTip(row),
              "2040.jpg\nRead from its pieces as the file system records them");
}

}  // namespace
