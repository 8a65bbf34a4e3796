#include "ui/widgets/jt_tree_ctrl.h"

#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/renderer.h>
#include <wx/utils.h>

#include "common/image_util.h"
#include "ui/widgets/jt_skin.h"

wxIMPLEMENT_DYNAMIC_CLASS(JtTreeCtrl, wxTreeCtrl);

wxBEGIN_EVENT_TABLE(JtTreeCtrl, wxTreeCtrl)
wxEND_EVENT_TABLE()

namespace {

constexpr int kIconSize = 20;

// A theme image as it is, or scaled to the icon size; a fully transparent
// icon in place of one the theme does not hold, so that the indices of the
// other icons stay where the tree's users expect them.
wxBitmap ThemeIcon(const wxString& name, bool scale)
{
    const wxBitmap bitmap = GetThemeBitmap(name);
    if (!bitmap.IsOk()) return wxBitmap(TransparentImage(kIconSize, kIconSize));
    if (!scale) return bitmap;
    return wxBitmap(bitmap.ConvertToImage().Scale(kIconSize, kIconSize, wxIMAGE_QUALITY_NORMAL));
}

}  // namespace

JtTreeCtrl::JtTreeCtrl() {}

JtTreeCtrl::JtTreeCtrl(wxWindow* parent, const wxPoint& pos, const wxSize& size)
    : wxTreeCtrl(parent, JT_TREE_CTRL_ID, pos, size, wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT,
                 wxDefaultValidator, wxASCII_STR(wxTreeCtrlNameStr))
{
    BuildStateImages();
    BuildNormalImages();
}

void JtTreeCtrl::BuildStateImages()
{
    const wxSize box = wxRendererNative::Get().GetCheckBoxSize(this);
    // Both boxes start fully transparent, so only what the renderer draws shows.
    const wxImage clear = TransparentImage(box.x, box.y);
    wxImageList* states = new wxImageList(box.x, box.y, true);
    // In the order of the state indices.
    for (int flags :
         {0, static_cast<int>(wxCONTROL_CHECKED), static_cast<int>(wxCONTROL_UNDETERMINED)}) {
        wxBitmap state(clear);
        {
            wxMemoryDC dc(state);
            wxRendererNative::Get().DrawCheckBox(this, dc, wxRect(box), flags);
        }
        states->Add(state);
    }
    AssignStateImageList(states);
}

void JtTreeCtrl::BuildNormalImages()
{
    wxBusyCursor busy;
    wxImageList* icons = new wxImageList(kIconSize, kIconSize, true);
    const wxBitmap folder = ThemeIcon("image/base/folder-20.png", false);
    const wxBitmap file = ThemeIcon("image/base/file-20.png", false);
    const wxBitmap search = ThemeIcon("image/base/search.png", true);
    const wxBitmap usb = ThemeIcon("image/base/usb.png", true);
    for (const wxBitmap* icon :
         {&usb, &usb, &usb, &search, &search, &search, &file, &file, &folder, &folder, &folder}) {
        icons->Add(*icon);
    }
    AssignImageList(icons);
}
