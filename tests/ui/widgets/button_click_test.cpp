// States and click rules of the push buttons (JtBitmapButton, JtWordButton,
// JtBottomWordButton) under simulated mouse input in a real window: the
// face shown in each state, which press and release make a click, double
// clicks, disabled buttons.
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <wx/font.h>

#include "ui/gui_test_util.h"
#include "button_faces.h"
#include "ui/widgets/jt_bitmap_button.h"
#include "ui/widgets/jt_bottom_word_button.h"
#include "ui/widgets/jt_word_button.h"

namespace {

const wxColour kNormalFace(250, 100, 0);
const wxColour kCurrentFace(0, 250, 100);
const wxColour kPressedFace(100, 0, 250);
const wxColour kDisabledFace(128, 128, 128);
constexpr int kButtonId = 42;

enum class Kind { kBitmap, kWord, kBottomWord };

// One button under test and where its face can be read.
struct ButtonUnderTest {
    wxWindow* window = nullptr;
    int* state = nullptr;
    wxPoint probe;  // a face pixel that the label never covers
    wxColour normal, current, pressed;
    bool disabled_is_grey = false;  // word buttons dim their normal face
};

wxBitmap Solid(const wxSize& size, const wxColour& colour)
{
    return wxBitmap(guitest::SolidImage(size.x, size.y, colour));
}

ButtonUnderTest MakeButton(Kind kind, wxWindow* parent, const wxBitmap& background,
                           const wxPoint& pos)
{
    ButtonUnderTest b;
    const wxFont font(wxFontInfo(11).Bold());
    switch (kind) {
    case Kind::kBitmap: {
        auto* button = new JtBitmapButton(parent, kButtonId, pos, wxSize(40, 30));
        button->normal_ = new wxBitmap(Solid(wxSize(40, 30), kNormalFace));
        button->current_ = new wxBitmap(Solid(wxSize(40, 30), kCurrentFace));
        button->pressed_ = new wxBitmap(Solid(wxSize(40, 30), kPressedFace));
        button->disabled_ = new wxBitmap(Solid(wxSize(40, 30), kDisabledFace));
        button->background_bitmap_ = background.GetSubBitmap(wxRect(pos, wxSize(40, 30)));
        button->has_background_ = true;
        b = {button,       &button->state_, wxPoint(5, 5), kNormalFace,
             kCurrentFace, kPressedFace,    false};
        break;
    }
    case Kind::kWord: {
        using namespace buttonfaces;
        auto* button = new JtWordButton;
        button->Create(parent, kButtonId, pos);
        button->SetImages(ButtonBitmap(kNormal), kLeft, kCenter, ButtonBitmap(kCurrent),
                          ButtonBitmap(kPressed));
        button->background_mode_ = 0;
        button->background_[0] = background;
        button->SetForegroundColour(*wxWHITE);
        button->text_y_ = 6;
        button->SetLabelAndFont("Next", font);
        b = {button,
             &button->state_,
             wxPoint(2, 15),
             LeftColour(kNormal),
             LeftColour(kCurrent),
             LeftColour(kPressed),
             true};
        break;
    }
    case Kind::kBottomWord: {
        auto* button = new JtBottomWordButton;
        button->Create(parent, kButtonId, pos);
        button->SetImages(Solid(wxSize(40, 30), kNormalFace), 0, 0,
                          Solid(wxSize(40, 30), kCurrentFace), Solid(wxSize(40, 30), kPressedFace));
        button->background_mode_ = 0;
        button->background_[0] = background;
        button->SetForegroundColour(*wxWHITE);
        button->text_gap_ = 2;
        button->SetLabelAndFont("Go", font);
        b = {button, &button->state_, wxPoint(2, 2), kNormalFace, kCurrentFace, kPressedFace, true};
        break;
    }
    }
    return b;
}

class ButtonClickTest : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override
    {
        frame_ = std::make_unique<guitest::TestFrame>(wxSize(400, 300));
        panel_ = new guitest::BackgroundPanel(frame_->get(), guitest::PatternBitmap(400, 300),
                                              wxPoint(0, 0), wxSize(400, 300));
        b_ = MakeButton(GetParam(), panel_, panel_->background(), wxPoint(50, 50));
        // Clicks must reach the parent's handlers like those of a native button.
        panel_->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
            clicks_.push_back(event.GetId());
            sources_.push_back(event.GetEventObject());
        });
        frame_->Show();
        mouse_.MoveTo(panel_, wxPoint(300, 250));
    }

    wxColour Face()
    {
        const wxImage shot = guitest::Capture(b_.window);
        return wxColour(shot.GetRed(b_.probe.x, b_.probe.y), shot.GetGreen(b_.probe.x, b_.probe.y),
                        shot.GetBlue(b_.probe.x, b_.probe.y));
    }
    wxPoint Inside() const { return wxPoint(50 + b_.probe.x + 3, 50 + b_.probe.y + 3); }

    std::unique_ptr<guitest::TestFrame> frame_;
    guitest::BackgroundPanel* panel_ = nullptr;
    ButtonUnderTest b_;
    guitest::Mouse mouse_;
    std::vector<int> clicks_;
    std::vector<wxObject*> sources_;
};

TEST_P(ButtonClickTest, PressAndReleaseSendOneClickFromTheButton)
{
    EXPECT_EQ(*b_.state, JT_BUTTON_NORMAL);
    EXPECT_EQ(Face(), b_.normal);
    mouse_.MoveTo(panel_, Inside());
    EXPECT_EQ(*b_.state, JT_BUTTON_CURRENT);
    EXPECT_EQ(Face(), b_.current);
    mouse_.Down();
    EXPECT_EQ(*b_.state, JT_BUTTON_PRESSED);
    EXPECT_EQ(Face(), b_.pressed);
    EXPECT_TRUE(clicks_.empty()) << "the click comes with the release";
    mouse_.Up();
    EXPECT_EQ(*b_.state, JT_BUTTON_RELEASED);
    EXPECT_EQ(Face(), b_.normal);
    ASSERT_EQ(clicks_.size(), 1u);
    EXPECT_EQ(clicks_[0], kButtonId);
    EXPECT_EQ(sources_[0], b_.window);
    mouse_.MoveTo(panel_, wxPoint(300, 250));
    EXPECT_EQ(*b_.state, JT_BUTTON_LEFT);
    EXPECT_EQ(Face(), b_.normal);
}

TEST_P(ButtonClickTest, PressOnTheButtonAndReleaseElsewhereSendsNothing)
{
    mouse_.MoveTo(panel_, Inside());
    mouse_.Down();
    mouse_.MoveTo(panel_, wxPoint(300, 250));
    mouse_.Up();
    EXPECT_TRUE(clicks_.empty());
    mouse_.MoveTo(panel_, Inside());
    mouse_.Click();
    EXPECT_EQ(clicks_.size(), 1u) << "the button still works afterwards";
}

TEST_P(ButtonClickTest, PressElsewhereAndReleaseOnTheButtonSendsNothing)
{
    mouse_.MoveTo(panel_, wxPoint(300, 250));
    mouse_.Down();
    mouse_.MoveTo(panel_, Inside());
    mouse_.Up();
    EXPECT_TRUE(clicks_.empty());
    EXPECT_NE(*b_.state, JT_BUTTON_PRESSED);
}

TEST_P(ButtonClickTest, DoubleClickSendsTwoClicks)
{
    mouse_.MoveTo(panel_, Inside());
    mouse_.DoubleClick();
    EXPECT_EQ(clicks_.size(), 2u);
}

TEST_P(ButtonClickTest, DisabledButtonShowsItsDisabledFaceAndSendsNothing)
{
    ASSERT_TRUE(b_.window->Disable());
    EXPECT_EQ(*b_.state, JT_BUTTON_DISABLED);
    const wxColour disabled = Face();
    if (b_.disabled_is_grey) {
        // The normal face dimmed at brightness 100.
        wxColour dimmed = b_.normal;
        dimmed.MakeDisabled(100);
        EXPECT_NE(disabled, b_.normal);
        EXPECT_EQ(disabled, dimmed);
    } else {
        EXPECT_EQ(disabled, kDisabledFace);
    }
    mouse_.MoveTo(panel_, Inside());
    mouse_.Click();
    EXPECT_TRUE(clicks_.empty());

    // Leaving a disabled button leaves its state alone.
    wxMouseEvent leave(wxEVT_LEAVE_WINDOW);
    leave.SetEventObject(b_.window);
    b_.window->GetEventHandler()->ProcessEvent(leave);
    EXPECT_EQ(*b_.state, JT_BUTTON_DISABLED);

    ASSERT_TRUE(b_.window->Enable());
    EXPECT_EQ(*b_.state, JT_BUTTON_NORMAL);
    EXPECT_EQ(Face(), b_.normal);
    mouse_.MoveTo(panel_, wxPoint(300, 250));
    mouse_.MoveTo(panel_, Inside());
    mouse_.Click();
    EXPECT_EQ(clicks_.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Buttons, ButtonClickTest,
                         ::testing::Values(Kind::kBitmap, Kind::kWord, Kind::kBottomWord),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             switch (info.param) {
                             case Kind::kBitmap:
                                 return std::string("JtBitmapButton");
                             case Kind::kWord:
                                 return std::string("JtWordButton");
                             default:
                                 return std::string("JtBottomWordButton");
                             }
                         });

class BitmapButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame_ = std::make_unique<guitest::TestFrame>(wxSize(300, 200));
        panel_ = new guitest::BackgroundPanel(frame_->get(), guitest::PatternBitmap(300, 200),
                                              wxPoint(0, 0), wxSize(300, 200));
    }
    std::unique_ptr<guitest::TestFrame> frame_;
    guitest::BackgroundPanel* panel_ = nullptr;
    guitest::Mouse mouse_;
};

TEST_F(BitmapButtonTest, HoverWithoutCurrentImageShowsBackgroundAndARedFrame)
{
    auto* button = new JtBitmapButton(panel_, 1, wxPoint(30, 40), wxSize(40, 30));
    button->normal_ = new wxBitmap(Solid(wxSize(40, 30), kNormalFace));
    button->background_bitmap_ = panel_->background().GetSubBitmap(wxRect(30, 40, 40, 30));
    button->has_background_ = true;
    frame_->Show();
    mouse_.MoveTo(panel_, wxPoint(200, 150));
    mouse_.MoveTo(panel_, wxPoint(50, 55));
    ASSERT_EQ(button->state_, JT_BUTTON_CURRENT);
    const wxImage shot = guitest::Capture(button);
    const wxImage background = panel_->background().ConvertToImage();
    // Along the edges (the corners may be smoothed).
    for (const wxPoint& edge : {wxPoint(20, 0), wxPoint(0, 15), wxPoint(39, 15), wxPoint(20, 29),
                                wxPoint(5, 0), wxPoint(39, 25)}) {
        EXPECT_TRUE(guitest::HasRGB(shot, edge.x, edge.y, *wxRED))
            << guitest::RGBText(shot, edge.x, edge.y);
    }
    for (const wxPoint& inside : {wxPoint(1, 1), wxPoint(20, 15), wxPoint(38, 28)}) {
        EXPECT_TRUE(
            guitest::SameRGB(shot, inside.x, inside.y, background, 30 + inside.x, 40 + inside.y))
            << guitest::RGBText(shot, inside.x, inside.y);
    }
}

TEST_F(BitmapButtonTest, WithoutBackgroundItFillsTheBackgroundColourUnderAMaskedFace)
{
    auto* button = new JtBitmapButton(panel_, 1, wxPoint(30, 40), wxSize(40, 30));
    wxImage face = guitest::SolidImage(40, 30, kNormalFace);
    face.SetRGB(wxRect(0, 0, 40, 10), 255, 0, 255);  // masked top band
    face.SetMaskColour(255, 0, 255);
    button->normal_ = new wxBitmap(face);
    button->background_bitmap_ = panel_->background().GetSubBitmap(wxRect(30, 40, 40, 30));
    button->has_background_ = true;
    button->SetBackgroundColour(wxColour(0, 90, 0));
    EXPECT_FALSE(button->has_background_);
    frame_->Show();
    const wxImage shot = guitest::Capture(button);
    EXPECT_TRUE(guitest::HasRGB(shot, 20, 5, wxColour(0, 90, 0))) << guitest::RGBText(shot, 20, 5);
    EXPECT_TRUE(guitest::HasRGB(shot, 20, 20, kNormalFace)) << guitest::RGBText(shot, 20, 20);
    EXPECT_EQ(button->GetBestSize(), wxSize(40, 30));
}

}  // namespace
