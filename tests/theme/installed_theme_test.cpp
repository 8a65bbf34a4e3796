// The installed theme and settings of build/dist: every face key the windows
// read is defined, every image they load is in the archive under its name,
// and the images fit the layout the face values describe.
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include "common/product_settings.h"
#include "common/update_check.h"
#include "common/image_util.h"
#include "theme/face.h"
#include "installed_theme_image.h"

namespace {

const char kDist[] = REVENNA_BINARY_DIR "/dist";

// Height of a 14-point bold label and of a 10-point one in the GUI font of
// this platform (measured with wxWidgets 3.2 on GTK: 23 and 17 pixels).
const int kBigLabelHeight = 23;
const int kSmallLabelHeight = 17;

class InstalledThemeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(init_.IsOk());
        if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
            wxImage::AddHandler(new wxPNGHandler);
        RegisterArchiveHandler();
        ASSERT_EQ(0, face_.Load(wxString::FromUTF8(kDist) + "/Themes/face.xml"));
    }

    // The archive entry decoded as PNG, the way the program opens it.
    wxImage Image(const char* name) { return InstalledThemeImage(name); }

    const FaceRect& Face(const char* key) { return *face_.Get(key); }

    wxInitializer init_;
    FaceTable face_;
};

TEST_F(InstalledThemeTest, FaceFileDefinesEveryKeyTheWindowsRead)
{
    const char* keys[] = {
        "/face/titlewindow",
        "/face/toolwindow",
        "/face/toolwindow/logo",
        "/face/toolwindow/titletext",
        "/face/toolwindow/titlefont",
        "/face/toolwindow/textcolour",
        "/face/toolwindow/home-button",
        "/face/toolwindow/home-button/textsize",
        "/face/toolwindow/home-button/textcolour",
        "/face/base-button/big-button-crop",
        "/face/base-button/big-button-crop/textcolour",
        "/face/type-window/check-button",
        "/face/type-window/check-button/textcolour",
        "/face/type-window/type-text/font",
        "/face/type-window/tiptext/font",
        "/face/type-window/tiptext/colour",
        "/face/type-window/tiptext/rect",
        "/face/partition-window/paint-color/client-rect-line",
        "/face/partition-window/paint-color/erase-line",
        "/face/partition-window/paint-color/drive-partition/light-rect",
        "/face/partition-window/paint-color/drive-partition/deep-rect",
        "/face/partition-window/hyperlink/textcolour",
        "/face/partition-window/import-file",
        "/face/partition-window/disk-radio-button/selected-pen",
        "/face/partition-window/disk-radio-button/selected-brush",
        "/face/partition-window/disk-radio-button/used-pen",
        "/face/file-window/progress",
        "/face/file-window/progress/gauge",
        "/face/file-window/progress/gauge/fill",
        "/face/file-window/progress/gauge/track",
        "/face/file-window/progress/textcolour",
        "/face/file-window/list-window",
        "/face/file-window/preview-window",
    };
    for (const char* key : keys) EXPECT_TRUE(face_.Has(key)) << key;
    // Font sizes are point sizes a reader can read.
    for (const char* key : {"/face/toolwindow/titlefont", "/face/toolwindow/home-button/textsize",
                            "/face/base-button/big-button-crop", "/face/type-window/type-text/font",
                            "/face/type-window/tiptext/font"}) {
        EXPECT_GE(Face(key).height, 8) << key;
        EXPECT_LE(Face(key).height, 24) << key;
    }
}

TEST_F(InstalledThemeTest, ArchiveHoldsEveryImageTheWindowsLoad)
{
    const char* names[] = {
        "application/application.png",
        "image/base/bg.png",
        "image/base/big-normal.png",
        "image/base/big-current.png",
        "image/base/big-pressed.png",
        "image/base/disk.png",
        "image/base/usb.png",
        "image/base/search.png",
        "image/base/file-20.png",
        "image/base/folder-20.png",
        "image/content/all-normal.png",
        "image/content/all-pressed.png",
        "image/content/photo-normal.png",
        "image/content/photo-pressed.png",
        "image/content/media-normal.png",
        "image/content/media-pressed.png",
        "image/content/document-normal.png",
        "image/content/document-pressed.png",
        "image/titlebar/close_normal.png",
        "image/titlebar/close_hover.png",
        "image/titlebar/close_pressed.png",
        "image/titlebar/minimize_normal.png",
        "image/titlebar/minimize_hover.png",
        "image/titlebar/minimize_pressed.png",
        "image/titlebar/setting-normal.png",
        "image/titlebar/setting-current.png",
        "image/titlebar/setting-pressed.png",
        "image/toolbar/home-normal.png",
        "image/toolbar/home-current.png",
        "image/toolbar/home-pressed.png",
        "image/toolbar/help-normal.png",
        "image/toolbar/help-current.png",
        "image/toolbar/help-pressed.png",
        "image/dialog/dialog_bg.png",
    };
    for (const char* name : names) EXPECT_TRUE(Image(name).IsOk()) << name;
}

// The looks of one button differ visibly: same size, different pixels.
TEST_F(InstalledThemeTest, StateImagesOfOneButtonDiffer)
{
    const char* sets[][3] = {
        {"image/base/big-normal.png", "image/base/big-current.png", "image/base/big-pressed.png"},
        {"image/titlebar/close_normal.png", "image/titlebar/close_hover.png",
         "image/titlebar/close_pressed.png"},
        {"image/titlebar/minimize_normal.png", "image/titlebar/minimize_hover.png",
         "image/titlebar/minimize_pressed.png"},
        {"image/titlebar/setting-normal.png", "image/titlebar/setting-current.png",
         "image/titlebar/setting-pressed.png"},
        {"image/toolbar/home-normal.png", "image/toolbar/home-current.png",
         "image/toolbar/home-pressed.png"},
        {"image/toolbar/help-normal.png", "image/toolbar/help-current.png",
         "image/toolbar/help-pressed.png"},
        {"image/content/all-normal.png", "image/content/all-pressed.png", nullptr},
        {"image/content/photo-normal.png", "image/content/photo-pressed.png", nullptr},
        {"image/content/media-normal.png", "image/content/media-pressed.png", nullptr},
        {"image/content/document-normal.png", "image/content/document-pressed.png", nullptr},
    };
    for (const auto& set : sets) {
        wxImage first = Image(set[0]);
        ASSERT_TRUE(first.IsOk()) << set[0];
        for (int i = 1; i < 3 && set[i] != nullptr; ++i) {
            wxImage other = Image(set[i]);
            ASSERT_TRUE(other.IsOk()) << set[i];
            ASSERT_EQ(first.GetSize(), other.GetSize()) << set[i];
            size_t bytes = static_cast<size_t>(first.GetWidth()) * first.GetHeight() * 3;
            EXPECT_NE(0, memcmp(first.GetData(), other.GetData(), bytes))
                << set[0] << " vs " << set[i];
        }
    }
}

// The frame is as large as bg.png and is cut into title bar, tool bar and
// content area by the face values; the chrome's images fit their strips.
TEST_F(InstalledThemeTest, ChromeFitsTheBackground)
{
    wxImage bg = Image("image/base/bg.png");
    ASSERT_TRUE(bg.IsOk());
    const FaceRect& title = Face("/face/titlewindow");
    const FaceRect& tool = Face("/face/toolwindow");
    int content_top = title.y + title.height + tool.height;
    EXPECT_LT(content_top, bg.GetHeight() / 3);

    // Settings, minimize and close side by side at the right end, 1 pixel apart.
    int buttons = 2;
    for (const char* name :
         {"image/titlebar/close_normal.png", "image/titlebar/minimize_normal.png",
          "image/titlebar/setting-normal.png"}) {
        wxImage image = Image(name);
        ASSERT_TRUE(image.IsOk()) << name;
        EXPECT_LE(image.GetHeight(), title.height) << name;
        buttons += image.GetWidth() + 1;
    }
    EXPECT_LT(buttons, bg.GetWidth() / 4);

    // Tool bar: the 48-pixel logo, and Home and Help with their labels below.
    const FaceRect& logo = Face("/face/toolwindow/logo");
    EXPECT_LE(logo.y + 48, tool.height);
    const FaceRect& home = Face("/face/toolwindow/home-button");
    wxImage home_icon = Image("image/toolbar/home-normal.png");
    wxImage help_icon = Image("image/toolbar/help-normal.png");
    ASSERT_TRUE(home_icon.IsOk() && help_icon.IsOk());
    EXPECT_EQ(home_icon.GetSize(), help_icon.GetSize());
    // face height = icon + gap + label + 10 (the bottom word button's face)
    int label = Face("/face/toolwindow/home-button/textsize").height * 96 / 72 + 3;
    EXPECT_LE(home.y + home_icon.GetHeight() + home.height + label + 10, tool.height);
    EXPECT_LE(home.x + home_icon.GetWidth() + help_icon.GetWidth() + 2, bg.GetWidth());
    EXPECT_GT(home.x, Face("/face/toolwindow/titletext").x + 300);
}

// Big word buttons: caps and a centre that repeats without seams, a label
// that fits inside, and room for them below the screens' content.
TEST_F(InstalledThemeTest, BigButtonCutsAtTheCropValues)
{
    const FaceRect& crop = Face("/face/base-button/big-button-crop");
    for (const char* name : {"image/base/big-normal.png", "image/base/big-current.png",
                             "image/base/big-pressed.png"}) {
        wxImage image = Image(name);
        ASSERT_TRUE(image.IsOk()) << name;
        ASSERT_GT(crop.x, 0);
        ASSERT_GT(crop.width, 0);
        ASSERT_LT(crop.x + crop.width, image.GetWidth()) << name;
        EXPECT_GE(image.GetHeight(), crop.y + kBigLabelHeight + 4) << name;
        EXPECT_EQ(14, crop.height);  // the screens' fixed 14-point labels match Next
        // Every centre column equals the columns beside the centre piece, so
        // the tiled centre joins both caps seamlessly.
        for (int x = crop.x - 1; x <= crop.x + crop.width; ++x) {
            for (int y = 0; y < image.GetHeight(); ++y) {
                ASSERT_EQ(image.GetRed(x, y), image.GetRed(crop.x, y))
                    << name << " x " << x << " y " << y;
                ASSERT_EQ(image.GetGreen(x, y), image.GetGreen(crop.x, y)) << name << " x " << x;
                ASSERT_EQ(image.GetBlue(x, y), image.GetBlue(crop.x, y)) << name << " x " << x;
                ASSERT_EQ(image.GetAlpha(x, y), image.GetAlpha(crop.x, y)) << name << " x " << x;
            }
        }
    }
}

// File type screen: four cards in a row with 22-pixel gaps from x 34, each
// showing its label at y 164 inside the card, above the Next button.
TEST_F(InstalledThemeTest, FileTypeCardsFitTheScreen)
{
    wxImage bg = Image("image/base/bg.png");
    wxImage big = Image("image/base/big-normal.png");
    ASSERT_TRUE(bg.IsOk() && big.IsOk());
    const FaceRect& title = Face("/face/titlewindow");
    int content_height = bg.GetHeight() - title.y - title.height - Face("/face/toolwindow").height;
    int next_top = content_height - big.GetHeight() - 10;
    int row = Face("/face/type-window/check-button").y;
    int tip = Face("/face/type-window/tiptext/rect").y;
    EXPECT_LT(tip + kSmallLabelHeight + 10, row);
    int width = -1;
    for (const char* kind : {"all", "photo", "media", "document"}) {
        for (const char* look : {"normal", "pressed"}) {
            std::string name = std::string("image/content/") + kind + "-" + look + ".png";
            wxImage card = Image(name.c_str());
            ASSERT_TRUE(card.IsOk()) << name;
            if (width < 0) width = card.GetWidth();
            EXPECT_EQ(width, card.GetWidth()) << name;
            EXPECT_GE(card.GetHeight(), 164 + kSmallLabelHeight + 4) << name;
            EXPECT_LT(row + card.GetHeight(), next_top) << name;
        }
    }
    int right = 100 + 4 * width;  // Document's right edge
    EXPECT_LE(right, bg.GetWidth() - 20);
    EXPECT_GE(right, bg.GetWidth() - 60) << "the row should be about centred";
}

// Drive list: the name at y 4 and the usage bar from 34 pixels above the
// bottom (18 high) both lie beside the picture, whose height is the button's.
TEST_F(InstalledThemeTest, DiskPictureLeavesRoomForNameAndBar)
{
    wxImage disk = Image("image/base/disk.png");
    ASSERT_TRUE(disk.IsOk());
    EXPECT_GE(disk.GetHeight() - 34, 4 + kSmallLabelHeight + 2);
    // Tree icons: 20 x 20 as the image list needs them.
    for (const char* name : {"image/base/file-20.png", "image/base/folder-20.png",
                             "image/base/usb.png", "image/base/search.png"}) {
        wxImage icon = Image(name);
        ASSERT_TRUE(icon.IsOk()) << name;
        EXPECT_EQ(wxSize(20, 20), icon.GetSize()) << name;
    }
    // The selected drive's fill is see-through.
    int alpha = Face("/face/partition-window/disk-radio-button/selected-brush").height;
    EXPECT_GT(alpha, 0);
    EXPECT_LT(alpha, 128);
}

// Results screen: tree (240), list panel and preview side by side inside the
// 4-pixel narrower browser.
TEST_F(InstalledThemeTest, ResultsPanelsFitTheBrowser)
{
    wxImage bg = Image("image/base/bg.png");
    ASSERT_TRUE(bg.IsOk());
    const FaceRect& list = Face("/face/file-window/list-window");
    const FaceRect& preview = Face("/face/file-window/preview-window");
    EXPECT_LE(240 + 6 + list.width + preview.width, bg.GetWidth() - 4);
    EXPECT_GE(list.width, 60 + 100 + 80 + 110);  // the four columns
    EXPECT_GT(list.height, 24 + 100);
    EXPECT_EQ(list.height, preview.height);
    int gauge = Face("/face/file-window/progress/gauge").height;
    EXPECT_GT(gauge, 4);
    EXPECT_LT(gauge, 34);
}

TEST_F(InstalledThemeTest, AboutDialogBackgroundHoldsItsColumn)
{
    wxImage dialog = Image("image/dialog/dialog_bg.png");
    wxImage close = Image("image/titlebar/close_normal.png");
    ASSERT_TRUE(dialog.IsOk() && close.IsOk());
    // Close and minimize at y 2, logo 80 x 80 centred at y 36, link at y 190,
    // the Ok button 40 pixels above the bottom.
    EXPECT_LE(2 + close.GetHeight(), 36);
    EXPECT_GE(dialog.GetWidth(), 2 * close.GetWidth() + 1 + 4 + 200);
    EXPECT_GE(dialog.GetHeight(), 190 + kSmallLabelHeight + 8 + 25 + 40);
    wxImage logo = Image("application/application.png");
    ASSERT_TRUE(logo.IsOk());
    EXPECT_GE(logo.GetWidth(), 80);
    EXPECT_EQ(logo.GetWidth(), logo.GetHeight());
}

TEST(InstalledSettings, OptionFileGivesSevenValues)
{
    wxInitializer init;
    ProductSettings option(wxString::FromUTF8(kDist) + "/option.cfg");
    ASSERT_TRUE(option.Load());
    EXPECT_TRUE(option.GetHelpUrl().StartsWith("https://"));
    EXPECT_TRUE(option.GetSupportUrl().StartsWith("https://"));
    EXPECT_TRUE(option.GetHomeUrl().StartsWith("https://"));
    EXPECT_TRUE(option.GetUpdateUrl().StartsWith("https://"));
    EXPECT_TRUE(option.GetUpdateUrl().EndsWith("revenna-update.xml"));
    EXPECT_TRUE(IsUpdateLocationUsable(option.GetUpdateUrl()));
    EXPECT_FALSE(option.GetCompany().empty());
    EXPECT_FALSE(option.GetProduct().empty());
}

}  // namespace
