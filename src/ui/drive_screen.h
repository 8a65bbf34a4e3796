// The drive selection screen: the second screen of the recovery flow. It
// lists the removable drives with their partitions, each partition as a
// selectable picture with its name and a usage bar, lets the user add a disk
// image file (listed once, chosen and scrolled into view) or take one off
// the list again, and hands the selected partition to the results screen
// (Scan) or returns to the file type screen (Back).
//
// The screen owns the program's one ScanContext for its whole life.
#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/control.h>
#include <wx/scrolwin.h>
#include <wx/validate.h>

#include "domain/domain_listeners.h"
#include "ui/navigator.h"

class JtHyperLinkCtrl;
class JtWordButton;
class wxHyperlinkEvent;
class wxSizer;
class wxStaticText;
struct FolderRecord;
struct RadioGroup;
struct ScanContext;

class DriveScreen : public wxControl, public DriveListListener {
public:
    // Window and child ids; the partition buttons count up from ID_FIRST_PARTITION.
    enum {
        ID_SCREEN = 2005,
        ID_BACK = 1,
        ID_SCAN = 2,
        ID_IMPORT = 3,
        ID_FIRST_PARTITION = 20,
    };

    // Creates the context (all fields zero).
    DriveScreen();
    // Destroys the context. The drive tree is
    // left to the process end: a scan may still be reading it.
    ~DriveScreen() override;

    // A borderless window as large as `background` (the content-area bitmap),
    // then Back, Scan and the import link. False, building nothing, when the
    // window is not created.
    bool Create(wxWindow* parent, const wxBitmap& background, const wxPoint& pos,
                const wxValidator& validator = wxDefaultValidator);
    bool Create(wxWindow* parent, const wxBitmap* background, const wxPoint& pos,
                const wxValidator& validator = wxDefaultValidator);

    // Sets the labels of Back, Scan and the import link again from the current
    // translation catalogue and places them again.
    void RefreshLabels();

    // The import chooser's wildcard: the disk image formats, then every file.
    static wxString ImageWildcard();

    // Stores the type flags, asks for the drive list and shows the screen.
    void ShowForTypes(int type_mask);
    // Who Back and Scan hand over to; not owned, may be null.
    void SetNavigator(Navigator* navigator) { navigator_ = navigator; }

    wxBitmap background_;  // the content-area bitmap (shared, not copied)
    int background_width_;
    int background_height_;
    wxColour frame_colour_;  // outline of the white list area
    JtWordButton* back_;
    JtWordButton* scan_;
    JtHyperLinkCtrl* import_link_;
    RadioGroup* group_;                  // owned; null while no list exists
    wxScrolled<wxWindow>* list_window_;  // null while no list exists
    ScanContext* context_;               // owned
    // False when ListDrives ran while the system refused to open a drive (for
    // want of rights, or by a device policy): the list then says so in a line
    // above the devices.
    bool drives_readable_;
    int refusal_;                // why drives were refused (DrivesRefusal)
    wxStaticText* rights_note_;  // that line, in the list window; or null
    Navigator* navigator_ = nullptr;
    // The open under way was asked by Scan (else by a click on a refused
    // drive, which only lists it again).
    bool open_for_scan_ = false;

    // The Remove button ids of imported images: one per listed image,
    // counting up from this id.
    static constexpr int ID_FIRST_REMOVE = 1000;

private:
    void OnPaint(wxPaintEvent& event);
    void OnBack(wxCommandEvent& event);
    void OnScan(wxCommandEvent& event);
    void OnImport(wxHyperlinkEvent& event);
    // DriveListListener: hop to the GUI thread through this window's queue
    // (dropped with the window), then build the list or pick the image.
    void DrivesListed() override;
    void ImageImported(FolderRecord* image, bool already_listed) override;
    void DriveRefused(FolderRecord* device, int refusal) override;
    void DriveOpened(FolderRecord* chosen, bool opened) override;
    void OnImageImported(FolderRecord* device, bool already_listed);
    // The list again, the refused device greyed, and the refusal's words.
    void OnDriveRefused(FolderRecord* device, int refusal);
    // A click on a partition of a refused device: asks to open it again, and
    // on success lists it normally with that partition chosen.
    void OnRefusedClicked(wxMouseEvent& event);
    // The chosen drive's disk was opened in the background (or not): the
    // screen takes input again, and an open for Scan hands over to the scan.
    void OnDriveOpened(FolderRecord* chosen, bool opened);
    // While a disk opens (the system may be asking for a password), Back,
    // Scan, the import link and the list take no input.
    void SetOpening(bool opening);
    void OnPartitionSelected(wxCommandEvent& event);
    void OnRemoveImage(wxCommandEvent& event);
    // Lines Back and Scan up from x 30 whenever Scan's size changes.
    void OnScanSize(wxSizeEvent& event);
    void LayOutButtons();
    void PlaceImportLink();
    // Adds the blocks of the removable devices of the chain that starts at
    // `device` to `sizer`. An imported image's title has a Remove button. A
    // device the system refused to open is greyed: its partitions cannot be
    // chosen and their tooltips say why.
    void AddDeviceBlocks(wxSizer* sizer, FolderRecord* device);
    // Fits the list window's scrolled area to its content.
    void FitList();
    // (Re)builds the list from the drive tree and selects the button of
    // `selected` (a partition record), or the first button when it is not
    // listed; the selected button is scrolled into view.
    void BuildList(FolderRecord* selected);
    // The partition record of the selected button; null when none.
    FolderRecord* SelectedRecord() const;
    // Scrolls the list so that the button is wholly visible.
    void ScrollIntoView(wxWindow* button);

    wxDECLARE_DYNAMIC_CLASS_NO_COPY(DriveScreen);
    wxDECLARE_EVENT_TABLE();
};
