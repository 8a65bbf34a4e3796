// The program's message box: the skin (green title band, white body, light
// button band), its size around the text and the buttons in the real font
// of every language, its place over the parent, and the answers its buttons,
// close button and Escape give.
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/timer.h>

#include "../frame/frame_test_support.h"
#include "../gui_test_util.h"
#include "../jt_message_expect.h"
#include "app/language.h"
#include "window/base/jt_message_dialog.h"

namespace {

using guitest::Pump;

// Creates the screens folder under the build directory, with any missing parents, before saving,
// so SaveFile also works on a fresh build tree; the name gets a .png suffix.
void SaveShot(const wxImage& image, const std::string& name) {
  wxFileName::Mkdir(REVENNA_BINARY_DIR "/screens", wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
  image.SaveFile(wxString::FromUTF8(REVENNA_BINARY_DIR "/screens/" + name + ".png"), wxBITMAP_TYPE_PNG);
}

// Each test gets a shown 900x640 frame as the dialog's parent, at most one live dialog in dialog_,
// and a locale pointer that ApplyLanguage may replace.
class MessageDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_ = std::make_unique<guitest::TestFrame>(wxSize(900, 640));
    frame_->Show();
  }
  void TearDown() override {
    // The dialog is destroyed and the events are pumped while its parent frame still exists, so a
    // top-level window's delayed destruction runs first; the frame goes next and the locale last.
    if (dialog_ != nullptr) dialog_->Destroy();
    Pump(10);
    frame_.reset();
    delete locale_;
  }
  JtMessageDialog* Make(const wxString& text, long style, const wxString& title = "Question") {
    // Any earlier dialog is replaced, so dialog_ always names the newest one. EXPECT_TRUE is used
    // because ASSERT cannot stand in a function that returns a value.
    if (dialog_ != nullptr) dialog_->Destroy();
    dialog_ = new JtMessageDialog;
    EXPECT_TRUE(dialog_->Create(frame_->get(), text, title, style));
    return dialog_;
  }

  // Shows the dialog modally; `act` runs once the modal loop is up. A guard
  // ends a loop the action did not end.
  int ShowAnd(std::function<void()> act) {
    // Both timers are one-shot and start before ShowModal, but they fire only inside its loop. The
    // guard ends a dialog that is still up after 4000 ms with 99, so the answer check fails
    // instead of hanging. Both timers outlive the modal call.
    wxTimer run;
    run.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { act(); });
    wxTimer guard;
    guard.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      if (dialog_->IsModal()) dialog_->EndModal(99);
    });
    run.StartOnce(300);
    guard.StartOnce(4000);
    return dialog_->ShowModal();
  }
  void ClickCentre(wxWindow* window) {
    // The click goes to the middle of the window's screen rectangle: a rect at (400, 300), 80x30,
    // is clicked at (440, 315). The 50 ms pause lies between the move and the click.
    const wxRect target = window->GetScreenRect();
    wxUIActionSimulator sim;
    sim.MouseMove(wxPoint(target.x + target.width / 2, target.y + target.height / 2));
    wxMilliSleep(50);
    sim.MouseClick();
  }

  // Members are destroyed in reverse order, so program_ is built before the frame and outlives it.
  frametest::InstalledProgram program_;
  std::unique_ptr<guitest::TestFrame> frame_;
  JtMessageDialog* dialog_ = nullptr;
  wxLocale* locale_ = nullptr;
};

TEST_F(MessageDialogTest, SkinnedAroundItsTextAndCentredOnItsParent) {
  const wxString text =
      "The output folder is on the disk being scanned. Please choose a folder on another disk. "
      "A second sentence makes the text long enough to be wrapped onto a further line.";
  // Only wxOK is given, so the dialog has an OK button and no Yes button.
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
  // A height above one character height proves the text wraps.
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
  // A 2 px tolerance absorbs the integer halving of odd widths and heights.
  EXPECT_NEAR(parent.x + parent.width / 2, own.x + own.width / 2, 2);
  EXPECT_NEAR(parent.y + parent.height / 2, own.y + own.height / 2, 2);

  // The layout checks above need no painting; the pixel checks below need the dialog shown and
  // painted first.
  dialog->Show();
  Pump(100);
  const wxImage shot = guitest::Capture(dialog);
  SaveShot(shot, "message_ok");
  // Green band with the title, white body, light band under it.
  const int band_y = 20, mid = client.width / 2;
  EXPECT_GT(shot.GetGreen(mid, band_y), shot.GetRed(mid, band_y) + 30) << guitest::RGBText(shot, mid, band_y);
  EXPECT_TRUE(guitest::HasRGB(shot, 8, text_rect.y - 4, *wxWHITE)) << guitest::RGBText(shot, 8, text_rect.y - 4);
  EXPECT_TRUE(guitest::HasRGB(shot, 8, client.height - 8, wxColour(0xF4, 0xF7, 0xF6)))
      << guitest::RGBText(shot, 8, client.height - 8);
}

TEST_F(MessageDialogTest, ButtonsShowTheCatalogueTextInEveryLanguage) {
  // Each pass applies a new language and Make replaces the previous pass's dialog.
  for (int code : {46, 47, 89, 58, 80, 110, 112}) {
    ApplyLanguage(locale_, code);
    JtMessageDialog* dialog = Make(wxGetTranslation("Nothing selected."), wxYES_NO, wxGetTranslation("About"));
    for (wxButton* button : {dialog->yes_button_, dialog->no_button_}) {
      ASSERT_NE(nullptr, button);
      const wxString label = button->GetLabel();
      // Not the toolkit's own stock text: a neutral button with the same
      // label needs the same room.
      wxButton reference(dialog, wxID_ANY, label);
      reference.SetFont(button->GetFont());
      reference.SetLabel(label);
      EXPECT_EQ(reference.GetBestSize(), button->GetBestSize()) << code << " " << label;
      // The button must be at least 16 px wider than its label text.
      EXPECT_GE(button->GetSize().x, button->GetTextExtent(label).x + 16) << code << " " << label;
      EXPECT_GE(button->GetSize().x, button->GetBestSize().x) << code << " " << label;
    }
    EXPECT_EQ(wxGetTranslation("Yes"), dialog->yes_button_->GetLabel()) << code;
    EXPECT_EQ(wxGetTranslation("No"), dialog->no_button_->GetLabel()) << code;
    EXPECT_EQ(wxID_YES, dialog->yes_button_->GetId());
    EXPECT_EQ(wxID_NO, dialog->no_button_->GetId());
    EXPECT_LT(dialog->yes_button_->GetRect().GetRight(), dialog->no_button_->GetRect().x) << "Yes left of No";
    dialog->Show();
    Pump(60);
    SaveShot(guitest::Capture(dialog), "message_yes_no_" + std::to_string(code));
    // The dialog is hidden before the next pass destroys it.
    dialog->Hide();
  }
}

TEST_F(MessageDialogTest, EveryWayOutGivesItsAnswer) {
  // A fresh dialog is made for each way out. For Yes/No, the close button and Escape both answer
  // wxID_NO. Enter answers No here because wxNO_DEFAULT is given.
  Make("Discard the 1,204 found files?", wxYES_NO);
  EXPECT_EQ(wxID_YES, ShowAnd([this] { ClickCentre(dialog_->yes_button_); }));
  Make("Discard the 1,204 found files?", wxYES_NO);
  EXPECT_EQ(wxID_NO, ShowAnd([this] { ClickCentre(dialog_->no_button_); }));
  Make("Discard the 1,204 found files?", wxYES_NO);
  // The close button is found through its wxID_CLOSE id.
  EXPECT_EQ(wxID_NO, ShowAnd([this] { ClickCentre(dialog_->FindWindow(wxID_CLOSE)); })) << "the close button";
  Make("Discard the 1,204 found files?", wxYES_NO);
  EXPECT_EQ(wxID_NO, ShowAnd([] {
              wxUIActionSimulator sim;
              sim.Char(WXK_ESCAPE);
            })) << "Escape";
  Make("Discard the 1,204 found files?", wxYES_NO | wxNO_DEFAULT);
  EXPECT_EQ(wxID_NO, ShowAnd([] {
              wxUIActionSimulator sim;
              sim.Char(WXK_RETURN);
            })) << "Enter with No as the default";
  Make("Recovery finished.", wxOK);
  EXPECT_EQ(wxID_OK, ShowAnd([this] { ClickCentre(dialog_->ok_button_); }));
}

TEST_F(MessageDialogTest, JtMessageGivesTheAnswerAndNamesTheProduct) {
  wxString text, title;
  long style = 0;
  int answer = 0;
  // An empty title is passed, and the title check below expects the dialog to supply its own.
  wxTEST_DIALOG(answer = JtMessage(frame_->get(), "Stop the recovery and quit?", wxEmptyString, wxYES_NO),
                guitest::ExpectJtMessage(&text, wxID_YES, &title, &style));
  EXPECT_EQ(wxID_YES, answer);
  EXPECT_EQ("Stop the recovery and quit?", text);
  EXPECT_EQ("Tessarin Revenna", title);
  // Only the button bits of the style are compared, so any other flags set on it do not matter.
  EXPECT_EQ(wxYES_NO, style & (wxOK | wxYES_NO));
}

}  // namespace
