#include "ui/title_window.h"

#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include "common/product_settings.h"
#include "common/language.h"
#include "common/update_check.h"
#include "common/image_util.h"
#include "ui/widgets/jt_bitmap_button.h"
#include "ui/widgets/jt_message_dialog.h"
#include "ui/about_dialog.h"

const wxEventType EVT_LANGUAGE_CHANGED = wxNewEventType();

namespace {

// A title button whose faces come from the theme, at x in the title bar
// (top 0, as large as its normal image), over the piece of the title
// background under it.
JtBitmapButton* MakeButton(wxWindow* parent, wxWindowID id, const wxString& normal_name,
                           const wxString& current_name, const wxString& pressed_name, int right,
                           const wxBitmap* background)
{
    wxBitmap* normal = LoadThemeBitmap(normal_name);
    wxBitmap* current = LoadThemeBitmap(current_name);
    wxBitmap* pressed = LoadThemeBitmap(pressed_name);
    const wxSize size = normal ? normal->GetSize() : wxSize(1, 1);
    const wxPoint pos(right - size.x, 0);
    JtBitmapButton* button = new JtBitmapButton(parent, id, pos, size);
    button->normal_ = normal;
    button->pressed_ = pressed;
    button->current_ = current;
    if (background != nullptr) {
        button->background_bitmap_ = CropBitmap(*background, pos.x, pos.y, size.x, size.y);
        button->has_background_ = true;
    }
    return button;
}

// An address the settings file does not give opens nothing. Without a
// browser that can be started, the address is shown for the user to copy.
void OpenAddress(wxWindow* parent, wxString (ProductSettings::*address)() const)
{
    const ProductSettings* option = GetProductSettings();
    if (option == nullptr) return;
    OpenAddressOrShowIt(parent, (option->*address)());
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(TitleWindow, wxControl);

wxBEGIN_EVENT_TABLE(TitleWindow, wxControl)
    EVT_PAINT(TitleWindow::OnPaint)
    EVT_BUTTON(TitleWindow::ID_CLOSE, TitleWindow::OnCloseButton)
    EVT_BUTTON(TitleWindow::ID_MINIMIZE, TitleWindow::OnMinimizeButton)
    EVT_BUTTON(TitleWindow::ID_SETTINGS, TitleWindow::OnSettingsButton)
    EVT_MENU(TitleWindow::ID_SETTINGS, TitleWindow::OnSettingsButton)
    EVT_MENU(TitleWindow::ID_MENU_HELP, TitleWindow::OnMenuCommand)
    EVT_MENU(TitleWindow::ID_MENU_SUPPORT, TitleWindow::OnMenuCommand)
    EVT_MENU(TitleWindow::ID_MENU_UPDATE, TitleWindow::OnMenuCommand)
    EVT_MENU(TitleWindow::ID_MENU_ABOUT, TitleWindow::OnMenuCommand)
    EVT_MENU(46, TitleWindow::OnLanguageItem)
    EVT_MENU(47, TitleWindow::OnLanguageItem)
    EVT_MENU(58, TitleWindow::OnLanguageItem)
    EVT_MENU(80, TitleWindow::OnLanguageItem)
    EVT_MENU(89, TitleWindow::OnLanguageItem)
    EVT_MENU(110, TitleWindow::OnLanguageItem)
    EVT_MENU(112, TitleWindow::OnLanguageItem)
    EVT_LEFT_DOWN(TitleWindow::OnLeftDown)
    EVT_LEFT_UP(TitleWindow::OnLeftUp)
    EVT_MOTION(TitleWindow::OnMotion)
    EVT_LEFT_DCLICK(TitleWindow::OnLeftDClick)
    EVT_MOUSE_CAPTURE_LOST(TitleWindow::OnCaptureLost)
wxEND_EVENT_TABLE()

TitleWindow::TitleWindow()
    : drag_offset_{0, 0}, settings_button_(nullptr), minimize_button_(nullptr),
      close_button_(nullptr), title_background_(nullptr), language_(DEFAULT_LANGUAGE_CODE)
{}

bool TitleWindow::Create(wxBitmap* background, wxWindow* parent, const wxPoint& pos)
{
    if (!wxControl::Create(parent, ID_TITLE_WINDOW, pos, wxDefaultSize, wxBORDER_NONE))
        return false;
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // As wide as the display: the frame clips what lies beyond its edge.
    const int height = (background != nullptr && background->IsOk()) ? background->GetHeight() : 0;
    SetSize(wxGetDisplaySize().x, height);
    title_background_ = background;

    // The buttons sit flush against the frame's right edge, 1 pixel apart.
    const int right = parent->GetSize().x;
    close_button_ = MakeButton(this, ID_CLOSE, "image/titlebar/close_normal.png",
                               "image/titlebar/close_hover.png", "image/titlebar/close_pressed.png",
                               right, title_background_);
    minimize_button_ =
        MakeButton(this, ID_MINIMIZE, "image/titlebar/minimize_normal.png",
                   "image/titlebar/minimize_hover.png", "image/titlebar/minimize_pressed.png",
                   close_button_->GetPosition().x - 1, title_background_);
    settings_button_ =
        MakeButton(this, ID_SETTINGS, "image/titlebar/setting-normal.png",
                   "image/titlebar/setting-current.png", "image/titlebar/setting-pressed.png",
                   minimize_button_->GetPosition().x - 1, title_background_);
    return true;
}

wxWindow* TitleWindow::TopWindow() const
{
    return wxGetTopLevelParent(const_cast<TitleWindow*>(this));
}

void TitleWindow::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    if (title_background_ != nullptr && title_background_->IsOk())
        dc.DrawBitmap(*title_background_, 0, 0, false);
}

void TitleWindow::OnLeftDown(wxMouseEvent& event)
{
    wxWindow* top = TopWindow();
    if (top == nullptr) return;
    if (!HasCapture()) CaptureMouse();
    const wxPoint screen = ClientToScreen(event.GetPosition());
    const wxPoint at = top->GetPosition();
    drag_offset_[0] = screen.x - at.x;
    drag_offset_[1] = screen.y - at.y;
}

void TitleWindow::OnMotion(wxMouseEvent& event)
{
    if (!event.Dragging() || !event.LeftIsDown() || !HasCapture()) return;
    wxWindow* top = TopWindow();
    if (top == nullptr) return;
    const wxPoint screen = ClientToScreen(event.GetPosition());
    top->Move(screen.x - drag_offset_[0], screen.y - drag_offset_[1]);
}

void TitleWindow::OnLeftUp(wxMouseEvent&)
{
    if (HasCapture()) ReleaseMouse();
}

// A double-click does not maximize the frame.
void TitleWindow::OnLeftDClick(wxMouseEvent&) {}

// Another grab took the mouse: the drag is over.
void TitleWindow::OnCaptureLost(wxMouseCaptureLostEvent&) {}

void TitleWindow::OnCloseButton(wxCommandEvent&)
{
    wxWindow* top = TopWindow();
    if (top == nullptr) return;
    wxCloseEvent* close = new wxCloseEvent(wxEVT_CLOSE_WINDOW, 0);
    close->SetEventObject(top);
    wxQueueEvent(top->GetEventHandler(), close);
}

void TitleWindow::OnMinimizeButton(wxCommandEvent&)
{
    if (wxTopLevelWindow* top = wxDynamicCast(TopWindow(), wxTopLevelWindow)) top->Iconize(true);
}

namespace {

// The menu's ids are also the toolkit's stock ids of Open, Save, Save As
// and About, and GTK shows the stock shortcut beside an item made with such
// an id (Ctrl+O beside "Help"); the menu has no shortcuts. The item is
// therefore made under a neutral id and given its own id afterwards, which
// is the id its command carries.
const int kNeutralIdOffset = 20000;

void AppendCommand(wxMenu* menu, TitleWindow::MenuId id, const wxString& label)
{
    wxMenuItem* item = menu->Append(id + kNeutralIdOffset, label);
    item->SetId(id);
}

}  // namespace

wxMenu* TitleWindow::BuildSettingsMenu() const
{
    wxMenu* menu = new wxMenu;
    AppendCommand(menu, ID_MENU_HELP, wxGetTranslation(wxS("Help")));
    wxMenu* languages = new wxMenu;
    const LanguageEntry* table = GetLanguageTable();
    for (size_t i = 0; i < GetLanguageCount(); ++i) {
        // Language names are shown as written, never translated.
        languages->AppendCheckItem(table[i].code, wxString::FromUTF8(table[i].label));
        if (table[i].code == language_) languages->Check(table[i].code, true);
    }
    menu->AppendSubMenu(languages, wxGetTranslation(wxS("Language")));
    menu->AppendSeparator();
    AppendCommand(menu, ID_MENU_SUPPORT, wxGetTranslation(wxS("Support")));
    menu->AppendSeparator();
    AppendCommand(menu, ID_MENU_UPDATE, wxGetTranslation(wxS("Check for Update")));
    menu->AppendSeparator();
    AppendCommand(menu, ID_MENU_ABOUT, wxGetTranslation(wxS("About")));
    return menu;
}

void TitleWindow::OnSettingsButton(wxCommandEvent&)
{
    wxMenu* menu = BuildSettingsMenu();
    PopupMenu(menu, ScreenToClient(wxGetMousePosition()));
    delete menu;
}

void TitleWindow::OnMenuCommand(wxCommandEvent& event)
{
    switch (event.GetId()) {
    case ID_MENU_HELP:
        OpenAddress(this, &ProductSettings::GetHelpUrl);
        break;
    case ID_MENU_SUPPORT:
        OpenAddress(this, &ProductSettings::GetSupportUrl);
        break;
    case ID_MENU_UPDATE: {
        // The server is asked on a thread of its own; the answer reaches the
        // frame through its event queue. A second click while a check is
        // under way waits for the same answer.
        const ProductSettings* option = GetProductSettings();
        if (option != nullptr && TopWindow() != nullptr) {
            update_checker_.Start(option->GetUpdateUrl(), TopWindow(), EVT_UPDATE_RESULT);
        }
        break;
    }
    case ID_MENU_ABOUT: {
        wxWindow* top = TopWindow();
        wxBitmap* background = LoadThemeBitmap("image/dialog/dialog_bg.png");
        const wxSize size = background != nullptr ? background->GetSize() : wxDefaultSize;
        AboutDialog dialog;
        if (dialog.Create(background, top, wxID_ANY, wxGetTranslation(wxS("About")),
                          wxDefaultPosition, size, wxBORDER_NONE | wxFRAME_SHAPED)) {
            dialog.CentreOnParent(wxBOTH);
            dialog.ShowModal();
        }
        break;
    }
    default:
        break;
    }
}

void TitleWindow::OnLanguageItem(wxCommandEvent& event)
{
    language_ = event.GetId();
    wxWindow* top = TopWindow();
    if (top == nullptr) return;
    wxCommandEvent* changed = new wxCommandEvent(EVT_LANGUAGE_CHANGED, top->GetId());
    changed->SetInt(language_);
    wxQueueEvent(top->GetEventHandler(), changed);
}
