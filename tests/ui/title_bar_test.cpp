// The title bar: its buttons against the frame's right edge, dragging the
// frame, the buttons' clicks and the settings menu.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/panel.h>

#include "common/stand_in_opener.h"
#include "ui/gui_test_util.h"
#include "dialog_expect.h"
#include "frame_test_support.h"
#include "ui/jt_message_expect.h"
#include "ui/widgets/jt_bitmap_button.h"
#include "ui/title_window.h"

namespace {

using guitest::Mouse;
using guitest::Pump;

// A captionless frame that records what the title bar asks of it.
class HostFrame : public wxFrame {
public:
    // The id 4321 is neither 0 nor -1, so the close test can tell a close event carrying the
    // frame's own id from one carrying 0, and the 600-pixel width is the right edge the button
    // test measures against.
    HostFrame() : wxFrame(nullptr, 4321, "host", wxPoint(100, 100), wxSize(600, 300), wxBORDER_NONE)
    {
        // The handler neither skips nor destroys, so the default close handling never runs: the
        // frame stays open after a close request and is still there for TearDown to destroy.
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
            ++closes;
            close_id = event.GetId();
        });
        // Records the language code carried in the event's int and the id the event was sent with,
        // which the language test compares with the frame's id.
        Bind(wxEventTypeTag<wxCommandEvent>(EVT_LANGUAGE_CHANGED), [this](wxCommandEvent& event) {
            languages.push_back(event.GetInt());
            language_event_id = event.GetId();
        });
    }
    // Only records the request instead of minimizing, so the frame stays on screen and in place
    // for the steps that follow.
    void Iconize(bool iconize = true) override { iconized.push_back(iconize); }

    int closes = 0;
    // -1 until a close arrives, distinct from the 0 the close test expects.
    int close_id = -1;
    std::vector<bool> iconized;
    std::vector<int> languages;
    int language_event_id = -1;
};

class TitleBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host_ = new HostFrame;
        panel_ = new wxPanel(host_, wxID_ANY, wxPoint(0, 0), wxSize(600, 300));
        background_ = guitest::PatternBitmap(600, 32);
        // Two-step creation: the bitmap is passed by address, and background_ is a fixture member
        // that outlives the frame.
        title_ = new TitleWindow;
        ASSERT_TRUE(title_->Create(&background_, panel_, wxPoint(0, 0)));
        host_->Show();
        // Raised and pumped so the window is shown and on top before simulated mouse input is
        // aimed at it.
        host_->Raise();
        Pump(200);
    }
    void TearDown() override
    {
        // The pointer is parked at a point outside the frame in every test, even after the drag
        // test moves it, so no hover or press state carries over into the next test.
        wxUIActionSimulator().MouseMove(wxPoint(1270, 1010));
        Pump(20);
        // Destroy only schedules deletion; the pump lets it happen before the next test builds a
        // new frame.
        host_->Destroy();
        Pump(20);
    }
    // A point of the title bar's free surface, in screen coordinates.
    wxPoint FreePoint() const { return title_->ClientToScreen(wxPoint(50, 12)); }

    frametest::InstalledProgram program_;
    HostFrame* host_ = nullptr;
    wxPanel* panel_ = nullptr;
    wxBitmap background_;
    TitleWindow* title_ = nullptr;
    Mouse mouse_;
};

TEST_F(TitleBarTest, IsDisplayWideAndAsHighAsItsBackground)
{
    EXPECT_EQ(TitleWindow::ID_TITLE_WINDOW, title_->GetId());
    EXPECT_EQ(2001, title_->GetId());
    // The width follows the display, not the 600-pixel parent, while the height comes from the
    // 32-pixel background.
    EXPECT_EQ(wxGetDisplaySize().x, title_->GetSize().x);
    EXPECT_EQ(32, title_->GetSize().y);
}

TEST_F(TitleBarTest, ButtonsSitFlushRightOnePixelApart)
{
    ASSERT_NE(nullptr, title_->close_button_);
    ASSERT_NE(nullptr, title_->minimize_button_);
    ASSERT_NE(nullptr, title_->settings_button_);
    const wxRect close = title_->close_button_->GetRect();
    const wxRect minimize = title_->minimize_button_->GetRect();
    const wxRect settings = title_->settings_button_->GetRect();
    EXPECT_EQ(1, title_->close_button_->GetId());
    EXPECT_EQ(2, title_->minimize_button_->GetId());
    EXPECT_EQ(5, title_->settings_button_->GetId());
    // GetRight is inclusive, so adding 1 gives the first pixel past the button. For example, x 570
    // and width 30 give a right of 599, which is 600 with the 1 added.
    EXPECT_EQ(600, close.GetRight() + 1);
    // The minimize button ends one pixel before close begins, leaving a single free column between
    // them.
    EXPECT_EQ(close.x - 1, minimize.GetRight() + 1);
    EXPECT_EQ(minimize.x - 1, settings.GetRight() + 1);
    for (const wxRect& r : {close, minimize, settings}) EXPECT_EQ(0, r.y);
    // Each is as large as its normal image, over the background piece it covers.
    ASSERT_NE(nullptr, title_->close_button_->normal_);
    EXPECT_EQ(title_->close_button_->normal_->GetSize(), close.GetSize());
    EXPECT_TRUE(title_->close_button_->has_background_);
    const wxImage piece = title_->close_button_->background_bitmap_.ConvertToImage();
    const wxImage whole = background_.ConvertToImage();
    // Pixel (3, 5) of the button's stored piece matches the background at close.x + 3, which shows
    // the piece was cut from the button's own place.
    EXPECT_TRUE(guitest::SameRGB(piece, 3, 5, whole, close.x + 3, 5));
}

TEST_F(TitleBarTest, DragMovesTheFrameWithTheGrabbedPoint)
{
    const wxPoint start = host_->GetPosition();
    const wxPoint grab = FreePoint();
    mouse_.MoveToScreen(grab);
    mouse_.Down();
    // An intermediate step: only the final offset, (60, 140), decides where the frame ends up.
    mouse_.MoveToScreen(grab + wxPoint(20, 10));
    // Far below the title bar: the frame still follows.
    mouse_.MoveToScreen(grab + wxPoint(60, 140));
    mouse_.Up();
    EXPECT_EQ(start + wxPoint(60, 140), host_->GetPosition());
    // The drag is over: moving on moves nothing.
    mouse_.MoveToScreen(grab + wxPoint(10, 10));
    EXPECT_EQ(start + wxPoint(60, 140), host_->GetPosition());
}

TEST_F(TitleBarTest, HeldButtonPressedElsewhereMovesNothing)
{
    const wxPoint start = host_->GetPosition();
    // The press lands on the panel at y 150, below the 32-pixel bar, so the title bar never sees a
    // button-down and must ignore the later motion over it.
    mouse_.MoveToScreen(panel_->ClientToScreen(wxPoint(50, 150)));
    mouse_.Down();
    mouse_.MoveToScreen(FreePoint());
    mouse_.MoveToScreen(FreePoint() + wxPoint(30, 5));
    mouse_.Up();
    EXPECT_EQ(start, host_->GetPosition());
}

TEST_F(TitleBarTest, DoubleClickChangesNothing)
{
    const wxRect before = host_->GetRect();
    mouse_.MoveToScreen(FreePoint());
    mouse_.DoubleClick();
    Pump(100);
    EXPECT_EQ(before, host_->GetRect());
    EXPECT_FALSE(host_->IsMaximized());
}

TEST_F(TitleBarTest, CloseButtonQueuesACloseToTheFrame)
{
    const wxRect close = title_->close_button_->GetScreenRect();
    mouse_.MoveToScreen(wxPoint(close.x + close.width / 2, close.y + close.height / 2));
    mouse_.Click();
    Pump(100);
    EXPECT_EQ(1, host_->closes);
    // The close request carries id 0, not the frame's 4321.
    EXPECT_EQ(0, host_->close_id);
    EXPECT_TRUE(host_->iconized.empty());
}

TEST_F(TitleBarTest, MinimizeButtonIconizesTheFrame)
{
    const wxRect minimize = title_->minimize_button_->GetScreenRect();
    mouse_.MoveToScreen(wxPoint(minimize.x + minimize.width / 2, minimize.y + minimize.height / 2));
    mouse_.Click();
    Pump(100);
    EXPECT_EQ(std::vector<bool>{true}, host_->iconized);
    EXPECT_EQ(0, host_->closes);
}

// Labels, ids and kinds of a menu's items, in order.
std::vector<wxString> Items(const wxMenu& menu)
{
    // Each entry is "id label", with " [x]" or " [ ]" added only for checkable items; separators
    // become "---".
    std::vector<wxString> items;
    for (const wxMenuItem* item : menu.GetMenuItems()) {
        if (item->IsSeparator()) {
            items.push_back("---");
        } else {
            items.push_back(
                wxString::Format("%d %s%s", item->GetId(), item->GetItemLabelText(),
                                 item->IsCheckable() ? (item->IsChecked() ? " [x]" : " [ ]") : ""));
        }
    }
    return items;
}

TEST_F(TitleBarTest, SettingsMenuHoldsItsItemsInOrder)
{
    // Set directly, so English (58) is the one checked entry in the submenu.
    title_->language_ = 58;
    std::unique_ptr<wxMenu> menu(title_->BuildSettingsMenu());
    const std::vector<wxString> items = Items(*menu);
    ASSERT_EQ(8u, items.size());
    EXPECT_EQ("5000 Help", items[0]);
    // Only the ending is checked; anything before " Language" is left open.
    EXPECT_TRUE(items[1].EndsWith(" Language")) << items[1];
    EXPECT_EQ("---", items[2]);
    EXPECT_EQ("5003 Support", items[3]);
    EXPECT_EQ("---", items[4]);
    EXPECT_EQ("5004 Check for Update", items[5]);
    EXPECT_EQ("---", items[6]);
    EXPECT_EQ("5014 About", items[7]);

    wxMenu* languages = menu->FindItemByPosition(1)->GetSubMenu();
    ASSERT_NE(nullptr, languages);
    const std::vector<wxString> expected = {wxString::FromUTF8("46 中文简体 [ ]"),
                                            wxString::FromUTF8("47 中文繁體 [ ]"),
                                            "89 Deutsch [ ]",
                                            "58 English [x]",
                                            wxString::FromUTF8("80 Français [ ]"),
                                            "110 Italiano [ ]",
                                            wxString::FromUTF8("112 日本語 [ ]")};
    EXPECT_EQ(expected, Items(*languages));
}

TEST_F(TitleBarTest, PickingItalianMarksItAndTellsTheFrame)
{
    // The menu event is sent straight to the handler, so no menu is ever shown.
    wxCommandEvent pick(wxEVT_MENU, 110);
    title_->GetEventHandler()->ProcessEvent(pick);
    EXPECT_EQ(110, title_->language_);
    // language_ is already set right after ProcessEvent, but the frame's notice is checked only
    // after pumping.
    Pump(50);
    EXPECT_EQ(std::vector<int>{110}, host_->languages);
    EXPECT_EQ(host_->GetId(), host_->language_event_id);

    // The menu is built in the current language; language names stay as written.
    wxLocale* locale = nullptr;
    // ApplyLanguage stores a new locale in the pointer; the menu's labels are copied into items
    // before the locale is deleted.
    ApplyLanguage(locale, 110);
    std::unique_ptr<wxMenu> menu(title_->BuildSettingsMenu());
    const std::vector<wxString> items = Items(*menu);
    delete locale;
    ASSERT_EQ(8u, items.size());
    EXPECT_EQ("5000 Guida", items[0]);
    EXPECT_TRUE(items[1].EndsWith(" Lingua")) << items[1];
    EXPECT_EQ("5003 Assistenza", items[3]);
    EXPECT_EQ("5004 Verifica aggiornamenti", items[5]);
    EXPECT_EQ("5014 Informazioni", items[7]);
    const std::vector<wxString> languages = Items(*menu->FindItemByPosition(1)->GetSubMenu());
    // The entries keep the English menu's order, so index 5 is Italian and index 3 is English, now
    // unchecked.
    EXPECT_EQ("110 Italiano [x]", languages[5]);
    EXPECT_EQ("58 English [ ]", languages[3]);
}

// Help and Support of the settings menu show the address when no browser
// can be started.
TEST_F(TitleBarTest, WithoutABrowserHelpAndSupportShowTheAddress)
{
    StandInOpener opener(0, false);  // names a program that does not exist
    wxString help, support;
    wxCommandEvent help_item(wxEVT_MENU, TitleWindow::ID_MENU_HELP);
    // Runs the handler and expects it to show one message, whose text is captured into help.
    wxTEST_DIALOG(title_->GetEventHandler()->ProcessEvent(help_item),
                  guitest::ExpectJtMessage(&help));
    wxCommandEvent support_item(wxEVT_MENU, TitleWindow::ID_MENU_SUPPORT);
    wxTEST_DIALOG(title_->GetEventHandler()->ProcessEvent(support_item),
                  guitest::ExpectJtMessage(&support));
    EXPECT_EQ("No web browser could be started. The address is:\nhttps://revenna.example/help",
              help);
    EXPECT_EQ("No web browser could be started. The address is:\nhttps://revenna.example/support",
              support);
}

}  // namespace
