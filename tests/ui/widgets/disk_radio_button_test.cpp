// The drive button of the drive selection screen: the width of its usage
// bar's fill, its selected frame and label, painted in a real window with
// face colours set for the test.
#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>
#include <wx/font.h>

#include "ui/gui_test_util.h"
#include "theme/face.h"
#include "ui/widgets/jt_disk_radio_button.h"

namespace {

// Each colour matches a face entry set in SetUp or a colour set on the button, so a sampled pixel
// shows which part painted it.
const wxColour kSelectedPen(10, 20, 30);
const wxColour kSelectedBrush(200, 220, 240);
const wxColour kUsed(0, 0, 200);
const wxColour kButtonBackground(240, 240, 200);
const wxColour kDisk(90, 90, 90);
const wxColour kLabel(0, 120, 0);

// used and total are the drive sizes, and width is the expected fill width in pixels.
struct FillCase {
    float used;
    float total;
    int width;
};

// Valid shares fill used / total of 180 pixels, truncated: 1 / 7 * 180 = 25.71 gives 25, and 6 / 7
// * 180 = 154.28 gives 154; every invalid case listed here gives 178.
TEST(DiskRadioButtonTest, UsageFillWidth)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const FillCase cases[] = {
        {0.0f, 100.0f, 0},                             // empty drive: empty bar
        {100.0f, 100.0f, 180},                         // full drive: the whole 180 pixels
        {50.0f, 100.0f, 90},    {1.0f, 7.0f, 25},      // 25.71..., truncated
        {6.0f, 7.0f, 154},                             // 154.28...
        {0.0f, 0.0f, 178},                             // total 0: no proportion
        {5.0f, 0.0f, 178},      {-1.0f, 100.0f, 178},  // negative used space
        {1000.0f, 100.0f, 178},                        // far past 180
        {101.0f, 100.0f, 178},  {nan, 100.0f, 178},   {inf, 100.0f, 178},
        {1.0f, inf, 0},         {3e38f, 1e-38f, 178},  // the quotient overflows to infinity
    };
    for (const FillCase& c : cases) {
        EXPECT_EQ(JtDiskRadioButton::UsageFillWidth(c.used, c.total), c.width)
            << c.used << " / " << c.total;
    }
}

class DiskButtonPaintTest : public ::testing::Test {
protected:
    static constexpr int kDiskSize = 40;
    static constexpr int kGap = 10;
    // Button size as the drive screen makes it: disk width + 200, disk height + 16.
    static constexpr int kWidth = kDiskSize + 200;
    static constexpr int kHeight = kDiskSize + 16;
    // 40 + 10 + 4 = 54: the label and the usage bar both start at this column.
    static constexpr int kTextX = kDiskSize + kGap + 4;

    void SetUp() override
    {
        // The face entries are put into the shared table before the frame and button exist.
        FaceTable& face = GetFaceTable();
        face.Put("/face/partition-window/disk-radio-button/selected-pen", FaceRect{10, 20, 30, 0});
        // 456 = 0x1C8: only the low byte (200) counts; alpha 255.
        face.Put("/face/partition-window/disk-radio-button/selected-brush",
                 FaceRect{456, 220, 240, 255});
        face.Put("/face/partition-window/disk-radio-button/used-pen", FaceRect{0, 0, 200, 0});
        frame_ = std::make_unique<guitest::TestFrame>(wxSize(300, 100));
        panel_ = new guitest::BackgroundPanel(frame_->get(), guitest::PatternBitmap(300, 100),
                                              wxPoint(0, 0), wxSize(300, 100));
        // The same disk bitmap is passed for both images, so selecting the button does not change
        // the picture.
        const wxBitmap disk(guitest::SolidImage(kDiskSize, kDiskSize, kDisk));
        button_ = new JtDiskRadioButton;
        EXPECT_TRUE(
            button_->Create(panel_, 20, disk, disk, wxPoint(10, 10), wxSize(kWidth, kHeight)));
        button_->label_ = "Part 1";
        button_->SetFont(wxFont(wxFontInfo(11).Bold()));
        button_->SetForegroundColour(kLabel);
        button_->SetBackgroundColour(kButtonBackground);
        // Set so kTextX, which uses kGap, matches where the button draws its text.
        button_->gap_ = kGap;
    }

    std::unique_ptr<guitest::TestFrame> frame_;
    guitest::BackgroundPanel* panel_ = nullptr;
    JtDiskRadioButton* button_ = nullptr;
};

TEST_F(DiskButtonPaintTest, ConstructionDefaults)
{
    JtDiskRadioButton fresh;
    // A new button has used 0 of total 100, so its fill width is 0.
    EXPECT_EQ(fresh.used_, 0.0f);
    EXPECT_EQ(fresh.total_, 100.0f);
    EXPECT_EQ(fresh.record_, nullptr);
    EXPECT_EQ(fresh.gap_, 6);
    // The class name comes from the fixture's button_, while the defaults come from the fresh
    // stack object.
    EXPECT_STREQ(button_->GetClassInfo()->GetClassName(), L"JtDiskRadioButton");
}

TEST_F(DiskButtonPaintTest, BarFillFollowsTheUsedShare)
{
    struct Case {
        float used, total;
        int fill;
    };
    // Cases: 25 of 100 gives 25 / 100 * 180 = 45; the last three are invalid and give 178.
    const Case cases[] = {{0, 100, 0}, {100, 100, 180}, {25, 100, 45},
                          {0, 0, 178}, {-5, 100, 178},  {900, 100, 178}};
    frame_->Show();
    // The bar sits 34 rows above the bottom: 56 - 34 = 22, so row 31 is its middle.
    const int bar_top = kHeight - 34;
    const int row = bar_top + 9;  // middle of the bar
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.used << " of " << c.total);
        button_->used_ = c.used;
        button_->total_ = c.total;
        const wxImage shot = guitest::Capture(button_);
        // Frame: a one-pixel outline in the used colour, 180 x 18.
        EXPECT_TRUE(guitest::HasRGB(shot, kTextX, row, kUsed))
            << guitest::RGBText(shot, kTextX, row);
        EXPECT_TRUE(guitest::HasRGB(shot, kTextX + 90, bar_top, kUsed))
            << guitest::RGBText(shot, kTextX + 90, bar_top);
        EXPECT_TRUE(guitest::HasRGB(shot, kTextX + 90, bar_top + 17, kUsed));
        // Fill from kTextX + 1, c.fill wide; the rest of the inside white.
        for (int x = kTextX + 1; x < kTextX + 179; ++x) {
            const bool filled = x < kTextX + 1 + c.fill;
            ASSERT_TRUE(guitest::HasRGB(shot, x, row, filled ? kUsed : *wxWHITE))
                << guitest::RGBText(shot, x, row);
        }
        // Only a 180-pixel fill runs over the frame's right edge by one pixel.
        EXPECT_TRUE(
            guitest::HasRGB(shot, kTextX + 180, row, c.fill == 180 ? kUsed : kButtonBackground))
            << guitest::RGBText(shot, kTextX + 180, row);
    }
}

TEST_F(DiskButtonPaintTest, SelectedButtonIsFramedAndFilled)
{
    frame_->Show();
    wxImage shot = guitest::Capture(button_);
    // Not selected: the background colour around the picture and the bar.
    EXPECT_TRUE(guitest::HasRGB(shot, kWidth - 3, kHeight / 2, kButtonBackground));
    EXPECT_TRUE(guitest::HasRGB(shot, kWidth / 2, 0, kButtonBackground));

    button_->checked_ = true;
    shot = guitest::Capture(button_);
    // Selected, the top row and the left column take the pen colour, and the inside takes the
    // brush colour.
    EXPECT_TRUE(guitest::HasRGB(shot, kWidth / 2, 0, kSelectedPen))
        << guitest::RGBText(shot, kWidth / 2, 0);
    EXPECT_TRUE(guitest::HasRGB(shot, 0, kHeight / 2, kSelectedPen))
        << guitest::RGBText(shot, 0, kHeight / 2);
    EXPECT_TRUE(guitest::HasRGB(shot, kWidth - 3, kHeight / 2, kSelectedBrush))
        << guitest::RGBText(shot, kWidth - 3, kHeight / 2);
    // Picture at x 4, centred vertically.
    EXPECT_TRUE(guitest::HasRGB(shot, 4, (kHeight - kDiskSize) / 2, kDisk));
    // Column 3, just left of the picture, is brush-filled.
    EXPECT_TRUE(guitest::HasRGB(shot, 3, kHeight / 2, kSelectedBrush));
}

TEST_F(DiskButtonPaintTest, LabelIsDrawnAtTextXAndFour)
{
    frame_->Show();
    const wxImage shot = guitest::Capture(button_);
    int left = kWidth, top = kHeight, count = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (guitest::HasRGB(shot, x, y, kLabel)) {
                ++count;
                left = std::min(left, x);
                top = std::min(top, y);
            }
        }
    }
    // More than 10 label pixels shows that text was actually drawn before its position is checked.
    EXPECT_GT(count, 10);
    EXPECT_GE(left, kTextX);
    EXPECT_LE(left, kTextX + 3);
    EXPECT_GE(top, 4);
    // The label's top-left is near (kTextX, 4), with slack for bearing and the space above the
    // glyphs.
    EXPECT_LE(top, 4 + 6);
}

TEST_F(DiskButtonPaintTest, PressSelectsThroughTheRadioButtonRules)
{
    RadioGroup group;
    // As the group's only button, it gets index 0.
    AddButton(&group, button_);
    int events = 0;
    panel_->Bind(EVT_RADIO_BUTTON_SELECTED, [&](wxCommandEvent&) { ++events; });
    frame_->Show();
    guitest::Mouse mouse;
    // (20, 20) falls inside the disk picture, which spans x 4 to 43 and y 8 to 47.
    mouse.MoveTo(button_, wxPoint(20, 20));
    mouse.Click();
    EXPECT_TRUE(button_->checked_);
    EXPECT_EQ(group.selection, 0);
    EXPECT_EQ(events, 1);
    const wxImage shot = guitest::Capture(button_);
    EXPECT_TRUE(guitest::HasRGB(shot, kWidth / 2, 0, kSelectedPen))
        << guitest::RGBText(shot, kWidth / 2, 0);
}

}  // namespace
