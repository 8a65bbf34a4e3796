// Faces, sizes, label placement and background pieces of the word buttons
// (JtWordButton, JtBottomWordButton), shown in a real window.
#include <cstdio>
#include <memory>

#include <gtest/gtest.h>
#include <wx/font.h>

#include "ui/gui_test_util.h"
#include "button_faces.h"
#include "ui/widgets/jt_bottom_word_button.h"
#include "ui/widgets/jt_word_button.h"
#include "common/image_util.h"
#include "common/paths.h"
#include "theme/face.h"

using namespace buttonfaces;

namespace {

// The label is white, and pixels of exactly this colour are counted as label ink.
const wxColour kLabelColour(255, 255, 255);

// The panel shows the pattern from the origin, so panel coordinates equal coordinates in its
// background image. The last assertion is cleared so that each test sees only the reports it
// causes.
class WordButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame_ = std::make_unique<guitest::TestFrame>(wxSize(400, 300));
        panel_ = new guitest::BackgroundPanel(frame_->get(), guitest::PatternBitmap(400, 300),
                                              wxPoint(0, 0), wxSize(400, 300));
        ClearLastAssertion();
    }

    // A word button configured the way the screens do it: three looks, cut
    // from the parent's background image, white label at y 6.
    JtWordButton* NewButton(const wxPoint& pos, const wxString& label, const wxFont& font)
    {
        auto* button = new JtWordButton;
        EXPECT_TRUE(button->Create(panel_, 7, pos));
        // The normal image is cut into a left cap of kLeft, a centre of kCenter and a right cap of
        // whatever remains, which is kRight for these test faces; the current and pressed images
        // are cut the same way.
        button->SetImages(ButtonBitmap(kNormal), kLeft, kCenter, ButtonBitmap(kCurrent),
                          ButtonBitmap(kPressed));
        // Mode 0 cuts the piece from background_[0]; SetBackgroundColour switches the mode to 2,
        // as a test below shows.
        button->background_mode_ = 0;
        button->background_[0] = panel_->background();
        button->SetForegroundColour(kLabelColour);
        button->text_y_ = 6;
        // Must come after SetImages: composing the faces needs normal_bitmap_[0], and without it
        // an assertion is reported.
        button->SetLabelAndFont(label, font);
        return button;
    }

    std::unique_ptr<guitest::TestFrame> frame_;
    guitest::BackgroundPanel* panel_ = nullptr;
};

// Checks every column of a composed face: left cap, the centre piece
// repeated under the label, right cap.
void ExpectFaceColumns(const wxBitmap& face, int text_width, unsigned char look)
{
    const wxImage image = face.ConvertToImage();
    // The face is the two caps plus exactly the label width; the centre piece is repeated to fill
    // the label width.
    ASSERT_EQ(image.GetWidth(), kLeft + text_width + kRight);
    ASSERT_EQ(image.GetHeight(), kHeight);
    // The middle row, clear of the transparent top row.
    const int y = kHeight / 2;
    for (int x = 0; x < image.GetWidth(); ++x) {
        // A column in the label area takes centre column (x - kLeft) % kCenter; with kCenter 4, x
        // = kLeft + 6 reads centre column 2.
        const wxColour expected = x < kLeft ? LeftColour(look)
                                  : x < kLeft + text_width
                                      ? CenterColour(look, (x - kLeft) % kCenter)
                                      : RightColour(look);
        ASSERT_TRUE(guitest::HasRGB(image, x, y, expected)) << guitest::RGBText(image, x, y);
    }
    // The transparent top row stays transparent in the face.
    ASSERT_TRUE(image.HasAlpha());
    // In the source faces row 0 is transparent and row 1 opaque; the check uses column kLeft + 1,
    // inside the centre.
    EXPECT_EQ(image.GetAlpha(kLeft + 1, 0), 0);
    EXPECT_EQ(image.GetAlpha(kLeft + 1, 1), 255);
}

// A bold label and font that measure exactly `width` pixels, if this
// machine's fonts have one among common button words.
bool FindLabelOfWidth(wxWindow* window, int width, wxString* label, wxFont* font)
{
    const char* words[] = {"Next", "Back",  "Scan",   "Recover", "Home", "Help",
                           "Stop", "Pause", "Resume", "Import",  "OK"};
    // Tries bold sizes from 7 to 30 points over every word, and the first exact match wins. If
    // none matches, the window keeps the last font tried.
    for (int points = 7; points <= 30; ++points) {
        const wxFont candidate(wxFontInfo(points).Bold());
        for (const char* word : words) {
            window->SetFont(candidate);
            // The font is set on the window before measuring because GetTextExtent measures with
            // the window's current font.
            if (window->GetTextExtent(word).x == width) {
                *label = word;
                *font = candidate;
                return true;
            }
        }
    }
    return false;
}

// The two caps are 10 pixels each and the centre is 4, so a 57-pixel label gives 10 + 57 + 10 =
// 77.
TEST_F(WordButtonTest, CapsTenCentreFourAndA57PixelLabelMake77Pixels)
{
    // These defaults are used when no word measures exactly 57 pixels.
    wxString label = "Recover";
    wxFont font(wxFontInfo(14).Bold());
    const bool exact = FindLabelOfWidth(panel_, 57, &label, &font);
    JtWordButton* button = NewButton(wxPoint(20, 20), label, font);
    const int text_width = button->GetTextExtent(label).x;
    // Prints instead of failing, because an exact 57-pixel word depends on the machine's fonts;
    // the general size relation below is still checked.
    if (!exact)
        std::printf(
            "no common word measures 57 pixels with this machine's fonts; checked with %d\n",
            text_width);
    if (exact) {
        EXPECT_EQ(text_width, 57);
        EXPECT_EQ(button->GetSize().x, 77);
    }
    EXPECT_EQ(button->GetSize(), wxSize(kLeft + text_width + kRight, kHeight));
    // The best size equals the size, so a sizer keeps the button as composed.
    EXPECT_EQ(button->GetBestSize(), button->GetSize());
    EXPECT_EQ(button->text_x_, kLeft);
    EXPECT_EQ(button->text_y_, 6);
    // Index 3 holds the composed face; indices 0 to 2 hold the three cut pieces.
    ExpectFaceColumns(button->normal_bitmap_[3], text_width, kNormal);
    ExpectFaceColumns(button->current_bitmap_[3], text_width, kCurrent);
    ExpectFaceColumns(button->pressed_bitmap_[3], text_width, kPressed);
}

TEST_F(WordButtonTest, NewLabelRebuildsTheFacesAndResizes)
{
    const wxFont font(wxFontInfo(12).Bold());
    JtWordButton* button = NewButton(wxPoint(20, 20), "OK", font);
    const int short_width = button->GetSize().x;
    // A new label recomposes all the faces and resizes the button.
    button->SetLabelAndFont("A much longer label", font);
    const int text_width = button->GetTextExtent("A much longer label").x;
    EXPECT_GT(button->GetSize().x, short_width);
    ExpectFaceColumns(button->normal_bitmap_[3], text_width, kNormal);
    // The disabled face is composed to the same size as the normal one.
    EXPECT_EQ(button->disabled_bitmap_.GetSize(), button->normal_bitmap_[3].GetSize());
}

TEST_F(WordButtonTest, PaintsBackgroundPieceFaceAndLabelOverTheCentre)
{
    const wxFont font(wxFontInfo(14).Bold());
    // The odd position makes a wrong cutting origin show up in the comparison.
    JtWordButton* button = NewButton(wxPoint(37, 51), "Scan", font);
    frame_->Show();
    const wxImage shot = guitest::Capture(button);
    const wxImage background = panel_->background().ConvertToImage();
    ASSERT_EQ(shot.GetSize(), button->GetSize());
    // The transparent top row shows the parent's background at that place.
    for (int x = 0; x < shot.GetWidth(); ++x) {
        // Row 0 is transparent in the face, so shot column x must show background (37 + x, 51).
        ASSERT_TRUE(guitest::SameRGB(shot, x, 0, background, 37 + x, 51))
            << guitest::RGBText(shot, x, 0);
    }
    // Caps as they are; the label lies over the centre only.
    EXPECT_TRUE(guitest::HasRGB(shot, 2, 20, LeftColour(kNormal))) << guitest::RGBText(shot, 2, 20);
    EXPECT_TRUE(guitest::HasRGB(shot, shot.GetWidth() - 3, 20, RightColour(kNormal)));
    int label_pixels = 0;
    // Starts at the full width so that std::min finds the leftmost label pixel.
    int label_left = shot.GetWidth();
    // Starts at row 1 to skip the background row.
    for (int y = 1; y < shot.GetHeight(); ++y) {
        for (int x = 0; x < shot.GetWidth(); ++x) {
            if (guitest::HasRGB(shot, x, y, kLabelColour)) {
                ++label_pixels;
                label_left = std::min(label_left, x);
            }
        }
    }
    EXPECT_GT(label_pixels, 10);
    // The label starts at text_x_ = kLeft, plus the glyph's small side bearing, hence the 3-pixel
    // allowance.
    EXPECT_GE(label_left, kLeft);
    EXPECT_LE(label_left, kLeft + 3);
}

TEST_F(WordButtonTest, MaskedImageBecomesTransparentWhereTheMaskWas)
{
    auto* button = new JtWordButton;
    ASSERT_TRUE(button->Create(panel_, 7, wxPoint(10, 10)));
    // Null current and pressed images leave those looks unset.
    button->SetImages(MaskedButtonBitmap(kNormal), kLeft, kCenter, wxNullBitmap, wxNullBitmap);
    // Each of the three cut pieces has its mask turned into alpha: the masked top row becomes
    // alpha 0 and row 1 stays opaque.
    for (int i = 0; i < 3; ++i) {
        const wxImage piece = button->normal_bitmap_[i].ConvertToImage();
        ASSERT_TRUE(piece.HasAlpha()) << i;
        EXPECT_FALSE(piece.HasMask()) << i;
        EXPECT_EQ(piece.GetAlpha(1, 0), 0) << i;
        EXPECT_EQ(piece.GetAlpha(1, 1), 255) << i;
    }
    EXPECT_EQ(button->normal_bitmap_[0].GetWidth(), kLeft);
    EXPECT_EQ(button->normal_bitmap_[1].GetWidth(), kCenter);
    EXPECT_EQ(button->normal_bitmap_[2].GetWidth(), kRight);
    // No current or pressed image: those looks stay empty and fall back.
    EXPECT_FALSE(button->current_bitmap_[0].IsOk());
    EXPECT_FALSE(button->pressed_bitmap_[0].IsOk());
}

TEST_F(WordButtonTest, BackgroundPieceIsClampedAtTheImageEdges)
{
    // The parent's image is smaller than the window: 300 x 200.
    panel_->background_ = guitest::PatternBitmap(300, 200);
    const wxFont font(wxFontInfo(12).Bold());
    struct Case {
        wxPoint pos;
        const char* what;
    };
    const Case cases[] = {
        {{290, 40}, "past the right edge"},
        {{40, 185}, "past the bottom edge"},
        {{285, 190}, "past both"},
    };
    std::vector<JtWordButton*> buttons;
    for (const Case& c : cases) {
        JtWordButton* button = NewButton(c.pos, "Back", font);
        // Set explicitly to the smaller image, so that every button cuts from the 300 x 200 image.
        button->background_[0] = panel_->background_;
        buttons.push_back(button);
    }
    frame_->Show();
    const wxImage background = panel_->background_.ConvertToImage();
    for (size_t i = 0; i < buttons.size(); ++i) {
        JtWordButton* button = buttons[i];
        const wxPoint pos = cases[i].pos;
        SCOPED_TRACE(cases[i].what);
        // Capturing paints the button, and painting cuts background_[1].
        guitest::Capture(button);
        const wxSize piece = button->background_[1].GetSize();
        // The clamped width, for example at x 290: 300 - 290 = 10 columns, the same 10 compared in
        // the shot below.
        EXPECT_EQ(piece.x, std::min(button->GetSize().x, 300 - pos.x));
        EXPECT_EQ(piece.y, std::min(button->GetSize().y, 200 - pos.y));
        // background_rect_ keeps the position the piece was cut at, even when it is clamped.
        EXPECT_EQ(button->background_rect_[0], pos.x);
        EXPECT_EQ(button->background_rect_[1], pos.y);
        const wxImage cut = button->background_[1].ConvertToImage();
        // Only row 0 of the piece is compared, against the image row at the button's top.
        for (int x = 0; x < piece.x; ++x) {
            ASSERT_TRUE(guitest::SameRGB(cut, x, 0, background, pos.x + x, pos.y)) << x;
        }
    }
    // The visible part over the image shows it in the transparent row.
    const wxImage shot = guitest::Capture(buttons[0]);
    for (int x = 0; x < 10; ++x) {
        ASSERT_TRUE(guitest::SameRGB(shot, x, 0, background, 290 + x, 40))
            << guitest::RGBText(shot, x, 0);
    }
}

TEST_F(WordButtonTest, ButtonLeftOfTheImageGetsOnlyTheCoveredPart)
{
    const wxFont font(wxFontInfo(12).Bold());
    // At x -5 the first 5 columns have nothing behind them, so the piece starts at image column 0.
    JtWordButton* button = NewButton(wxPoint(-5, 30), "Back", font);
    frame_->Show();
    const wxImage shot = guitest::Capture(button);
    const wxImage background = panel_->background().ConvertToImage();
    EXPECT_EQ(button->background_[1].GetWidth(), button->GetSize().x - 5);
    for (int x = 5; x < 15; ++x) {
        // Shot column x maps to image column x - 5; for example, shot column 5 maps to image
        // column 0.
        ASSERT_TRUE(guitest::SameRGB(shot, x, 0, background, x - 5, 30))
            << guitest::RGBText(shot, x, 0);
    }
}

TEST_F(WordButtonTest, PieceIsRecutWhenTheButtonMovesNotWhenItRepaints)
{
    const wxFont font(wxFontInfo(12).Bold());
    JtWordButton* button = NewButton(wxPoint(30, 30), "Back", font);
    frame_->Show();
    guitest::Capture(button);
    const wxObjectRefData* first = button->background_[1].GetRefData();
    ASSERT_NE(first, nullptr);
    // A second paint without a move must reuse the same piece.
    guitest::Capture(button);
    EXPECT_EQ(button->background_[1].GetRefData(), first);
    button->Move(60, 70);
    const wxImage shot = guitest::Capture(button);
    EXPECT_NE(button->background_[1].GetRefData(), first);
    EXPECT_EQ(button->background_rect_[0], 60);
    EXPECT_EQ(button->background_rect_[1], 70);
    const wxImage background = panel_->background().ConvertToImage();
    // Column 3 of the moved button maps to (60 + 3, 70).
    EXPECT_TRUE(guitest::SameRGB(shot, 3, 0, background, 63, 70)) << guitest::RGBText(shot, 3, 0);
}

TEST_F(WordButtonTest, ColourModeFillsWithTheBackgroundColour)
{
    const wxFont font(wxFontInfo(12).Bold());
    JtWordButton* button = NewButton(wxPoint(30, 30), "Back", font);
    // Switches the button to colour mode, so the transparent top row shows this colour instead of
    // a cut piece.
    button->SetBackgroundColour(wxColour(0, 128, 0));
    EXPECT_EQ(button->background_mode_, 2);
    frame_->Show();
    const wxImage shot = guitest::Capture(button);
    EXPECT_TRUE(guitest::HasRGB(shot, 3, 0, wxColour(0, 128, 0))) << guitest::RGBText(shot, 3, 0);
}

TEST_F(WordButtonTest, BrokenPreconditionsAreReportedAndTheButtonLives)
{
    const wxFont font(wxFontInfo(12).Bold());
    auto* button = new JtWordButton;
    ASSERT_TRUE(button->Create(panel_, 7, wxPoint(10, 10)));

    // No images are set yet: the call reports the missing left piece and returns, and the button
    // keeps working for the rest of the test.
    button->SetLabelAndFont("Next", font);
    EXPECT_EQ(LastAssertion(), "normal_bitmap_[0].IsOk()");

    ClearLastAssertion();
    button->SetImages(wxNullBitmap, kLeft, kCenter, wxNullBitmap, wxNullBitmap);
    EXPECT_EQ(LastAssertion(), "normal.IsOk()");

    ClearLastAssertion();
    button->SetImages(ButtonBitmap(kNormal), kLeft, kCenter, wxNullBitmap, wxNullBitmap);
    // An empty label leaves a zero-width centre, which is reported; the caps still compose a face.
    button->SetLabelAndFont("", font);
    EXPECT_EQ(LastAssertion(), "dest_center.IsOk()");
    // The caps alone make the face.
    EXPECT_EQ(button->GetSize(), wxSize(kLeft + kRight, kHeight));
    frame_->Show();
    const wxImage shot = guitest::Capture(button);
    // With no centre the right cap starts at kLeft, so kLeft + 2 falls inside it.
    EXPECT_TRUE(guitest::HasRGB(shot, kLeft + 2, 15, RightColour(kNormal)))
        << guitest::RGBText(shot, kLeft + 2, 15);
}

// The installed theme's big button with the face file's crop values.
TEST_F(WordButtonTest, ThemeBigButtonIsCutAtTheFaceCropValues)
{
    const wxString base = REVENNA_BINARY_DIR "/dist";
    if (!wxFileExists(base + "/Themes/default.zip")) GTEST_SKIP() << "no theme archive in " << base;
    RegisterArchiveHandler();
    SetProgramPath(base + "/bin/revenna");
    FaceTable face;
    // Load returns 0 on success.
    ASSERT_EQ(face.Load(base + "/Themes/face.xml"), 0);
    // crop.x is the left cap width and crop.width the centre width, crop.y the label row and
    // crop.height the font size in points (12 when it is 0).
    const FaceRect crop = *face.Get("/face/base-button/big-button-crop");
    const wxBitmap normal = GetThemeBitmap("image/base/big-normal.png");
    // The path is reset once the images are loaded, so the rest of the test does not depend on it.
    SetProgramPath("");
    ASSERT_TRUE(normal.IsOk());
    ASSERT_GT(crop.x, 0);
    ASSERT_GT(crop.width, 0);
    // The right cap is whatever remains of the image after the left cap and the centre.
    const int right = normal.GetWidth() - crop.x - crop.width;

    auto* button = new JtWordButton;
    ASSERT_TRUE(button->Create(panel_, 5, wxPoint(30, 200)));
    button->SetImages(normal, crop.x, crop.width, wxNullBitmap, wxNullBitmap);
    button->text_y_ = crop.y;
    button->SetLabelAndFont("Next", wxFont(wxFontInfo(crop.height > 0 ? crop.height : 12).Bold()));
    const int text_width = button->GetTextExtent("Next").x;
    EXPECT_EQ(button->GetSize(), wxSize(crop.x + text_width + right, normal.GetHeight()));

    // The stretched centre repeats the centre piece column by column; the
    // caps are the image's own edges, with their transparency.
    const wxImage source = normal.ConvertToImage();
    const wxImage face_image = button->normal_bitmap_[3].ConvertToImage();
    ASSERT_TRUE(face_image.HasAlpha());
    const int y = normal.GetHeight() / 2;
    for (int x = 0; x < text_width; ++x) {
        // Column x of the label area takes source column crop.x + x % crop.width: the centre
        // repeated column by column.
        const int from = crop.x + x % crop.width;
        ASSERT_TRUE(guitest::SameRGB(face_image, crop.x + x, y, source, from, y)) << x;
    }
    for (int x = 0; x < right; ++x) {
        // The right cap follows the stretched centre unchanged.
        ASSERT_TRUE(guitest::SameRGB(face_image, crop.x + text_width + x, y, source,
                                     crop.x + crop.width + x, y))
            << x;
    }
    // The corner alpha is carried over from the source; a source without alpha counts as 255.
    EXPECT_EQ(face_image.GetAlpha(0, 0), source.HasAlpha() ? source.GetAlpha(0, 0) : 255);
}

// The tool bar button: icon centred over the label.
class BottomWordButtonTest : public WordButtonTest {
protected:
    static constexpr int kIconWidth = 40;
    static constexpr int kIconHeight = 30;
    static constexpr int kGap = 5;

    JtBottomWordButton* NewToolButton(const wxString& label, const wxFont& font)
    {
        auto* button = new JtBottomWordButton;
        EXPECT_TRUE(button->Create(panel_, 3, wxPoint(10, 10)));
        const wxBitmap icon(guitest::SolidImage(kIconWidth, kIconHeight, wxColour(250, 100, 0)));
        // With cap and centre widths of 0 the whole image is treated as the icon.
        button->SetImages(icon, 0, 0, wxNullBitmap, wxNullBitmap);
        button->background_mode_ = 0;
        button->background_[0] = panel_->background();
        button->SetForegroundColour(kLabelColour);
        // text_gap_ is the space between the bottom of the icon and the label.
        button->text_gap_ = kGap;
        button->SetLabelAndFont(label, font);
        return button;
    }
};

TEST_F(BottomWordButtonTest, WideLabelStartsAtZeroWithTheIconCentredAboveIt)
{
    const wxFont font(wxFontInfo(14).Bold());
    JtBottomWordButton* button = NewToolButton("Wide tool label", font);
    const wxSize text = button->GetTextExtent("Wide tool label");
    ASSERT_GT(text.x, kIconWidth);
    EXPECT_EQ(button->text_x_, 0);
    EXPECT_EQ(button->text_y_, kIconHeight + kGap);
    // The height is icon + gap + text + 10; the width follows the label because it is wider than
    // the icon.
    EXPECT_EQ(button->GetSize(), wxSize(text.x, kIconHeight + kGap + text.y + 10));
    const wxImage face = button->normal_bitmap_[3].ConvertToImage();
    // The icon is centred over the label; for example, a 100-pixel label gives icon_x (100 - 40) /
    // 2 = 30.
    const int icon_x = (text.x - kIconWidth) / 2;
    // Alpha is 0 just outside the icon's left and right edges, 255 on its edges, and 0 in the row
    // just below it.
    EXPECT_EQ(face.GetAlpha(icon_x - 1, 5), 0);
    EXPECT_EQ(face.GetAlpha(icon_x, 5), 255);
    EXPECT_EQ(face.GetAlpha(icon_x + kIconWidth - 1, 5), 255);
    EXPECT_EQ(face.GetAlpha(icon_x + kIconWidth, 5), 0);
    EXPECT_EQ(face.GetAlpha(icon_x, kIconHeight), 0);
}

TEST_F(BottomWordButtonTest, NarrowLabelIsCentredUnderTheIcon)
{
    const wxFont font(wxFontInfo(11).Bold());
    JtBottomWordButton* button = NewToolButton("Go", font);
    const wxSize text = button->GetTextExtent("Go");
    ASSERT_LT(text.x, kIconWidth);
    // A narrow label is centred under the icon; for example, a 20-pixel label gives (40 - 20) / 2
    // = 10.
    EXPECT_EQ(button->text_x_, (kIconWidth - text.x) / 2);
    EXPECT_EQ(button->GetSize(), wxSize(kIconWidth, kIconHeight + kGap + text.y + 10));
    frame_->Show();
    const wxImage shot = guitest::Capture(button);
    // The button is exactly as wide as the icon, so (0, 0) lies on the orange icon.
    EXPECT_TRUE(guitest::HasRGB(shot, 0, 0, wxColour(250, 100, 0)));
    // Below the icon the parent's background shows through the face.
    const wxImage background = panel_->background().ConvertToImage();
    // Row kIconHeight + 1 lies below the icon; with the button at (10, 10) it must show background
    // (10, 41).
    EXPECT_TRUE(guitest::SameRGB(shot, 0, kIconHeight + 1, background, 10, 10 + kIconHeight + 1));
    int label_pixels = 0;
    for (int y = kIconHeight; y < shot.GetHeight(); ++y) {
        for (int x = 0; x < shot.GetWidth(); ++x)
            label_pixels += guitest::HasRGB(shot, x, y, kLabelColour);
    }
    EXPECT_GT(label_pixels, 3);
}

TEST_F(BottomWordButtonTest, MissingIconIsReported)
{
    auto* button = new JtBottomWordButton;
    ASSERT_TRUE(button->Create(panel_, 3, wxPoint(10, 10)));
    // A missing icon is reported with the same text as a missing normal image on the word button.
    button->SetImages(wxNullBitmap, 0, 0, wxNullBitmap, wxNullBitmap);
    EXPECT_EQ(LastAssertion(), "normal.IsOk()");
}

}  // namespace
