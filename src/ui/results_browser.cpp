#include "ui/results_browser.h"

#include <cstdlib>
#include <vector>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dirdlg.h>
#include <wx/intl.h>
#include <wx/renderer.h>
#include <wx/sizer.h>

#include "common/cache_folder.h"
#include "common/file_util.h"
#include "common/product.h"
#include "domain/recovery_controller.h"
#include "domain/recovery_report.h"
#include "domain/scan_context.h"
#include "theme/face.h"
#include "ui/widgets/jt_message_dialog.h"
#include "ui/widgets/jt_tree_ctrl.h"
#include "ui/preview_pane.h"
#include "ui/recovery_dialog.h"

namespace {

// Sash position between the tree and the right pane, and the smallest pane.
constexpr int kSashPosition = 240;
// Room right of the root's label before the sash.
constexpr int kLabelMargin = 12;
constexpr int kMinimumPane = 10;
// The list is this much less high than its panel: room for the page row.
constexpr int kPageRowHeight = 24;
// A click at x <= this (list coordinates) is on the row's tick box.
constexpr int kTickBoxRight = 24;
// Proportion with which the page buttons share the rest of the page row.
constexpr int kButtonShare = 512;

// No., Name, Size, Date, the integrity check's mark, and the folder the file
// system keeps the file in (the last, as it is the widest and the least
// needed: the list scrolls to it). The first five fill the list's width; the
// date column holds a date and a time ("2024-05-01 14:03").
const int kColumnWidths[] = {52, 100, 72, 124, 62, 160};
constexpr int kColumnCount = 6;
constexpr int kCheckColumn = 4;
constexpr int kFolderColumn = 5;

// The row record a list row carries as item data.
struct JtFileRow {
    FileRecord* file;
};

int RowImage(wxListCtrl* list, long row)
{
    wxListItem item;
    item.SetId(row);
    item.SetMask(wxLIST_MASK_IMAGE);
    list->GetItem(item);
    return item.GetImage();
}

JtTreeItemData* ItemData(const wxTreeCtrl* tree, const wxTreeItemId& item)
{
    if (!item.IsOk()) return nullptr;
    return static_cast<JtTreeItemData*>(tree->GetItemData(item));
}

int TreeState(TickState state)
{
    switch (state) {
    case TICK_ALL:
        return JT_TREE_TICKED;
    case TICK_SOME:
        return JT_TREE_PARTLY_TICKED;
    default:
        return JT_TREE_UNTICKED;
    }
}

}  // namespace

wxDEFINE_EVENT(EVT_JT_SELECTION_CHANGED, wxCommandEvent);

wxSize FitPreview(const wxSize& pane, const wxSize& picture)
{
    const int W = pane.x, H = pane.y, w = picture.x, h = picture.y;
    if (w <= 0 || h <= 0) return wxSize(0, 0);
    if (W >= w && h <= H) return picture;
    // Single precision, as the pane has always measured it.
    const float e = static_cast<float>(W) * static_cast<float>(h) / static_cast<float>(w);
    wxSize drawn;
    if (e < static_cast<float>(H)) {
        drawn = wxSize(W, static_cast<int>(e));
    } else {
        drawn = wxSize(
            static_cast<int>(static_cast<float>(w) * static_cast<float>(H) / static_cast<float>(h)),
            H);
    }
    // A very long, thin picture still draws as one pixel, not as nothing.
    return wxSize(wxMax(drawn.x, 1), wxMax(drawn.y, 1));
}

bool IsPreviewName(const wxString& name)
{
    const int dot = name.Find('.', true);
    const wxString ext = dot == wxNOT_FOUND ? name : name.Mid(dot + 1);
    return IsPreviewKind(std::string(ext.utf8_str()));
}

wxIMPLEMENT_DYNAMIC_CLASS(ResultsBrowser, wxSplitterWindow);

wxBEGIN_EVENT_TABLE(ResultsBrowser, wxSplitterWindow)
    EVT_SPLITTER_SASH_POS_CHANGING(wxID_ANY, ResultsBrowser::OnSashChanging)
    EVT_SIZE(ResultsBrowser::OnSize)
    EVT_BUTTON(JT_PREV_PAGE_ID, ResultsBrowser::OnPrevPage)
    EVT_BUTTON(JT_NEXT_PAGE_ID, ResultsBrowser::OnNextPage)
    EVT_TREE_SEL_CHANGED(JT_TREE_CTRL_ID, ResultsBrowser::OnSelChanged)
    EVT_TREE_ITEM_EXPANDED(JT_TREE_CTRL_ID, ResultsBrowser::OnItemExpanded)
    EVT_TREE_STATE_IMAGE_CLICK(JT_TREE_CTRL_ID, ResultsBrowser::OnStateImageClick)
    EVT_LIST_ITEM_SELECTED(JT_FILE_LIST_ID, ResultsBrowser::OnRowSelected)
    EVT_LIST_ITEM_ACTIVATED(JT_FILE_LIST_ID, ResultsBrowser::OnRowActivated)
wxEND_EVENT_TABLE()

ResultsBrowser::ResultsBrowser()
    : tree_(nullptr), list_(nullptr), right_panel_(nullptr), preview_panel_(nullptr),
      preview_image_(nullptr), previewed_row_(-1), preview_serial_(0), tick_images_(nullptr),
      prev_button_(nullptr), next_button_(nullptr), page_label_(nullptr), folder_items_(100),
      selecting_(false), context_(nullptr)
{}

ResultsBrowser::ResultsBrowser(wxWindow* parent, const wxPoint& pos, const wxSize& size,
                               const wxString& name)
    : ResultsBrowser()
{
    Build(parent, pos, size, name);
}

ResultsBrowser::~ResultsBrowser()
{
    // No more marks are announced to this window; the view's worker is
    // joined with the view.
    view_.SetMarksChanged(nullptr);
    if (list_) {
        for (long row = 0; row < list_->GetItemCount(); ++row)
            delete reinterpret_cast<JtFileRow*>(list_->GetItemData(row));
        list_->SetImageList(nullptr, wxIMAGE_LIST_SMALL);
    }
    delete tick_images_;
    delete preview_image_;
    if (large_preview_) {
        large_preview_->on_step_ = nullptr;
        large_preview_->Destroy();
    }
}

void ResultsBrowser::Build(wxWindow* parent, const wxPoint& pos, const wxSize& size,
                           const wxString& name)
{
    if (!wxSplitterWindow::Create(parent, JT_SPLITTER_ID, pos, size, wxSP_LIVE_UPDATE, name))
        return;
    SetBackgroundColour(wxColour(131, 131, 131));

    tree_ = new JtTreeCtrl(this);
    tree_->Bind(wxEVT_SET_FOCUS, &ResultsBrowser::OnTreeFocus, this);
    tree_->Bind(wxEVT_LEFT_DOWN, &ResultsBrowser::OnTreeLeftDown, this);

    const long panel_style = wxBORDER_NONE | wxTAB_TRAVERSAL;
    right_panel_ = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, panel_style);
    wxBoxSizer* right_sizer = new wxBoxSizer(wxHORIZONTAL);
    right_panel_->SetSizer(right_sizer);

    const FaceRect& preview_rect = *GetFaceRect("/face/file-window/preview-window");
    preview_panel_ = new wxPanel(right_panel_, wxID_ANY, wxDefaultPosition,
                                 wxSize(preview_rect.width, preview_rect.height), panel_style);
    preview_panel_->SetBackgroundColour(*wxBLACK);
    preview_panel_->Bind(wxEVT_PAINT, &ResultsBrowser::OnPreviewPaint, this);

    const FaceRect& list_rect = *GetFaceRect("/face/file-window/list-window");
    wxPanel* list_panel = new wxPanel(right_panel_, wxID_ANY, wxDefaultPosition,
                                      wxSize(list_rect.width, list_rect.height), panel_style);
    list_panel->SetBackgroundColour(*wxWHITE);
    wxBoxSizer* list_sizer = new wxBoxSizer(wxVERTICAL);
    list_panel->SetSizer(list_sizer);

    page_label_ = new wxStaticText(list_panel, wxID_ANY, wxEmptyString);
    page_label_->SetForegroundColour(*wxBLUE);
    prev_button_ = new wxButton(list_panel, JT_PREV_PAGE_ID, "<", wxDefaultPosition, wxDefaultSize,
                                wxBORDER_NONE);
    next_button_ = new wxButton(list_panel, JT_NEXT_PAGE_ID, ">", wxDefaultPosition, wxDefaultSize,
                                wxBORDER_NONE);

    wxBoxSizer* page_row = new wxBoxSizer(wxHORIZONTAL);
    page_row->AddSpacer(6);
    page_row->Add(page_label_, 0);
    page_row->AddSpacer(180);
    page_row->Add(prev_button_, kButtonShare);
    page_row->AddSpacer(6);
    page_row->Add(next_button_, kButtonShare);

    list_ = new wxListCtrl(list_panel, JT_FILE_LIST_ID, wxDefaultPosition,
                           wxSize(list_rect.width, list_rect.height - kPageRowHeight),
                           wxLC_REPORT | wxBORDER_NONE);
    list_sizer->Add(list_, 0);
    list_sizer->Add(page_row, 0);
    list_->SetBackgroundColour(*wxWHITE);
    RowsWindow()->Bind(wxEVT_LEFT_DOWN, &ResultsBrowser::OnRowClick, this);
    RowsWindow()->Bind(wxEVT_MOTION, &ResultsBrowser::OnRowsMotion, this);
    // The checker's thread says marks were written; the rows are redrawn on
    // the GUI thread. The destructor clears this before the window goes.
    view_.SetMarksChanged([this] { CallAfter([this] { OnMarksChecked(); }); });

    BuildTickImages();

    if (list_->GetColumnCount() == 0) {
        list_->InsertColumn(0, _("No."));
        list_->InsertColumn(1, _("Name"));
        list_->InsertColumn(2, _("Size"));
        list_->InsertColumn(3, _("Date"));
        list_->InsertColumn(kCheckColumn, _("Check"));
        list_->InsertColumn(kFolderColumn, _("Folder"));
        for (int column = 0; column < kColumnCount; ++column)
            list_->SetColumnWidth(column, kColumnWidths[column]);
    }

    right_sizer->Add(list_panel, 0);
    right_sizer->Add(preview_panel_, 0);

    SplitVertically(tree_, right_panel_, kSashPosition);
    SetMinimumPaneSize(kMinimumPane);

    prev_button_->SetLabel("<");
    next_button_->SetLabel(">");
}

wxWindow* ResultsBrowser::RowsWindow() const
{
    // The generic list draws its rows, and takes their clicks, in a child
    // window of its own below the column headings: its scroll target.
    return list_->GetTargetWindow();
}

void ResultsBrowser::BuildTickImages()
{
    const wxSize box = wxRendererNative::Get().GetCheckBoxSize(this);
    wxBitmap unticked(box.x, box.y);
    wxBitmap ticked(box.x, box.y);
    const int flags[] = {0, wxCONTROL_CHECKED};
    wxBitmap* bitmaps[] = {&unticked, &ticked};
    for (int i = 0; i < 2; ++i) {
        wxMemoryDC dc(*bitmaps[i]);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        wxRendererNative::Get().DrawCheckBox(this, dc, wxRect(0, 0, box.x, box.y), flags[i]);
    }
    tick_images_ = new wxImageList(box.x, box.y, true);
    tick_images_->Add(unticked);
    tick_images_->Add(ticked);
    list_->SetImageList(tick_images_, wxIMAGE_LIST_SMALL);
}

void ResultsBrowser::RefreshLabels()
{
    if (!list_) return;
    prev_button_->SetLabel("<");
    next_button_->SetLabel(">");
    if (list_->GetColumnCount() >= 2) {
        const wxString headings[] = {_("No."),  _("Name"),  _("Size"),
                                     _("Date"), _("Check"), _("Folder")};
        for (int column = 0; column < kColumnCount && column < list_->GetColumnCount(); ++column) {
            wxListItem item;
            item.SetMask(wxLIST_MASK_TEXT);
            item.SetText(headings[column]);
            list_->SetColumn(column, item);
        }
    }
}

// ---- rows and pages ----

void ResultsBrowser::InsertRow(long index, int number, const ResultRow& row)
{
    JtFileRow* data = new JtFileRow{row.file};
    const long at = list_->InsertItem(index, wxString::Format(" %d", number), 0);
    // A file over bytes the scan could not read says so by its name.
    const wxString name = wxString::FromUTF8(row.name.c_str());
    list_->SetItem(at, 1, row.damaged ? name + " (" + _("damaged") + ")" : name);
    if (row.damaged) list_->SetItemTextColour(at, *wxRED);
    list_->SetItem(at, 2, FormatSize(row.size));
    list_->SetItem(at, 3, wxString::FromUTF8(row.date.c_str()));
    list_->SetItem(at, kCheckColumn, wxString::FromUTF8(row.mark.c_str()));
    list_->SetItem(at, kFolderColumn, wxString::FromUTF8(row.folder.c_str()));
    list_->SetItemPtrData(at, reinterpret_cast<wxUIntPtr>(data));
    if (row.ticked) list_->SetItemImage(at, 1);
}

void ResultsBrowser::ClearRows()
{
    for (long row = 0; row < list_->GetItemCount(); ++row) {
        delete reinterpret_cast<JtFileRow*>(list_->GetItemData(row));
        list_->SetItemPtrData(row, 0);
    }
    list_->DeleteAllItems();
}

FileRecord* ResultsBrowser::RowFile(long row) const
{
    const JtFileRow* record = reinterpret_cast<const JtFileRow*>(list_->GetItemData(row));
    return record ? record->file : nullptr;
}

void ResultsBrowser::ShowRows()
{
    ClearRows();
    const std::vector<ResultRow>& rows = view_.rows();
    list_->Freeze();
    for (size_t i = 0; i < rows.size(); ++i)
        InsertRow(static_cast<long>(i), static_cast<int>(i) + 1, rows[i]);
    list_->Thaw();
    previewed_row_ = -1;
}

void ResultsBrowser::ShowPageNumber()
{
    const int number = view_.page_number();
    page_label_->SetLabel(number > 0 ? wxString::Format("%d", number) : wxString());
}

void ResultsBrowser::OnSelChanged(wxTreeEvent& event)
{
    if (selecting_) {
        event.Skip();
        return;
    }
    ClearRows();
    ClearPreview();
    JtTreeItemData* data = ItemData(tree_, event.GetItem());
    view_.Open(data ? data->record : nullptr);
    ShowRows();
    ShowPageNumber();
    ClearPreview();
}

void ResultsBrowser::OnNextPage(wxCommandEvent&)
{
    if (!view_.NextPage()) return;
    ShowRows();
    ShowPageNumber();
    ClearPreview();
}

void ResultsBrowser::OnPrevPage(wxCommandEvent&)
{
    if (!view_.PrevPage()) return;
    ShowRows();
    ShowPageNumber();
    ClearPreview();
}

// ---- ticks ----

void ResultsBrowser::SetRowTick(long row, bool ticked) { list_->SetItemImage(row, ticked ? 1 : 0); }

void ResultsBrowser::SetItemTick(const wxTreeItemId& item, TickState state)
{
    if (item.IsOk() && tree_->GetItemState(item) != TreeState(state))
        tree_->SetItemState(item, TreeState(state));
}

wxTreeItemId ResultsBrowser::ItemOf(const FolderRecord* folder) const
{
    if (!folder) return wxTreeItemId();
    if (folder == view_.partition()) return root_item_;
    JtFolderItemMap::const_iterator found =
        folder_items_.find(wxString::FromUTF8(folder->name.c_str()));
    return found == folder_items_.end() ? wxTreeItemId() : found->second;
}

wxString ResultsBrowser::SelectionText(const SelectionTotals& totals)
{
    if (totals.found == 0) return wxString();
    const wxString format = wxPLURAL("%s file selected, %s", "%s files selected, %s", totals.files);
    return wxString::Format(format, wxString::FromUTF8(FormatCount(totals.files).c_str()),
                            FormatSize(totals.bytes));
}

void ResultsBrowser::RefreshTicks()
{
    const TickSummary summary = view_.Summarise();
    if (view_.partition()) {
        SetItemTick(root_item_, summary.root);
        for (const auto& folder : summary.folders) SetItemTick(ItemOf(folder.first), folder.second);
    }
    view_.RefreshRowTicks();
    const std::vector<ResultRow>& rows = view_.rows();
    for (size_t row = 0; row < rows.size() && static_cast<long>(row) < list_->GetItemCount();
         ++row) {
        const bool shown = RowImage(list_, static_cast<long>(row)) == 1;
        if (shown != rows[row].ticked) SetRowTick(static_cast<long>(row), rows[row].ticked);
    }
    totals_ = summary.totals;
    wxCommandEvent changed(EVT_JT_SELECTION_CHANGED, GetId());
    changed.SetEventObject(this);
    changed.SetString(SelectionText(totals_));
    ProcessWindowEvent(changed);
}

void ResultsBrowser::OnRowClick(wxMouseEvent& event)
{
    const wxPoint p = event.GetPosition();
    int flags = 0;
    const long row = list_->HitTest(p, flags);
    if (row < 0 || !(flags & wxLIST_HITTEST_ONITEM)) return;
    FileRecord* file = RowFile(row);
    if (!file) return;

    if (p.x > kTickBoxRight) {
        // The list selects the row; the preview follows the selection.
        event.Skip();
        return;
    }

    if (static_cast<size_t>(row) >= view_.rows().size()) return;
    view_.ToggleRow(static_cast<size_t>(row));
    RefreshTicks();
}

void ResultsBrowser::OnStateImageClick(wxTreeEvent& event)
{
    JtTreeItemData* data = ItemData(tree_, event.GetItem());
    if (!data || !data->record) return;
    view_.ToggleFolder(data->record);
    list_->Freeze();
    RefreshTicks();
    list_->Thaw();
}

void ResultsBrowser::ScanChanged()
{
    if (view_.partition()) RefreshTicks();
}

void ResultsBrowser::OnItemExpanded(wxTreeEvent& event)
{
    if (selecting_) event.Skip();
}

void ResultsBrowser::OnTreeFocus(wxFocusEvent& event) { event.Skip(); }

void ResultsBrowser::OnTreeLeftDown(wxMouseEvent& event)
{
    // A press on a tick box only ticks (the tree reports the click when the
    // button comes up); the generic tree would also select the item and so
    // change the list beside it.
    int flags = 0;
    tree_->HitTest(event.GetPosition(), flags);
    if (!(flags & wxTREE_HITTEST_ONITEMSTATEICON)) event.Skip();
}

// ---- tree ----

void ResultsBrowser::AppendFolderItems(const wxTreeItemId& parent, FolderRecord* folder)
{
    for (FolderRecord* child = folder->first_child; child; child = child->next) {
        JtTreeItemData* data = new JtTreeItemData(wxString::FromUTF8(child->name.c_str()), child);
        data->kind = 1;
        const wxTreeItemId item = tree_->AppendItem(
            parent, FolderLabel(child), JT_TREE_IMAGE_FOLDER, JT_TREE_IMAGE_FOLDER_SELECTED, data);
        tree_->SetItemState(item, JT_TREE_UNTICKED);
        if (parent == root_item_) folder_items_[wxString::FromUTF8(child->name.c_str())] = item;
        AppendFolderItems(item, child);
    }
}

void ResultsBrowser::ShowPartition(FolderRecord* partition)
{
    if (!tree_ || !partition) return;
    // A new scan: nothing of the one before stays on show.
    ClearPreview();
    if (large_preview_) large_preview_->Forget();
    JtTreeItemData* data =
        new JtTreeItemData(wxString::FromUTF8(partition->name.c_str()), partition);
    data->kind = 0;
    root_item_ = tree_->AddRoot(wxString::FromUTF8(partition->name.c_str()), JT_TREE_IMAGE_ROOT,
                                JT_TREE_IMAGE_ROOT, data);
    tree_->SetItemState(root_item_, JT_TREE_UNTICKED);
    tree_->SetItemImage(root_item_, JT_TREE_IMAGE_ROOT_EXPANDED, wxTreeItemIcon_Expanded);
    view_.Show(context_, partition);
    // Only this (GUI) thread changes the partition's folder list outside a
    // scan, and no scan runs yet.
    AppendFolderItems(root_item_, partition);
    selecting_ = true;
    tree_->SelectItem(root_item_);
    selecting_ = false;
    RefreshTicks();
    // A long image name with its size ("superfloppy.img [64.0 MB]") would be
    // cut at the sash: the sash moves right as far as the label needs, up to
    // half the browser.
    // The tree places its items at idle time; asking its best size places
    // them now.
    tree_->InvalidateBestSize();
    tree_->GetBestSize();
    wxRect label;
    if (tree_->GetBoundingRect(root_item_, label, true)) {
        // The tree's frame and scroll bar take their part of the pane.
        const int frame = GetSashPosition() - tree_->GetClientSize().x;
        const int needed = label.GetRight() + 1 + kLabelMargin + wxMax(frame, 0);
        if (needed > GetSashPosition()) SetSashPosition(wxMin(needed, GetSize().x / 2));
    }
}

wxString ResultsBrowser::FolderLabel(const FolderRecord* folder)
{
    return wxString::Format("%s (%lu)", wxString::FromUTF8(folder->name.c_str()),
                            folder->file_count);
}

void ResultsBrowser::AddFolder(FolderRecord* folder)
{
    if (!tree_ || !folder || !root_item_.IsOk()) return;
    if (folder_items_.find(wxString::FromUTF8(folder->name.c_str())) != folder_items_.end()) return;
    JtTreeItemData* data = new JtTreeItemData(wxString::FromUTF8(folder->name.c_str()), folder);
    data->kind = 1;
    wxString label;
    {
        ResultsLock lock(context_);
        label = FolderLabel(folder);
    }
    const wxTreeItemId item = tree_->AppendItem(root_item_, label, JT_TREE_IMAGE_FOLDER,
                                                JT_TREE_IMAGE_FOLDER_SELECTED, data);
    folder_items_[wxString::FromUTF8(folder->name.c_str())] = item;
    // A kind found while the root is ticked starts ticked.
    tree_->SetItemState(item, TreeState(view_.StateOf(folder)));
}

void ResultsBrowser::Reset()
{
    if (!tree_) return;
    ClearRows();
    ClearPreview();
    if (large_preview_) large_preview_->Forget();
    // Deleting the selected item must not refill the list from a record that
    // is about to be freed.
    selecting_ = true;
    tree_->DeleteAllItems();
    selecting_ = false;
    root_item_ = wxTreeItemId();
    folder_items_.clear();
    view_.Reset();
    page_label_->SetLabel(wxEmptyString);
    SetSashPosition(kSashPosition);
    RefreshTicks();
}

// ---- preview ----

void ResultsBrowser::ClearPreview()
{
    ++preview_serial_;
    previewed_row_ = -1;
    delete preview_image_;
    preview_image_ = nullptr;
    if (preview_panel_) preview_panel_->Refresh(false);
}

void ResultsBrowser::OnRowSelected(wxListEvent& event) { PreviewRow(event.GetIndex()); }

void ResultsBrowser::PreviewRow(long row)
{
    if (row < 0 || row >= list_->GetItemCount() || row == previewed_row_) return;
    FileRecord* file = RowFile(row);
    // Whatever the pane showed belongs to another row: it goes at once, and a
    // picture still on its way for that row is dropped.
    ClearPreview();
    previewed_row_ = static_cast<int>(row);
    // The file looked at is checked before the rest of the page.
    view_.CheckFirst(static_cast<size_t>(row));
    if (!file || !IsPreviewName(wxString::FromUTF8(file->name.c_str()))) return;
    // Without a cache folder there is nowhere to extract to.
    const std::string path = RecoveryController::PreviewPath(file);
    if (!path.empty()) RecoveryController::RequestPreview(file, path, this, preview_serial_);
}

void ResultsBrowser::OnRowActivated(wxListEvent& event) { OpenLargePreview(event.GetIndex()); }

bool ResultsBrowser::OpenLargePreview(long row)
{
    if (row < 0 || row >= list_->GetItemCount()) return false;
    FileRecord* chosen = RowFile(row);
    if (!chosen || !IsPreviewName(wxString::FromUTF8(chosen->name.c_str()))) return false;
    std::vector<FileRecord*> photos;
    size_t at = 0;
    for (long r = 0; r < list_->GetItemCount(); ++r) {
        FileRecord* file = RowFile(r);
        if (!file || !IsPreviewName(wxString::FromUTF8(file->name.c_str()))) continue;
        if (file == chosen) at = photos.size();
        photos.push_back(file);
    }
    if (!large_preview_) {
        large_preview_ = new PreviewPane(this);
        // The list's selection, and so the small preview, follows the paging.
        large_preview_->on_step_ = [this](FileRecord* file) {
            for (long r = -1;
                 (r = list_->GetNextItem(r, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) != -1;)
                list_->SetItemState(r, 0, wxLIST_STATE_SELECTED);
            for (long r = 0; r < list_->GetItemCount(); ++r) {
                if (RowFile(r) != file) continue;
                list_->SetItemState(r, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                    wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
                list_->EnsureVisible(r);
                PreviewRow(r);
                return;
            }
        };
    }
    large_preview_->ShowFiles(photos, at);
    return true;
}

void ResultsBrowser::GrowOpenPage()
{
    if (!list_ || view_.page_number() == 0) return;
    if (!view_.Grow()) return;
    const std::vector<ResultRow>& rows = view_.rows();
    list_->Freeze();
    for (size_t i = static_cast<size_t>(list_->GetItemCount()); i < rows.size(); ++i)
        InsertRow(static_cast<long>(i), static_cast<int>(i) + 1, rows[i]);
    list_->Thaw();
}

void ResultsBrowser::RefreshFound()
{
    if (!tree_ || !root_item_.IsOk()) return;
    std::vector<std::pair<wxTreeItemId, wxString>> labels;
    {
        ResultsLock lock(context_);
        for (JtFolderItemMap::iterator it = folder_items_.begin(); it != folder_items_.end();
             ++it) {
            JtTreeItemData* data = ItemData(tree_, it->second);
            if (data && data->record) labels.emplace_back(it->second, FolderLabel(data->record));
        }
    }
    for (const auto& label : labels)
        if (tree_->GetItemText(label.first) != label.second)
            tree_->SetItemText(label.first, label.second);
    GrowOpenPage();
}

void ResultsBrowser::PreviewReady(int serial, std::unique_ptr<PreviewPixels> pixels)
{
    // The lambda is copied by the queue: the block travels as a shared one.
    std::shared_ptr<const PreviewPixels> block(std::move(pixels));
    CallAfter([this, serial, block] { OnPreviewReady(serial, block.get()); });
}

void ResultsBrowser::OnPreviewReady(int serial, const PreviewPixels* pixels)
{
    // A picture for a row that is no longer the previewed one is dropped.
    if (serial != preview_serial_) return;
    if (pixels) {
        wxImage* image = new wxImage(pixels->width, pixels->height);
        std::copy(pixels->rgb.begin(), pixels->rgb.end(), image->GetData());
        delete preview_image_;
        preview_image_ = image;
    }
    preview_panel_->Refresh(false);
}

void ResultsBrowser::OnMarksChecked()
{
    const std::vector<ResultRow>& rows = view_.rows();
    for (size_t row : view_.RefreshMarks())
        if (static_cast<long>(row) < list_->GetItemCount())
            list_->SetItem(static_cast<long>(row), kCheckColumn,
                           wxString::FromUTF8(rows[row].mark.c_str()));
}

wxString ResultsBrowser::RowTip(const ResultRow& row)
{
    // The whole name (the column may cut it), with the file system's folder
    // when known, and the found name when the file system's differs.
    wxString tip = wxString::FromUTF8((row.path.empty() ? row.name : row.path).c_str());
    if (row.found_name != row.name)
        tip << "\n"
            << wxString::Format(_("found as %s"), wxString::FromUTF8(row.found_name.c_str()));
    if (!row.assembly.empty()) tip << "\n" << wxString::FromUTF8(row.assembly.c_str());
    return tip;
}

void ResultsBrowser::OnRowsMotion(wxMouseEvent& event)
{
    event.Skip();
    int flags = 0;
    const long row = list_->HitTest(event.GetPosition(), flags);
    const std::vector<ResultRow>& rows = view_.rows();
    const wxString tip =
        row >= 0 && static_cast<size_t>(row) < rows.size() ? RowTip(rows[row]) : wxString();
    wxWindow* rows_window = RowsWindow();
    if (rows_window->GetToolTipText() == tip) return;
    if (tip.empty())
        rows_window->UnsetToolTip();
    else
        rows_window->SetToolTip(tip);
}

void ResultsBrowser::OnPreviewPaint(wxPaintEvent&)
{
    wxPaintDC dc(preview_panel_);
    const wxSize pane = preview_panel_->GetSize();
    dc.SetPen(wxPen(*wxBLACK, 1));
    dc.SetBrush(*wxBLACK_BRUSH);
    dc.DrawRectangle(0, 0, pane.x, pane.y);
    dc.SetTextForeground(*wxWHITE);
    if (preview_image_ && preview_image_->IsOk()) {
        const wxSize picture = preview_image_->GetSize();
        const wxSize drawn = FitPreview(pane, picture);
        const wxBitmap bitmap(drawn == picture ? *preview_image_
                                               : preview_image_->Scale(drawn.x, drawn.y));
        dc.DrawBitmap(bitmap, (pane.x - drawn.x) / 2, (pane.y - drawn.y) / 2, true);
    } else {
        const wxString text = _("No preview...");
        const wxSize extent = dc.GetTextExtent(text);
        dc.DrawText(text, (pane.x - extent.x) / 2, (pane.y - extent.y) / 2);
    }
}

// ---- sizes ----

void ResultsBrowser::OnSashChanging(wxSplitterEvent& event)
{
    UpdateSize();
    list_->Arrange(wxLIST_ALIGN_DEFAULT);
    event.Skip();
}

void ResultsBrowser::OnSize(wxSizeEvent& event)
{
    UpdateSize();
    event.Skip();
}

// ---- recovery ----

void ResultsBrowser::Recover(ScanContext* ctx)
{
    if (!ctx) return;
    // With nothing ticked there is nothing to ask a folder for.
    TickedSelection selection;
    {
        ResultsLock lock(ctx);
        selection = CountTicked(ctx->partition_record);
    }
    if (selection.files == 0) {
        JtMessage(this, _("No files are ticked. Tick the files or folders to recover first."),
                  wxEmptyString, wxOK | wxICON_INFORMATION);
        return;
    }
    wxString folder;
    for (;;) {
        folder = wxDirSelector(_("Choose a folder for the recovered files"), wxEmptyString,
                               wxCAPTION | wxSYSTEM_MENU | wxRESIZE_BORDER, wxDefaultPosition,
                               wxGetTopLevelParent(this));
        if (folder.empty()) return;
        // Writing onto the medium being recovered would overwrite the very files
        // being looked for.
        if (!RecoveryController::OutputDirOnDevice(std::string(folder.utf8_str()), ctx->partition))
            break;
        JtMessage(this,
                  _("The output folder is on the disk being scanned. Please choose a folder on "
                    "another disk."),
                  wxEmptyString, wxOK | wxICON_WARNING);
    }

    RecoveryDialog dialog;
    if (!dialog.Create(wxGetTopLevelParent(this), wxDefaultPosition, wxDefaultSize,
                       _("Recovery progress dialog.")))
        return;
    ctx->output_dir = std::string(folder.utf8_str());
    dialog.context_ = ctx;
    dialog.ShowModal();
}
