// The static picture, text and link drawn over a skinned background: the
// piece of the parent's background image under each control shows behind
// its content, clamped at the image's edges and cut again only when the
// control moves.
#include <memory>

#include <gtest/gtest.h>
#include <wx/font.h>

#include "ui/gui_test_util.h"
#include "ui/widgets/jt_hyperlink_ctrl.h"
#include "ui/widgets/jt_static_bitmap.h"
#include "ui/widgets/jt_static_text.h"

namespace {

// Fill of the panel itself; the controls receive the pattern only through their own bg_ pointer,
// so any pattern pixel found in a capture was painted by the control.
const wxColour kParentFill(128, 128, 128);

// Each test gets a fresh 400 x 300 frame with a panel of the same size at the origin. Panel
// coordinates therefore equal coordinates in background_, so a control at (20, 150) should show
// pattern pixel (20 + x, 150 + y) at its own pixel (x, y).
class StaticControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The frame is owned by the unique_ptr; the panel and the controls made with new are wx
        // children of it and are destroyed with it, so the tests never delete them.
        frame_ = std::make_unique<guitest::TestFrame>(wxSize(400, 300));
        // The parent itself paints plain grey: whatever of the pattern shows in
        // a control was painted by the control from bg_.
        panel_ = new guitest::BackgroundPanel(frame_->get(),
                                              wxBitmap(guitest::SolidImage(400, 300, kParentFill)),
                                              wxPoint(0, 0), wxSize(400, 300));
        // background_ is the bitmap the controls point at through bg_; pattern_ is an image copy
        // of it, used only for the pixel comparisons.
        background_ = guitest::PatternBitmap(400, 300);
        pattern_ = background_.ConvertToImage();
    }

    // Every pixel of `shot` outside `ink` shows the pattern at `origin` +
    // that pixel; returns how many pixels inside `ink` have `colour`.
    int ExpectBackgroundAround(const wxImage& shot, const wxPoint& origin, const wxRect& ink,
                               const wxColour& colour)
    {
        int inked = 0;
        for (int y = 0; y < shot.GetHeight(); ++y) {
            for (int x = 0; x < shot.GetWidth(); ++x) {
                // Pixels inside the ink rectangle are only counted, never compared, because
                // antialiased glyph edges mix the foreground with the pattern.
                if (ink.Contains(x, y)) {
                    inked += guitest::HasRGB(shot, x, y, colour);
                    continue;
                }
                // Shot pixel (x, y) maps to pattern pixel origin + (x, y), where origin is the
                // control's position in the panel.
                EXPECT_TRUE(guitest::SameRGB(shot, x, y, pattern_, origin.x + x, origin.y + y))
                    << guitest::RGBText(shot, x, y);
                // Returns at the first mismatch so that one wrong offset does not report every
                // pixel of the shot; the count returned is then partial.
                if (HasFailure()) return inked;
            }
        }
        return inked;
    }

    std::unique_ptr<guitest::TestFrame> frame_;
    guitest::BackgroundPanel* panel_ = nullptr;
    wxBitmap background_;
    wxImage pattern_;
};

TEST_F(StaticControlsTest, TextShowsExactlyTheBackgroundBehindItsLetters)
{
    auto* text = new JtStaticText;
    // The white default is checked because the ink count below looks for exactly white pixels, and
    // no colour is set here.
    EXPECT_EQ(text->GetForegroundColour(), *wxWHITE);
    ASSERT_TRUE(
        text->Create(panel_, wxID_ANY, "Found 12 files", wxPoint(20, 150), wxSize(200, 40)));
    text->SetFont(wxFont(wxFontInfo(12).Bold()));
    // bg_ is set before Show so that the first paint already has an image to cut from.
    text->bg_ = &background_;
    frame_->Show();
    const wxImage shot = guitest::Capture(text);
    ASSERT_EQ(shot.GetSize(), wxSize(200, 40));
    const wxSize extent = text->GetTextExtent("Found 12 files");
    // The text is drawn from the control's top-left corner, so the ink rectangle starts at (0, 0)
    // and allows 2 extra pixels for antialiasing; the rest of the 200 x 40 shot must match the
    // pattern from (20, 150).
    const int white = ExpectBackgroundAround(shot, wxPoint(20, 150),
                                             wxRect(0, 0, extent.x + 2, extent.y + 2), *wxWHITE);
    EXPECT_GT(white, 20) << "the letters are drawn in the foreground colour";
    EXPECT_TRUE(text->HasTransparentBackground());
    // bg_rect_ records where the piece was cut in the parent; bg_piece_ has the full client size
    // because the control lies wholly inside the 400 x 300 image.
    EXPECT_EQ(text->bg_rect_.x, 20);
    EXPECT_EQ(text->bg_rect_.y, 150);
    EXPECT_EQ(text->bg_piece_.GetSize(), wxSize(200, 40));
}

TEST_F(StaticControlsTest, ControlPastTheRightEdgeGetsTheBackgroundUpToTheEdge)
{
    auto* text = new JtStaticText;
    // 380 + 60 = 440 is past the 400-pixel image, so only 20 of the 60 columns lie over it.
    ASSERT_TRUE(text->Create(panel_, wxID_ANY, "", wxPoint(380, 20), wxSize(60, 20)));
    text->bg_ = &background_;
    frame_->Show();
    const wxImage shot = guitest::Capture(text);
    // Clamped width 400 - 380 = 20; the height stays 20 because 20 + 20 fits within 300.
    EXPECT_EQ(text->bg_piece_.GetSize(), wxSize(20, 20));
    // Only the covered 20 x 20 block is compared; columns 20 to 59 have no image pixel behind
    // them.
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            ASSERT_TRUE(guitest::SameRGB(shot, x, y, pattern_, 380 + x, 20 + y))
                << guitest::RGBText(shot, x, y);
        }
    }
}

TEST_F(StaticControlsTest, MovingRecutsThePieceRepaintingInPlaceDoesNot)
{
    auto* text = new JtStaticText;
    ASSERT_TRUE(text->Create(panel_, wxID_ANY, "", wxPoint(30, 30), wxSize(50, 20)));
    text->bg_ = &background_;
    frame_->Show();
    guitest::Capture(text);
    // The ref-data pointer identifies the piece's shared buffer: an unchanged pointer means no new
    // piece was cut.
    const wxObjectRefData* first = text->bg_piece_.GetRefData();
    ASSERT_NE(first, nullptr);
    // A repaint at the same place must reuse the piece.
    text->Refresh();
    guitest::Capture(text);
    EXPECT_EQ(text->bg_piece_.GetRefData(), first);
    // Moving to (100, 120) must cut a new piece, and bg_rect_ follows the new position.
    text->Move(100, 120);
    const wxImage shot = guitest::Capture(text);
    EXPECT_NE(text->bg_piece_.GetRefData(), first);
    EXPECT_EQ(text->bg_rect_.x, 100);
    EXPECT_EQ(text->bg_rect_.y, 120);
    // The label is empty, so every pixel is background: control pixel (10, 10) maps to pattern
    // (100 + 10, 120 + 10) = (110, 130).
    EXPECT_TRUE(guitest::SameRGB(shot, 10, 10, pattern_, 110, 130))
        << guitest::RGBText(shot, 10, 10);
}

TEST_F(StaticControlsTest, TextWithoutBackgroundImageIsStillDrawn)
{
    // No bg_ is set, so there is nothing to cut; the label must still be painted.
    auto* text = new JtStaticText;
    ASSERT_TRUE(text->Create(panel_, wxID_ANY, "Scan", wxPoint(30, 30), wxSize(80, 30)));
    text->SetFont(wxFont(wxFontInfo(14).Bold()));
    frame_->Show();
    const wxImage shot = guitest::Capture(text);
    int white = 0;
    for (int y = 0; y < shot.GetHeight(); ++y) {
        // With no pattern to compare against, white pixels are counted over the whole shot.
        for (int x = 0; x < shot.GetWidth(); ++x) white += guitest::HasRGB(shot, x, y, *wxWHITE);
    }
    EXPECT_GT(white, 10);
    // Without bg_ no piece is ever cut, so bg_piece_ stays empty.
    EXPECT_FALSE(text->bg_piece_.IsOk());
}

TEST_F(StaticControlsTest, PictureShowsTheBackgroundThroughItsTransparentPart)
{
    // Left half opaque orange, right half fully transparent.
    wxImage picture = guitest::SolidImage(40, 30, wxColour(250, 120, 0));
    // Adds an alpha channel to the solid image so individual pixels can be made transparent.
    picture.SetAlpha();
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) picture.SetAlpha(x, y, x < 20 ? 255 : 0);
    }
    auto* logo = new JtStaticBitmap;
    // No size is given, so the control takes the bitmap's 40 x 30, checked below.
    ASSERT_TRUE(logo->Create(panel_, wxID_ANY, wxBitmap(picture), wxPoint(50, 60)));
    logo->bg_ = &background_;
    frame_->Show();
    const wxImage shot = guitest::Capture(logo);
    ASSERT_EQ(shot.GetSize(), wxSize(40, 30));
    EXPECT_TRUE(logo->HasTransparentBackground());
    for (int y = 0; y < 30; ++y) {
        // Column 5 lies in the opaque half and must show the exact orange, with nothing blended
        // in.
        ASSERT_TRUE(guitest::HasRGB(shot, 5, y, wxColour(250, 120, 0)))
            << guitest::RGBText(shot, 5, y);
        // Columns 20 to 39 are fully transparent and must show the pattern at (50 + x, 60 + y).
        for (int x = 20; x < 40; ++x) {
            ASSERT_TRUE(guitest::SameRGB(shot, x, y, pattern_, 50 + x, 60 + y))
                << guitest::RGBText(shot, x, y);
        }
    }
}

TEST_F(StaticControlsTest, LinkShowsTheBackgroundAroundItsText)
{
    auto* link = new JtHyperLinkCtrl;
    ASSERT_TRUE(link->Create(panel_, 3, "Import", "", wxPoint(100, 200), wxDefaultSize,
                             wxHL_DEFAULT_STYLE));
    // Normal and visited colours are both yellow, so the count does not depend on whether the link
    // counts as visited.
    link->SetNormalColour(wxColour(255, 255, 0));
    link->SetVisitedColour(wxColour(255, 255, 0));
    link->SetFont(wxFont(wxFontInfo(12).Bold()));
    // The size is set after the font so that the label is laid out centred in the larger 160 x 30
    // control.
    link->SetSize(160, 30);
    link->bg_ = &background_;
    frame_->Show();
    const wxImage shot = guitest::Capture(link);
    ASSERT_EQ(shot.GetSize(), wxSize(160, 30));
    EXPECT_TRUE(link->HasTransparentBackground());
    // The label is centred; everything outside its rectangle is background.
    const wxSize extent = link->GetTextExtent("Import");
    // Centred label with 2 pixels of margin on each side; for example, an extent of 50 x 18 gives
    // the rectangle (53, 4, 54, 22).
    const wxRect ink((160 - extent.x) / 2 - 2, (30 - extent.y) / 2 - 2, extent.x + 4, extent.y + 4);
    const int yellow = ExpectBackgroundAround(shot, wxPoint(100, 200), ink, wxColour(255, 255, 0));
    EXPECT_GT(yellow, 20) << "the link text in its own colour";
}

}  // namespace
