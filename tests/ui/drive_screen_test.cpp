// The drive selection screen driven with the mouse, wired to the file type
// screen and a stand-in results screen the way the main frame wires them:
// the list of a real enumeration over real partitioned images, disk images
// imported through the file chooser, Scan handing the chosen partition on,
// Back, and the line that tells a user without raw disk rights why no drive
// is listed.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dir.h>
#include <wx/filedlg.h>
#include <wx/hyperlink.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/testing.h>

#include "common/file_util.h"
#include "domain/recovery_controller.h"
#include "domain/drive_access.h"
#include "domain/result_model.h"
#include "domain/scan_context.h"
#include "ui/jt_message_expect.h"
#include "recovery_screen_support.h"
#include "ui/widgets/jt_check_button.h"
#include "ui/widgets/jt_disk_radio_button.h"
#include "ui/widgets/jt_radio_button.h"
#include "ui/widgets/jt_word_button.h"
#include "ui/widgets/jt_hyperlink_ctrl.h"
#include "ui/drive_screen.h"
#include "ui/type_screen.h"

namespace {

using screentest::TestMedia;

// The file chooser answered with a file. GTK's chooser takes a path given
// to an unshown dialog only once it has read the folder, so the event loop
// runs until it reports the path (or a few seconds have passed). That needs
// a chooser opened outside the test's own event loop runs.
class ExpectDiskImageChosen : public wxExpectModalBase<wxFileDialog, ExpectDiskImageChosen> {
public:
    explicit ExpectDiskImageChosen(const wxString& path) : path_(path) {}

protected:
    int OnInvoked(wxFileDialog* dialog) const override
    {
        EXPECT_EQ(dialog->GetMessage(), "Open disk image file");
        // The image formats first (each pattern in both cases, as GTK matches
        // by case), then every file.
        const wxArrayString parts = wxSplit(dialog->GetWildcard(), '|', '\0');
        EXPECT_EQ(parts.size(), 4u) << dialog->GetWildcard();
        if (parts.size() == 4) {
            EXPECT_EQ(parts[0],
                      "Disk images (*.img;*.dd;*.raw;*.001;*.E01;*.vhd;*.vhdx;*.vmdk;*.qcow2)");
            for (const char* pattern : {"*.img", "*.dd", "*.raw", "*.001", "*.E01", "*.e01",
                                        "*.vhd", "*.VHD", "*.vhdx", "*.vmdk", "*.qcow2"})
                EXPECT_NE(wxSplit(parts[1], ';', '\0').Index(pattern), wxNOT_FOUND) << pattern;
            EXPECT_EQ(parts[2], "All files (*)");
            EXPECT_EQ(parts[3], "*");
        }
        EXPECT_EQ(dialog->GetFilterIndex(), 0);
        EXPECT_TRUE(dialog->HasFlag(wxFD_OPEN) && dialog->HasFlag(wxFD_FILE_MUST_EXIST));
        dialog->SetPath(path_);
        const wxLongLong end = wxGetLocalTimeMillis() + 5000;
        while (dialog->GetPath() != path_ && wxGetLocalTimeMillis() < end) {
            wxTheApp->Yield(true);
            wxMilliSleep(2);
        }
        EXPECT_EQ(dialog->GetPath(), path_) << "the chooser did not take the path";
        return wxID_OK;
    }

private:
    wxString path_;
};

const char kPolicyLine[] = "The system does not let this program read some drives, even with root "
                           "rights. Disk images can still be "
                           "imported.";
const char kRightsLine[] = "Reading drives needs root rights or membership of the 'disk' group. "
                           "Disk images can still be imported.";

// Whether opening one of this machine's whole disks (sd, vd, hd, nvme, mmc)
// for reading is refused for want of permission, asked without the service.
bool SomeDiskRefused()
{
    wxDir block("/sys/block");
    wxString name;
    for (bool more = block.IsOpened() && block.GetFirst(&name); more; more = block.GetNext(&name)) {
        if (!(name.StartsWith("sd") || name.StartsWith("vd") || name.StartsWith("hd") ||
              name.StartsWith("nvme") || name.StartsWith("mmcblk"))) {
            continue;
        }
        const int fd = ::open(("/dev/" + name).utf8_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
        } else if (errno == EACCES || errno == EPERM) {
            return true;
        }
    }
    return false;
}

class DriveScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(theme_.loaded());
        background_ = screentest::ContentBackground();
        ASSERT_TRUE(background_.IsOk());
        frame_ = std::make_unique<guitest::TestFrame>(background_.GetSize());
        // As the main frame builds and wires them.
        types_ = new TypeScreen;
        ASSERT_TRUE(types_->Create(frame_->get(), &background_, wxPoint(0, 0)));
        drives_ = new DriveScreen;
        ASSERT_TRUE(drives_->Create(frame_->get(), &background_, wxPoint(0, 0)));
        drives_->Hide();
        results_.types = types_;
        results_.drives = drives_;
        types_->SetNavigator(&results_);
        drives_->SetNavigator(&results_);
        frame_->Show();
    }

    void TearDown() override
    {
        // The screen leaves the tree to the process end; free it (and its open
        // images) here.
        ScanContext* ctx = drives_ != nullptr ? drives_->context_ : nullptr;
        if (ctx != nullptr) RecoveryController::DiscardDrives(ctx);
    }

    void Click(wxWindow* window)
    {
        ASSERT_NE(window, nullptr);
        mouse_.MoveTo(window, wxPoint(window->GetSize().x / 2, window->GetSize().y / 2));
        mouse_.Click();
    }

    // Lets a disk open started by Scan or by a click on a refused drive end
    // (it runs on a thread of its own) and its answer reach the screen.
    void LetTheOpenEnd()
    {
        for (int i = 0; i < 500 && drives_->context_->drive_opening; ++i) guitest::Pump(10);
        guitest::Pump(60);
    }
    // Presses Scan and lets the chosen drive open.
    void ClickScan()
    {
        Click(drives_->FindWindow(DriveScreen::ID_SCAN));
        LetTheOpenEnd();
    }

    // On the file type screen: toggles the given cards, presses Next and lets
    // the drive list arrive.
    void ChooseKindsAndGoOn(const std::vector<int>& cards)
    {
        for (int id : cards) Click(types_->FindWindow(id));
        Click(types_->FindWindow(TypeScreen::ID_NEXT));
        guitest::Pump(150);
    }

    // A press soon after the last one at the same place would be a
    // double-click, which the link does not take as a click.
    void ClickImportLink()
    {
        mouse_.MoveToScreen(wxPoint(1270, 1010));
        guitest::Pump(600);
        Click(drives_->import_link_);
    }

    // Imports a file through the link and the file chooser. The link's event
    // is sent from here rather than clicked: the chooser needs the main loop
    // to take its path, which cannot run inside the loop that delivers a
    // click (the link's click itself is tested with a cancelled chooser).
    void Import(const std::string& path)
    {
        wxHyperlinkEvent clicked(drives_->import_link_, DriveScreen::ID_IMPORT, wxEmptyString);
        bool handled = false;
        wxTEST_DIALOG(handled = drives_->import_link_->GetEventHandler()->ProcessEvent(clicked),
                      ExpectDiskImageChosen(wxString::FromUTF8(path)));
        // An unhandled link event would make the link open its (empty) web address.
        EXPECT_TRUE(handled);
        guitest::Pump(150);
    }

    // Labels of the device titles in the list, in order.
    std::vector<wxString> Titles()
    {
        std::vector<wxString> titles;
        if (drives_->list_window_ == nullptr) return titles;
        for (wxWindow* child : drives_->list_window_->GetChildren()) {
            auto* text = wxDynamicCast(child, wxStaticText);
            if (text != nullptr && text != drives_->rights_note_)
                titles.push_back(text->GetLabel());
        }
        return titles;
    }

    // Whether the button lies wholly inside the visible part of the list.
    bool InView(wxWindow* button)
    {
        const wxRect rect = button->GetRect();
        return rect.y >= 0 && rect.GetBottom() < drives_->list_window_->GetClientSize().y;
    }

    JtDiskRadioButton* Partition(int index)
    {
        if (drives_->group_ == nullptr || index >= drives_->group_->count) return nullptr;
        return wxDynamicCast(drives_->group_->buttons[index], JtDiskRadioButton);
    }

    screentest::InstalledTheme theme_;
    wxBitmap background_;
    std::unique_ptr<guitest::TestFrame> frame_;
    TypeScreen* types_ = nullptr;
    DriveScreen* drives_ = nullptr;
    screentest::ScreenRouter results_;  // the main window, with no results screen
    guitest::Mouse mouse_;
};

TEST_F(DriveScreenTest, ScreenButtonsLinkAndPainting)
{
    EXPECT_EQ(drives_->GetId(), 2005);
    EXPECT_EQ(drives_->GetSize(), background_.GetSize());
    EXPECT_TRUE(drives_->IsKindOf(wxClassInfo::FindClass("DriveScreen")));
    EXPECT_EQ(wxString(wxClassInfo::FindClass("DriveScreen")->GetBaseClassName1()), "wxControl");
    EXPECT_FALSE(drives_->IsShown());

    // The context the screen owns: zero, its results lock free.
    ScanContext* ctx = drives_->context_;
    ASSERT_NE(ctx, nullptr);
    EXPECT_TRUE(ctx->results_mutex.try_lock());
    ctx->results_mutex.unlock();
    EXPECT_EQ(ctx->drive_tree, nullptr);
    EXPECT_EQ(ctx->partition, nullptr);
    EXPECT_EQ(ctx->type_mask, 0);
    EXPECT_EQ(drives_->group_, nullptr);
    EXPECT_EQ(drives_->list_window_, nullptr);

    const int width = background_.GetWidth();
    const int big_height = GetThemeBitmap("image/base/big-normal.png").GetHeight();
    const int top = background_.GetHeight() - big_height - 10;
    auto* back = wxDynamicCast(drives_->FindWindow(DriveScreen::ID_BACK), JtWordButton);
    auto* scan = wxDynamicCast(drives_->FindWindow(DriveScreen::ID_SCAN), JtWordButton);
    ASSERT_TRUE(back != nullptr && scan != nullptr);
    EXPECT_EQ(back->label_, "Back");
    EXPECT_EQ(scan->label_, "Scan");
    EXPECT_EQ(back->GetPosition(), wxPoint(30, top));
    EXPECT_EQ(scan->GetPosition(), wxPoint(30 + back->GetSize().x + 10, top));
    EXPECT_EQ(back->GetFont().GetPointSize(), 14);
    EXPECT_EQ(scan->GetForegroundColour(),
              FaceColour(*GetFaceRect("/face/base-button/big-button-crop/textcolour")));

    JtHyperLinkCtrl* link = drives_->import_link_;
    ASSERT_EQ(drives_->FindWindow(DriveScreen::ID_IMPORT), link);
    EXPECT_EQ(link->GetLabel(), "If you have disk image,you can import it. >>");
    EXPECT_EQ(link->GetRect().GetRight(), width - 10 - 1);
    EXPECT_EQ(link->GetPosition().y, top + GetFaceRect("/face/partition-window/import-file")->y);
    const wxColour link_colour =
        FaceColour(*GetFaceRect("/face/partition-window/hyperlink/textcolour"));
    EXPECT_EQ(link->GetNormalColour(), link_colour);
    EXPECT_EQ(link->GetVisitedColour(), link_colour);
    EXPECT_EQ(link->bg_, &drives_->background_);

    // A new Back label lines Scan up again even if Scan keeps its size.
    back->SetLabelAndFont("A longer Back", back->GetFont());
    drives_->RefreshLabels();
    EXPECT_EQ(scan->GetPosition(), wxPoint(30 + back->GetSize().x + 10, top));

    types_->Hide();
    drives_->Show();
    const wxImage shown = screentest::ScreenImage(drives_);
    const int list_bottom = background_.GetHeight() - scan->GetSize().y - 32;
    const wxColour frame_colour =
        FaceColour(*GetFaceRect("/face/partition-window/paint-color/client-rect-line"));
    const wxColour bar = FaceColour(*GetFaceRect("/face/partition-window/paint-color/erase-line"));
    const wxColour bar_line =
        FaceColour(*GetFaceRect("/face/partition-window/paint-color/drive-partition/light-rect"));
    const wxColour tab =
        FaceColour(*GetFaceRect("/face/partition-window/paint-color/drive-partition/deep-rect"));
    const struct {
        wxPoint at;
        wxColour colour;
        const char* what;
    } expected[] = {
        {{1, 200}, frame_colour, "left edge of the list area"},
        {{width - 2, 200}, frame_colour, "right edge of the list area"},
        {{300, list_bottom}, frame_colour, "bottom edge of the list area"},
        {{10, 200}, *wxWHITE, "inside the list area"},
        {{500, 25}, bar, "header bar"},
        {{500, 11}, bar_line, "header bar outline"},
        {{215, 35}, tab, "title tab"},
    };
    for (const auto& e : expected) {
        EXPECT_TRUE(guitest::HasRGB(shown, e.at.x, e.at.y, e.colour))
            << e.what << ": " << guitest::RGBText(shown, e.at.x, e.at.y);
    }
    // Something white is written on the tab: the heading.
    bool heading = false;
    for (int x = 51; x < 200 && !heading; ++x) {
        for (int y = 15; y < 36 && !heading; ++y) heading = guitest::HasRGB(shown, x, y, *wxWHITE);
    }
    EXPECT_TRUE(heading);
    // Below the list area the background shows.
    const wxImage bg = background_.ConvertToImage();
    EXPECT_TRUE(guitest::SameRGB(shown, 5, list_bottom + 5, bg, 5, list_bottom + 5));
}

TEST_F(DriveScreenTest, EnumeratedDrivesScanAndBack)
{
    ASSERT_TRUE(TestMedia().built) << "could not make the test media";
    screentest::ImageDiskQueries disks;
    screentest::OfferCardReaderAndFixedDisk(&disks);
    screentest::OfferedDisks offered(&disks);

    ChooseKindsAndGoOn({1, 2});  // Photo only
    ScanContext* ctx = drives_->context_;
    EXPECT_FALSE(types_->IsShown());
    EXPECT_TRUE(drives_->IsShown());
    EXPECT_EQ(ctx->type_mask, 1);
    EXPECT_EQ(ctx->drive_screen, drives_);
    ASSERT_NE(ctx->drive_tree, nullptr);
    ASSERT_NE(drives_->list_window_, nullptr);
    // The line about rights follows this machine, not the offered disks.
    EXPECT_EQ(drives_->rights_note_ != nullptr, !DrivesReadable());

    const int scan_top = drives_->FindWindow(DriveScreen::ID_SCAN)->GetPosition().y;
    EXPECT_EQ(drives_->list_window_->GetPosition(), wxPoint(24, 48));
    EXPECT_EQ(drives_->list_window_->GetSize(), wxSize(background_.GetWidth() - 42, scan_top - 70));

    // Removable devices only, in the enumeration's order.
    EXPECT_EQ(Titles(), (std::vector<wxString>{"Generic SD Reader", "Empty Card Slot"}));

    // The card's two partitions: the one named after its mounted volume
    // first; then its whole surface.
    ASSERT_NE(drives_->group_, nullptr);
    ASSERT_EQ(drives_->group_->count, 3);
    JtDiskRadioButton* photos = Partition(0);
    JtDiskRadioButton* raw = Partition(1);
    ASSERT_NE(Partition(2), nullptr);
    EXPECT_TRUE(Partition(2)->label_.StartsWith("Whole disk [")) << Partition(2)->label_;
    EXPECT_EQ(Partition(2)->record_->node->start_offset, 0u);
    ASSERT_TRUE(photos != nullptr && raw != nullptr);
    EXPECT_EQ(photos->GetId(), 20);
    EXPECT_EQ(raw->GetId(), 21);
    EXPECT_EQ(photos->label_, "PHOTOS (/media/card) [FAT16]");
    EXPECT_EQ(raw->label_, "PARTITION-1 [4.0 MB]");
    EXPECT_EQ(photos->GetToolTipText(), photos->label_);
    EXPECT_EQ(photos->label_below_, 0);
    EXPECT_EQ(photos->gap_, 10);
    EXPECT_EQ(photos->total_, static_cast<float>(screentest::kPhotosSectors * screentest::kSector));
    EXPECT_EQ(photos->used_, static_cast<float>(screentest::kPhotosSectors * screentest::kSector -
                                                screentest::kPhotosFree));
    EXPECT_TRUE(photos->usage_known_);
    EXPECT_EQ(photos->caption_, "FAT16 - " + FormatSize(screentest::kPhotosFree) + " free");
    EXPECT_FALSE(raw->usage_known_) << "no file system: no usage known";
    EXPECT_TRUE(raw->caption_.empty());
    ASSERT_TRUE(photos->record_ != nullptr && raw->record_ != nullptr);
    EXPECT_EQ(photos->record_->parent->name, std::string("Generic SD Reader"));
    EXPECT_EQ(raw->record_->node->start_offset, screentest::kStrayStart * screentest::kSector);
    // The first partition listed is selected.
    EXPECT_TRUE(photos->checked_);
    EXPECT_FALSE(raw->checked_);
    EXPECT_EQ(drives_->group_->selection, 0);
    EXPECT_EQ(drives_->group_->last, 0);

    // The empty slot shows its title and 60 pixels of space under it.
    wxSizer* inner = nullptr;
    for (wxSizerItem* item : drives_->list_window_->GetSizer()->GetChildren()) {
        if (inner == nullptr && item->IsSizer()) inner = item->GetSizer();
    }
    ASSERT_NE(inner, nullptr);
    ASSERT_EQ(inner->GetItemCount(), 4u);
    wxSizerItem* empty_title = inner->GetItem(size_t(2));
    ASSERT_TRUE(empty_title->IsSizer());
    EXPECT_EQ(empty_title->GetSizer()->GetItem(size_t(0))->GetWindow()->GetLabel(),
              "Empty Card Slot");
    EXPECT_EQ(empty_title->GetBorder(), 60);
    EXPECT_TRUE(empty_title->GetFlag() & wxBOTTOM);

    // The usage bars as drawn: the partition without a file system is
    // neutral, the other three quarters full; the whole bar lies inside the
    // button.
    const wxColour used =
        FaceColour(*GetFaceRect("/face/partition-window/disk-radio-button/used-pen"));
    const int disk_width = GetThemeBitmap("image/base/disk.png").GetWidth();
    const int text_x = disk_width + 10 + 4;
    for (JtDiskRadioButton* button : {photos, raw}) {
        EXPECT_GE(button->GetSize().x, text_x + 180) << button->label_;
    }
    {
        const wxImage neutral = screentest::ScreenImage(raw);
        const int y = raw->GetSize().y - 25;
        const wxColour grey(222, 222, 222);
        for (int x : {text_x + 1 + 20, text_x + 1 + 176})
            EXPECT_TRUE(guitest::HasRGB(neutral, x, y, grey)) << guitest::RGBText(neutral, x, y);
        EXPECT_TRUE(guitest::HasRGB(neutral, text_x + 179, y, used)) << "bar frame";
        const wxImage part = screentest::ScreenImage(photos);
        EXPECT_TRUE(guitest::HasRGB(part, text_x + 1 + 120, y, used))
            << guitest::RGBText(part, text_x + 121, y);
        EXPECT_FALSE(guitest::HasRGB(part, text_x + 1 + 150, y, used))
            << guitest::RGBText(part, text_x + 151, y);
    }
    screentest::Screenshot(drives_, "drive_screen_enumerated");

    // Choose the raw partition and scan it.
    Click(raw);
    EXPECT_TRUE(raw->checked_);
    EXPECT_FALSE(photos->checked_);
    EXPECT_EQ(drives_->group_->selection, 1);
    wxWindow* list = drives_->list_window_;
    ClickScan();
    ASSERT_EQ(results_.scans, std::vector<ScanContext*>{ctx});
    EXPECT_EQ(ctx->partition, raw->record_->node);
    EXPECT_EQ(ctx->partition_record, raw->record_);
    EXPECT_FALSE(drives_->IsShown());
    EXPECT_FALSE(types_->IsShown()) << "the file type screen ignores the scan message";
    // The context's partition holds what is on it: the stray photo, not the
    // photos of the file system beside it.
    const std::multiset<std::string> carved =
        screentest::CarveFiles(ctx->partition, ctx->type_mask, TestMedia().dir + "/carved-raw");
    EXPECT_EQ(carved.size(), 1u);
    EXPECT_TRUE(carved == std::multiset<std::string>{TestMedia().stray})
        << "not the stray photo byte for byte";

    // The results screen's Back brings the same list back, same selection.
    results_.BackToDrives();
    EXPECT_TRUE(drives_->IsShown());
    EXPECT_EQ(drives_->list_window_, list);
    EXPECT_EQ(drives_->group_->selection, 1);
    EXPECT_TRUE(raw->checked_);

    // Back: the list, the group and the tree go; the file type screen returns
    // with the kinds chosen before.
    Click(drives_->FindWindow(DriveScreen::ID_BACK));
    guitest::Pump(50);
    EXPECT_FALSE(drives_->IsShown());
    EXPECT_TRUE(types_->IsShown());
    EXPECT_EQ(drives_->list_window_, nullptr);
    EXPECT_EQ(drives_->group_, nullptr);
    EXPECT_EQ(ctx->drive_tree, nullptr);
    EXPECT_TRUE(wxDynamicCast(types_->FindWindow(TypeScreen::ID_PHOTO), JtCheckButton)->checked_);
    EXPECT_FALSE(wxDynamicCast(types_->FindWindow(TypeScreen::ID_ALL), JtCheckButton)->checked_);
    EXPECT_EQ(results_.calls.back(), "BackToTypes");
    EXPECT_EQ(results_.scans.size(), 1u);
}

TEST_F(DriveScreenTest, ImportsAreChosenListedOnceAndCanBeRemoved)
{
    ASSERT_TRUE(TestMedia().built) << "could not make the test media";
    screentest::ImageDiskQueries disks;
    screentest::OfferCardReaderAndFixedDisk(&disks);
    screentest::OfferedDisks offered(&disks);
    ChooseKindsAndGoOn({1, 2});
    ASSERT_NE(drives_->group_, nullptr);
    ASSERT_EQ(drives_->group_->count, 3);
    ScanContext* ctx = drives_->context_;

    // A cancelled chooser adds nothing.
    wxTEST_DIALOG(ClickImportLink(), wxExpectModal<wxFileDialog>(wxString(), wxID_CANCEL));
    guitest::Pump(100);
    EXPECT_EQ(drives_->group_->count, 3);

    // The file system image with the photos: a block at the end, chosen, in
    // view, its bar telling its file system and free space.
    Import(TestMedia().fat);
    EXPECT_EQ(Titles(),
              (std::vector<wxString>{"Generic SD Reader", "Empty Card Slot", "photos.img"}));
    ASSERT_EQ(drives_->group_->count, 4);
    ASSERT_NE(Partition(3), nullptr);
    EXPECT_EQ(Partition(3)->label_, "photos.img [8.0 MB]");
    EXPECT_TRUE(Partition(3)->checked_);
    EXPECT_FALSE(Partition(0)->checked_);
    EXPECT_EQ(drives_->group_->selection, 3);
    EXPECT_TRUE(InView(Partition(3)));
    EXPECT_TRUE(Partition(3)->usage_known_);
    EXPECT_TRUE(Partition(3)->caption_.StartsWith("FAT16 - ")) << Partition(3)->caption_;

    // The partitioned card as an image: the whole image, then the partitions
    // of its table; the whole image chosen and scrolled into view.
    Import(TestMedia().card);
    EXPECT_EQ(Titles(), (std::vector<wxString>{"Generic SD Reader", "Empty Card Slot", "photos.img",
                                               "card.img"}));
    ASSERT_EQ(drives_->group_->count, 7);
    EXPECT_EQ(Partition(4)->label_, "card.img [14.0 MB]");
    EXPECT_EQ(Partition(5)->label_, "PARTITION-0 [8.0 MB]");
    EXPECT_EQ(Partition(6)->label_, "PARTITION-1 [4.0 MB]");
    EXPECT_TRUE(Partition(5)->caption_.StartsWith("FAT16 - ")) << Partition(5)->caption_;
    EXPECT_FALSE(Partition(6)->usage_known_);
    EXPECT_EQ(drives_->group_->selection, 4);
    EXPECT_TRUE(Partition(4)->checked_);
    EXPECT_TRUE(InView(Partition(4)));
    EXPECT_GT(drives_->list_window_->GetVirtualSize().y, drives_->list_window_->GetClientSize().y)
        << "the list does not overflow: scrolling into view is not tried";
    FolderRecord* card_fat = Partition(5)->record_;
    screentest::Screenshot(drives_, "drive_screen_imported");

    // The photos image again, through a link to it: nothing is added, the
    // listed one is chosen and scrolled back into view.
    drives_->list_window_->Scroll(0, 0);
    Click(Partition(0));
    ASSERT_EQ(drives_->group_->selection, 0);
    drives_->list_window_->Scroll(0, drives_->list_window_->GetVirtualSize().y);
    guitest::Pump(50);
    const std::string link = TestMedia().dir + "/photos-link.img";
    std::error_code ec;
    std::filesystem::remove(link, ec);
    std::filesystem::create_symlink(TestMedia().fat, link);
    Import(link);
    EXPECT_EQ(drives_->group_->count, 7);
    EXPECT_EQ(Titles().size(), 4u);
    EXPECT_EQ(drives_->group_->selection, 3);
    EXPECT_TRUE(Partition(3)->checked_);
    EXPECT_FALSE(Partition(0)->checked_);
    EXPECT_TRUE(InView(Partition(3)));

    // The card's FAT partition chosen, then the photos image removed: its
    // block goes, the choice stays.
    drives_->list_window_->Scroll(0, drives_->list_window_->GetVirtualSize().y);
    guitest::Pump(50);
    Click(Partition(5));
    ASSERT_EQ(drives_->group_->selection, 5);
    std::vector<wxButton*> removes;
    for (wxWindow* child : drives_->list_window_->GetChildren()) {
        auto* button = wxDynamicCast(child, wxButton);
        if (button != nullptr) removes.push_back(button);
    }
    ASSERT_EQ(removes.size(), 2u) << "one Remove per imported image, none for drives";
    EXPECT_EQ(removes[0]->GetLabel(), "Remove");
    wxCommandEvent pressed(wxEVT_BUTTON, removes[0]->GetId());
    pressed.SetEventObject(removes[0]);
    removes[0]->ProcessWindowEvent(pressed);
    guitest::Pump(100);
    EXPECT_EQ(Titles(),
              (std::vector<wxString>{"Generic SD Reader", "Empty Card Slot", "card.img"}));
    ASSERT_EQ(drives_->group_->count, 6);
    ASSERT_EQ(RecoveryController::ImportedImages(ctx).size(), 1u);
    EXPECT_EQ(RecoveryController::FindImage(ctx, TestMedia().fat), nullptr);
    EXPECT_EQ(drives_->group_->selection, 4);
    EXPECT_EQ(Partition(4)->record_, card_fat);
    EXPECT_TRUE(InView(Partition(4)));

    // Scan it: the three photos of the card's file system.
    ClickScan();
    ASSERT_EQ(results_.scans, std::vector<ScanContext*>{ctx});
    EXPECT_EQ(ctx->partition_record, card_fat);
    EXPECT_STREQ(ctx->partition->path, TestMedia().card.c_str());
    const std::multiset<std::string> carved =
        screentest::CarveFiles(ctx->partition, ctx->type_mask, TestMedia().dir + "/carved-image");
    EXPECT_TRUE(carved == TestMedia().photos) << "not the three photos byte for byte";

    // Back, then Next: a fresh tree, and the image still imported in this
    // session is listed again (once); the removed one is not.
    results_.BackToDrives();
    Click(drives_->FindWindow(DriveScreen::ID_BACK));
    guitest::Pump(50);
    ASSERT_TRUE(types_->IsShown());
    Click(types_->FindWindow(TypeScreen::ID_NEXT));
    guitest::Pump(150);
    EXPECT_EQ(Titles(),
              (std::vector<wxString>{"Generic SD Reader", "Empty Card Slot", "card.img"}));
    ASSERT_NE(drives_->group_, nullptr);
    EXPECT_EQ(drives_->group_->count, 6);
    EXPECT_EQ(drives_->group_->selection, 0);
    EXPECT_EQ(Partition(3)->label_, "card.img [14.0 MB]");
}

// An evidence file cut short, as an interrupted copy leaves it, is refused
// in the program's own error box under the chooser's title, with the reason
// the image layer gives; the list stays as it was.
TEST_F(DriveScreenTest, ADamagedImageIsRefusedWithItsReason)
{
    ASSERT_TRUE(TestMedia().built) << "could not make the test media";
    screentest::ImageDiskQueries disks;
    screentest::OfferCardReaderAndFixedDisk(&disks);
    screentest::OfferedDisks offered(&disks);
    ChooseKindsAndGoOn({1, 2});
    ASSERT_NE(drives_->group_, nullptr);
    const int listed = drives_->group_->count;
    const std::vector<wxString> titles = Titles();

    // A real E01 of the photos' file system, of which only the first 4 KiB
    // (the file header and the start of its first section) were copied.
    const std::string dir = TestMedia().dir + "/damaged";
    const std::string cut = dir + "/cut.E01";
    ASSERT_EQ(
        0, std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir +
                        "' && ewfacquirestream -q -t '" + dir + "/whole' <'" + TestMedia().fat +
                        "' >/dev/null 2>&1 && head -c 4096 '" + dir + "/whole.E01' >'" + cut + "'")
                           .c_str()));

    wxString text, title;
    long style = 0;
    wxHyperlinkEvent clicked(drives_->import_link_, DriveScreen::ID_IMPORT, wxEmptyString);
    wxTEST_DIALOG(drives_->import_link_->GetEventHandler()->ProcessEvent(clicked),
                  ExpectDiskImageChosen(wxString::FromUTF8(cut)),
                  guitest::ExpectJtMessage(&text, wxID_OK, &title, &style));
    guitest::Pump(100);
    EXPECT_EQ("Open disk image file", title);
    EXPECT_EQ(wxOK | wxICON_ERROR, style);
    const wxString lead = "This disk image cannot be read.\n\n";
    ASSERT_TRUE(text.StartsWith(lead)) << text;
    EXPECT_GT(text.size(), lead.size()) << "no reason given";
    EXPECT_EQ(listed, drives_->group_->count);
    EXPECT_EQ(titles, Titles());
    EXPECT_EQ(0, std::system(("rm -rf '" + dir + "'").c_str()));
}

TEST_F(DriveScreenTest, WithoutDiskRightsTheListSaysWhyAndImagesStillWork)
{
    ASSERT_TRUE(TestMedia().built) << "could not make the test media";
    if (::geteuid() == 0) {
        // Root: the line shows exactly when a disk is refused even to root (a
        // device policy), and no removable disk is here to list.
        ChooseKindsAndGoOn({});
        ASSERT_NE(drives_->list_window_, nullptr);
        EXPECT_EQ(DrivesReadable(), !SomeDiskRefused());
        EXPECT_EQ(drives_->rights_note_ != nullptr, SomeDiskRefused());
        if (drives_->rights_note_ != nullptr) {
            // Root is refused only by a device policy; the line says so.
            wxString policy = drives_->rights_note_->GetLabel();
            policy.Replace("\n", " ");
            EXPECT_EQ(policy, kPolicyLine);
            screentest::Screenshot(drives_, "drive_screen_refused_by_policy");
        }
        Click(drives_->FindWindow(DriveScreen::ID_BACK));
        guitest::Pump(50);
        results_.scans.clear();
    }
    {
        // The real enumeration of this machine's disks, as a user who may not
        // read them.
        screentest::WithoutDiskRights unprivileged;
        if (!SomeDiskRefused())
            GTEST_SKIP() << "no disk of this machine is refused to an unprivileged user";
        EXPECT_FALSE(DrivesReadable());
        ChooseKindsAndGoOn({1, 2});
    }
    ASSERT_TRUE(drives_->IsShown());
    ASSERT_NE(drives_->list_window_, nullptr);
    EXPECT_FALSE(drives_->drives_readable_);
    ASSERT_NE(drives_->rights_note_, nullptr);
    wxString shown = drives_->rights_note_->GetLabel();
    shown.Replace("\n", " ");
    EXPECT_EQ(shown, kRightsLine);
    EXPECT_TRUE(drives_->rights_note_->IsShown());
    // It sits inside the visible list area.
    const wxRect note = drives_->rights_note_->GetRect();
    EXPECT_GE(note.x, 0);
    EXPECT_LE(note.GetRight(), drives_->list_window_->GetClientSize().x);
    EXPECT_TRUE(Titles().empty());
    EXPECT_EQ(drives_->group_->count, 0);
    screentest::Screenshot(drives_, "drive_screen_needs_rights");

    // In German the line is German, relabelled with the screen, and still
    // wraps inside the list.
    {
        wxLogNull quiet;
        wxLocale german;
        ASSERT_TRUE(german.Init(wxLANGUAGE_GERMAN, wxLOCALE_LOAD_DEFAULT));
        wxLocale::AddCatalogLookupPathPrefix(screentest::DistDir() + "/Language");
        ASSERT_TRUE(german.AddCatalog("language"));
        drives_->RefreshLabels();
        wxString german_line = drives_->rights_note_->GetLabel();
        german_line.Replace("\n", " ");
        EXPECT_NE(german_line, kRightsLine);
        EXPECT_EQ(german_line, wxGetTranslation(kRightsLine));
        EXPECT_LE(drives_->rights_note_->GetRect().GetRight(),
                  drives_->list_window_->GetClientSize().x);
        EXPECT_EQ(wxDynamicCast(drives_->FindWindow(DriveScreen::ID_BACK), JtWordButton)->label_,
                  wxGetTranslation("Back"));
        screentest::Screenshot(drives_, "drive_screen_needs_rights_de");
    }
    drives_->RefreshLabels();
    shown = drives_->rights_note_->GetLabel();
    shown.Replace("\n", " ");
    EXPECT_EQ(shown, kRightsLine);

    // Scan with nothing listed says what to do; the screen stays.
    wxTEST_DIALOG(Click(drives_->FindWindow(DriveScreen::ID_SCAN)),
                  guitest::ExpectNotice("Choose a drive or partition first.", wxICON_INFORMATION));
    EXPECT_TRUE(results_.scans.empty());
    EXPECT_TRUE(drives_->IsShown());

    // An image can still be imported, chosen and scanned.
    Import(TestMedia().fat);
    ASSERT_EQ(drives_->group_->count, 1);
    EXPECT_EQ(Titles(), std::vector<wxString>{"photos.img"});
    EXPECT_GT(Partition(0)->GetPosition().y, note.GetBottom()) << "listed below the line";
    screentest::Screenshot(drives_, "drive_screen_needs_rights_image");
    Click(Partition(0));
    ClickScan();
    ASSERT_EQ(results_.scans, std::vector<ScanContext*>{drives_->context_});
    EXPECT_EQ(drives_->context_->partition_record, Partition(0)->record_);
}

// A drive the system refused when it was chosen stays listed, greyed: its
// partitions cannot be chosen and say why, the line above the list and a
// message say it too; a click on it asks again, and once it opens it is
// listed normally and chosen. (An imported image stands in for the disk: it
// is always open, so the second asking succeeds.)
TEST_F(DriveScreenTest, ARefusedDriveStaysListedGreyedAndCanBeAskedAgain)
{
    ASSERT_TRUE(TestMedia().built) << "could not make the test media";
    ChooseKindsAndGoOn({});
    Import(TestMedia().fat);
    ASSERT_EQ(drives_->group_->count, 1);
    FolderRecord* device = Partition(0)->record_->parent;
    const wxString note = wxString::FromUTF8(RefusalNote(RVN_DISK_AUTH_REFUSED).c_str());
    ASSERT_FALSE(note.empty());

    device->refusal = RVN_DISK_AUTH_REFUSED;
    wxString text;
    wxTEST_DIALOG(
        {
            static_cast<DriveListListener*>(drives_)->DriveRefused(device, RVN_DISK_AUTH_REFUSED);
            guitest::Pump(100);
        },
        guitest::ExpectJtMessage(&text, wxID_OK));
    EXPECT_EQ(text, note);
    EXPECT_EQ(Titles(), std::vector<wxString>{"photos.img"}) << "still listed";
    EXPECT_EQ(drives_->group_->count, 0) << "a refused drive cannot be chosen";
    JtDiskRadioButton* greyed = nullptr;
    for (wxWindow* child : drives_->list_window_->GetChildren())
        if (auto* button = wxDynamicCast(child, JtDiskRadioButton)) greyed = button;
    ASSERT_NE(greyed, nullptr);
    EXPECT_EQ(greyed->GetForegroundColour(), wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
    EXPECT_NE(greyed->GetToolTipText().Find(note), wxNOT_FOUND) << greyed->GetToolTipText();
    ASSERT_NE(drives_->rights_note_, nullptr);
    wxString line = drives_->rights_note_->GetLabel();
    line.Replace("\n", " ");
    EXPECT_EQ(line, note);
    // Scan has nothing chosen.
    wxTEST_DIALOG(Click(drives_->FindWindow(DriveScreen::ID_SCAN)),
                  guitest::ExpectNotice("Choose a drive or partition first.", wxICON_INFORMATION));
    EXPECT_TRUE(results_.scans.empty());

    // Chosen again: asked again, opened, listed normally and chosen.
    FolderRecord* partition = greyed->record_;
    Click(greyed);
    LetTheOpenEnd();
    EXPECT_EQ(device->refusal, 0);
    ASSERT_EQ(drives_->group_->count, 1);
    EXPECT_EQ(Partition(0)->record_, partition);
    EXPECT_TRUE(Partition(0)->checked_);
    EXPECT_EQ(drives_->rights_note_, nullptr);
    ClickScan();
    ASSERT_EQ(results_.scans, std::vector<ScanContext*>{drives_->context_});
    EXPECT_EQ(drives_->context_->partition_record, partition);
}

}  // namespace
