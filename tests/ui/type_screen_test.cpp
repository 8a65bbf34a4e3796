// The file type screen on the installed theme: its cards and Next where the
// face file puts them, the type flags Next announces for every choice made
// with the mouse, the tip centred on the background, and Next kept inside a
// narrow screen.
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <wx/settings.h>
#include <wx/testing.h>

#include "ui/jt_message_expect.h"
#include "recovery_screen_support.h"
#include "ui/widgets/jt_check_button.h"
#include "ui/widgets/jt_word_button.h"
#include "ui/type_screen.h"

namespace {

class TypeScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(theme_.loaded());
        background_ = screentest::ContentBackground();
        ASSERT_TRUE(background_.IsOk());
        frame_ = std::make_unique<guitest::TestFrame>(background_.GetSize());
        screen_ = new TypeScreen;
        ASSERT_TRUE(screen_->Create(frame_->get(), background_, wxPoint(0, 0)));
        screen_->SetNavigator(&drive_screen_);
        frame_->Show();
    }

    JtCheckButton* Card(int id) { return wxDynamicCast(screen_->FindWindow(id), JtCheckButton); }

    void Click(wxWindow* window)
    {
        mouse_.MoveTo(window, wxPoint(window->GetSize().x / 2, window->GetSize().y / 2));
        mouse_.Click();
    }

    screentest::InstalledTheme theme_;
    wxBitmap background_;
    std::unique_ptr<guitest::TestFrame> frame_;
    TypeScreen* screen_ = nullptr;
    screentest::ScreenRouter drive_screen_;  // records Next's hand-over
    guitest::Mouse mouse_;
};

TEST_F(TypeScreenTest, ScreenAndChildrenAreWhereTheThemePutsThem)
{
    EXPECT_EQ(screen_->GetId(), 2004);
    EXPECT_EQ(screen_->GetSize(), background_.GetSize());
    EXPECT_EQ(screen_->GetBackgroundStyle(), wxBG_STYLE_PAINT);
    EXPECT_TRUE(screen_->IsKindOf(wxClassInfo::FindClass("TypeScreen")));
    EXPECT_EQ(wxString(wxClassInfo::FindClass("TypeScreen")->GetBaseClassName1()), "wxControl");

    const int top = GetFaceRect("/face/type-window/check-button")->y;
    const wxColour label_colour =
        FaceColour(*GetFaceRect("/face/type-window/check-button/textcolour"));
    const int label_points = GetFaceRect("/face/type-window/type-text/font")->height;
    const struct {
        int id;
        const char* image;
        const char* label;
        bool checked;
    } cards[] = {
        {1, "all", "All", true},
        {2, "photo", "Photo", false},
        {3, "document", "Document", false},
        {4, "media", "Media", false},
    };
    // All at 34, then Photo, Media and Document 22 pixels apart.
    std::map<int, int> x_of;
    const int width = GetThemeBitmap("image/content/all-normal.png").GetWidth();
    x_of[1] = 34;
    x_of[2] = 56 + width;
    x_of[4] = 78 + 2 * width;
    x_of[3] = 100 + 3 * width;
    for (const auto& c : cards) {
        SCOPED_TRACE(c.label);
        JtCheckButton* card = Card(c.id);
        ASSERT_NE(card, nullptr);
        const wxBitmap normal =
            GetThemeBitmap(wxString::Format("image/content/%s-normal.png", c.image));
        EXPECT_EQ(card->GetPosition(), wxPoint(x_of[c.id], top));
        EXPECT_EQ(card->GetSize(), normal.GetSize());
        EXPECT_EQ(card->checked_, c.checked);
        EXPECT_EQ(card->label_, c.label);
        EXPECT_NE(card->label_below_, 0);
        EXPECT_EQ(card->gap_, 0);
        EXPECT_EQ(card->text_y_, 164);
        EXPECT_EQ(card->GetForegroundColour(), label_colour);
        EXPECT_EQ(card->GetFont().GetPointSize(), label_points);
        EXPECT_EQ(card->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
        // The card's background is the screen's background under it.
        const wxImage piece = card->background_piece_.ConvertToImage();
        const wxImage under = background_.GetSubBitmap(card->GetRect()).ConvertToImage();
        ASSERT_EQ(piece.GetSize(), under.GetSize());
        for (const wxPoint p : {wxPoint(0, 0), wxPoint(piece.GetWidth() - 1, piece.GetHeight() - 1),
                                wxPoint(piece.GetWidth() / 2, 3)}) {
            EXPECT_TRUE(guitest::SameRGB(piece, p.x, p.y, under, p.x, p.y))
                << guitest::RGBText(piece, p.x, p.y);
        }
    }

    auto* next = wxDynamicCast(screen_->FindWindow(5), JtWordButton);
    ASSERT_NE(next, nullptr);
    const FaceRect& crop = *GetFaceRect("/face/base-button/big-button-crop");
    const int big_height = GetThemeBitmap("image/base/big-normal.png").GetHeight();
    EXPECT_EQ(next->GetPosition(), wxPoint(30, background_.GetHeight() - big_height - 10));
    EXPECT_EQ(next->label_, "Next");
    EXPECT_EQ(next->text_y_, crop.y);
    EXPECT_EQ(next->background_mode_, 0);
    EXPECT_EQ(next->GetFont().GetPointSize(), crop.height);
    EXPECT_EQ(next->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(next->GetForegroundColour(),
              FaceColour(*GetFaceRect("/face/base-button/big-button-crop/textcolour")));
    EXPECT_TRUE(screen_->IsShown());
    screentest::Screenshot(screen_, "type_screen");
}

// Cards clicked with the mouse from the starting state (All checked), and
// the flags Next then announces.
struct Choice {
    const char* name;
    std::vector<int> clicks;  // card ids, in click order
    int flags;
};

void PrintTo(const Choice& choice, std::ostream* os) { *os << choice.name; }

class TypeScreenChoiceTest : public TypeScreenTest, public ::testing::WithParamInterface<Choice> {};

TEST_P(TypeScreenChoiceTest, NextAnnouncesTheChosenKinds)
{
    const Choice& choice = GetParam();
    for (int id : choice.clicks) Click(Card(id));
    auto* next = screen_->FindWindow(5);
    Click(next);
    ASSERT_EQ(drive_screen_.calls, std::vector<std::string>{"TypesChosen"});
    EXPECT_EQ(drive_screen_.flags[0], choice.flags);
    EXPECT_FALSE(screen_->IsShown());
}

INSTANTIATE_TEST_SUITE_P(Mouse, TypeScreenChoiceTest,
                         ::testing::Values(Choice{"AllAlone", {}, 0}, Choice{"AllAndPhoto", {2}, 0},
                                           Choice{"Photo", {1, 2}, 1}, Choice{"Media", {1, 4}, 2},
                                           Choice{"Document", {1, 3}, 4},
                                           Choice{"PhotoAndDocument", {1, 2, 3}, 5},
                                           Choice{"MediaAndDocument", {3, 4, 1}, 6},
                                           Choice{"ThreeKinds", {2, 3, 4, 1}, 7}),
                         [](const ::testing::TestParamInfo<Choice>& info) {
                             return std::string(info.param.name);
                         });

// With every card cleared there is nothing to look for: Next says so and
// the screen stays, until a kind is ticked.
TEST_F(TypeScreenTest, NextWithoutAnyKindSaysSoAndStays)
{
    Click(Card(1));  // All was the only one ticked
    ASSERT_FALSE(screen_->AnyKindChosen());
    wxTEST_DIALOG(
        Click(screen_->FindWindow(5)),
        guitest::ExpectNotice("Choose at least one kind of file first.", wxICON_INFORMATION));
    EXPECT_TRUE(drive_screen_.calls.empty());
    EXPECT_TRUE(screen_->IsShown());

    Click(Card(4));
    Click(screen_->FindWindow(5));
    ASSERT_EQ(drive_screen_.calls, std::vector<std::string>{"TypesChosen"});
    EXPECT_EQ(drive_screen_.flags[0], 2);
    EXPECT_FALSE(screen_->IsShown());
}

TEST_F(TypeScreenTest, BackMessageShowsTheScreenWithItsChoice)
{
    Click(Card(1));
    Click(Card(3));
    Click(screen_->FindWindow(5));
    ASSERT_FALSE(screen_->IsShown());
    // The drive screen's Back, as the main window answers it.
    screen_->Show();
    EXPECT_TRUE(screen_->IsShown());
    EXPECT_FALSE(Card(1)->checked_);
    EXPECT_TRUE(Card(3)->checked_);
    Click(screen_->FindWindow(5));
    ASSERT_EQ(drive_screen_.flags.size(), 2u);
    EXPECT_EQ(drive_screen_.flags[1], 4);
}

// Left edge of what is drawn over the background in a band of rows.
int FirstDrawnColumn(const wxImage& shown, const wxImage& background, int top, int bottom)
{
    for (int x = 0; x < std::min(shown.GetWidth(), background.GetWidth()); ++x) {
        for (int y = top; y < bottom; ++y) {
            if (!guitest::SameRGB(shown, x, y, background, x, y)) return x;
        }
    }
    return -1;
}

TEST_F(TypeScreenTest, TipIsCentredOnTheBackgroundWidth)
{
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.SetPointSize(GetFaceRect("/face/type-window/tiptext/font")->height);
    wxMemoryDC dc;
    wxBitmap scratch(8, 8);
    dc.SelectObject(scratch);
    dc.SetFont(font);
    const wxSize extent = dc.GetTextExtent("To get started,please check Recovery Options below.");
    dc.SelectObject(wxNullBitmap);
    const int left = (background_.GetWidth() - extent.x) / 2;
    const int top = GetFaceRect("/face/type-window/tiptext/rect")->y;
    const wxImage background = background_.ConvertToImage();

    int drawn = FirstDrawnColumn(screentest::ScreenImage(screen_), background, top, top + extent.y);
    // Anti-aliasing and the first glyph's bearing move the first drawn pixel
    // by a few pixels at most.
    EXPECT_GE(drawn, left - 2);
    EXPECT_LE(drawn, left + 3);
    // A narrower window still centres on the background.
    screen_->SetSize(600, background_.GetHeight());
    frame_->get()->SetClientSize(600, background_.GetHeight());
    guitest::Pump(80);
    EXPECT_EQ(FirstDrawnColumn(screentest::ScreenImage(screen_), background, top, top + extent.y),
              drawn);
}

TEST(TypeScreenNarrow, NextNeverReachesPastTheRightEdge)
{
    screentest::InstalledTheme theme;
    ASSERT_TRUE(theme.loaded());
    // A background so narrow that "Next" from x 30 would end beyond it.
    const wxBitmap content = screentest::ContentBackground();
    const wxBitmap narrow = content.GetSubBitmap(wxRect(0, 0, 90, content.GetHeight()));
    guitest::TestFrame frame(narrow.GetSize());
    auto* screen = new TypeScreen;
    ASSERT_TRUE(screen->Create(frame.get(), narrow, wxPoint(0, 0)));
    auto* next = wxDynamicCast(screen->FindWindow(5), JtWordButton);
    ASSERT_NE(next, nullptr);
    ASSERT_GT(30 + next->GetSize().x, 90) << "the label is too short for this test";
    EXPECT_EQ(next->GetRect().GetRight(), 89);
    const int top = next->GetPosition().y;
    // Relabelled shorter it stays inside; longer, it is moved left again.
    next->SetLabelAndFont("N", next->GetFont());
    EXPECT_LE(next->GetRect().GetRight(), 89);
    next->SetLabelAndFont("Next step", next->GetFont());
    EXPECT_EQ(next->GetRect().GetRight(), 89);
    EXPECT_EQ(next->GetPosition().y, top);
}

TEST(TypeScreenNarrow, NextStaysAtItsPlaceWhenItFits)
{
    screentest::InstalledTheme theme;
    ASSERT_TRUE(theme.loaded());
    const wxBitmap content = screentest::ContentBackground();
    guitest::TestFrame frame(content.GetSize());
    auto* screen = new TypeScreen;
    ASSERT_TRUE(screen->Create(frame.get(), content, wxPoint(0, 0)));
    auto* next = wxDynamicCast(screen->FindWindow(5), JtWordButton);
    ASSERT_NE(next, nullptr);
    next->SetLabelAndFont("A much longer label than Next", next->GetFont());
    EXPECT_EQ(next->GetPosition().x, 30);
}

}  // namespace
