// The folder tree of the results browser: a tree with a tick box as the
// state image of every item and a fixed set of 20 x 20 icons.
#pragma once

#include <wx/string.h>
#include <wx/treectrl.h>

struct FolderRecord;

// The tree's window id.
constexpr wxWindowID JT_TREE_CTRL_ID = 1;

// Tick states (state image indices): a box shows none, all or some of what
// is below it ticked.
enum { JT_TREE_UNTICKED = 0, JT_TREE_TICKED = 1, JT_TREE_PARTLY_TICKED = 2 };

// Normal image indices.
enum {
    JT_TREE_IMAGE_ROOT = 0,
    JT_TREE_IMAGE_ROOT_SELECTED = 1,
    JT_TREE_IMAGE_ROOT_EXPANDED = 2,
    JT_TREE_IMAGE_SEARCH = 3,
    JT_TREE_IMAGE_FILE = 6,
    JT_TREE_IMAGE_FOLDER = 8,
    JT_TREE_IMAGE_FOLDER_SELECTED = 9,
    JT_TREE_IMAGE_COUNT = 11,
};

class JtTreeCtrl : public wxTreeCtrl {
public:
    JtTreeCtrl();
    // Window id 1, buttons and lines at the root; builds both image lists.
    JtTreeCtrl(wxWindow* parent, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize);

private:
    // Unticked (0), ticked (1) and partly ticked (2) boxes drawn by the native
    // renderer.
    void BuildStateImages();
    // The 11 icons, 20 x 20, from the theme.
    void BuildNormalImages();

    wxDECLARE_DYNAMIC_CLASS_NO_COPY(JtTreeCtrl);
    wxDECLARE_EVENT_TABLE();
};

// Ties a tree item to the result-model folder record it shows.
class JtTreeItemData : public wxTreeItemData {
public:
    JtTreeItemData(const wxString& display_name, FolderRecord* folder)
        : kind(0), record(folder), name(display_name)
    {}

    int kind;              // 1 folder item, 0 the root item
    FolderRecord* record;  // not owned
    wxString name;         // the record's display name when the item was made
};
