// Every screen and dialog of the program in every offered language, as the
// user sees it: the file type screen, the drive screen with a card image,
// the results after its scan, the question before found files are lost, an
// error message, the recovery dialog (running and ended with files not
// written) and About. Each is kept as <build>/screens/<language>/<screen>.png
// for review, and every text control shown must lie inside its window with
// its text fitting its width.
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/scrolwin.h>
#include <wx/stattext.h>
#include <wx/tokenzr.h>

#include "ui/gui_test_util.h"
#include "common/file_util.h"
#include "common/product.h"
#include "dialog_expect.h"
#include "domain/recovery_controller.h"
#include "domain/domain_listeners.h"
#include "domain/recovery_report.h"
#include "domain/scan_context.h"
#include "frame_test_support.h"
#include "ui/widgets/jt_message_dialog.h"
#include "ui/widgets/jt_radio_button.h"
#include "ui/widgets/jt_skin.h"
#include "ui/widgets/jt_tree_ctrl.h"
#include "ui/widgets/jt_word_button.h"
#include "ui/widgets/jt_static_text.h"
#include "ui/about_dialog.h"
#include "ui/main_window.h"
#include "ui/title_window.h"
#include "ui/recovery_dialog.h"
#include "ui/results_screen.h"
#include "ui/drive_screen.h"
#include "ui/type_screen.h"
#include "ui/results_browser.h"

namespace {

using guitest::Pump;

struct Language {
    const char* name;  // the folder of its screenshots
    int code;          // the title bar menu's language item
};

void PrintTo(const Language& language, std::ostream* os) { *os << language.name; }

const Language kLanguages[] = {{"en", 58},  {"de", 89},    {"fr", 80},   {"it", 110},
                               {"ja", 112}, {"zh_CN", 46}, {"zh_TW", 47}};

// A FAT32 card image with three photos, made once for all languages.
const std::string& CardImage()
{
    static const std::string card = [] {
        const std::string dir = REVENNA_BINARY_DIR "/screens-card";
        const std::string made = dir + "/card.img";
        const std::string command =
            "rm -rf '" + dir + "' && mkdir -p '" + dir + "' && cd '" + dir +
            "' && convert -seed 51 -size 640x480 plasma:fractal -quality 90 holiday.jpg"
            " && convert -seed 52 -size 300x200 plasma:fractal beach.png"
            " && convert -seed 53 -size 120x90 plasma:fractal -colors 64 wave.gif"
            " && mkfs.vfat -F 32 -n CARD -C card.img 40960 >/dev/null 2>&1"
            " && mcopy -i card.img holiday.jpg beach.png wave.gif ::/";
        return std::system(command.c_str()) == 0 ? made : std::string();
    }();
    return card;
}

// Where a text control's words do not fit: shown outside its top-level
// window, or a line of its label wider than the control.
void ExpectTextsFit(wxWindow* window, const wxRect& top, const std::string& where)
{
    for (wxWindow* child : window->GetChildren()) {
        if (!child->IsShown() || child->IsTopLevel()) continue;
        // A scrolled list holds more than it shows at once.
        const bool scrolled = wxDynamicCast(child, wxScrolledWindow) != nullptr;
        wxString label;
        int room = child->GetSize().x;
        if (auto* text = wxDynamicCast(child, wxStaticText)) {
            label = text->GetLabel();
        } else if (auto* button = wxDynamicCast(child, wxButton)) {
            // As wide as the toolkit needs for its label and frame.
            EXPECT_GE(button->GetSize().x, button->GetBestSize().x)
                << where << ": \"" << button->GetLabel().utf8_str().data() << "\" is cut";
            room = wxINT32_MAX;
            label = button->GetLabel();
        } else if (auto* word = wxDynamicCast(child, JtWordButton)) {
            label = word->label_;
        }
        if (!label.empty()) {
            const wxRect at = child->GetScreenRect();
            EXPECT_TRUE(top.Contains(at))
                << where << ": \"" << label.utf8_str().data() << "\" reaches outside its window";
            wxStringTokenizer lines(label, "\n");
            while (lines.HasMoreTokens()) {
                const wxString line = lines.GetNextToken();
                EXPECT_LE(child->GetTextExtent(line).x, room)
                    << where << ": \"" << line.utf8_str().data() << "\" is cut";
            }
        }
        if (!scrolled) ExpectTextsFit(child, top, where);
    }
}

class ScreensTest : public ::testing::TestWithParam<Language> {
protected:
    void SetUp() override
    {
        frame_ = new MainWindow;
        ASSERT_TRUE(frame_->Create(MainWindowBase::ID_MAIN_FRAME, GetProductName()));
        old_top_ = wxTheApp->GetTopWindow();
        wxTheApp->SetTopWindow(frame_);
        frame_->Show();
        frame_->Raise();
        Pump(300);
        // As the title bar's menu item does it.
        wxCommandEvent pick(wxEVT_MENU, GetParam().code);
        frame_->title_window_->GetEventHandler()->ProcessEvent(pick);
        Pump(150);
        dir_ = std::string(REVENNA_BINARY_DIR "/screens/") + GetParam().name;
        wxFileName::Mkdir(wxString::FromUTF8(dir_.c_str()), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    }
    void TearDown() override
    {
        wxUIActionSimulator().MouseMove(wxPoint(1270, 1010));
        Pump(20);
        // A scan a failed step left running ends before its screen goes.
        WaitFor([] { return RecoveryController::scan_state.load() == SCAN_FINISHED; }, 20000);
        wxTheApp->SetTopWindow(old_top_);
        frame_->Destroy();
        Pump(50);
    }

    template <class F>
    bool WaitFor(F done, int ms = 5000)
    {
        for (int waited = 0; waited < ms; waited += 20) {
            if (done()) return true;
            Pump(20);
        }
        return done();
    }

    // The screen as the display shows it, cut to the window, kept under
    // `name`; then the window's texts are checked.
    void Shoot(wxWindow* window, const std::string& name)
    {
        window->Refresh();
        window->Update();
        Pump(150);
        const wxRect at = window->GetScreenRect();
        const std::string path = dir_ + "/" + name + ".png";
        const std::string command = "import -window root -crop " + std::to_string(at.width) + "x" +
                                    std::to_string(at.height) + "+" + std::to_string(at.x) + "+" +
                                    std::to_string(at.y) + " +repage '" + path + "' 2>/dev/null";
        EXPECT_EQ(0, std::system(command.c_str())) << name;
        ExpectTextsFit(window, at, std::string(GetParam().name) + "/" + name);
    }

    frametest::InstalledProgram program_;
    MainWindow* frame_ = nullptr;
    wxWindow* old_top_ = nullptr;
    std::string dir_;
};

// A modal dialog of type T is shown without its modal loop, kept as a
// screenshot, and answered with `answer`.
template <class T>
class ShootDialog : public wxExpectModalBase<T, ShootDialog<T>> {
public:
    ShootDialog(std::function<void(wxWindow*)> shoot, int answer) : shoot_(shoot), answer_(answer)
    {}

protected:
    int OnInvoked(T* dialog) const override
    {
        dialog->Show();
        dialog->Raise();
        Pump(200);
        shoot_(dialog);
        dialog->Hide();
        return answer_;
    }

private:
    std::function<void(wxWindow*)> shoot_;
    int answer_;
};

TEST_P(ScreensTest, EveryScreenAndDialogIsShotAndItsTextsFit)
{
    ASSERT_FALSE(CardImage().empty()) << "could not make the card image";
    TypeScreen* types = frame_->type_window_;
    DriveScreen* drives = frame_->partition_window_;
    ResultsScreen* results = frame_->file_window_;
    ASSERT_EQ(wxGetTranslation("Next"), types->next_->label_);
    Shoot(frame_, "1_type_screen");

    SendButtonClick(types->next_);
    Pump(150);
    ASSERT_TRUE(drives->IsShown());
    RecoveryController::ImportImage(drives->context_, CardImage());
    ASSERT_TRUE(WaitFor([&] { return drives->group_ != nullptr && drives->group_->count > 0; }));
    guitest::Mouse mouse;
    const wxRect partition = drives->group_->buttons.back()->GetScreenRect();
    mouse.MoveToScreen(
        wxPoint(partition.x + partition.width / 2, partition.y + partition.height / 2));
    mouse.Click();
    mouse.MoveToScreen(wxPoint(1270, 1010));
    Shoot(frame_, "2_drive_screen");

    SendButtonClick(drives->scan_);
    ASSERT_TRUE(
        WaitFor([] { return RecoveryController::scan_state.load() == SCAN_FINISHED; }, 20000));
    Pump(600);
    ASSERT_TRUE(results->IsShown());
    // The card's first folder chosen with the mouse: its files fill the list.
    JtTreeCtrl* tree = results->browser_->tree_;
    tree->Expand(tree->GetRootItem());
    Pump(50);
    wxTreeItemIdValue cookie;
    const wxTreeItemId folder = tree->GetFirstChild(tree->GetRootItem(), cookie);
    ASSERT_TRUE(folder.IsOk());
    wxRect item;
    ASSERT_TRUE(tree->GetBoundingRect(folder, item, true));
    mouse.MoveToScreen(
        tree->ClientToScreen(wxPoint(item.x + item.width / 2, item.y + item.height / 2)));
    mouse.Click();
    mouse.MoveToScreen(wxPoint(1270, 1010));
    Pump(300);
    EXPECT_GT(results->browser_->list_->GetItemCount(), 0);
    Shoot(frame_, "3_results_screen");
    // The selection line lies between the frame around the browser and
    // Recover: the frame's bottom line runs unbroken above it.
    const wxRect line = results->selection_label_->GetRect();
    EXPECT_LE(line.GetBottom(), results->recover_button_->GetRect().GetTop()) << "over Recover";
    wxImage shot;
    ASSERT_TRUE(shot.LoadFile(wxString::FromUTF8((dir_ + "/3_results_screen.png").c_str()),
                              wxBITMAP_TYPE_PNG));
    const wxPoint origin = results->GetScreenPosition() - frame_->GetScreenPosition();
    int frame_row = -1;  // the frame's bottom line: the lowest row in its colour at the left edge
    for (int y = origin.y + line.y - 1; y > origin.y + line.y - 30 && frame_row < 0; --y) {
        if (guitest::SameRGB(shot, origin.x + 1, y, shot, origin.x + 1, origin.y + 2) &&
            guitest::SameRGB(shot, origin.x + 2, y, shot, origin.x + 1, origin.y + 2))
            frame_row = y;
    }
    ASSERT_GE(frame_row, 0) << "no frame line above the selection line";
    EXPECT_LT(frame_row, origin.y + line.GetTop()) << "the selection line covers the frame";
    for (int x = origin.x + line.x; x <= origin.x + line.GetRight(); ++x) {
        ASSERT_TRUE(guitest::SameRGB(shot, x, frame_row, shot, origin.x + 1, origin.y + 2))
            << "the frame line is broken at " << x << ": " << guitest::RGBText(shot, x, frame_row);
    }

    // Back with found files: the question, answered No.
    wxTEST_DIALOG(SendButtonClick(results->back_button_),
                  ShootDialog<JtMessageDialog>(
                      [this](wxWindow* d) { Shoot(d, "4_message_question"); }, wxID_NO));
    EXPECT_TRUE(results->IsShown());
    // An error, as the drive screen gives it for an image it cannot read.
    wxTEST_DIALOG(JtMessage(frame_,
                            wxGetTranslation("This disk image cannot be read.") + "\n\n" +
                                CardImage() + ": cannot open: " + wxSysErrorMsgStr(EACCES),
                            wxGetTranslation("Open disk image file"), wxOK | wxICON_ERROR),
                  ShootDialog<JtMessageDialog>([this](wxWindow* d) { Shoot(d, "5_message_error"); },
                                               wxID_OK));

    // The recovery dialog while it writes, then at its end with files not
    // written and the reason.
    {
        RecoveryDialog dialog;
        ASSERT_TRUE(dialog.Create(frame_, wxDefaultPosition, wxDefaultSize,
                                  wxGetTranslation("Recovery progress dialog.")));
        RecoveryProgress& progress = CurrentRecovery();
        progress.Reset(TickedSelection());
        progress.files_total = 1204;
        progress.files_done = 377;
        progress.bytes_total = 3825205248ULL;
        progress.bytes_done = 1198907392ULL;
        dialog.ShowProgress();
        dialog.Show();
        Pump(200);
        Shoot(&dialog, "6_recovery_running");
        progress.files_done = 1204;
        progress.files_written = 1201;
        progress.bytes_written = 3822205248ULL;
        progress.NoteError(ENOSPC);
        RecoveryOutcome done;
        done.partial = 2;  // what could be read of 2 was kept as .partial files
        done.failed = 3;   // 3 not written whole
        static_cast<RecoveryListener&>(dialog).RecoveryDone(done);
        Pump(200);
        EXPECT_TRUE(dialog.open_button_->IsShown());
        EXPECT_TRUE(dialog.failed_text_->IsShown());
        Shoot(&dialog, "7_recovery_ended");
        dialog.Hide();
        progress.Reset(TickedSelection());
    }

    // About, from the title bar's menu.
    wxTEST_DIALOG(
        [&] {
            wxCommandEvent about(wxEVT_MENU, TitleWindow::ID_MENU_ABOUT);
            frame_->title_window_->GetEventHandler()->ProcessEvent(about);
        }(),
        ShootDialog<AboutDialogBase>([this](wxWindow* d) { Shoot(d, "8_about"); }, 0));
}

INSTANTIATE_TEST_SUITE_P(Offered, ScreensTest, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<Language>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
