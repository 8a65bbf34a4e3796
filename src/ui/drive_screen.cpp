#include "ui/drive_screen.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/filedlg.h>
#include <wx/hyperlink.h>
#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/wrapsizer.h>

#include "common/image_util.h"
#include "domain/recovery_controller.h"
#include "domain/drive_access.h"
#include "domain/result_model.h"
#include "domain/scan_context.h"
#include "theme/face.h"
#include "ui/widgets/jt_disk_radio_button.h"
#include "ui/widgets/jt_radio_button.h"
#include "ui/widgets/jt_message_dialog.h"
#include "ui/widgets/jt_skin.h"
#include "ui/widgets/jt_text_wrap.h"
#include "ui/widgets/jt_word_button.h"
#include "ui/widgets/jt_hyperlink_ctrl.h"
#include "ui/content_screen.h"

wxIMPLEMENT_DYNAMIC_CLASS(DriveScreen, wxControl);

wxBEGIN_EVENT_TABLE(DriveScreen, wxControl)
    EVT_PAINT(DriveScreen::OnPaint)
    EVT_BUTTON(DriveScreen::ID_BACK, DriveScreen::OnBack)
    EVT_BUTTON(DriveScreen::ID_SCAN, DriveScreen::OnScan)
    EVT_HYPERLINK(DriveScreen::ID_IMPORT, DriveScreen::OnImport)
    EVT_COMMAND(wxID_ANY, EVT_RADIO_BUTTON_SELECTED, DriveScreen::OnPartitionSelected)
wxEND_EVENT_TABLE()

namespace {

// Back and Scan: left edge of Back, gap between them, distance from the bottom.
constexpr int kButtonsX = 30;
constexpr int kButtonGap = 10;
constexpr int kBottomMargin = 10;
constexpr int kButtonPoints = 14;
// The import link keeps this distance from the right edge.
constexpr int kLinkRightMargin = 10;

// The white list area, the header bar over it and the title tab in the bar.
constexpr int kHeaderX = 21, kHeaderY = 11, kHeaderHeight = 28;
constexpr int kTabX = 22, kTabY = 12, kTabWidth = 200, kTabHeight = 26;
constexpr int kHeadingX = 51, kHeadingY = 15, kHeadingPoints = 13;
// The list window inside the white area: its place, and how much less than
// the screen it is wide and than Scan's top it is high.
constexpr int kListX = 24, kListY = 48;
constexpr int kListWidthLess = 42, kListHeightLess = 70;
constexpr int kListVirtualWidthLess = 18;
constexpr int kScrollRate = 10;

// A device without partitions keeps this much space below its title.
constexpr int kEmptyDeviceSpace = 60;
// Partition buttons: created this much larger than the disk picture.
constexpr int kPartitionExtraWidth = 200, kPartitionExtraHeight = 16;
constexpr int kPartitionGap = 10;
// The disk button draws its label and usage bar from x = picture + gap +
// this inset; the bar is this wide.
constexpr int kPartitionInset = 4;
constexpr int kUsageBarWidth = 180;

wxString Translated(const char* text) { return wxGetTranslation(text); }

}  // namespace

// The import chooser's filters. The file's content decides how it is read,
// not its name; the patterns only help to find images. GTK matches patterns
// by case, so each is given in both cases.
wxString DriveScreen::ImageWildcard()
{
    static const char* const kPatterns = "*.img;*.IMG;*.dd;*.DD;*.raw;*.RAW;*.001;*.E01;*.e01;*."
                                         "Ex01;*.ex01;*.vhd;*.VHD;*.vhdx;*.VHDX;"
                                         "*.vmdk;*.VMDK;*.qcow2;*.QCOW2;*.qcow;*.QCOW";
    return Translated("Disk images (*.img;*.dd;*.raw;*.001;*.E01;*.vhd;*.vhdx;*.vmdk;*.qcow2)") +
           "|" + kPatterns + "|" + Translated("All files") + " (*)|*";
}

namespace {

// The note wraps inside the list, clear of its borders and a scroll bar.
int RightsNoteWidth(wxWindow* list)
{
    return list->GetClientSize().x - 4 * wxSizerFlags::GetDefaultBorder();
}

}  // namespace

DriveScreen::DriveScreen()
    : background_width_(0), background_height_(0), back_(nullptr), scan_(nullptr),
      import_link_(nullptr), group_(nullptr), list_window_(nullptr), context_(new ScanContext),
      drives_readable_(true), refusal_(0), rights_note_(nullptr)
{}

DriveScreen::~DriveScreen()
{
    delete group_;
    delete context_;
}

bool DriveScreen::Create(wxWindow* parent, const wxBitmap* background, const wxPoint& pos,
                         const wxValidator& validator)
{
    return Create(parent, background ? *background : wxNullBitmap, pos, validator);
}

bool DriveScreen::Create(wxWindow* parent, const wxBitmap& background, const wxPoint& pos,
                         const wxValidator& validator)
{
    if (!CreateContentScreen(this, parent, background, pos, validator)) return false;
    frame_colour_ = FaceColour(*GetFaceRect("/face/partition-window/paint-color/client-rect-line"));

    const wxBitmap big_normal = GetThemeBitmap("image/base/big-normal.png");
    const wxBitmap big_current = GetThemeBitmap("image/base/big-current.png");
    const wxBitmap big_pressed = GetThemeBitmap("image/base/big-pressed.png");
    const FaceRect& crop = *GetFaceRect("/face/base-button/big-button-crop");
    const wxColour label_colour =
        FaceColour(*GetFaceRect("/face/base-button/big-button-crop/textcolour"));
    const int buttons_top =
        background_height_ - (big_normal.IsOk() ? big_normal.GetHeight() : 0) - kBottomMargin;

    back_ = new JtWordButton;
    scan_ = new JtWordButton;
    const struct {
        JtWordButton* button;
        int id;
    } buttons[] = {{back_, ID_BACK}, {scan_, ID_SCAN}};
    for (const auto& b : buttons) {
        b.button->Create(this, b.id, wxPoint(0, buttons_top));
        b.button->SetImages(big_normal, crop.x, crop.width, big_current, big_pressed);
        b.button->background_mode_ = 0;
        b.button->background_[0] = background_;
        b.button->SetForegroundColour(label_colour);
        b.button->text_y_ = crop.y;
    }
    scan_->Bind(wxEVT_SIZE, &DriveScreen::OnScanSize, this);

    import_link_ = new JtHyperLinkCtrl;
    import_link_->Create(this, ID_IMPORT, " ", wxEmptyString, wxDefaultPosition, wxDefaultSize,
                         wxHL_DEFAULT_STYLE);
    const wxColour link_colour =
        FaceColour(*GetFaceRect("/face/partition-window/hyperlink/textcolour"));
    import_link_->SetNormalColour(link_colour);
    import_link_->SetVisitedColour(link_colour);
    import_link_->bg_ = &background_;
    import_link_->Move(background_width_ - import_link_->GetSize().x - kLinkRightMargin,
                       buttons_top + GetFaceRect("/face/partition-window/import-file")->y);

    RefreshLabels();
    return true;
}

void DriveScreen::RefreshLabels()
{
    if (back_ == nullptr) return;
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.MakeBold();
    font.SetPointSize(kButtonPoints);
    back_->SetLabelAndFont(Translated("Back"), font);
    scan_->SetLabelAndFont(Translated("Scan"), font);
    // Scan's size handler lines the two up, but only when Scan's size changes:
    // a new Back label of another width must move Scan as well.
    LayOutButtons();
    import_link_->SetLabel(Translated("If you have disk image,you can import it. >>"));
    PlaceImportLink();
    if (rights_note_ != nullptr && list_window_ != nullptr) {
        rights_note_->SetLabel(wxString::FromUTF8(RefusalNote(refusal_).c_str()));
        WrapLabel(rights_note_, RightsNoteWidth(list_window_));
        list_window_->Layout();
        FitList();
    }
}

void DriveScreen::PlaceImportLink()
{
    import_link_->SetInitialSize(wxDefaultSize);
    import_link_->Move(background_width_ - import_link_->GetSize().x - kLinkRightMargin,
                       import_link_->GetPosition().y);
}

void DriveScreen::LayOutButtons()
{
    const int top = scan_->GetPosition().y;
    back_->Move(kButtonsX, top);
    scan_->Move(kButtonsX + back_->GetSize().x + kButtonGap, top);
}

void DriveScreen::OnScanSize(wxSizeEvent& event)
{
    event.Skip();
    LayOutButtons();
}

void DriveScreen::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    const int width = background_width_;
    const int height = background_height_;
    if (background_.IsOk()) dc.DrawBitmap(background_, 0, 0, false);

    dc.SetPen(wxPen(frame_colour_, 1, wxPENSTYLE_SOLID));
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(1, 1, width - 2, height - scan_->GetSize().y - 32);

    const wxColour light =
        FaceColour(*GetFaceRect("/face/partition-window/paint-color/drive-partition/light-rect"));
    const wxColour erase =
        FaceColour(*GetFaceRect("/face/partition-window/paint-color/erase-line"));
    const wxColour deep =
        FaceColour(*GetFaceRect("/face/partition-window/paint-color/drive-partition/deep-rect"));
    dc.SetPen(wxPen(light, 1, wxPENSTYLE_SOLID));
    dc.SetBrush(wxBrush(erase, wxBRUSHSTYLE_SOLID));
    dc.DrawRectangle(kHeaderX, kHeaderY, width - 2 * kHeaderX, kHeaderHeight);
    dc.SetPen(wxPen(deep, 1, wxPENSTYLE_SOLID));
    dc.SetBrush(wxBrush(deep, wxBRUSHSTYLE_SOLID));
    dc.DrawRectangle(kTabX, kTabY, kTabWidth, kTabHeight);

    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.SetPointSize(kHeadingPoints);
    dc.SetFont(font);
    dc.SetTextForeground(*wxWHITE);
    dc.DrawText(Translated("Drivers/Partitions"), kHeadingX, kHeadingY);
}

void DriveScreen::AddDeviceBlocks(wxSizer* sizer, FolderRecord* device)
{
    const wxBitmap disk = GetThemeBitmap("image/base/disk.png");
    const wxSize disk_size = disk.IsOk() ? disk.GetSize() : wxSize(0, 0);
    const wxFont title_font(12, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false,
                            "Arial", wxFONTENCODING_ISO8859_1);
    const int border = wxSizerFlags::GetDefaultBorder();
    int id = ID_FIRST_PARTITION;
    int remove_id = ID_FIRST_REMOVE;
    for (; device != nullptr; device = device->next) {
        // Fixed disks are never offered; disk images are always removable.
        if (!device->removable) continue;
        auto* wrap = new wxWrapSizer(wxHORIZONTAL);
        auto* title =
            new wxStaticText(list_window_, wxID_ANY, wxString::FromUTF8(device->name.c_str()));
        title->SetFont(title_font);
        title->SetBackgroundColour(*wxWHITE);
        // Refused: listed, but greyed and out of the group, so never chosen.
        const bool refused = device->refusal != 0;
        const wxString refusal_note = wxString::FromUTF8(RefusalNote(device->refusal).c_str());
        if (refused) {
            title->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
            title->SetToolTip(refusal_note);
        }
        auto* title_row = new wxBoxSizer(wxHORIZONTAL);
        title_row->Add(title, 0, wxALIGN_CENTER_VERTICAL);
        if (device->image) {
            // An imported image can be taken off the list again.
            auto* remove = new wxButton(list_window_, remove_id++, Translated("Remove"),
                                        wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
            remove->SetClientData(device);
            remove->Bind(wxEVT_BUTTON, &DriveScreen::OnRemoveImage, this);
            title_row->Add(remove, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 2 * border);
        }
        for (FolderRecord* partition = device->first_child; partition != nullptr;
             partition = partition->next) {
            auto* button = new JtDiskRadioButton;
            button->Create(
                list_window_, id++, disk, disk, wxDefaultPosition,
                wxSize(disk_size.x + kPartitionExtraWidth, disk_size.y + kPartitionExtraHeight));
            button->label_ = wxString::FromUTF8(partition->name.c_str());
            button->label_below_ = 0;
            button->FitToLabel();
            const wxSize fitted = button->GetSize();
            button->SetToolTip(refused ? wxString::FromUTF8(partition->name.c_str()) + "\n" +
                                             refusal_note
                                       : wxString::FromUTF8(partition->name.c_str()));
            button->gap_ = kPartitionGap;
            // The label and the whole usage bar stay inside the button: the fit
            // above measures the label alone, and a short name would cut the bar.
            const int label_width = fitted.x - disk_size.x - 6;
            const int text_x = disk_size.x + kPartitionGap + kPartitionInset;
            const wxSize size(
                std::max(disk_size.x + kPartitionExtraWidth,
                         text_x + std::max(label_width, kUsageBarWidth) + kPartitionInset),
                std::max(disk_size.y + kPartitionExtraHeight, fitted.y));
            button->SetSize(size);
            button->SetMinSize(size);
            // Usage as read from the file system; unknown usage shows a neutral bar.
            button->usage_known_ = partition->usage_known;
            button->used_ = static_cast<float>(partition->usage_known ? partition->used_size : 0);
            button->total_ = static_cast<float>(partition->size);
            button->caption_ = wxString::FromUTF8(RecoveryController::UsageCaption(partition));
            button->record_ = partition;
            button->SetBackgroundColour(*wxWHITE);
            wrap->Add(button, 0, wxALIGN_CENTER | wxALL, border);
            if (refused) {
                // A click asks the system again instead of choosing it (the
                // refusal's words tell the user to choose it again).
                button->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
                button->Bind(wxEVT_LEFT_DOWN, &DriveScreen::OnRefusedClicked, this);
                continue;
            }
            AddButton(group_, button);
        }
        if (device->first_child == nullptr) {
            sizer->Add(title_row, 0, wxEXPAND | wxBOTTOM, kEmptyDeviceSpace);
        } else {
            sizer->Add(title_row, 0, wxEXPAND);
        }
        sizer->Add(wrap, 0, wxEXPAND);
    }
}

void DriveScreen::FitList()
{
    wxSizer* outer = list_window_->GetSizer();
    list_window_->FitInside();
    list_window_->SetScrollRate(kScrollRate, kScrollRate);
    list_window_->SetVirtualSize(background_width_ - kListVirtualWidthLess, outer->GetMinSize().y);
}

void DriveScreen::DrivesListed()
{
    CallAfter([this] { BuildList(nullptr); });
}

void DriveScreen::ImageImported(FolderRecord* image, bool already_listed)
{
    CallAfter([this, image, already_listed] { OnImageImported(image, already_listed); });
}

void DriveScreen::DriveRefused(FolderRecord* device, int refusal)
{
    CallAfter([this, device, refusal] { OnDriveRefused(device, refusal); });
}

void DriveScreen::DriveOpened(FolderRecord* chosen, bool opened)
{
    CallAfter([this, chosen, opened] { OnDriveOpened(chosen, opened); });
}

void DriveScreen::SetOpening(bool opening)
{
    for (wxWindow* window :
         {static_cast<wxWindow*>(back_), static_cast<wxWindow*>(scan_),
          static_cast<wxWindow*>(import_link_), static_cast<wxWindow*>(list_window_)})
        if (window != nullptr) window->Enable(!opening);
}

void DriveScreen::OnDriveOpened(FolderRecord* chosen, bool opened)
{
    SetOpening(false);
    const bool for_scan = open_for_scan_;
    open_for_scan_ = false;
    // A refusal was told by DriveRefused, which lists the drive greyed.
    if (!opened || chosen == nullptr || context_->drive_tree == nullptr) return;
    if (for_scan) {
        context_->partition = chosen->node;
        context_->partition_record = chosen;
        Hide();
        if (navigator_ != nullptr) navigator_->ScanChosen(context_);
        return;
    }
    refusal_ = 0;
    for (FolderRecord* d = context_->drive_tree->first_child; d != nullptr; d = d->next)
        if (d->refusal != 0) refusal_ = d->refusal;
    drives_readable_ = refusal_ == 0;
    BuildList(chosen);
}

void DriveScreen::OnDriveRefused(FolderRecord* device, int refusal)
{
    if (device == nullptr) return;
    wxString message = wxString::FromUTF8(RefusalNote(refusal).c_str());
    if (refusal != 0) {
        // The note above the list says it too, for as long as it is listed.
        refusal_ = refusal;
        drives_readable_ = false;
        BuildList(nullptr);
    } else {
        message = Translated("The source could not be read.");
    }
    JtMessage(this, message, wxString::FromUTF8(device->name.c_str()), wxOK | wxICON_WARNING);
}

void DriveScreen::OnRefusedClicked(wxMouseEvent& event)
{
    auto* button = wxDynamicCast(event.GetEventObject(), JtDiskRadioButton);
    FolderRecord* record = button != nullptr ? button->record_ : nullptr;
    if (record == nullptr) return;
    // The list (with the clicked button) is built anew after this handler.
    CallAfter([this, record] {
        if (context_->drive_tree == nullptr) return;
        if (!RecoveryController::OpenDriveInBackground(context_, record)) return;
        open_for_scan_ = false;
        SetOpening(true);
    });
}

void DriveScreen::BuildList(FolderRecord* selected)
{
    delete group_;
    group_ = new RadioGroup;
    if (list_window_ != nullptr) {
        list_window_->Destroy();
        list_window_ = nullptr;
        rights_note_ = nullptr;
    }
    if (context_->drive_tree == nullptr) return;

    const int scan_top = scan_->GetPosition().y;
    list_window_ = new wxScrolled<wxWindow>(
        this, wxID_ANY, wxPoint(kListX, kListY),
        wxSize(background_width_ - kListWidthLess, scan_top - kListHeightLess),
        wxHSCROLL | wxVSCROLL);
    list_window_->SetBackgroundColour(*wxWHITE);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    list_window_->SetSizer(outer);
    const int border = wxSizerFlags::GetDefaultBorder();

    // A drive the system refused to open for want of rights is missing from
    // the list; say why, above anything listed.
    rights_note_ = nullptr;
    if (!drives_readable_) {
        rights_note_ = new wxStaticText(list_window_, wxID_ANY,
                                        wxString::FromUTF8(RefusalNote(refusal_).c_str()));
        rights_note_->SetForegroundColour(FaceColour(
            *GetFaceRect("/face/partition-window/paint-color/drive-partition/deep-rect")));
        rights_note_->SetBackgroundColour(*wxWHITE);
        WrapLabel(rights_note_, RightsNoteWidth(list_window_));
        outer->Add(rights_note_, 0, wxALL, border);
    }

    auto* inner = new wxBoxSizer(wxVERTICAL);
    AddDeviceBlocks(inner, context_->drive_tree->first_child);
    JtRadioButton* chosen = group_->buttons.empty() ? nullptr : group_->buttons[0];
    for (JtRadioButton* button : group_->buttons) {
        auto* disk = wxDynamicCast(button, JtDiskRadioButton);
        if (selected != nullptr && disk != nullptr && disk->record_ == selected) {
            chosen = button;
            break;
        }
    }
    if (chosen != nullptr) {
        chosen->checked_ = true;
        if (chosen->index_ >= 0) SelectButton(group_, chosen);
        SyncSelection(group_);
    }
    outer->Add(inner, 0, wxEXPAND | wxALL, border);
    FitList();
    list_window_->Layout();
    if (chosen != nullptr) ScrollIntoView(chosen);
}

FolderRecord* DriveScreen::SelectedRecord() const
{
    if (group_ == nullptr || group_->selection < 0 ||
        group_->selection >= static_cast<int>(group_->buttons.size())) {
        return nullptr;
    }
    auto* button = wxDynamicCast(group_->buttons[group_->selection], JtDiskRadioButton);
    return button != nullptr ? button->record_ : nullptr;
}

void DriveScreen::ScrollIntoView(wxWindow* button)
{
    if (list_window_ == nullptr || button == nullptr) return;
    int view_x = 0;
    int view_y = 0;
    list_window_->GetViewStart(&view_x, &view_y);
    const int top = view_y * kScrollRate;
    const int height = list_window_->GetClientSize().y;
    const wxRect rect(list_window_->CalcUnscrolledPosition(button->GetPosition()),
                      button->GetSize());
    if (rect.y < top) {
        list_window_->Scroll(-1, rect.y / kScrollRate);
    } else if (rect.GetBottom() + 1 > top + height) {
        list_window_->Scroll(-1, (rect.GetBottom() + 1 - height + kScrollRate - 1) / kScrollRate);
    }
}

void DriveScreen::OnImageImported(FolderRecord* device, bool already_listed)
{
    if (list_window_ == nullptr || device == nullptr) return;
    if (!already_listed) {
        // The new image is listed and its first entry (the whole image) chosen.
        BuildList(device->first_child);
        return;
    }
    // Already listed: the listed image is chosen instead of a second copy.
    FolderRecord* current = SelectedRecord();
    if (current != nullptr && current->parent == device) {
        for (JtRadioButton* button : group_->buttons) {
            auto* disk = wxDynamicCast(button, JtDiskRadioButton);
            if (disk != nullptr && disk->record_ == current) ScrollIntoView(disk);
        }
        return;
    }
    for (JtRadioButton* button : group_->buttons) {
        auto* disk = wxDynamicCast(button, JtDiskRadioButton);
        if (disk != nullptr && disk->record_ != nullptr && disk->record_->parent == device) {
            SelectButton(group_, disk);
            ScrollIntoView(disk);
            return;
        }
    }
}

void DriveScreen::OnRemoveImage(wxCommandEvent& event)
{
    auto* source = wxDynamicCast(event.GetEventObject(), wxWindow);
    auto* device =
        source != nullptr ? static_cast<FolderRecord*>(source->GetClientData()) : nullptr;
    if (device == nullptr) return;
    // The list (with the button that was pressed) is built anew after this
    // handler has returned.
    CallAfter([this, device] {
        const std::vector<FolderRecord*> images = RecoveryController::ImportedImages(context_);
        if (std::find(images.begin(), images.end(), device) == images.end()) return;
        FolderRecord* keep = SelectedRecord();
        if (keep != nullptr && keep->parent == device) keep = nullptr;
        if (RecoveryController::RemoveImage(context_, device)) BuildList(keep);
    });
}

void DriveScreen::OnPartitionSelected(wxCommandEvent&) {}

void DriveScreen::OnImport(wxHyperlinkEvent&)
{
    // Not skipped: the link opens no web page.
    wxFileDialog chooser(this, Translated("Open disk image file"), wxEmptyString, wxEmptyString,
                         ImageWildcard(), wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (chooser.ShowModal() == wxID_CANCEL) return;
    std::string error;
    RecoveryController::ImportImage(context_, std::string(chooser.GetPath().utf8_str()), &error);
    if (!error.empty()) {
        JtMessage(this,
                  Translated("This disk image cannot be read.") + "\n\n" +
                      wxString::FromUTF8(error),
                  Translated("Open disk image file"), wxOK | wxICON_ERROR);
    }
}

void DriveScreen::OnBack(wxCommandEvent&)
{
    delete group_;
    group_ = nullptr;
    if (list_window_ != nullptr) {
        list_window_->Destroy();
        list_window_ = nullptr;
        rights_note_ = nullptr;
    }
    // The imported images stay remembered: Next lists them again.
    RecoveryController::DiscardDrives(context_);
    Hide();
    if (navigator_ != nullptr) navigator_->BackToTypes();
}

void DriveScreen::OnScan(wxCommandEvent&)
{
    FolderRecord* record = SelectedRecord();
    if (record == nullptr) {
        JtMessage(this, Translated("Choose a drive or partition first."), wxEmptyString,
                  wxOK | wxICON_INFORMATION);
        return;
    }
    // A disk the listing left closed is opened now, in the background: the
    // system may ask for a password first. OnDriveOpened goes on; a refusal
    // is told back (DriveRefused) and the screen stays.
    if (!RecoveryController::OpenDriveInBackground(context_, record)) return;
    open_for_scan_ = true;
    SetOpening(true);
}

void DriveScreen::ShowForTypes(int type_mask)
{
    context_->type_mask = type_mask;
    context_->drive_screen = this;
    RecoveryController::ListDrives(context_);
    refusal_ = DrivesRefusal();
    drives_readable_ = refusal_ == 0;
    Show();
}
