// Translated labels fit the places the installed theme gives them: measured
// in the fonts the windows use, in every offered language.
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/settings.h>

#include "common/image_util.h"
#include "theme/face.h"
#include "theme/installed_theme_image.h"

namespace {

const char kDist[] = REVENNA_BINARY_DIR "/dist";

struct Language {
    const char* name;
    int wx_language;
};

const Language kLanguages[] = {
    {"en", wxLANGUAGE_ENGLISH},
    {"zh_CN", wxLANGUAGE_CHINESE_SIMPLIFIED},
    {"zh_TW", wxLANGUAGE_CHINESE_TRADITIONAL},
    {"de", wxLANGUAGE_GERMAN},
    {"fr", wxLANGUAGE_FRENCH},
    {"it", wxLANGUAGE_ITALIAN},
    {"ja", wxLANGUAGE_JAPANESE},
};

void PrintTo(const Language& language, std::ostream* os) { *os << language.name; }

class TranslationsFitTest : public ::testing::TestWithParam<Language> {
protected:
    void SetUp() override
    {
        RegisterArchiveHandler();
        ASSERT_EQ(0, face_.Load(wxString::FromUTF8(kDist) + "/Themes/face.xml"));
        wxLogNull quiet;
        locale_.reset(new wxLocale);
        ASSERT_TRUE(locale_->Init(GetParam().wx_language, wxLOCALE_LOAD_DEFAULT));
        wxLocale::AddCatalogLookupPathPrefix(wxString::FromUTF8(kDist) + "/Language");
        locale_->AddCatalog("language");
        dc_.SelectObject(scratch_);
    }
    void TearDown() override { dc_.SelectObject(wxNullBitmap); }

    wxImage Image(const char* name) { return InstalledThemeImage(name); }

    // Width of the translated text in the GUI font at a point size.
    int Width(const char* text, int points, bool bold)
    {
        wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
        if (points > 0) font.SetPointSize(points);
        if (bold) font.MakeBold();
        dc_.SetFont(font);
        wxCoord w = 0, h = 0;
        dc_.GetTextExtent(wxGetTranslation(wxString::FromUTF8(text)), &w, &h);
        return w;
    }

    // A big word button: caps around the label (the centre piece is stretched
    // to the label's width).
    int BigButtonWidth(const char* label)
    {
        wxImage big = Image("image/base/big-normal.png");
        const FaceRect& crop = *face_.Get("/face/base-button/big-button-crop");
        return big.GetWidth() - crop.width + Width(label, 14, true);
    }

    FaceTable face_;
    std::unique_ptr<wxLocale> locale_;
    wxBitmap scratch_{8, 8};
    wxMemoryDC dc_;
};

TEST_P(TranslationsFitTest, DriveListHeadingFitsItsTab)
{
    // Drawn from x 51 in the tab that spans x 22 to 222, 13 points.
    EXPECT_LE(51 + Width("Drivers/Partitions", 13, false), 222 - 4);
}

TEST_P(TranslationsFitTest, FileTypeScreenTextsFit)
{
    wxImage bg = Image("image/base/bg.png");
    wxImage card = Image("image/content/all-normal.png");
    ASSERT_TRUE(bg.IsOk() && card.IsOk());
    int tip_size = face_.Get("/face/type-window/tiptext/font")->height;
    EXPECT_LE(Width("To get started,please check Recovery Options below.", tip_size, false),
              bg.GetWidth() - 40);
    int label_size = face_.Get("/face/type-window/type-text/font")->height;
    for (const char* label : {"All", "Photo", "Media", "Document"}) {
        EXPECT_LE(Width(label, label_size, true), card.GetWidth() - 16) << label;
    }
}

TEST_P(TranslationsFitTest, ButtonRowsLeaveRoomForEachOther)
{
    wxImage bg = Image("image/base/bg.png");
    ASSERT_TRUE(bg.IsOk());
    int width = bg.GetWidth();
    // Drive screen: Back and Scan from x 30, the import link right-aligned
    // 10 pixels from the edge, in the default GUI font.
    int buttons = 30 + BigButtonWidth("Back") + 10 + BigButtonWidth("Scan");
    int link = Width("If you have disk image,you can import it. >>", 0, false);
    EXPECT_LE(buttons + 20, width - link - 10);
    // Results screen: Back and Recover from x 30.
    EXPECT_LE(30 + BigButtonWidth("Back") + 10 + BigButtonWidth("Recover"), width / 2);
    // File type screen: Next from x 30 would otherwise be pushed left.
    EXPECT_LE(30 + BigButtonWidth("Next"), width / 2);
}

TEST_P(TranslationsFitTest, ToolBarButtonsStayClearOfTheProductName)
{
    wxImage bg = Image("image/base/bg.png");
    wxImage icon = Image("image/toolbar/home-normal.png");
    ASSERT_TRUE(bg.IsOk() && icon.IsOk());
    int label_size = face_.Get("/face/toolwindow/home-button/textsize")->height;
    int home = std::max(icon.GetWidth(), Width("Home", label_size, false));
    int help = std::max(icon.GetWidth(), Width("Help", label_size, false));
    // Right-aligned when they do not fit from the face position.
    int left = std::min<int>(face_.Get("/face/toolwindow/home-button")->x,
                             bg.GetWidth() - 2 - help - home);
    int title_font = face_.Get("/face/toolwindow/titlefont")->height;
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.SetPointSize(title_font);
    font.MakeBold();
    dc_.SetFont(font);
    int title_right =
        face_.Get("/face/toolwindow/titletext")->x + dc_.GetTextExtent("Tessarin Revenna").x;
    EXPECT_GT(left, title_right + 20);
}

TEST_P(TranslationsFitTest, ResultsAndAboutTextsFit)
{
    int preview = face_.Get("/face/file-window/preview-window")->width;
    EXPECT_LE(Width("No preview...", 0, false), preview - 20);
    // List headings within their columns (the first also holds the tick box).
    EXPECT_LE(Width("No.", 0, false), 52 - 24);
    EXPECT_LE(Width("Name", 0, false), 100 - 16);
    EXPECT_LE(Width("Size", 0, false), 72 - 16);
    EXPECT_LE(Width("Date", 0, false), 124 - 16);
    EXPECT_LE(Width("Check", 0, false), 62 - 16);
    // The integrity marks within theirs, and a date with its time within the
    // date column.
    EXPECT_LE(Width("intact", 0, false), 62 - 8);
    EXPECT_LE(Width("broken", 0, false), 62 - 8);
    EXPECT_LE(dc_.GetTextExtent("2024-05-01 14:03").x, 124 - 8);
    wxImage dialog = Image("image/dialog/dialog_bg.png");
    ASSERT_TRUE(dialog.IsOk());
    EXPECT_LE(Width("Copyright (C) %s %s. All rights reserved.", 0, false), dialog.GetWidth() - 40);
    // The dialog's title is drawn at x 20 left of the two title buttons.
    wxImage close = Image("image/titlebar/close_normal.png");
    EXPECT_LE(20 + Width("About", 10, true), dialog.GetWidth() - 2 * close.GetWidth() - 10);
}

INSTANTIATE_TEST_SUITE_P(Installed, TranslationsFitTest, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<Language>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
