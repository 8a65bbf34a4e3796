// The program's message box: the skin (green title band, white body, light
// button band), its size around the text and the buttons in the real font
// of every language, its place over the parent, and the answers its buttons,
// close button and Escape give.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/timer.h>

#include "ui/frame_test_support.h"
#include "ui/gui_test_util.h"
#include "ui/jt_message_expect.h"
#include "common/language.h"
#include "ui/widgets/jt_message_dialog.h"
#include "ui/widgets/jt_question.h"

namespace {

using guitest::Pump;

// Writes the capture as a PNG into a screens folder under the build directory; the full-path Mkdir
// also creates any missing parent folders.
void SaveShot(const wxImage& image, const std::string& name)
{
    wxFileName::Mkdir(REVENNA_BINARY_DIR "/screens", wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    image.SaveFile(wxString::FromUTF8(REVENNA_BINARY_DIR "/screens/" + name + ".png"),
                   wxBITMAP_TYPE_PNG);
}

class MessageDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame_ = std::make_unique<guitest::TestFrame>(wxSize(900, 640));
        frame_->Show();
    }
    // Top-level windows are destroyed later by the event loop, so Pump runs first to let the
    // dialog go before the frame. The locale that ApplyLanguage may have set is deleted last.
    void TearDown() override
    {
        if (dialog_ != nullptr) dialog_->Destroy();
        Pump(10);
        frame_.reset();
        delete locale_;
    }
    // Destroys any earlier dialog, so dialog_ is always the newest one, which TearDown and ShowAnd
    // act on.
    JtMessageDialog* Make(const wxString& text, long style, const wxString& title = "Question")
    {
        if (dialog_ != nullptr) dialog_->Destroy();
        dialog_ = new JtMessageDialog;
        EXPECT_TRUE(dialog_->Create(frame_->get(), text, title, style));
        return dialog_;
    }

    // Shows the dialog modally; `act` runs once the modal loop is up. A guard
    // ends a loop the action did not end.
    int ShowAnd(std::function<void()> act)
    {
        // ShowModal blocks in its own loop, so both timers fire from inside it: run after 300 ms,
        // and guard after 4000 ms if the dialog is still modal.
        wxTimer run;
        run.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { act(); });
        wxTimer guard;
        guard.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            // 99 is a code no test expects, so a dialog the action failed to close fails the
            // assertion instead of hanging the run.
            if (dialog_->IsModal()) dialog_->EndModal(99);
        });
        run.StartOnce(300);
        guard.StartOnce(4000);
        return dialog_->ShowModal();
    }
    void ClickCentre(wxWindow* window)
    {
        // Screen coordinates, because the simulator moves the real pointer.
        const wxRect target = window->GetScreenRect();
        wxUIActionSimulator sim;
        sim.MouseMove(wxPoint(target.x + target.width / 2, target.y + target.height / 2));
        wxMilliSleep(50);
        sim.MouseClick();
    }

    frametest::InstalledProgram program_;
    std::unique_ptr<guitest::TestFrame> frame_;
    JtMessageDialog* dialog_ = nullptr;
    // Owned by the fixture and freed in TearDown.
    wxLocale* locale_ = nullptr;
};

TEST_F(MessageDialogTest, SkinnedAroundItsTextAndCentredOnItsParent)
{
    const wxString text =
        "The output folder is on the disk being scanned. Please choose a folder on another disk. "
        "A second sentence makes the text long enough to be wrapped onto a further line.";
    // The wxOK style should create only the OK button; the Yes pointer stays null.
    JtMessageDialog* dialog = Make(text, wxOK, "Tessarin Revenna");
    EXPECT_EQ(text, dialog->GetMessage());
    EXPECT_EQ("Tessarin Revenna", dialog->GetTitle());
    ASSERT_NE(nullptr, dialog->ok_button_);
    EXPECT_EQ(nullptr, dialog->yes_button_);
    EXPECT_EQ(wxID_OK, dialog->ok_button_->GetId());
    // The wrapped text lies inside the dialog with a margin on both sides,
    // above the button band; the button sits in the band's right part.
    const wxRect client(wxPoint(0, 0), dialog->GetClientSize());
    const wxRect text_rect = dialog->text_->GetRect();
    // A height above one character line shows the long text was wrapped.
    EXPECT_GT(text_rect.height, dialog->text_->GetCharHeight()) << "wrapped onto several lines";
    EXPECT_GE(text_rect.x, 20);
    EXPECT_LE(text_rect.GetRight(), client.GetRight() - 20);
    const wxRect ok = dialog->ok_button_->GetRect();
    EXPECT_GT(ok.y, text_rect.GetBottom());
    EXPECT_LE(ok.GetRight(), client.GetRight() - 20);
    EXPECT_GT(ok.x, client.width / 2);
    // Centred on the frame.
    const wxRect parent = frame_->get()->GetScreenRect();
    const wxRect own = dialog->GetScreenRect();
    // The centres of the dialog and the frame agree within 2 pixels on both axes.
    EXPECT_NEAR(parent.x + parent.width / 2, own.x + own.width / 2, 2);
    EXPECT_NEAR(parent.y + parent.height / 2, own.y + own.height / 2, 2);

    dialog->Show();
    Pump(100);
    const wxImage shot = guitest::Capture(dialog);
    SaveShot(shot, "message_ok");
    // Green band with the title, white body, light band under it.
    const int band_y = 20, mid = client.width / 2;
    EXPECT_GT(shot.GetGreen(mid, band_y), shot.GetRed(mid, band_y) + 30)
        << guitest::RGBText(shot, mid, band_y);
    // Four rows above the text is the white body.
    EXPECT_TRUE(guitest::HasRGB(shot, 8, text_rect.y - 4, *wxWHITE))
        << guitest::RGBText(shot, 8, text_rect.y - 4);
    // Eight pixels above the bottom lies in the button band.
    EXPECT_TRUE(guitest::HasRGB(shot, 8, client.height - 8, wxColour(0xF4, 0xF7, 0xF6)))
        << guitest::RGBText(shot, 8, client.height - 8);
}

TEST_F(MessageDialogTest, ButtonsShowTheCatalogueTextInEveryLanguage)
{
    // For each code, ApplyLanguage switches the catalogue, and it may replace locale_, which
    // TearDown deletes.
    for (int code : {46, 47, 89, 58, 80, 110, 112}) {
        ApplyLanguage(locale_, code);
        JtMessageDialog* dialog =
            Make(wxGetTranslation("Nothing selected."), wxYES_NO, wxGetTranslation("About"));
        for (wxButton* button : {dialog->yes_button_, dialog->no_button_}) {
            ASSERT_NE(nullptr, button);
            const wxString label = button->GetLabel();
            // Not the toolkit's own stock text: a neutral button with the same
            // label needs the same room.
            wxButton reference(dialog, wxID_ANY, label);
            reference.SetFont(button->GetFont());
            reference.SetLabel(label);
            EXPECT_EQ(reference.GetBestSize(), button->GetBestSize()) << code << " " << label;
            // At least 16 pixels wider than the label text.
            EXPECT_GE(button->GetSize().x, button->GetTextExtent(label).x + 16)
                << code << " " << label;
            EXPECT_GE(button->GetSize().x, button->GetBestSize().x) << code << " " << label;
        }
        EXPECT_EQ(wxGetTranslation("Yes"), dialog->yes_button_->GetLabel()) << code;
        EXPECT_EQ(wxGetTranslation("No"), dialog->no_button_->GetLabel()) << code;
        EXPECT_EQ(wxID_YES, dialog->yes_button_->GetId());
        EXPECT_EQ(wxID_NO, dialog->no_button_->GetId());
        EXPECT_LT(dialog->yes_button_->GetRect().GetRight(), dialog->no_button_->GetRect().x)
            << "Yes left of No";
        dialog->Show();
        Pump(60);
        SaveShot(guitest::Capture(dialog), "message_yes_no_" + std::to_string(code));
        dialog->Hide();
    }
}

// The kind of message shows as the desktop's picture for it left of the
// text, each kind its own; without a kind the text starts at the margin.
TEST_F(MessageDialogTest, KindOfMessageShowsItsPictureLeftOfTheText)
{
    // Used to find the picture square: 24 pixels in from the left, and 24 pixels below the
    // 34-pixel band.
    const int margin = 24, band = 34;
    const struct {
        long kind;
        const char* name;
    } kinds[] = {{0, "plain"},
                 {wxICON_INFORMATION, "information"},
                 {wxICON_WARNING, "warning"},
                 {wxICON_ERROR, "error"},
                 {wxICON_QUESTION, "question"}};
    std::vector<wxImage> pictures;
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        JtMessageDialog* dialog = Make("This disk image cannot be read.",
                                       (k.kind == wxICON_QUESTION ? wxYES_NO : wxOK) | k.kind);
        dialog->Show();
        Pump(80);
        const wxImage shot = guitest::Capture(dialog);
        SaveShot(shot, std::string("message_kind_") + k.name);
        const int text_x = dialog->text_->GetPosition().x;
        if (k.kind == 0) {
            EXPECT_EQ(margin, text_x);
            continue;
        }
        // Room for a picture of at least 16 pixels and its gap.
        ASSERT_GE(text_x, margin + 16 + 16);
        // A square at (24, 58) whose side is text_x - 16 - 24; for example, text_x 72 gives a side
        // of 32.
        const wxRect place(margin, band + margin, text_x - 16 - margin, text_x - 16 - margin);
        EXPECT_GE(dialog->GetClientSize().y, band + 2 * margin + place.height + 52)
            << "the picture fits the body";
        const wxImage picture = shot.GetSubImage(place);
        int drawn = 0;
        for (int y = 0; y < picture.GetHeight(); ++y) {
            for (int x = 0; x < picture.GetWidth(); ++x)
                drawn += guitest::HasRGB(picture, x, y, *wxWHITE) ? 0 : 1;
        }
        // More than an eighth of the square must be non-white for a picture to count as drawn.
        EXPECT_GT(drawn, picture.GetWidth() * picture.GetHeight() / 8) << "no picture drawn";
        for (const wxImage& other : pictures) {
            // Compares the raw RGB bytes, 3 per pixel, with each earlier kind's picture; the same
            // size and the same bytes mean the same picture.
            EXPECT_FALSE(other.GetSize() == picture.GetSize() &&
                         std::equal(other.GetData(),
                                    other.GetData() + other.GetWidth() * other.GetHeight() * 3,
                                    picture.GetData()))
                << "the same picture as another kind";
        }
        pictures.push_back(picture);
        dialog->Hide();
    }
}

TEST_F(MessageDialogTest, EveryWayOutGivesItsAnswer)
{
    // Each answer uses a new dialog from Make, since the previous one has already ended its modal
    // loop.
    Make("Discard the 1,204 found files?", wxYES_NO);
    EXPECT_EQ(wxID_YES, ShowAnd([this] { ClickCentre(dialog_->yes_button_); }));
    Make("Discard the 1,204 found files?", wxYES_NO);
    EXPECT_EQ(wxID_NO, ShowAnd([this] { ClickCentre(dialog_->no_button_); }));
    Make("Discard the 1,204 found files?", wxYES_NO);
    // The title bar's close button, found by wxID_CLOSE, answers No on a Yes/No dialog.
    EXPECT_EQ(wxID_NO, ShowAnd([this] { ClickCentre(dialog_->FindWindow(wxID_CLOSE)); }))
        << "the close button";
    Make("Discard the 1,204 found files?", wxYES_NO);
    EXPECT_EQ(wxID_NO, ShowAnd([] {
                  wxUIActionSimulator sim;
                  sim.Char(WXK_ESCAPE);
              }))
        << "Escape";
    Make("Discard the 1,204 found files?", wxYES_NO | wxNO_DEFAULT);
    EXPECT_EQ(wxID_NO, ShowAnd([] {
                  wxUIActionSimulator sim;
                  sim.Char(WXK_RETURN);
              }))
        << "Enter with No as the default";
    Make("Recovery finished.", wxOK);
    EXPECT_EQ(wxID_OK, ShowAnd([this] { ClickCentre(dialog_->ok_button_); }));
}

TEST_F(MessageDialogTest, JtMessageGivesTheAnswerAndNamesTheProduct)
{
    wxString text, title;
    long style = 0;
    int answer = 0;
    // wxTEST_DIALOG runs the call while the expectation answers the modal dialog instead of
    // waiting for the user; here it records text, title and style and answers Yes.
    wxTEST_DIALOG(
        answer = JtMessage(frame_->get(), "Stop the recovery and quit?", wxEmptyString, wxYES_NO),
        guitest::ExpectJtMessage(&text, wxID_YES, &title, &style));
    EXPECT_EQ(wxID_YES, answer);
    EXPECT_EQ("Stop the recovery and quit?", text);
    // The empty title argument is replaced by the product name.
    EXPECT_EQ("Tessarin Revenna", title);
    // Only the button bits are compared, so any kind flag in style does not matter.
    EXPECT_EQ(wxYES_NO, style & (wxOK | wxYES_NO));
}

// The question before work is lost: Yes and No, No the default, a question.
TEST_F(MessageDialogTest, AskYesNoAsksWithNoAsTheDefault)
{
    wxString text, title;
    long style = 0;
    bool agreed = true;
    // Answering No makes AskYesNo return false, and answering Yes on the second call returns true.
    wxTEST_DIALOG(agreed = AskYesNo(frame_->get(), "Discard the 3 found files?"),
                  guitest::ExpectJtMessage(&text, wxID_NO, &title, &style));
    EXPECT_FALSE(agreed);
    EXPECT_EQ("Discard the 3 found files?", text);
    EXPECT_EQ("Tessarin Revenna", title);
    EXPECT_EQ(wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION, style);
    wxTEST_DIALOG(agreed = AskYesNo(frame_->get(), "Discard the 3 found files?"),
                  guitest::ExpectJtMessage(nullptr, wxID_YES));
    EXPECT_TRUE(agreed);
}

}  // namespace
