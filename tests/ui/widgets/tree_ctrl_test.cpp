// The folder tree: window id and style, tick-box state images, the eleven
// 20 x 20 icons from the theme (and stand-ins for missing ones), item data.
#include <memory>

#include <gtest/gtest.h>
#include <wx/imaglist.h>
#include <wx/renderer.h>

#include "ui/gui_test_util.h"
#include "common/image_util.h"
#include "common/paths.h"
#include "ui/widgets/jt_skin.h"
#include "ui/widgets/jt_tree_ctrl.h"

namespace {

// Points the theme look-ups at an install base for one test.
class ThemeBase {
public:
    // The archive handler is registered first so that images inside the theme zip can be opened;
    // the program path then points under base/bin, as the look-ups expect.
    explicit ThemeBase(const wxString& base)
    {
        RegisterArchiveHandler();
        SetProgramPath(base + "/bin/revenna");
    }
    // Resets the path at scope exit, including after an ASSERT returns early, so later tests do
    // not see this base.
    ~ThemeBase() { SetProgramPath(""); }
};

// Alpha is compared at every pixel, and colour only where a pixel is fully opaque, so differing
// colours under transparent pixels do not count. An image without alpha is treated as fully
// opaque.
bool SameImage(const wxImage& a, const wxImage& b)
{
    // Unequal sizes are never the same, and this check also keeps the loop inside b.
    if (a.GetSize() != b.GetSize()) return false;
    for (int y = 0; y < a.GetHeight(); ++y) {
        for (int x = 0; x < a.GetWidth(); ++x) {
            const int alpha_a = a.HasAlpha() ? a.GetAlpha(x, y) : 255;
            const int alpha_b = b.HasAlpha() ? b.GetAlpha(x, y) : 255;
            if (alpha_a != alpha_b) return false;
            if (alpha_a == 255 && !guitest::SameRGB(a, x, y, b, x, y)) return false;
        }
    }
    return true;
}

class TreeCtrlTest : public ::testing::Test {
protected:
    void SetUp() override { frame_ = std::make_unique<guitest::TestFrame>(wxSize(300, 300)); }
    std::unique_ptr<guitest::TestFrame> frame_;
};

TEST_F(TreeCtrlTest, WindowIdStyleAndTickBoxes)
{
    ThemeBase theme(REVENNA_BINARY_DIR "/dist");
    auto* tree = new JtTreeCtrl(frame_->get(), wxPoint(0, 0), wxSize(300, 300));
    // The constructor takes no id, so it fixes the id at 1 and sets these two styles itself.
    EXPECT_EQ(tree->GetId(), 1);
    EXPECT_TRUE(tree->HasFlag(wxTR_HAS_BUTTONS));
    EXPECT_TRUE(tree->HasFlag(wxTR_LINES_AT_ROOT));
    // GetClassName returns a wxChar string, hence the wide literal.
    EXPECT_STREQ(tree->GetClassInfo()->GetClassName(), L"JtTreeCtrl");

    wxImageList* states = tree->GetStateImageList();
    ASSERT_NE(states, nullptr);
    // One state image for each of the unticked, ticked and partly ticked states.
    ASSERT_EQ(states->GetImageCount(), 3);
    // The state images must be the size of the platform's native check box.
    const wxSize box = wxRendererNative::Get().GetCheckBoxSize(tree);
    EXPECT_EQ(states->GetSize(), box);
    const wxImage unticked = states->GetBitmap(JT_TREE_UNTICKED).ConvertToImage();
    const wxImage ticked = states->GetBitmap(JT_TREE_TICKED).ConvertToImage();
    const wxImage partly = states->GetBitmap(JT_TREE_PARTLY_TICKED).ConvertToImage();
    EXPECT_EQ(unticked.GetSize(), box);
    // The three pairwise comparisons show that each state has its own look.
    EXPECT_FALSE(SameImage(unticked, ticked)) << "a ticked box looks different from an empty one";
    EXPECT_FALSE(SameImage(partly, ticked))
        << "a partly ticked box looks different from a ticked one";
    EXPECT_FALSE(SameImage(partly, unticked))
        << "a partly ticked box looks different from an empty one";

    const wxTreeItemId root = tree->AddRoot("Partition", JT_TREE_IMAGE_ROOT);
    const wxTreeItemId folder =
        tree->AppendItem(root, "jpg", JT_TREE_IMAGE_FOLDER, JT_TREE_IMAGE_FOLDER_SELECTED);
    tree->SetItemState(root, JT_TREE_UNTICKED);
    tree->SetItemState(folder, JT_TREE_TICKED);
    // Reading back 0 and 1 shows that the state read back is the index of the state image that was
    // set.
    EXPECT_EQ(tree->GetItemState(root), 0);
    EXPECT_EQ(tree->GetItemState(folder), 1);
    tree->SetItemState(folder, JT_TREE_UNTICKED);
    EXPECT_EQ(tree->GetItemState(folder), 0);
}

TEST_F(TreeCtrlTest, IconsComeFromTheThemeAtTwentyPixels)
{
    const wxString base = REVENNA_BINARY_DIR "/dist";
    // Skips rather than fails when the build has not staged the theme archive.
    if (!wxFileExists(base + "/Themes/default.zip")) GTEST_SKIP() << "no theme archive in " << base;
    ThemeBase theme(base);
    auto* tree = new JtTreeCtrl(frame_->get(), wxPoint(0, 0), wxSize(300, 300));
    wxImageList* icons = tree->GetImageList();
    ASSERT_NE(icons, nullptr);
    ASSERT_EQ(icons->GetImageCount(), JT_TREE_IMAGE_COUNT);
    EXPECT_EQ(icons->GetSize(), wxSize(20, 20));

    // usb and search are scaled here to 20 x 20 with the same quality setting, since equality
    // needs the same scaling the tree applies; the -20 files are already 20 pixels.
    const wxImage usb =
        GetThemeBitmap("image/base/usb.png").ConvertToImage().Scale(20, 20, wxIMAGE_QUALITY_NORMAL);
    const wxImage search = GetThemeBitmap("image/base/search.png")
                               .ConvertToImage()
                               .Scale(20, 20, wxIMAGE_QUALITY_NORMAL);
    const wxImage file = GetThemeBitmap("image/base/file-20.png").ConvertToImage();
    const wxImage folder = GetThemeBitmap("image/base/folder-20.png").ConvertToImage();
    ASSERT_TRUE(usb.IsOk() && search.IsOk() && file.IsOk() && folder.IsOk());
    // The eleven slots in order: three usb, three search, two file and three folder. The index of
    // each must match its JT_TREE_IMAGE_* constant.
    const wxImage* expected[JT_TREE_IMAGE_COUNT] = {
        &usb, &usb, &usb, &search, &search, &search, &file, &file, &folder, &folder, &folder};
    for (int i = 0; i < JT_TREE_IMAGE_COUNT; ++i) {
        EXPECT_TRUE(SameImage(icons->GetBitmap(i).ConvertToImage(), *expected[i])) << "icon " << i;
    }
    // Guards against the loop passing only because every theme image is alike.
    EXPECT_FALSE(SameImage(usb, folder));
}

TEST_F(TreeCtrlTest, MissingThemeImagesLeaveTransparentIconsInTheirPlaces)
{
    // A base that does not exist makes every theme look-up miss.
    ThemeBase theme("/nonexistent-install-base");
    // Cleared so that only reports raised by the constructor are seen; a missing theme image must
    // not raise one.
    ClearLastAssertion();
    auto* tree = new JtTreeCtrl(frame_->get(), wxPoint(0, 0), wxSize(300, 300));
    EXPECT_EQ(LastAssertion(), "");
    wxImageList* icons = tree->GetImageList();
    ASSERT_NE(icons, nullptr);
    ASSERT_EQ(icons->GetImageCount(), JT_TREE_IMAGE_COUNT);
    // The placeholder keeps the 20 x 20 slot and is transparent at its centre.
    const wxImage icon = icons->GetBitmap(JT_TREE_IMAGE_FOLDER).ConvertToImage();
    ASSERT_EQ(icon.GetSize(), wxSize(20, 20));
    ASSERT_TRUE(icon.HasAlpha());
    EXPECT_EQ(icon.GetAlpha(10, 10), 0);
    // Adding an item and painting show that the placeholder icons can be drawn.
    tree->AddRoot("Partition", JT_TREE_IMAGE_ROOT);
    frame_->Show();
    guitest::Capture(tree);
}

TEST(TreeItemDataTest, HoldsTheRecordAndACopyOfItsName)
{
    // Only the pointer value is compared; the data never reads through it.
    int stand_in = 0;
    auto* record = reinterpret_cast<FolderRecord*>(&stand_in);
    JtTreeItemData data("jpg [12]", record);
    // kind starts at 0 when it is not set.
    EXPECT_EQ(data.kind, 0);
    EXPECT_EQ(data.record, record);
    EXPECT_EQ(data.name, "jpg [12]");
}

TEST_F(TreeCtrlTest, TreeOwnsItsItemData)
{
    ThemeBase theme("/nonexistent-install-base");
    auto* tree = new JtTreeCtrl(frame_->get(), wxPoint(0, 0), wxSize(300, 300));
    // A null record is accepted.
    auto* data = new JtTreeItemData("Partition", nullptr);
    const wxTreeItemId root =
        tree->AddRoot("Partition", JT_TREE_IMAGE_ROOT, JT_TREE_IMAGE_ROOT_SELECTED, data);
    auto* folder_data = new JtTreeItemData("jpg", nullptr);
    // kind is set after construction and must survive being stored in the tree.
    folder_data->kind = 1;
    const wxTreeItemId folder = tree->AppendItem(root, "jpg", JT_TREE_IMAGE_FOLDER,
                                                 JT_TREE_IMAGE_FOLDER_SELECTED, folder_data);
    EXPECT_EQ(tree->GetItemData(root), data);
    EXPECT_EQ(static_cast<JtTreeItemData*>(tree->GetItemData(folder))->kind, 1);
    // The tree deletes its item data together with the items, so the test never deletes data or
    // folder_data itself.
    tree->DeleteAllItems();
    EXPECT_EQ(tree->GetCount(), 0u);
}

}  // namespace
