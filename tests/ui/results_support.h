// Shared helpers of the results screen tests: a memory card image made by
// real programs (ImageMagick photos, committed documents, a FAT file system
// from mkfs.fat and mtools over old noise), a stand-in for the drive
// selection screen that imports the image through the controller and starts
// the results screen's scan, the theme set-up, screenshots, simulated clicks on list
// rows and tree tick boxes, and the modal expectations of the folder chooser
// and the recovery dialog.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <wx/dcmemory.h>
#include <wx/stattext.h>
#include <wx/dirdlg.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

#include "ui/gui_test_util.h"
#include "ui/jt_message_expect.h"
#include "common/cache_folder.h"
#include "common/image_util.h"
#include "common/paths.h"
#include "domain/recovery_controller.h"
#include "domain/result_model.h"
#include "domain/scan_context.h"
#include "domain/scan_status.h"
#include "ui/navigator.h"
#include "test_files.h"
#include "theme/face.h"
#include "ui/widgets/jt_progress_bar.h"

#include "ui/widgets/jt_message_dialog.h"
#include "ui/widgets/jt_tree_ctrl.h"
#include "ui/widgets/jt_word_button.h"
#include "ui/widgets/jt_static_text.h"
#include "ui/recovery_dialog.h"
#include "ui/results_screen.h"
#include "ui/results_browser.h"

namespace results_test {

namespace fs = std::filesystem;

inline const fs::path kDist = fs::path(REVENNA_BINARY_DIR) / "dist";
inline const fs::path kFixtures = fs::path(REVENNA_SOURCE_DIR) / "tests" / "fixtures";

inline fs::path TmpRoot() { return fs::path(REVENNA_BINARY_DIR) / "screens-b-tmp"; }

// Runs a shell command quietly; true when it succeeded.
inline bool Shell(const std::string& command, const fs::path& log)
{
    const std::string full = "{ " + command + " ; } >'" + log.string() + "' 2>&1";
    return std::system(full.c_str()) == 0;
}

// One file copied onto the card.
struct CardFile {
    std::string name;    // as copied
    std::string folder;  // the results folder it is expected in
    std::string bytes;
};

struct Card {
    fs::path image;
    std::vector<CardFile> files;
    std::string error;  // why the card could not be made
    size_t Count(const std::string& folder) const
    {
        size_t n = 0;
        for (const CardFile& f : files) n += f.folder == folder;
        return n;
    }
};

// Photos per folder on the card: 249 small JPEGs and one larger than the
// preview pane make the 250 of the "jpg" folder (pages of 100, 100 and 50).
constexpr int kSmallJpegs = 249;

// The card: a 16 MiB superfloppy FAT16 volume as cameras and card readers
// leave it, made by mkfs.fat over seeded noise; photos in DCIM/100TEST and
// documents in DOCS copied in by mcopy. Built once per test run.
inline const Card& TheCard()
{
    static const Card card = [] {
        Card c;
        const fs::path dir = TmpRoot() / "card";
        std::error_code ec;
        fs::remove_all(dir, ec);
        fs::create_directories(dir / "photos");
        fs::create_directories(dir / "docs");
        const fs::path log = dir / "make.log";
        const std::string photos = (dir / "photos").string();
        // Every small JPEG differs: each copy of the plasma is turned a little
        // further than the one before.
        const std::string convert =
            "cd '" + photos + "'" + " && convert -seed 7 -size 48x32 plasma:fractal -duplicate " +
            std::to_string(kSmallJpegs - 1) +
            " -distort SRT '%[fx:t*1.4]' -quality 85 +adjoin small-%03d.jpg"
            " && convert -seed 8 -size 640x480 plasma:fractal -quality 90 large.jpg"
            " && convert -seed 9 -size 300x200 plasma:fractal photo.png"
            " && convert -seed 10 -size 200x150 plasma:fractal BMP3:photo.bmp"
            " && convert -seed 18 -size 120x90 plasma:fractal -colors 64 photo.gif";
        if (!Shell(convert, log)) {
            c.error = "ImageMagick could not make the photos: " + ReadAll(log);
            return c;
        }
        for (const auto& entry : fs::directory_iterator(dir / "photos")) {
            const std::string name = entry.path().filename().string();
            c.files.push_back({name, name.substr(name.rfind('.') + 1), ReadAll(entry.path())});
        }
        // A compound document's folder is named for the container format.
        const std::pair<const char*, const char*> documents[] = {{"letter.pdf", "pdf"},
                                                                 {"letter.doc", "ole"}};
        for (const auto& doc : documents) {
            fs::copy_file(kFixtures / "documents" / doc.first, dir / "docs" / doc.first);
            c.files.push_back(
                {doc.first, doc.second, ReadAll(kFixtures / "documents" / doc.first)});
        }

        // Old noise first: what a used card holds where no file is.
        c.image = dir / "card.img";
        std::string noise(16u << 20, '\0');
        std::mt19937 random(20261216);
        for (size_t i = 0; i < noise.size(); i += 4) {
            const uint32_t v = random();
            std::memcpy(&noise[i], &v, 4);
        }
        WriteAll(c.image, noise);
        const std::string img = "'" + c.image.string() + "'";
        const std::string fat = "mkfs.fat -F 16 -n CARD -i 20261216 " + img + " && mmd -i " + img +
                                " ::DCIM ::DCIM/100TEST ::DOCS && mcopy -i " + img + " '" + photos +
                                "'/* ::DCIM/100TEST/ && mcopy -i " + img + " '" +
                                (dir / "docs").string() + "'/* ::DOCS/";
        if (!Shell(fat, log)) c.error = "mkfs.fat or mtools failed: " + ReadAll(log);
        return c;
    }();
    return card;
}

// Takes the drive list's calls and does nothing: the stand-in builds no list.
class IgnoredDriveList : public DriveListListener {
public:
    void DrivesListed() override {}
    void ImageImported(FolderRecord*, bool) override {}
};

// What the drive selection screen does around a scan, on the real
// controller: it owns the scan context, lists the drives, imports the card
// image, selects its partition and starts the scan on the results screen as
// the main window does; it counts the results screen's Back; its own Back
// frees the media tree.
class DriveScreenStandIn : public Navigator {
public:
    DriveScreenStandIn()
    {
        // The drive screen keeps the context for the program's life; a worker
        // may still be unlocking its results_mutex when the test ends, so it
        // is never freed here either.
        ctx = new ScanContext;
        static IgnoredDriveList ignored;
        ctx->drive_screen = &ignored;
        RecoveryController::Instance();
        RecoveryController::ListDrives(ctx);
    }
    ~DriveScreenStandIn() override
    {
        if (ctx->drive_tree) Back();
    }

    // Imports an image and selects its partition; false when it was refused.
    bool Import(const fs::path& image)
    {
        FolderRecord* before = ctx->drive_tree->last_child;
        RecoveryController::ImportImage(ctx, image.string());
        FolderRecord* device = ctx->drive_tree->last_child;
        // An image imported earlier in the session is listed again after the
        // drives were listed anew: importing it again chooses that one.
        if (device == before) device = RecoveryController::FindImage(ctx, image.string());
        if (!device || !device->first_child) return false;
        ctx->partition_record = device->first_child;
        ctx->partition = ctx->partition_record->node;
        return true;
    }

    void Scan(int type_mask = 0)
    {
        ctx->type_mask = type_mask;
        if (results) results->StartScan(ctx);
    }

    void TypesChosen(int) override {}
    void BackToTypes() override {}
    void ScanChosen(ScanContext*) override {}
    void BackToDrives() override { ++backs; }

    // The drive selection screen's Back: the whole media tree goes.
    void Back() { RecoveryController::DiscardDrives(ctx); }

    ScanContext* ctx;
    ResultsScreen* results = nullptr;  // the screen under test; not owned
    int backs = 0;
};

// Points the program's install base at the built installation data, loads
// the face file and makes the preview cache folder.
inline void UseInstalledTheme()
{
    RegisterArchiveHandler();
    SetProgramPath(wxString::FromUTF8((kDist / "bin" / "revenna").string()));
    LoadFaceFile(wxString::FromUTF8((kDist / "Themes" / "face.xml").string()));
    fs::create_directories(TmpRoot());
    CreateCacheFolder(wxString::FromUTF8(TmpRoot().string()));
}

// The content area of the main frame: the background below the title bar
// and the tool bar.
inline wxBitmap ContentBackground()
{
    const wxBitmap bg = GetThemeBitmap("image/base/bg.png");
    if (!bg.IsOk()) return wxBitmap();
    const FaceRect& title = *GetFaceRect("/face/titlewindow");
    const FaceRect& tools = *GetFaceRect("/face/toolwindow");
    const int top = title.y + title.height + tools.height;
    return CropBitmap(bg, 0, top, bg.GetWidth(), bg.GetHeight() - top);
}

// Pumps the event loop until `done` holds; false after `ms` milliseconds.
inline bool PumpUntil(const std::function<bool()>& done, int ms = 60000)
{
    const wxLongLong end = wxGetLocalTimeMillis() + ms;
    while (!done()) {
        if (wxGetLocalTimeMillis() > end) return false;
        guitest::Pump(10);
    }
    return true;
}

// What a window shows, children and all, saved into
// <build>/screens/<name>.png. Read through the window's own DC: a screen DC
// can still hold what was there before the last repaint.
inline wxImage Screenshot(wxWindow* window, const std::string& name)
{
    const wxImage image = guitest::Capture(window);
    const fs::path dir = fs::path(REVENNA_BINARY_DIR) / "screens";
    fs::create_directories(dir);
    image.SaveFile(wxString::FromUTF8((dir / (name + ".png")).string()), wxBITMAP_TYPE_PNG);
    return image;
}

// Simulated clicks where a user clicks.
inline void ClickAt(wxWindow* window, const wxPoint& point)
{
    wxUIActionSimulator sim;
    sim.MouseMove(window->ClientToScreen(point));
    guitest::Pump(30);
    sim.MouseClick();
    guitest::Pump(60);
}

inline void ClickCentre(wxWindow* window)
{
    const wxSize size = window->GetClientSize();
    ClickAt(window, wxPoint(size.x / 2, size.y / 2));
}

// A row of the file list at x: x <= 24 is the tick box, further right the
// name. (The rows window starts at the list's left edge, below the
// headings; item rectangles are in the list's coordinates.)
inline void ClickRow(ResultsBrowser* browser, long row, int x)
{
    wxRect rect;
    ASSERT_TRUE(browser->list_->GetItemRect(row, rect)) << "row " << row;
    ClickAt(browser->list_, wxPoint(x, rect.y + rect.height / 2));
}

// The tick box (state image) of a tree item, found by hit testing its line.
inline void ClickTreeTick(JtTreeCtrl* tree, const wxTreeItemId& item)
{
    wxRect rect;
    ASSERT_TRUE(tree->GetBoundingRect(item, rect, false));
    const int y = rect.y + rect.height / 2;
    for (int x = 0; x < tree->GetClientSize().x; ++x) {
        int flags = 0;
        const wxTreeItemId hit = tree->HitTest(wxPoint(x, y), flags);
        if (hit == item && (flags & wxTREE_HITTEST_ONITEMSTATEICON)) {
            ClickAt(tree, wxPoint(x + 2, y));
            return;
        }
    }
    FAIL() << "no tick box on the item's line";
}

// The tree item of a folder by its name (its label adds the file count),
// below the root.
inline wxTreeItemId FolderItem(JtTreeCtrl* tree, const wxString& name)
{
    const wxTreeItemId root = tree->GetRootItem();
    if (!root.IsOk()) return wxTreeItemId();
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree->GetFirstChild(root, cookie); child.IsOk();
         child = tree->GetNextChild(root, cookie)) {
        const JtTreeItemData* data = static_cast<const JtTreeItemData*>(tree->GetItemData(child));
        if (data && data->name == name) return child;
    }
    return wxTreeItemId();
}

// The block device a folder lies on ("/dev/vda"), or "" when it lies on none
// (a memory or overlay file system).
inline std::string DeviceOf(const fs::path& folder)
{
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return std::string();
    const std::string link = "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" +
                             std::to_string(minor(st.st_dev));
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    if (ec) return std::string();
    const std::string device = "/dev/" + target.filename().string();
    struct stat dev {};
    if (::stat(device.c_str(), &dev) != 0 || !S_ISBLK(dev.st_mode)) return std::string();
    return device;
}

// What the recovery dialog showed.
struct ShownRecovery {
    bool shown = false;
    bool started = false;  // the recovery thread was started
    bool ended = false;    // the recovery's end was handled
    wxString result;       // the result text
    wxString failed;       // the line under it, when shown
    bool failed_shown = false;
    bool stop_shown = true;  // at the end
    bool gauge_shown = true;
    bool close_shown = false;
    bool open_shown = false;  // "Open folder" at the end
    wxString counts;          // the counts line at the end
    wxColour result_colour;
    bool hidden_after_close = false;
    wxString title;
    std::string screenshot;  // name of the screenshot of the end state
};

// A results screen in a frame, wired to a drive screen stand-in that has
// imported the card; the output folder is fresh for each test.
class ResultsScreenFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        UseInstalledTheme();
        // The screens keep a pointer to the background: it lives as long as
        // the test program (a destroyed frame goes only at the next idle time).
        background_ = new wxBitmap(ContentBackground());
    }

    void SetUp() override
    {
        const Card& card = TheCard();
        ASSERT_TRUE(card.error.empty()) << card.error;
        ASSERT_TRUE(background_->IsOk()) << "no theme background in " << kDist;
        frame_ = std::make_unique<guitest::TestFrame>(background_->GetSize());
        screen_ = new ResultsScreen;
        ASSERT_TRUE(screen_->Create(frame_->get(), background_, wxPoint(0, 0)));
        screen_->Hide();
        drives_ = std::make_unique<DriveScreenStandIn>();
        // As the main frame wires them.
        screen_->SetNavigator(drives_.get());
        drives_->results = screen_;
        frame_->Show();
        ASSERT_TRUE(drives_->Import(card.image));
        browser_ = screen_->browser_;
        out_ = TmpRoot() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::error_code ec;
        fs::remove_all(out_, ec);
        fs::create_directories(out_);
    }

    void TearDown() override
    {
        // Leave as a user does: Back from the results, then from the drives.
        if (screen_ && screen_->IsShown()) ClickBack();
        drives_.reset();
        frame_.reset();
        std::error_code ec;
        fs::remove(TmpRoot() / "long-card.img", ec);
        fs::remove_all(out_, ec);
    }

    ScanContext* ctx() { return drives_->ctx; }

    // The click of a word button, sent as the button sends it. Recover is
    // pressed this way so that the dialogs it opens are not run from inside
    // an event loop that is already yielding.
    void Press(JtWordButton* button)
    {
        wxCommandEvent click(wxEVT_BUTTON, button->GetId());
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
    }
    // Back asks before found files are thrown away: answered with `answer`.
    void ClickBack(int answer = wxID_YES)
    {
        if (screen_->FoundFiles() > 0) {
            wxTEST_DIALOG(Press(screen_->back_button_), guitest::ExpectJtMessage(nullptr, answer));
        } else {
            Press(screen_->back_button_);
        }
    }
    void ClickRecover() { Press(screen_->recover_button_); }

    // The screen has handled this scan's end event. (The state alone would
    // still read SCAN_FINISHED from the scan before until the new scan thread
    // has begun; Stop is enabled again when the screen starts a scan.)
    bool ScanEnded()
    {
        return RecoveryController::scan_state.load() == SCAN_FINISHED &&
               !screen_->stop_button_->IsEnabled();
    }

    void ScanToTheEnd()
    {
        drives_->Scan();
        ASSERT_TRUE(PumpUntil([this] { return ScanEnded(); })) << "the scan did not end";
        guitest::Pump(50);
    }

    FolderRecord* Folder(const wxString& name)
    {
        for (FolderRecord* f = ctx()->partition_record->first_child; f; f = f->next)
            if (wxString::FromUTF8(f->name.c_str()) == name) return f;
        return nullptr;
    }

    std::vector<FileRecord*> Files(FolderRecord* folder)
    {
        std::vector<FileRecord*> files;
        for (FileRecord* f = folder ? folder->first_file : nullptr; f; f = f->next)
            files.push_back(f);
        return files;
    }

    // Shows a folder as a user does, by clicking its name.
    void SelectFolder(const wxString& label)
    {
        const wxTreeItemId item = FolderItem(browser_->tree_, label);
        ASSERT_TRUE(item.IsOk()) << label;
        wxRect rect;
        ASSERT_TRUE(browser_->tree_->GetBoundingRect(item, rect, true));
        ClickAt(browser_->tree_, wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2));
        ASSERT_EQ(browser_->tree_->GetSelection(), item) << label;
    }

    void ExpandRoot()
    {
        browser_->tree_->Expand(browser_->tree_->GetRootItem());
        guitest::Pump(30);
    }

    std::vector<wxString> RowNames()
    {
        std::vector<wxString> names;
        for (long row = 0; row < browser_->list_->GetItemCount(); ++row)
            names.push_back(browser_->list_->GetItemText(row, 1));
        return names;
    }

    int RowImage(long row)
    {
        wxListItem item;
        item.SetId(row);
        item.SetMask(wxLIST_MASK_IMAGE);
        browser_->list_->GetItem(item);
        return item.GetImage();
    }

    // What the card holds at a found file's place.
    std::string OnCard(const FileRecord* file)
    {
        std::ifstream in(TheCard().image, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(file->file->offset));
        std::string bytes(file->size, '\0');
        in.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }

    // The found file that is exactly the card file of that name.
    FileRecord* FoundCopyOf(const std::string& name)
    {
        for (const CardFile& original : TheCard().files) {
            if (original.name != name) continue;
            for (FileRecord* f : Files(Folder(original.folder)))
                if (f->size == original.bytes.size() && OnCard(f) == original.bytes) return f;
        }
        return nullptr;
    }

    // Clicks ">" until the file is on the shown page; its row, or -1.
    long PageTo(const FileRecord* file)
    {
        for (int turn = 0; turn < 4; ++turn) {
            for (long row = 0; row < browser_->list_->GetItemCount(); ++row)
                if (static_cast<size_t>(row) < browser_->view_.rows().size() &&
                    browser_->view_.rows()[row].file == file)
                    return row;
            ClickCentre(browser_->next_button_);
        }
        return -1;
    }

    void WaitForPreview(const wxImage* before)
    {
        ASSERT_TRUE(PumpUntil(
            [&] { return browser_->preview_image_ && browser_->preview_image_ != before; }, 20000))
            << "no preview arrived";
        guitest::Pump(50);
    }

    // A fresh card image, as long as `size` (the tail is a sparse hole): a
    // scan of it takes a while.
    fs::path LongCard(uint64_t size)
    {
        const fs::path image = TmpRoot() / "long-card.img";
        std::error_code ec;
        fs::remove(image, ec);
        fs::copy_file(TheCard().image, image);
        fs::resize_file(image, size);
        return image;
    }

    static inline wxBitmap* background_ = nullptr;
    std::unique_ptr<guitest::TestFrame> frame_;
    ResultsScreen* screen_ = nullptr;
    ResultsBrowser* browser_ = nullptr;
    std::unique_ptr<DriveScreenStandIn> drives_;
    fs::path out_;
};

}  // namespace results_test

// The folder chooser answers with a folder (or, empty, as cancelled).
template <>
class wxExpectModal<wxDirDialog> : public wxExpectModalBase<wxDirDialog> {
public:
    explicit wxExpectModal(const wxString& folder, wxString* prompt = nullptr)
        : folder_(folder), prompt_(prompt)
    {}

protected:
    int OnInvoked(wxDirDialog* dialog) const override
    {
        if (prompt_) *prompt_ = dialog->GetMessage();
        if (folder_.empty()) return wxID_CANCEL;
        // The native chooser only learns its answer from the user; the common
        // part holds what GetPath returns.
        dialog->wxDirDialogBase::SetPath(folder_);
        return wxID_OK;
    }

private:
    wxString folder_;
    wxString* prompt_;
};

// The recovery dialog runs as if modal: shown, given idle time (its first
// idle event starts the recovery) until its end event has arrived, then
// closed with its Close button by a simulated click. `while_running` acts on
// the dialog right after it is shown, before the recovery starts, or, with
// `after_start`, right after its first idle event started the recovery.
template <>
class wxExpectModal<RecoveryDialog> : public wxExpectModalBase<RecoveryDialog> {
public:
    explicit wxExpectModal(results_test::ShownRecovery* outcome,
                           std::function<void(RecoveryDialog*)> while_running = nullptr,
                           bool after_start = false)
        : outcome_(outcome), while_running_(std::move(while_running)), after_start_(after_start)
    {}

protected:
    int OnInvoked(RecoveryDialog* dialog) const override
    {
        results_test::ShownRecovery& out = *outcome_;
        out.shown = true;
        out.title = dialog->GetTitle();
        // Nothing is pumped before the actions: the job is quick, and event
        // handling gives the dialog the idle time that starts it.
        dialog->Show();
        if (while_running_ && !after_start_) while_running_(dialog);
        wxTheApp->ProcessIdle();
        if (while_running_ && after_start_ && dialog->started_) while_running_(dialog);
        const wxLongLong end = wxGetLocalTimeMillis() + 60000;
        while (!dialog->done() && wxGetLocalTimeMillis() < end) {
            guitest::Pump(5);
            wxTheApp->ProcessIdle();
        }
        out.started = dialog->started_;
        out.ended = dialog->done();
        guitest::Pump(80);
        out.result = dialog->result_text_->GetLabel();
        out.failed = dialog->failed_text_->GetLabel();
        out.failed_shown = dialog->failed_text_->IsShown();
        out.stop_shown = dialog->stop_button_->IsShown();
        out.gauge_shown = dialog->gauge_->IsShown();
        out.close_shown = dialog->close_button_->IsShown();
        out.open_shown = dialog->open_button_->IsShown();
        out.counts =
            dialog->counts_text_->IsShown() ? dialog->counts_text_->GetLabel() : wxString();
        out.result_colour = dialog->result_text_->GetForegroundColour();
        if (!out.screenshot.empty()) results_test::Screenshot(dialog, out.screenshot);
        if (out.close_shown) {
            results_test::ClickCentre(dialog->close_button_);
            results_test::PumpUntil([dialog] { return !dialog->IsShown(); }, 3000);
        }
        out.hidden_after_close = !dialog->IsShown();
        return dialog->GetReturnCode();
    }

private:
    results_test::ShownRecovery* outcome_;
    std::function<void(RecoveryDialog*)> while_running_;
    bool after_start_;
};

// A message box's text is kept for the test.
class ExpectMessage : public wxExpectModalBase<JtMessageDialog, ExpectMessage> {
public:
    explicit ExpectMessage(wxString* text) : text_(text) {}

protected:
    int OnInvoked(JtMessageDialog* dialog) const override
    {
        *text_ = dialog->GetMessage();
        return wxID_OK;
    }

private:
    wxString* text_;
};
