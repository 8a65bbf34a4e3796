// The about dialog: the centred column, the title buttons, the "Ok" button,
// ending the modal loop, minimizing the frame and moving by drag.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/hyperlink.h>
#include <wx/timer.h>

#include "common/stand_in_opener.h"
#include "ui/gui_test_util.h"
#include "common/image_util.h"
#include "dialog_expect.h"
#include "frame_test_support.h"
#include "ui/jt_message_expect.h"
#include "ui/widgets/jt_bitmap_button.h"
#include "ui/widgets/jt_hyperlink_ctrl.h"
#include "ui/widgets/jt_static_bitmap.h"
#include "ui/widgets/jt_static_text.h"
#include "ui/about_dialog.h"

namespace {

using guitest::Mouse;
using guitest::Pump;

// Serves as the dialog's parent and as the application's top window. Iconize records each call's
// argument instead of minimizing, so tests can see whether the dialog asked the main frame to
// minimize.
class IconizeRecorder : public wxFrame {
public:
    IconizeRecorder()
        : wxFrame(nullptr, wxID_ANY, "main", wxPoint(50, 50), wxSize(900, 640), wxBORDER_NONE)
    {}
    void Iconize(bool iconize = true) override { iconized.push_back(iconize); }
    std::vector<bool> iconized;
};

// What the dialog shows, saved as <build>/screens/<name>.png for review.
void SaveShot(wxWindow* window, const std::string& name)
{
    // The window is shown and events are pumped before the capture so that its children have
    // painted. Hiding it again leaves the dialog as the caller had it.
    window->Show();
    Pump(60);
    const wxImage image = guitest::Capture(window);
    // wxPATH_MKDIR_FULL also creates any missing parent directories of the screens folder.
    wxFileName::Mkdir(REVENNA_BINARY_DIR "/screens", wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    image.SaveFile(wxString::FromUTF8(REVENNA_BINARY_DIR "/screens/" + name + ".png"),
                   wxBITMAP_TYPE_PNG);
    window->Hide();
}

class AboutDialogTest : public ::testing::Test {
protected:
    // The recorder becomes the top window so the minimize test can observe it. The previous top
    // window is saved here and restored in TearDown.
    void SetUp() override
    {
        parent_ = new IconizeRecorder;
        parent_->Show();
        old_top_ = wxTheApp->GetTopWindow();
        wxTheApp->SetTopWindow(parent_);
    }
    void TearDown() override
    {
        // The pointer is parked at (1270, 1010), outside the parent's area of x 50 to 950 and y 50
        // to 690, before any window is destroyed. The top window is restored before the parent
        // goes, and the locale is deleted last, after every window that showed its translations is
        // gone.
        wxUIActionSimulator().MouseMove(wxPoint(1270, 1010));
        Pump(20);
        if (dialog_ != nullptr) dialog_->Destroy();
        wxTheApp->SetTopWindow(old_top_);
        parent_->Destroy();
        Pump(20);
        delete locale_;
    }
    // The dialog takes its size from the background bitmap, and size_ keeps that size for the
    // position checks. A failing ASSERT here returns only from Build.
    void Build()
    {
        wxBitmap* background = LoadThemeBitmap("image/dialog/dialog_bg.png");
        ASSERT_NE(nullptr, background);
        size_ = background->GetSize();
        dialog_ = new AboutDialog;
        ASSERT_TRUE(dialog_->Create(background, parent_, wxID_ANY, "About", wxDefaultPosition,
                                    size_, wxBORDER_NONE | wxFRAME_SHAPED));
    }
    template <class T>
    std::vector<T*> Children()
    {
        std::vector<T*> found;
        for (wxWindow* child : dialog_->GetChildren()) {
            if (T* t = dynamic_cast<T*>(child)) found.push_back(t);
        }
        return found;
    }

    frametest::InstalledProgram program_;
    IconizeRecorder* parent_ = nullptr;
    wxWindow* old_top_ = nullptr;
    AboutDialog* dialog_ = nullptr;
    wxSize size_;
    // Filled by ApplyLanguage and deleted in TearDown. It stays null in tests that set no
    // language.
    wxLocale* locale_ = nullptr;
    Mouse mouse_;
};

TEST_F(AboutDialogTest, ColumnIsCentredAtItsRows)
{
    Build();
    EXPECT_EQ(size_, dialog_->GetSize());
    const int width = size_.x;
    // Integer division sets the expected x: in a 400-pixel dialog, the 80-pixel logo must sit at
    // (400 - 80) / 2 = 160.
    auto centred = [width](wxWindow* w) {
        return w->GetPosition().x == (width - w->GetSize().x) / 2;
    };

    const std::vector<JtStaticBitmap*> pictures = Children<JtStaticBitmap>();
    ASSERT_EQ(1u, pictures.size());
    EXPECT_EQ(36, pictures[0]->GetPosition().y);
    EXPECT_EQ(wxSize(80, 80), pictures[0]->GetSize());
    EXPECT_TRUE(centred(pictures[0])) << pictures[0]->GetPosition().x;

    const std::vector<JtStaticText*> texts = Children<JtStaticText>();
    ASSERT_EQ(2u, texts.size());
    EXPECT_EQ("Tessarin Revenna 1.0.8", texts[0]->GetLabel());
    EXPECT_EQ(120, texts[0]->GetPosition().y);
    EXPECT_TRUE(centred(texts[0])) << texts[0]->GetPosition().x;
    const wxString year = wxString::FromAscii(__DATE__).AfterLast(' ');
    EXPECT_EQ("Copyright (C) " + year + " Tessarin. All rights reserved.", texts[1]->GetLabel());
    EXPECT_EQ(150, texts[1]->GetPosition().y);
    EXPECT_TRUE(centred(texts[1])) << texts[1]->GetPosition().x;
    for (JtStaticText* text : texts) EXPECT_EQ(*wxBLACK, text->GetForegroundColour());

    const std::vector<JtHyperLinkCtrl*> links = Children<JtHyperLinkCtrl>();
    ASSERT_EQ(1u, links.size());
    EXPECT_EQ("https://revenna.example/", links[0]->GetURL());
    EXPECT_EQ("https://revenna.example/", links[0]->GetLabel());
    EXPECT_TRUE(links[0]->GetFont().GetUnderlined());
    EXPECT_EQ(190, links[0]->GetPosition().y);
    EXPECT_TRUE(centred(links[0])) << links[0]->GetPosition().x;
}

TEST_F(AboutDialogTest, TitleButtonsAndOkButtonSitInTheirCorners)
{
    Build();
    // The title buttons are found by ids 2 and 3. Close sits 4 pixels from the right edge at y 2,
    // and minimize sits 1 pixel to its left.
    JtBitmapButton* close = wxDynamicCast(dialog_->FindWindow(2), JtBitmapButton);
    JtBitmapButton* minimize = wxDynamicCast(dialog_->FindWindow(3), JtBitmapButton);
    ASSERT_NE(nullptr, close);
    ASSERT_NE(nullptr, minimize);
    EXPECT_EQ(wxPoint(size_.x - close->GetSize().x - 4, 2), close->GetPosition());
    EXPECT_EQ(wxPoint(close->GetPosition().x - minimize->GetSize().x - 1, 2),
              minimize->GetPosition());
    EXPECT_TRUE(close->has_background_);

    ASSERT_NE(nullptr, dialog_->ok_button_);
    EXPECT_EQ(5100, dialog_->ok_button_->GetId());
    EXPECT_EQ("Ok", dialog_->ok_button_->GetLabel());
    const wxRect ok = dialog_->ok_button_->GetRect();
    // wxRect's right and bottom are inclusive, so adding 1 gives the edge. A button at x 300 that
    // is 60 wide has GetRight 359, and 360 matches a dialog 380 wide.
    EXPECT_EQ(size_.x - 20, ok.GetRight() + 1);
    EXPECT_EQ(size_.y - 40, ok.GetBottom() + 1);
    const wxSize text = dialog_->ok_button_->GetTextExtent("Ok");
    // The button must be at least 16 pixels wider and 8 pixels taller than its text.
    EXPECT_GE(ok.width, text.x + 16);
    EXPECT_GE(ok.height, text.y + 8);
}

TEST_F(AboutDialogTest, LongerOkLabelGrowsToTheLeft)
{
    // The language applied with 46 gives a label other than "Ok". The right edge stays 20 pixels
    // from the dialog's edge, so any extra width grows leftward.
    ApplyLanguage(locale_, 46);
    Build();
    const wxString label = wxGetTranslation("Ok");
    ASSERT_NE("Ok", label);
    EXPECT_EQ(label, dialog_->ok_button_->GetLabel());
    const wxRect ok = dialog_->ok_button_->GetRect();
    EXPECT_GE(ok.width, dialog_->ok_button_->GetTextExtent(label).x + 16);
    EXPECT_EQ(size_.x - 20, ok.GetRight() + 1);
}

// In every offered language the button shows the catalogue's text (not the
// toolkit's own word for OK, as a button with the OK id would), measured in
// its real font, with room around it, and keeps its id and corner.
TEST_F(AboutDialogTest, OkButtonFitsItsLabelInEveryLanguage)
{
    // For each code the test applies the language, builds the dialog, checks it and saves a
    // screenshot. It then destroys the dialog and nulls dialog_ so TearDown does not destroy it
    // twice. Pump lets the destruction finish before the next Build.
    for (int code : {46, 47, 89, 58, 80, 110, 112}) {
        ApplyLanguage(locale_, code);
        Build();
        wxButton* ok = dialog_->ok_button_;
        const wxString label = wxGetTranslation("Ok");
        EXPECT_EQ(label, ok->GetLabel()) << code;
        EXPECT_EQ(AboutDialogBase::ID_OK, ok->GetId()) << code;
        // A button with a neutral id and the same label and font needs exactly
        // what the dialog's button needs when both show the same text.
        {
            // The reference button gets the same font and label but a neutral id. Equal best sizes
            // show that the dialog's button gains nothing from its id.
            wxButton reference(dialog_, wxID_ANY, label);
            reference.SetFont(ok->GetFont());
            reference.SetLabel(label);
            EXPECT_EQ(reference.GetBestSize(), ok->GetBestSize()) << code << " " << label;
        }
        const wxSize text = ok->GetTextExtent(label);
        const wxRect rect = ok->GetRect();
        EXPECT_GE(rect.width, text.x + 16) << code << " " << label;
        EXPECT_GE(rect.width, ok->GetBestSize().x) << code << " " << label;
        EXPECT_GE(rect.height, ok->GetBestSize().y) << code << " " << label;
        EXPECT_EQ(size_.x - 20, rect.GetRight() + 1) << code;
        SaveShot(dialog_, "about_" + std::to_string(code));
        dialog_->Destroy();
        dialog_ = nullptr;
        Pump(10);
    }
}

// The English catalogue turns the design's message ids into the English
// shown: "Ok" becomes "OK".
TEST_F(AboutDialogTest, EnglishCatalogueIsLoadedInEnglish)
{
    // With 58 applied, the test expects English text, including message ids whose English differs
    // from the id itself.
    ApplyLanguage(locale_, 58);
    Build();
    EXPECT_EQ("OK", dialog_->ok_button_->GetLabel());
    EXPECT_EQ("Recovery finished.", wxGetTranslation("Recovery finish."));
    EXPECT_EQ("Drives & partitions", wxGetTranslation("Drivers/Partitions"));
}

// Clicks the centre of a child of the dialog once the modal loop runs; a
// second timer ends a loop that the click did not end.
int ShowAndClick(AboutDialog* dialog, int child_id)
{
    wxTimer click;
    // Fires 400 ms after ShowModal starts, so it runs inside the modal loop. It moves the pointer
    // to the child's centre and waits 50 ms so the move lands before the click.
    click.Bind(wxEVT_TIMER, [dialog, child_id](wxTimerEvent&) {
        const wxRect target = dialog->FindWindow(child_id)->GetScreenRect();
        wxUIActionSimulator sim;
        sim.MouseMove(wxPoint(target.x + target.width / 2, target.y + target.height / 2));
        wxMilliSleep(50);
        sim.MouseClick();
    });
    wxTimer guard;
    // Ends the loop with 99 after 4000 ms if it is still running. A missed click then fails the
    // comparison instead of hanging the test.
    guard.Bind(wxEVT_TIMER, [dialog](wxTimerEvent&) {
        if (dialog->IsModal()) dialog->EndModal(99);
    });
    click.StartOnce(400);
    guard.StartOnce(4000);
    return dialog->ShowModal();
}

TEST_F(AboutDialogTest, OkAndCloseEndTheModalLoopWithZero)
{
    Build();
    // The same dialog runs modally twice, ended once by Ok and once by Close. Each run must return
    // 0, and neither may iconize the parent.
    EXPECT_EQ(0, ShowAndClick(dialog_, AboutDialogBase::ID_OK));
    EXPECT_EQ(0, ShowAndClick(dialog_, AboutDialogBase::ID_CLOSE));
    EXPECT_TRUE(parent_->iconized.empty());
}

TEST_F(AboutDialogTest, MinimizeIconizesTheMainFrame)
{
    Build();
    // Shown modelessly and pumped so the minimize button has a screen rectangle. The click must
    // produce exactly one Iconize(true) on the recorder.
    dialog_->Show();
    Pump(200);
    const wxRect minimize = dialog_->FindWindow(AboutDialogBase::ID_MINIMIZE)->GetScreenRect();
    mouse_.MoveToScreen(wxPoint(minimize.x + minimize.width / 2, minimize.y + minimize.height / 2));
    mouse_.Click();
    Pump(100);
    EXPECT_EQ(std::vector<bool>{true}, parent_->iconized);
}

TEST_F(AboutDialogTest, DraggingTheFreeSurfaceMovesTheDialogOnly)
{
    Build();
    dialog_->Show();
    Pump(200);
    const wxPoint start = dialog_->GetPosition();
    const wxPoint parent_start = parent_->GetPosition();
    // Client point (30, 70) is free surface. The two moves add up to (40, 30), and the dialog must
    // move by that same offset while the parent stays put.
    const wxPoint grab = dialog_->ClientToScreen(wxPoint(30, 70));
    mouse_.MoveToScreen(grab);
    mouse_.Down();
    mouse_.MoveToScreen(grab + wxPoint(25, 15));
    mouse_.MoveToScreen(grab + wxPoint(40, 30));
    mouse_.Up();
    EXPECT_EQ(start + wxPoint(40, 30), dialog_->GetPosition());
    EXPECT_EQ(parent_start, parent_->GetPosition());

    // Pressing on the logo starts no drag.
    const wxPoint moved = dialog_->GetPosition();
    // A press on the logo followed by a move of (30, 20) must leave the dialog where the first
    // drag put it.
    const wxRect logo = Children<JtStaticBitmap>()[0]->GetScreenRect();
    const wxPoint on_logo(logo.x + logo.width / 2, logo.y + logo.height / 2);
    mouse_.MoveToScreen(on_logo);
    mouse_.Down();
    mouse_.MoveToScreen(on_logo + wxPoint(30, 20));
    mouse_.Up();
    EXPECT_EQ(moved, dialog_->GetPosition());
}

// The home page link shows its address when no browser can be started.
TEST_F(AboutDialogTest, LinkWithoutABrowserShowsTheAddress)
{
    Build();
    const std::vector<JtHyperLinkCtrl*> links = Children<JtHyperLinkCtrl>();
    ASSERT_EQ(1u, links.size());
    StandInOpener opener(0, false);  // names a program that does not exist
    wxString message;
    wxHyperlinkEvent click(links[0], links[0]->GetId(), links[0]->GetURL());
    // wxTEST_DIALOG runs the link's event handler and expects it to show a message box, whose text
    // is stored in message.
    wxTEST_DIALOG(links[0]->GetEventHandler()->ProcessEvent(click),
                  guitest::ExpectJtMessage(&message));
    EXPECT_EQ("No web browser could be started. The address is:\nhttps://revenna.example/",
              message);
}

}  // namespace
