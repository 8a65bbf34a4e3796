// Check and radio buttons in a real window: toggling on press, double
// clicks, label placement and sizing, radio selection within a group and
// SyncSelection.
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <wx/font.h>

#include "ui/gui_test_util.h"
#include "ui/widgets/jt_check_button.h"
#include "ui/widgets/jt_image_label.h"
#include "ui/widgets/jt_radio_button.h"

namespace {

const wxColour kUnchecked(30, 160, 30);
const wxColour kChecked(200, 30, 160);
const wxColour kLabel(255, 255, 255);

// Wraps the helper's solid-colour image in a bitmap, so each button image is one uniform colour
// that a single sampled pixel can identify.
wxBitmap Solid(int width, int height, const wxColour& colour)
{
    return wxBitmap(guitest::SolidImage(width, height, colour));
}

// Each test gets a 500 x 300 frame holding one patterned background panel, and every button is
// made as a child of that panel.
class CheckRadioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame_ = std::make_unique<guitest::TestFrame>(wxSize(500, 300));
        panel_ = new guitest::BackgroundPanel(frame_->get(), guitest::PatternBitmap(500, 300),
                                              wxPoint(0, 0), wxSize(500, 300));
    }

    // Each button is 30 pixels high and image_width wide, with the kUnchecked image for the off
    // state and kChecked for the on state, so a captured pixel shows which state was painted.
    template <typename Button>
    Button* NewButton(int id, const wxPoint& pos, const wxString& label, int image_width = 30)
    {
        auto* button = new Button;
        const wxSize size(image_width, 30);
        EXPECT_TRUE(button->Create(panel_, id, Solid(size.x, size.y, kUnchecked),
                                   Solid(size.x, size.y, kChecked), pos, size));
        // The background piece is cut from the panel at the button's position and creation size,
        // so a later SetSize does not cut it again.
        button->background_piece_ = panel_->background().GetSubBitmap(wxRect(pos, size));
        button->SetForegroundColour(kLabel);
        button->SetFont(wxFont(wxFontInfo(12).Bold()));
        // The label is set straight on the field rather than through a setter.
        button->label_ = label;
        return button;
    }

    // Pixel (5, 15) lies inside the image for any button whose image starts at its left edge and
    // fills its 30-pixel height, so the returned colour is kUnchecked or kChecked.
    wxColour ImageColour(wxWindow* button)
    {
        const wxImage shot = guitest::Capture(button);
        return wxColour(shot.GetRed(5, 15), shot.GetGreen(5, 15), shot.GetBlue(5, 15));
    }

    std::unique_ptr<guitest::TestFrame> frame_;
    // Not deleted here: the panel is a child of the frame's window, and wxWidgets destroys child
    // windows with their parent.
    guitest::BackgroundPanel* panel_ = nullptr;
    guitest::Mouse mouse_;
};

TEST_F(CheckRadioTest, CheckButtonTogglesOnPressAndSendsItsEvent)
{
    JtCheckButton* check = NewButton<JtCheckButton>(4, wxPoint(40, 40), "");
    // -1 is the index before any group numbers the button; AddButtonNumbersTheButtons shows
    // AddButton giving 0, 1, 2.
    EXPECT_EQ(check->index_, -1);
    EXPECT_FALSE(check->checked_);
    std::vector<int> toggles;
    // The handler is bound on the panel, so the button's command event reaches it by propagating
    // up from the child.
    panel_->Bind(EVT_CHECK_BUTTON_TOGGLED, [&](wxCommandEvent& event) {
        EXPECT_EQ(event.GetEventObject(), check);
        toggles.push_back(event.GetId());
    });
    frame_->Show();
    EXPECT_EQ(ImageColour(check), kUnchecked);

    mouse_.MoveTo(check, wxPoint(10, 10));
    mouse_.Down();
    EXPECT_TRUE(check->checked_) << "toggled on the press, before the release";
    EXPECT_EQ(ImageColour(check), kChecked);
    mouse_.Up();
    EXPECT_TRUE(check->checked_);
    // One press and release sends exactly one event, carrying the button's id 4.
    EXPECT_EQ(toggles, std::vector<int>{4});

    guitest::Pump(600);  // past the double-click time
    // Clicks where the pointer was left, which is still over the same button, so this second
    // toggle turns it off.
    mouse_.Click();
    EXPECT_FALSE(check->checked_);
    EXPECT_EQ(ImageColour(check), kUnchecked);
    EXPECT_EQ(toggles.size(), 2u);
}

TEST_F(CheckRadioTest, FastDoubleClickTogglesACheckButtonOnce)
{
    JtCheckButton* check = NewButton<JtCheckButton>(4, wxPoint(40, 40), "");
    int toggles = 0;
    panel_->Bind(EVT_CHECK_BUTTON_TOGGLED, [&](wxCommandEvent&) { ++toggles; });
    frame_->Show();
    mouse_.MoveTo(check, wxPoint(10, 10));
    // The second press of a fast pair must not toggle again: the button ends checked after one
    // event, not back to unchecked after two.
    mouse_.DoubleClick();
    EXPECT_TRUE(check->checked_);
    EXPECT_EQ(toggles, 1);
}

// label_below picks the layout (0 is beside the image, 1 is under it), text_width is the measured
// text width, and expected is the text's top-left corner in the window.
struct LabelCase {
    int label_below;
    int text_width;
    wxPoint expected;
};

TEST(ImageLabelTest, LabelPositionBesideOrUnderTheImage)
{
    // A 120 x 50 image in a 200 x 80 window, gap 6, text 20 high, text_y 60.
    const wxBitmap image(120, 50);
    const wxString label = "x";
    const LabelCase cases[] = {
        {0, 40, {126, 30}},  // right of the image, centred vertically
        {1, 40, {40, 60}},   // under it, centred
        {1, 150, {0, 60}},   // wider than the image: from the left edge
        {1, 120, {0, 60}},  {1, 121, {0, 60}}, {1, 119, {0, 60}}, {1, 0, {60, 60}},
    };
    for (const LabelCase& c : cases) {
        // The aggregate is filled by position: nullptr, then image, label, below flag, gap 6 and
        // text_y 60.
        const JtImageLabelLook look{nullptr, &image, &label, c.label_below, 6, 60};
        EXPECT_EQ(ImageLabelTextPosition(look, wxSize(200, 80), wxSize(c.text_width, 20)),
                  c.expected)
            << "below " << c.label_below << ", text width " << c.text_width;
    }
}

TEST_F(CheckRadioTest, LabelUnderTheImageIsDrawnCentredAtTextY)
{
    JtCheckButton* check = NewButton<JtCheckButton>(1, wxPoint(20, 20), "All", 120);
    check->label_below_ = 1;
    check->text_y_ = 34;
    check->SetSize(120, 60);
    frame_->Show();
    const wxImage shot = guitest::Capture(check);
    // The text is measured with the button's own bold 12-point font, so expected_x uses the same
    // width the widget lays out with.
    const int text_width = check->GetTextExtent("All").x;
    // The search starts past the last column and row, so if no label pixel is found, left stays
    // 120 and the upper-bound checks fail.
    int left = shot.GetWidth();
    int top = shot.GetHeight();
    for (int y = 0; y < shot.GetHeight(); ++y) {
        for (int x = 0; x < shot.GetWidth(); ++x) {
            if (guitest::HasRGB(shot, x, y, kLabel)) {
                left = std::min(left, x);
                top = std::min(top, y);
            }
        }
    }
    // For example, a text width of 30 gives (120 - 30) / 2 = 45; the 3-pixel slack covers glyph
    // ink starting a little right of the text origin.
    const int expected_x = (120 - text_width) / 2;
    EXPECT_GE(left, expected_x);
    EXPECT_LE(left, expected_x + 3);
    EXPECT_GE(top, 34);
    // Up to 8 rows of slack, because ink starts below the top of the text line.
    EXPECT_LE(top, 34 + 8);
    // The image is vertically centred: rows 15 to 44 of the 60-pixel window.
    EXPECT_TRUE(guitest::HasRGB(shot, 60, 15, kUnchecked)) << guitest::RGBText(shot, 60, 15);
    const wxImage background = panel_->background().ConvertToImage();
    // Row 14 of the button is panel row 20 + 14 = 34, and column 60 is panel column 20 + 60 = 80,
    // so just above the image the panel's own background shows.
    EXPECT_TRUE(guitest::SameRGB(shot, 60, 14, background, 80, 34))
        << guitest::RGBText(shot, 60, 14);
}

// The typed suite runs each test once with JtCheckButton and once with JtRadioButton.
template <typename Button>
class FitToLabelTest : public CheckRadioTest {};
using ImageButtons = ::testing::Types<JtCheckButton, JtRadioButton>;
TYPED_TEST_SUITE(FitToLabelTest, ImageButtons);

TYPED_TEST(FitToLabelTest, EmptyLabelMeasuresImagePlusGapAndDrawsOnlyTheImage)
{
    TypeParam* button = this->template NewButton<TypeParam>(1, wxPoint(30, 30), "");
    button->gap_ = 6;
    // With an empty label the width is image 30 plus gap 6 = 36, and the height is the image's 30.
    button->FitToLabel();
    EXPECT_EQ(button->GetSize(), wxSize(36, 30));
    // The best size must match the set size, so sizers lay the button out as FitToLabel sized it.
    EXPECT_EQ(button->GetBestSize(), wxSize(36, 30));
    this->frame_->Show();
    const wxImage shot = guitest::Capture(button);
    // Right of the image only the background piece (it was cut 30 wide, the
    // rest is the background colour): no label ink anywhere.
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 36; ++x)
            ASSERT_FALSE(guitest::HasRGB(shot, x, y, kLabel)) << x << "," << y;
    }
    // (29, 29) is the bottom-right pixel of the 30 x 30 image, so the image still fills its full
    // square.
    EXPECT_TRUE(guitest::HasRGB(shot, 29, 29, kUnchecked));
}

TYPED_TEST(FitToLabelTest, LabelOnTheRightAddsItsWidthAndTheGap)
{
    TypeParam* button = this->template NewButton<TypeParam>(1, wxPoint(30, 30), "Partition 1");
    button->gap_ = 10;
    button->FitToLabel();
    const wxSize text = button->GetTextExtent("Partition 1");
    // For example, text 70 x 19 gives 30 + 10 + 70 = 110 by max(30, 19) = 30.
    EXPECT_EQ(button->GetSize(), wxSize(30 + 10 + text.x, std::max(30, text.y)));
    this->frame_->Show();
    const wxImage shot = guitest::Capture(button);
    int left = shot.GetWidth();
    for (int y = 0; y < shot.GetHeight(); ++y) {
        for (int x = 0; x < shot.GetWidth(); ++x) {
            if (guitest::HasRGB(shot, x, y, kLabel)) left = std::min(left, x);
        }
    }
    // Ink starts after image 30 plus gap 10 = 40, with 3 pixels of slack for glyph bearing.
    EXPECT_GE(left, 40);
    EXPECT_LE(left, 43);
}

class RadioGroupTest : public CheckRadioTest {
protected:
    // Three radio buttons side by side in one group.
    void MakeGroup(int count = 3)
    {
        for (int i = 0; i < count; ++i) {
            // Ids are 20, 21, 22 and buttons are spaced 60 pixels apart, so each 30-pixel button
            // has its own area to click.
            JtRadioButton* button = NewButton<JtRadioButton>(20 + i, wxPoint(20 + 60 * i, 40), "");
            // Buttons are added in order, so group position i is the button with id 20 + i.
            AddButton(&group_, button);
        }
        // Records each selection event's id, so the tests can check both which button sent it and
        // in what order.
        panel_->Bind(EVT_RADIO_BUTTON_SELECTED,
                     [this](wxCommandEvent& event) { selected_events_.push_back(event.GetId()); });
    }
    JtRadioButton* At(int i) { return group_.buttons[i]; }
    // Reads each button's checked_ in group order; after any press, exactly one entry should be
    // true.
    std::vector<bool> Marks()
    {
        std::vector<bool> marks;
        for (JtRadioButton* button : group_.buttons) marks.push_back(button->checked_);
        return marks;
    }
    void ClickOn(JtRadioButton* button)
    {
        // (10, 10) is inside the 30 x 30 image of every group button.
        mouse_.MoveTo(button, wxPoint(10, 10));
        mouse_.Click();
    }

    RadioGroup group_;
    std::vector<int> selected_events_;
};

TEST_F(RadioGroupTest, AddButtonNumbersTheButtons)
{
    MakeGroup();
    EXPECT_EQ(group_.count, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(At(i)->index_, i);
        EXPECT_EQ(At(i)->group_, &group_);
    }
    // A new group has no selection and no last index until the owner picks one.
    EXPECT_EQ(group_.selection, -1);
    EXPECT_EQ(group_.last, -1);
}

TEST_F(RadioGroupTest, OwnerSelectsTheFirstThenPressesMoveTheSelection)
{
    MakeGroup();
    // The owner's setup order: mark the button, select it in the group, then SyncSelection so
    // selection and last both become 0.
    At(0)->checked_ = true;
    SelectButton(&group_, At(0));
    SyncSelection(&group_);
    EXPECT_EQ(group_.selection, 0);
    EXPECT_EQ(group_.last, 0);
    frame_->Show();
    EXPECT_EQ(ImageColour(At(0)), kChecked);

    ClickOn(At(2));
    // Pressing button 2 clears the mark on button 0, moves selection and last to 2, and sends one
    // event with id 22.
    EXPECT_EQ(Marks(), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(group_.selection, 2);
    EXPECT_EQ(group_.last, 2);
    EXPECT_EQ(selected_events_, std::vector<int>{22});
    EXPECT_EQ(ImageColour(At(0)), kUnchecked);
    EXPECT_EQ(ImageColour(At(2)), kChecked);

    ClickOn(At(1));
    EXPECT_EQ(Marks(), (std::vector<bool>{false, true, false}));
    // A second press moves the mark again and appends id 21.
    EXPECT_EQ(selected_events_, (std::vector<int>{22, 21}));
}

TEST_F(RadioGroupTest, PressingTheSelectedButtonChangesNothing)
{
    MakeGroup();
    At(1)->checked_ = true;
    SelectButton(&group_, At(1));
    SyncSelection(&group_);
    frame_->Show();
    ClickOn(At(1));
    // Pressing the already selected button keeps its mark and sends no event.
    EXPECT_EQ(Marks(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(group_.selection, 1);
    EXPECT_TRUE(selected_events_.empty());
}

TEST_F(RadioGroupTest, GroupWithoutSelectionKeepsOneMarkAfterTwoPresses)
{
    // A list that started empty and got buttons later (an imported image):
    // nothing was selected, so the owner never synchronised the group.
    MakeGroup();
    frame_->Show();
    ClickOn(At(0));
    ClickOn(At(2));
    // Even with selection and last never set, the second press clears the first press's mark,
    // leaving only button 2 marked.
    EXPECT_EQ(Marks(), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(group_.selection, 2);
    EXPECT_EQ(ImageColour(At(0)), kUnchecked);
}

TEST_F(RadioGroupTest, SyncSelectionTakesTheFirstCheckedButton)
{
    MakeGroup();
    SyncSelection(&group_);
    // With no button checked, SyncSelection leaves both indices at -1.
    EXPECT_EQ(group_.selection, -1) << "unchanged when none is checked";
    EXPECT_EQ(group_.last, -1);
    At(1)->checked_ = true;
    At(2)->checked_ = true;
    // Buttons 1 and 2 are both checked, and the lower index, 1, is taken.
    SyncSelection(&group_);
    EXPECT_EQ(group_.selection, 1);
    EXPECT_EQ(group_.last, 1);
}

TEST_F(RadioGroupTest, StaleLastIndexIsIgnored)
{
    MakeGroup(2);
    group_.last = 7;  // no button there
    // With last pointing past the two buttons, SelectButton still marks only button 1 and sets
    // selection to 1.
    SelectButton(&group_, At(1));
    EXPECT_EQ(Marks(), (std::vector<bool>{false, true}));
    EXPECT_EQ(group_.selection, 1);
}

}  // namespace
