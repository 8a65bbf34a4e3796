// The tool bar: logo, product name, and the Home and Help buttons placed
// from the face values and kept apart when a label grows.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <wx/panel.h>

#include "ui/gui_test_util.h"
#include "common/stand_in_opener.h"
#include "common/image_util.h"
#include "dialog_expect.h"
#include "frame_test_support.h"
#include "ui/jt_message_expect.h"
#include "ui/widgets/jt_bottom_word_button.h"
#include "ui/jt_toolbar.h"

namespace {

using guitest::Pump;

class ToolbarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame_.reset(new guitest::TestFrame(wxSize(900, 200)));
        background_ = GetThemeBitmap("image/base/bg.png");
        ASSERT_TRUE(background_.IsOk());
        // A panel between frame and tool bar: a frame stretches its only child.
        wxPanel* panel = new wxPanel(frame_->get(), wxID_ANY, wxPoint(0, 0), wxSize(900, 200));
        toolbar_ = new JtToolbar;
        ASSERT_TRUE(
            toolbar_->Create(NewCroppedBitmap(background_, 0, 32, 900, 80), panel, wxPoint(0, 32)));
        frame_->Show();
    }
    void TearDown() override
    {
        frame_.reset();
        delete locale_;
    }

    frametest::InstalledProgram program_;
    std::unique_ptr<guitest::TestFrame> frame_;
    wxBitmap background_;
    JtToolbar* toolbar_ = nullptr;
    wxLocale* locale_ = nullptr;
};

TEST_F(ToolbarTest, TakesItsPlaceFromTheFace)
{
    EXPECT_EQ(2003, toolbar_->GetId());
    EXPECT_EQ(wxRect(0, 32, 900, 80), toolbar_->GetRect());
    EXPECT_EQ(900, toolbar_->width_);
    EXPECT_EQ(80, toolbar_->height_);
    ASSERT_TRUE(toolbar_->logo_->IsOk());
    EXPECT_EQ(wxSize(48, 48), toolbar_->logo_->GetSize());
    EXPECT_EQ(3, toolbar_->home_button_->GetId());
    EXPECT_EQ(2, toolbar_->help_button_->GetId());
    // English labels fit under the 60-pixel icons: Home at the face's place,
    // Help right beside it, both with the face's gap under the icon.
    EXPECT_EQ(wxPoint(764, 6), toolbar_->home_button_->GetPosition());
    EXPECT_EQ(wxPoint(764 + toolbar_->home_button_->GetSize().x, 6),
              toolbar_->help_button_->GetPosition());
    EXPECT_EQ(2, toolbar_->home_button_->text_gap_);
    EXPECT_EQ(2, toolbar_->help_button_->text_gap_);
    EXPECT_EQ("Home", toolbar_->home_button_->label_);
    EXPECT_EQ("Help", toolbar_->help_button_->label_);
    EXPECT_EQ(wxColour(236, 247, 242), toolbar_->home_button_->GetForegroundColour());
}

TEST_F(ToolbarTest, PaintsLogoAndProductName)
{
    const wxImage shot = guitest::Capture(toolbar_);
    const wxImage logo = toolbar_->logo_->ConvertToImage();
    // The logo's centre pixel at the face's logo place (20, 16).
    EXPECT_TRUE(guitest::SameRGB(shot, 20 + 24, 16 + 24, logo, 24, 24))
        << guitest::RGBText(shot, 44, 40);
    // White letters of the name from x 80 on, in a row the background shows
    // no white.
    int white = 0;
    for (int x = 80; x < 300; ++x) {
        for (int y = 27; y < 50; ++y) white += guitest::HasRGB(shot, x, y, *wxWHITE) ? 1 : 0;
    }
    EXPECT_GT(white, 50);
    const wxImage bare = toolbar_->toolbar_background_->ConvertToImage();
    int bare_white = 0;
    for (int x = 80; x < 300; ++x) {
        for (int y = 27; y < 50; ++y) bare_white += guitest::HasRGB(bare, x, y, *wxWHITE) ? 1 : 0;
    }
    EXPECT_EQ(0, bare_white);
}

TEST_F(ToolbarTest, WiderLabelRightAlignsTheButtons)
{
    // A label wider than the icon makes Help grow; its size handler places
    // both buttons against the right edge.
    wxFont font = toolbar_->help_button_->GetFont();
    toolbar_->help_button_->SetLabelAndFont("A help label far wider than its icon", font);
    Pump(50);
    const wxRect home = toolbar_->home_button_->GetRect();
    const wxRect help = toolbar_->help_button_->GetRect();
    ASSERT_GT(help.width, 60);
    EXPECT_EQ(900 - 2, help.GetRight() + 1);
    EXPECT_EQ(help.x, home.GetRight() + 1);
    EXPECT_EQ(6, home.y);
    EXPECT_EQ(6, help.y);
}

TEST_F(ToolbarTest, EveryLanguageKeepsTheButtonsApartAndInside)
{
    for (int code : {46, 47, 58, 80, 89, 110, 112}) {
        ApplyLanguage(locale_, code);
        toolbar_->RefreshLabels();
        const wxRect home = toolbar_->home_button_->GetRect();
        const wxRect help = toolbar_->help_button_->GetRect();
        EXPECT_EQ(wxGetTranslation("Home"), toolbar_->home_button_->label_) << code;
        EXPECT_EQ(wxGetTranslation("Help"), toolbar_->help_button_->label_) << code;
        EXPECT_FALSE(home.Intersects(help)) << code;
        EXPECT_LE(help.GetRight() + 1, 900 - 2) << code;
    }
}

TEST_F(ToolbarTest, LayoutRightAlignsOnlyWhenNeeded)
{
    // Apart and inside: untouched.
    toolbar_->home_button_->Move(100, 6);
    toolbar_->help_button_->Move(300, 6);
    toolbar_->LayoutButtons();
    EXPECT_EQ(wxPoint(100, 6), toolbar_->home_button_->GetPosition());
    EXPECT_EQ(wxPoint(300, 6), toolbar_->help_button_->GetPosition());
    // Help past the right margin: both right-aligned.
    toolbar_->help_button_->Move(880, 6);
    toolbar_->LayoutButtons();
    const int help_width = toolbar_->help_button_->GetSize().x;
    EXPECT_EQ(wxPoint(900 - 2 - help_width, 6), toolbar_->help_button_->GetPosition());
    EXPECT_EQ(900 - 2 - help_width - toolbar_->home_button_->GetSize().x,
              toolbar_->home_button_->GetPosition().x);
    // Overlapping: right-aligned as well.
    toolbar_->home_button_->Move(500, 6);
    toolbar_->help_button_->Move(510, 6);
    toolbar_->LayoutButtons();
    EXPECT_EQ(900 - 2 - help_width, toolbar_->help_button_->GetPosition().x);
}

// Without any browser to start, Home and Help show the address instead.
TEST_F(ToolbarTest, WithoutABrowserTheAddressIsShown)
{
    StandInOpener opener(0, false);
    wxString home, help;
    wxTEST_DIALOG(SendButtonClick(toolbar_->home_button_), guitest::ExpectJtMessage(&home));
    wxTEST_DIALOG(SendButtonClick(toolbar_->help_button_), guitest::ExpectJtMessage(&help));
    EXPECT_EQ("No web browser could be started. The address is:\nhttps://revenna.example/", home);
    EXPECT_EQ("No web browser could be started. The address is:\nhttps://revenna.example/help",
              help);
}

// With one, the address goes to it and nothing is shown.
TEST_F(ToolbarTest, WithABrowserTheAddressIsOpened)
{
    StandInOpener opener;
    wxString message;
    wxTEST_DIALOG(SendButtonClick(toolbar_->help_button_),
                  guitest::ExpectJtMessage(&message).Optional());
    EXPECT_EQ("", message) << "no message with a browser";
    for (int i = 0; i < 100 && opener.Opened().empty(); ++i) Pump(20);
    EXPECT_EQ("1\nhttps://revenna.example/help\n", opener.Arguments());
}

// Run as root with no user to start a browser as, nothing is started and
// the address is shown.
TEST_F(ToolbarTest, AsRootWithoutAUserTheAddressIsShown)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    StandInOpener opener;
    unsetenv("SUDO_UID");
    wxString help;
    wxTEST_DIALOG(SendButtonClick(toolbar_->help_button_), guitest::ExpectJtMessage(&help));
    EXPECT_EQ("No web browser could be started. The address is:\nhttps://revenna.example/help",
              help);
    EXPECT_EQ("", opener.Opened());
}

}  // namespace
