// The results browser: the folder tree of the scanned partition on the left;
// on the right the selected folder's files in pages of 100 with their tick
// boxes, the page buttons, and a preview pane for found images. A row shows
// the file system's name and modified time when it still knows the file, the
// integrity check's mark, and the file system's folder. It also runs
// the recovery: it asks for the output folder and shows the recovery dialog.
//
// Paging, ticks and the lists' locking are the results view's (domain): the
// browser draws its rows, tree states and totals, and forwards clicks to it.
//
// Threads: everything here runs on the GUI thread.
#pragma once

#include <wx/button.h>
#include <wx/image.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/splitter.h>
#include <wx/stattext.h>
#include <wx/treectrl.h>
#include <wx/weakref.h>

#include "domain/domain_listeners.h"
#include "domain/result_model.h"
#include "domain/results_view.h"

class PreviewPane;
class JtTreeCtrl;
struct ScanContext;

// Window ids inside the browser (the tree has JT_TREE_CTRL_ID, 1).
constexpr wxWindowID JT_SPLITTER_ID = 3;
constexpr wxWindowID JT_FILE_LIST_ID = 2;
constexpr wxWindowID JT_PREV_PAGE_ID = 3;
constexpr wxWindowID JT_NEXT_PAGE_ID = 4;

// Rows shown on one page of the file list.
constexpr int JT_PAGE_ROWS = ResultsView::kPageRows;

// Sent by the browser (a command event that travels up to its parents)
// whenever what is ticked may have changed; the event's string is the
// selection line ("12 files selected, 48.3 MB"), empty while nothing was
// found.
wxDECLARE_EVENT(EVT_JT_SELECTION_CHANGED, wxCommandEvent);

// Folder items by folder name.
WX_DECLARE_STRING_HASH_MAP(wxTreeItemId, JtFolderItemMap);

class ResultsBrowser : public wxSplitterWindow, public PreviewListener {
public:
    // The scan told something (the results screen calls it, on the GUI
    // thread, before it handles the call itself): the ticks are shown anew.
    void ScanChanged();
    // PreviewListener: hops to the GUI thread through this window's queue
    // (dropped with the window).
    void PreviewReady(int serial, std::unique_ptr<PreviewPixels> pixels) override;

    ResultsBrowser();
    // Creates the window and all its panes at once.
    ResultsBrowser(wxWindow* parent, const wxPoint& pos, const wxSize& size, const wxString& name);
    ~ResultsBrowser() override;

    // Makes the partition record the tree's root at the start of a scan.
    void ShowPartition(FolderRecord* partition);
    // Adds a folder found during the scan under the root (once per name).
    void AddFolder(FolderRecord* folder);
    // Empties tree, list, page state and the folder items.
    void Reset();
    // Sets the page buttons' labels and the column headings again.
    void RefreshLabels();
    // Asks for the output folder and runs the recovery dialog.
    void Recover(ScanContext* ctx);
    // While a scan runs: folder labels get their file counts ("jpg (54)") and
    // the open page takes the files found since it was filled, up to a page.
    void RefreshFound();
    // Empties the preview pane and forgets which row it showed; pending
    // pictures are dropped when they arrive.
    void ClearPreview();
    // Opens the large preview on the page's photos at the row's file; false
    // when the row is no photo.
    bool OpenLargePreview(long row);
    // Draws every box's state again, and the shown rows' ticks, from the
    // records, and sends EVT_JT_SELECTION_CHANGED with the new totals.
    void RefreshTicks();
    // The tooltip of a row: its whole name, in the file system's folder (with
    // "(deleted)") when known, and its found name when the file system names
    // it otherwise.
    static wxString RowTip(const ResultRow& row);
    // The selection line for these totals; empty when nothing was found.
    static wxString SelectionText(const SelectionTotals& totals);

    JtTreeCtrl* tree_;
    wxListCtrl* list_;
    wxPanel* right_panel_;
    wxPanel* preview_panel_;
    wxImage* preview_image_;  // owned; null until the first preview
    int previewed_row_;       // row whose preview was last requested; -1 none
    int preview_serial_;      // of the request the pane waits for; older pictures are dropped
    // Made on first use, then hidden and shown; a child of the top-level
    // window, which may destroy it first.
    wxWeakRef<PreviewPane> large_preview_;
    wxImageList* tick_images_;  // 0 unticked, 1 ticked; kept by the browser
    wxButton* prev_button_;     // "<", id 3
    wxButton* next_button_;     // ">", id 4
    wxStaticText* page_label_;
    wxTreeItemId root_item_;
    JtFolderItemMap folder_items_;
    bool selecting_;  // the browser itself is selecting the root
    // The scan context whose results_mutex guards the result lists; set by the results
    // screen when a scan starts. Null: no lock is taken.
    ScanContext* context_;
    // The shown partition's folders, page, ticks and totals.
    ResultsView view_;
    SelectionTotals totals_;  // as last sent with EVT_JT_SELECTION_CHANGED

    // The window that receives the list's mouse clicks (the rows area).
    wxWindow* RowsWindow() const;

private:
    void Build(wxWindow* parent, const wxPoint& pos, const wxSize& size, const wxString& name);
    void BuildTickImages();
    void AppendFolderItems(const wxTreeItemId& parent, FolderRecord* folder);

    void InsertRow(long index, int number, const ResultRow& row);
    void ClearRows();
    // The view's rows, numbered from 1.
    void ShowRows();
    FileRecord* RowFile(long row) const;
    void SetRowTick(long row, bool ticked);
    void ShowPageNumber();
    // The tree item of a folder record (the root item for the partition).
    wxTreeItemId ItemOf(const FolderRecord* folder) const;
    void SetItemTick(const wxTreeItemId& item, TickState state);

    void OnSashChanging(wxSplitterEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnPrevPage(wxCommandEvent& event);
    void OnNextPage(wxCommandEvent& event);
    void OnSelChanged(wxTreeEvent& event);
    void OnItemExpanded(wxTreeEvent& event);
    void OnStateImageClick(wxTreeEvent& event);
    void OnPreviewReady(int serial, const PreviewPixels* pixels);
    // A listed file's integrity mark came in: the Check cells follow.
    // Redraws the marks the checker wrote (GUI thread).
    void OnMarksChecked();
    void OnRowsMotion(wxMouseEvent& event);
    void OnRowSelected(wxListEvent& event);
    void OnRowActivated(wxListEvent& event);
    // Previews the row's file in the pane (a photo), or empties the pane.
    void PreviewRow(long row);
    // Appends the files after the page's last row until the page is full.
    void GrowOpenPage();
    // "jpg (54)".
    static wxString FolderLabel(const FolderRecord* folder);
    void OnPreviewPaint(wxPaintEvent& event);
    void OnRowClick(wxMouseEvent& event);
    void OnTreeFocus(wxFocusEvent& event);
    void OnTreeLeftDown(wxMouseEvent& event);
    // Any scan event to the results screen: files the scan ticked may change
    // the boxes and the totals. Never reads the event's records.

    wxDECLARE_DYNAMIC_CLASS_NO_COPY(ResultsBrowser);
    wxDECLARE_EVENT_TABLE();
};

// The size of a picture drawn into a W x H pane: unchanged when it fits,
// else scaled down keeping its proportions. Never smaller than 1 x 1.
wxSize FitPreview(const wxSize& pane, const wxSize& picture);

// Whether a found file's name asks for a preview: its extension (the text
// after the last ".", the whole name without one) is exactly the name of a
// kind the preview pane draws (IsPreviewKind).
bool IsPreviewName(const wxString& name);
