// The main frame: its layout from the face values, the screen flow, the
// language switch, the answers of the update check and what closing does.
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <wx/dcscreen.h>
#include <wx/dir.h>
#include <wx/filename.h>

#include "ui/gui_test_util.h"
#include "common/language.h"
#include "common/cache_folder.h"
#include "common/image_util.h"
#include "common/product.h"
#include "dialog_expect.h"
#include "domain/recovery_controller.h"
#include "frame_test_support.h"
#include "ui/widgets/jt_bitmap_button.h"
#include "ui/widgets/jt_bottom_word_button.h"
#include "ui/widgets/jt_radio_button.h"
#include "ui/widgets/jt_skin.h"
#include "ui/widgets/jt_word_button.h"
#include "ui/about_dialog.h"
#include "ui/jt_toolbar.h"
#include "ui/main_window.h"
#include "ui/title_window.h"
#include "ui/results_screen.h"
#include "ui/drive_screen.h"
#include "ui/type_screen.h"

namespace {

using guitest::Mouse;
using guitest::Pump;

// Each test gets its own fixture, so `program_` is built fresh every time, with a new private home
// folder, the dist settings and no language file. gtest calls TearDown before the members are
// destroyed, so the frame is gone before `program_` removes the home folder and clears the product
// settings.
class MainWindowTest : public ::testing::Test {
protected:
    void TearDown() override { Close(); }

    // Shows the real main frame as the application's top window and pumps 300 ms so layout and the
    // first paints are done before any geometry or label is read. The previous top window is kept
    // so Close can put it back. If the Create assertion fails, only this helper returns; `frame_`
    // stays set, so TearDown still destroys it.
    void Open()
    {
        frame_ = new MainWindow;
        ASSERT_TRUE(frame_->Create(MainWindowBase::ID_MAIN_FRAME, GetProductName()));
        old_top_ = wxTheApp->GetTopWindow();
        wxTheApp->SetTopWindow(frame_);
        frame_->Show();
        frame_->Raise();
        Pump(300);
    }
    // Can be called twice: a test that closes and reopens the frame also reaches TearDown, and the
    // null check makes that second call do nothing. The pointer is parked far away first so the
    // next frame's controls do not start hovered. The old top window is restored before Destroy,
    // so the application never names a frame that is about to go. Destroy is deferred for
    // top-level windows, and the pump lets it finish.
    void Close()
    {
        if (frame_ == nullptr) return;
        wxUIActionSimulator().MouseMove(wxPoint(1270, 1010));
        Pump(20);
        wxTheApp->SetTopWindow(old_top_);
        frame_->Destroy();
        frame_ = nullptr;
        Pump(50);
    }
    // HOME points at the fixture's private folder, so this file belongs to the test and starts
    // absent in every test.
    wxString LanguageFile() const { return GetLanguageFilePath(); }
    // Waits up to `ms` for a condition, letting the event loop run.
    template <class F>
    bool WaitFor(F done, int ms = 5000)
    {
        // Checks the condition, then pumps 20 ms, until `ms` has been counted. With the default
        // 5000 that is 250 checks in the loop plus one last check after the final pump, so a
        // condition met during the last pump still counts.
        for (int waited = 0; waited < ms; waited += 20) {
            if (done()) return true;
            Pump(20);
        }
        return done();
    }

    frametest::InstalledProgram program_;
    MainWindow* frame_ = nullptr;
    wxWindow* old_top_ = nullptr;
};

TEST_F(MainWindowTest, LaysOutTitleBarToolBarAndScreensFromTheFace)
{
    Open();
    const wxBitmap background = GetThemeBitmap("image/base/bg.png");
    ASSERT_TRUE(background.IsOk());
    const int width = background.GetWidth();
    const int height = background.GetHeight();

    // 2000 is MainWindowBase::ID_MAIN_FRAME; the child screens below use the ids right after it.
    EXPECT_EQ(2000, frame_->GetId());
    EXPECT_EQ("Tessarin Revenna", frame_->GetTitle());
    EXPECT_EQ(wxSize(width, height), frame_->GetClientSize());
    EXPECT_STREQ(wxT("MainWindow"), frame_->GetClassInfo()->GetClassName());
    EXPECT_STREQ(wxT("MainWindowBase"), frame_->GetClassInfo()->GetBaseClassName1());
    EXPECT_TRUE(frame_->HasFlag(wxFRAME_SHAPED));

    // Title bar: the face's "/face/titlewindow" (0, 0, height 32).
    ASSERT_NE(nullptr, frame_->title_window_);
    EXPECT_EQ(2001, frame_->title_window_->GetId());
    EXPECT_EQ(wxPoint(0, 0), frame_->title_window_->GetPosition());
    EXPECT_EQ(32, frame_->title_window_->GetSize().y);
    EXPECT_EQ(58, frame_->title_window_->language_);
    const wxRect close = frame_->title_window_->close_button_->GetRect();
    // GetRight is inclusive, so adding 1 gives the button's outer edge, which must lie exactly on
    // the frame's right edge.
    EXPECT_EQ(width, close.GetRight() + 1);

    // Tool bar: below it, 80 high ("/face/toolwindow").
    ASSERT_NE(nullptr, frame_->toolbar_);
    EXPECT_EQ(wxRect(0, 32, width, 80), frame_->toolbar_->GetRect());

    // The three screens share the content area; only the file type screen shows.
    const wxRect content(0, 112, width, height - 112);
    // The content area starts at y 112, the 32-pixel title bar plus the 80-pixel tool bar, and
    // fills the rest of the background's height.
    EXPECT_EQ(content, frame_->type_window_->GetRect());
    EXPECT_EQ(content, frame_->partition_window_->GetRect());
    EXPECT_EQ(content, frame_->file_window_->GetRect());
    EXPECT_EQ(2004, frame_->type_window_->GetId());
    EXPECT_EQ(2005, frame_->partition_window_->GetId());
    EXPECT_EQ(2006, frame_->file_window_->GetId());
    EXPECT_TRUE(frame_->type_window_->IsShown());
    EXPECT_FALSE(frame_->partition_window_->IsShown());
    EXPECT_FALSE(frame_->file_window_->IsShown());

    // The content background is the background's lower part.
    ASSERT_NE(nullptr, frame_->content_background_);
    EXPECT_EQ(content.GetSize(), frame_->content_background_->GetSize());
    const wxImage whole = background.ConvertToImage();
    const wxImage lower = frame_->content_background_->ConvertToImage();
    // Pixel (x, y) of the content background must equal pixel (x, y+112) of the whole image. The
    // last point, (width-1, height-113), maps to the bottom-right pixel (width-1, height-1) of
    // bg.png.
    for (const wxPoint& p : {wxPoint(0, 0), wxPoint(450, 200), wxPoint(width - 1, height - 113)}) {
        EXPECT_TRUE(guitest::SameRGB(lower, p.x, p.y, whole, p.x, p.y + 112)) << p.x << "," << p.y;
    }
}

// A client DC cannot show what lies outside the frame's shape, so this test copies the frame's
// rectangle from the screen instead. That shows both the cut-away corners and the painted surface.
TEST_F(MainWindowTest, CornersAreCutAwayByTheShape)
{
    Open();
    const wxPoint origin = frame_->GetScreenPosition();
    const wxSize size = frame_->GetSize();
    wxBitmap shot(size.x, size.y, 24);
    {
        wxScreenDC screen;
        wxMemoryDC to(shot);
        to.Blit(0, 0, size.x, size.y, &screen, origin.x, origin.y);
    }
    const wxImage image = shot.ConvertToImage();
    const wxImage background = GetThemeBitmap("image/base/bg.png").ConvertToImage();
    // The very corner shows what lies behind the frame (the empty root
    // window: black); a few pixels in, the frame's own surface.
    EXPECT_TRUE(guitest::HasRGB(image, size.x - 1, size.y - 1, *wxBLACK))
        << guitest::RGBText(image, size.x - 1, size.y - 1);
    EXPECT_TRUE(guitest::HasRGB(image, 0, size.y - 1, *wxBLACK))
        << guitest::RGBText(image, 0, size.y - 1);
    // Comparing against bg.png at the same coordinates works only because the borderless frame's
    // size equals the background's size, as the layout test checks.
    EXPECT_TRUE(guitest::SameRGB(image, 8, size.y - 8, background, 8, size.y - 8))
        << guitest::RGBText(image, 8, size.y - 8);
}

TEST_F(MainWindowTest, FirstStartWritesEnglishToTheLanguageFile)
{
    // Proves the first-start path: no language file exists before the frame opens.
    ASSERT_FALSE(wxFileExists(LanguageFile()));
    Open();
    EXPECT_EQ("58", frametest::ReadFile(LanguageFile()));
    EXPECT_EQ(58, frame_->language_);
    ASSERT_NE(nullptr, frame_->locale_);
    EXPECT_EQ("Home", frame_->toolbar_->home_button_->label_);
    EXPECT_EQ("Next", frame_->type_window_->next_->label_);
}

// Content that cannot be read as a language code gives code 0 (the system language) in both frame
// and title bar, and nothing is rewritten.
TEST_F(MainWindowTest, UnreadableLanguageFileStartsInTheSystemLanguage)
{
    frametest::WriteFile(LanguageFile(), "abc");
    Open();
    EXPECT_EQ(0, frame_->language_);
    EXPECT_EQ(0, frame_->title_window_->language_);
    ASSERT_NE(nullptr, frame_->locale_);
    // The file is left as it was.
    EXPECT_EQ("abc", frametest::ReadFile(LanguageFile()));
}

TEST_F(MainWindowTest, DeutschRelabelsEveryScreenAtOnceAndStaysForTheNextStart)
{
    Open();
    // As the title bar's menu item does it: queued to the frame.
    wxCommandEvent pick(wxEVT_MENU, 89);
    // ProcessEvent runs the title bar's handler at once; the pump then lets whatever it queued to
    // the frame run before the labels are read.
    frame_->title_window_->GetEventHandler()->ProcessEvent(pick);
    Pump(100);
    EXPECT_EQ("89", frametest::ReadFile(LanguageFile()));
    EXPECT_EQ(89, frame_->title_window_->language_);
    // The frame's `language_` keeps the value read at start-up, while the title bar's copy follows
    // the pick. A reopen is what makes the frame read 89.
    EXPECT_EQ(58, frame_->language_);  // the start-up value stays
    EXPECT_EQ("Startseite", frame_->toolbar_->home_button_->label_);
    EXPECT_EQ("Hilfe", frame_->toolbar_->help_button_->label_);
    EXPECT_EQ("Weiter", frame_->type_window_->next_->label_);
    EXPECT_EQ(wxString::FromUTF8("Zurück"), frame_->partition_window_->back_->label_);
    EXPECT_EQ(wxString::FromUTF8("Zurück"), frame_->file_window_->back_button_->label_);
    // Both sides go through the same catalog lookup. The next line rules out the case where no
    // German catalog was found, because then wxGetTranslation hands back the English word
    // unchanged.
    EXPECT_EQ(wxGetTranslation("Recover"), frame_->file_window_->recover_button_->label_);
    EXPECT_NE("Recover", frame_->file_window_->recover_button_->label_);
    EXPECT_EQ(wxGetTranslation("Stop"), frame_->file_window_->stop_button_->GetLabel());

    // The next start comes up in German.
    Close();
    Open();
    EXPECT_EQ(89, frame_->language_);
    EXPECT_EQ(89, frame_->title_window_->language_);
    EXPECT_EQ("Startseite", frame_->toolbar_->home_button_->label_);
    EXPECT_EQ("Weiter", frame_->type_window_->next_->label_);
}

struct LanguageCase {
    int code;
    const char* home;  // the tool bar's Home in that language (UTF-8)
    const char* next;  // the file type screen's Next
};

// gtest prints parameters in failure messages with this; the language code alone is enough to tell
// the cases apart.
void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.code; }

class LanguageSwitchTest : public MainWindowTest,
                           public ::testing::WithParamInterface<LanguageCase> {};

// Every offered language, the Chinese variants included, finds its
// catalogue and relabels the screens at once.
TEST_P(LanguageSwitchTest, MenuItemRelabelsAndIsStored)
{
    const LanguageCase& c = GetParam();
    Open();
    wxCommandEvent pick(wxEVT_MENU, c.code);
    frame_->title_window_->GetEventHandler()->ProcessEvent(pick);
    Pump(100);
    EXPECT_EQ(std::to_string(c.code), frametest::ReadFile(LanguageFile()));
    EXPECT_EQ(wxString::FromUTF8(c.home), frame_->toolbar_->home_button_->label_);
    EXPECT_EQ(wxString::FromUTF8(c.next), frame_->type_window_->next_->label_);
}

INSTANTIATE_TEST_SUITE_P(
    Offered, LanguageSwitchTest,
    ::testing::Values(LanguageCase{46, "首页", "下一步"}, LanguageCase{47, "首頁", "下一步"},
                      LanguageCase{58, "Home", "Next"}, LanguageCase{80, "Accueil", "Suivant"},
                      LanguageCase{89, "Startseite", "Weiter"}, LanguageCase{110, "Home", "Avanti"},
                      LanguageCase{112, "ホーム", "次へ"}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) {
        // Names each case by its code, e.g.
        // Offered/LanguageSwitchTest.MenuItemRelabelsAndIsStored/89.
        return std::to_string(info.param.code);
    });

TEST_F(MainWindowTest, ScreensHandOverThroughTheirMessages)
{
    Open();
    TypeScreen* types = frame_->type_window_;
    DriveScreen* drives = frame_->partition_window_;
    ResultsScreen* results = frame_->file_window_;

    // Next: the chosen types reach the drive screen.
    SendButtonClick(types->next_);
    // The pump lets the screen change, posted by the click, take effect before visibility is
    // checked.
    Pump(100);
    EXPECT_FALSE(types->IsShown());
    EXPECT_TRUE(drives->IsShown());
    EXPECT_FALSE(results->IsShown());

    // Back: the file type screen returns.
    SendButtonClick(drives->back_);
    Pump(100);
    EXPECT_TRUE(types->IsShown());
    EXPECT_FALSE(drives->IsShown());

    // A blank card image to scan.
    wxString image = wxFileName::CreateTempFileName("revenna-frame-card");
    ASSERT_FALSE(image.empty());
    wxRemoveFile(image);
    // mkfs.vfat -C creates the file and refuses one that already exists, which is why the temp
    // file is removed first. 2048 is the size in 1 KiB blocks, giving a 2 MiB FAT image.
    ASSERT_TRUE(frametest::RunQuiet("mkfs.vfat -C " + std::string(image.utf8_str()) + " 2048"));

    SendButtonClick(types->next_);
    Pump(100);
    ASSERT_TRUE(drives->IsShown());
    RecoveryController::ImportImage(drives->context_, std::string(image.utf8_str()));
    ASSERT_TRUE(WaitFor([&] { return drives->group_ != nullptr && drives->group_->count > 0; }));
    // The user clicks the image's partition, then Scan: the results screen scans it.
    JtRadioButton* partition = drives->group_->buttons.back();
    // A real pointer click, not a synthetic event, so the radio button is selected through its own
    // mouse handling as a user would select it.
    Mouse mouse;
    const wxRect at = partition->GetScreenRect();
    mouse.MoveToScreen(wxPoint(at.x + at.width / 2, at.y + at.height / 2));
    mouse.Click();
    Pump(100);
    SendButtonClick(drives->scan_);
    // The drive opens on a thread of its own; the screen changes when it has.
    EXPECT_TRUE(WaitFor([&] { return !drives->IsShown(); }));
    // WaitFor's default of 5 s covers opening the drive on its thread. The check below repeats the
    // result so a timeout is reported as a plain failed expectation.
    EXPECT_FALSE(drives->IsShown());
    EXPECT_TRUE(results->IsShown());
    // The scan must end before Back is pressed; 20 s leaves room for scanning the 2 MiB image.
    ASSERT_TRUE(
        WaitFor([] { return RecoveryController::scan_state.load() == SCAN_FINISHED; }, 20000));

    // Back: the drive screen returns.
    SendButtonClick(results->back_button_);
    Pump(100);
    EXPECT_FALSE(results->IsShown());
    EXPECT_TRUE(drives->IsShown());
    EXPECT_FALSE(types->IsShown());
    wxRemoveFile(image);
}

// An option file whose update value points at a loopback server.
void UseUpdateServer(const frametest::InstalledProgram& program, int port)
{
    const wxString path = wxString::FromUTF8(program.home().c_str()) + "/option.cfg";
    frametest::WriteFile(
        path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<option><help>h</help><site>s</site>"
              "<support>u</support><company>c</company><update>http://127.0.0.1:" +
                  std::to_string(port) +
                  "/revenna</update><home></home><product>p</product></option>\n");
    SetProductSettings(new ProductSettings(path));
    GetProductSettings()->Load();
}

// A one-entry update file. The expected messages below show the running program's version as
// 1.0.8, so each case sets the published version relative to that.
std::string UpdateFile(const std::string& version)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<updates><product name=\"Tessarin "
           "Revenna\" version=\"" +
           version + "\"/></updates>\n";
}

// One case: what the server answers, the message expected, the buttons it must offer and the
// button the test presses.
struct UpdateCase {
    const char* name;
    std::string body;  // what the server answers; "" for no server at all
    const char* message;
    long buttons;
    int answer;
};

void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }

class UpdateAnswerTest : public MainWindowTest, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(UpdateAnswerTest, CheckForUpdateShowsTheAnswer)
{
    const UpdateCase& c = GetParam();
    std::unique_ptr<frametest::LoopbackServer> server;
    int port = 0;
    if (!c.body.empty()) {
        server.reset(new frametest::LoopbackServer(c.body));
        ASSERT_GT(server->port(), 0);
        port = server->port();
    } else {
        // A port that was free a moment ago: nobody answers.
        frametest::LoopbackServer probe("x");
        // The probe is destroyed at the end of this block, so its port is closed again and the
        // update check finds nobody listening there.
        port = probe.port();
    }
    UseUpdateServer(program_, port);
    Open();
    // wxTEST_DIALOG runs the expression, answers the modal dialog it opens as ExpectMessage
    // describes, and fails if that dialog does not appear.
    wxTEST_DIALOG(
        [&] {
            wxCommandEvent check(wxEVT_MENU, TitleWindow::ID_MENU_UPDATE);
            frame_->title_window_->GetEventHandler()->ProcessEvent(check);
            Pump(200);
        }(),
        frametest::ExpectMessage("Tessarin Revenna", wxString::FromUTF8(c.message), c.answer,
                                 c.buttons));
    if (server) {
        // One check makes exactly one HTTP request; a retry or a second fetch would fail here.
        EXPECT_EQ(1u, server->requests().size());
    }
}

// "newer" is answered No, so the test never opens the download page. "not_xml" and "no_server"
// show that a bad body and a refused connection end in the same failure notice.
INSTANTIATE_TEST_SUITE_P(
    Answers, UpdateAnswerTest,
    ::testing::Values(
        UpdateCase{"latest", UpdateFile("1.0.8"),
                   "This version of Tessarin Revenna (1.0.8) is the latest.", wxOK, wxID_OK},
        UpdateCase{"older_published", UpdateFile("1.0.7"),
                   "This version of Tessarin Revenna (1.0.8) is the latest.", wxOK, wxID_OK},
        UpdateCase{"newer", UpdateFile("1.0.9"),
                   "A new version of Tessarin Revenna (1.0.9) is available. Click Yes to open the "
                   "download page.",
                   wxYES_NO, wxID_NO},
        UpdateCase{"not_xml", "this is no update file",
                   "The update check failed. Please check the network connection.", wxOK, wxID_OK},
        UpdateCase{"no_server", "", "The update check failed. Please check the network connection.",
                   wxOK, wxID_OK}),
    [](const ::testing::TestParamInfo<UpdateCase>& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, UpdateQuestionIsParentedToTheFrame)
{
    // Version 2.0 is newer than the running one, so the check asks the Yes/No question whose
    // parent is recorded.
    frametest::LoopbackServer server(UpdateFile("2.0"));
    UseUpdateServer(program_, server.port());
    Open();
    wxWindow* parent = nullptr;
    class RecordParent : public wxExpectModalBase<JtMessageDialog, RecordParent> {
    public:
        explicit RecordParent(wxWindow** parent) : parent_(parent) {}

    protected:
        int OnInvoked(JtMessageDialog* dialog) const override
        {
            *parent_ = dialog->GetParent();
            return wxID_NO;
        }

    private:
        wxWindow** parent_;
    };
    wxTEST_DIALOG(
        [&] {
            wxCommandEvent check(wxEVT_MENU, TitleWindow::ID_MENU_UPDATE);
            frame_->title_window_->GetEventHandler()->ProcessEvent(check);
            Pump(200);
        }(),
        RecordParent(&parent));
    EXPECT_EQ(frame_, parent);
}

TEST_F(MainWindowTest, AboutItemShowsTheAboutDialogOverTheFrame)
{
    Open();
    wxString title;
    wxWindow* parent = nullptr;
    class Inspect : public wxExpectModalBase<AboutDialogBase, Inspect> {
    public:
        Inspect(wxString* title, wxWindow** parent, wxRect* rect)
            : title_(title), parent_(parent), rect_(rect)
        {}

    protected:
        // Records the title, parent and screen rectangle while the dialog is shown; 0 is simply
        // the value handed back as its modal result.
        int OnInvoked(AboutDialogBase* dialog) const override
        {
            *title_ = dialog->GetTitle();
            *parent_ = dialog->GetParent();
            *rect_ = dialog->GetScreenRect();
            return 0;
        }

    private:
        wxString* title_;
        wxWindow** parent_;
        wxRect* rect_;
    };
    wxRect rect;
    wxTEST_DIALOG(
        [&] {
            wxCommandEvent about(wxEVT_MENU, TitleWindow::ID_MENU_ABOUT);
            frame_->title_window_->GetEventHandler()->ProcessEvent(about);
        }(),
        Inspect(&title, &parent, &rect));
    EXPECT_EQ("About", title);
    EXPECT_EQ(frame_, parent);
    // As large as its background image, centred over the frame.
    EXPECT_EQ(GetThemeBitmap("image/dialog/dialog_bg.png").GetSize(), rect.GetSize());
    const wxRect over = frame_->GetScreenRect();
    // The tolerance of 1 absorbs the integer halving, e.g. an odd width of 801 gives a centre of
    // 400 while the true centre is 400.5.
    EXPECT_NEAR(over.x + over.width / 2, rect.x + rect.width / 2, 1);
    EXPECT_NEAR(over.y + over.height / 2, rect.y + rect.height / 2, 1);
}

// Closing while work runs asks first; No keeps the window (the close is
// vetoed). Yes would end the test program, so it is asked of ConfirmClose.
TEST_F(MainWindowTest, ClosingDuringARecoveryOrAScanAsksFirst)
{
    // Both cases run on the same open frame. Each one sets the running state, checks both the
    // vetoed close and ConfirmClose, then resets the state so the next case starts idle.
    Open();
    struct Case {
        const char* name;
        bool recovery;
        const char* question;
    };
    const Case cases[] = {{"recovery", true, "Stop the recovery and quit?"},
                          {"scan without finds", false, "Stop the scan and quit?"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recovery case goes through BeginRecovery; the scan case only sets `scan_state`,
        // which is the "without finds" situation.
        if (c.recovery)
            RecoveryController::BeginRecovery();
        else
            RecoveryController::scan_state = SCAN_RUNNING;
        // A vetoable close event is sent directly, as the window manager's close would send it. No
        // is answered, so the handler must veto it and the frame stays shown.
        wxCloseEvent close(wxEVT_CLOSE_WINDOW, frame_->GetId());
        close.SetEventObject(frame_);
        close.SetCanVeto(true);
        wxTEST_DIALOG(frame_->GetEventHandler()->ProcessEvent(close),
                      frametest::ExpectMessage(GetProductName(), c.question, wxID_NO, wxYES_NO));
        EXPECT_TRUE(close.GetVeto());
        EXPECT_TRUE(frame_->IsShown());
        bool agreed = false;
        // Yes is tried on ConfirmClose alone, which only reports the answer, so the test program
        // keeps running.
        wxTEST_DIALOG(agreed = frame_->ConfirmClose(),
                      frametest::ExpectMessage(GetProductName(), c.question, wxID_YES, wxYES_NO));
        EXPECT_TRUE(agreed);
        // Puts the shared static state back, so the next case and later tests do not see work
        // still running.
        if (c.recovery)
            RecoveryController::AbandonRecovery();
        else
            RecoveryController::scan_state = SCAN_FINISHED;
    }
    // Nothing running: nothing to ask.
    EXPECT_TRUE(frame_->ConfirmClose());
}

// The cache is built under the private home with a file and a nested folder, showing that
// PrepareExit removes the whole tree and clears the remembered path.
TEST_F(MainWindowTest, PrepareExitRemovesTheCacheFolder)
{
    const wxString parent = wxString::FromUTF8(program_.home().c_str());
    ASSERT_TRUE(CreateCacheFolder(parent));
    const wxString cache = GetCacheFolder();
    ASSERT_TRUE(wxDirExists(cache));
    frametest::WriteFile(cache + "/1234.jpg", "partial");
    ASSERT_TRUE(wxMkdir(cache + "/inner"));
    frametest::WriteFile(cache + "/inner/x", "y");
    EXPECT_TRUE(MainWindowBase::PrepareExit());
    EXPECT_FALSE(wxDirExists(cache));
    EXPECT_EQ("", GetCacheFolder());
    // `recovery_cancel` is static and shared by every test in the binary, so it is put back to
    // false before the next test.
    RecoveryController::recovery_cancel = false;
}

}  // namespace
