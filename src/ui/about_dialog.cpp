#include "ui/about_dialog.h"

#include <wx/app.h>
#include <wx/dcbuffer.h>
#include <wx/hyperlink.h>
#include <wx/region.h>
#include <wx/settings.h>
#include <wx/toplevel.h>

#include "common/product_settings.h"
#include "common/image_util.h"
#include "common/product.h"
#include "ui/widgets/jt_bitmap_button.h"
#include "ui/widgets/jt_message_dialog.h"
#include "ui/widgets/jt_skin.h"
#include "ui/widgets/jt_hyperlink_ctrl.h"
#include "ui/widgets/jt_static_bitmap.h"
#include "ui/widgets/jt_static_text.h"

namespace {

const int kLogoSize = 80;
// Tops of the centred column.
const int kLogoTop = 36;
const int kProductTop = 120;
const int kNoticeTop = 150;
const int kLinkTop = 190;
// The title buttons sit 2 pixels below the top; the close button 4 from
// the right edge, the minimize button 1 pixel left of it.
const int kTitleButtonTop = 2;
const int kCloseRight = 4;
const int kTitleButtonGap = 1;
// The "Ok" button: padding around its label, distance from the corner.
const int kOkPadX = 16;
const int kOkPadY = 8;
const int kOkRight = 20;
const int kOkBottom = 40;
const int kCornerRadius = 8;

// An image button of the title row with its faces and the piece of the
// background under it.
JtBitmapButton* MakeTitleButton(wxWindow* parent, wxWindowID id, const wxString& stem, int right,
                                const wxBitmap* background)
{
    wxBitmap* normal = LoadThemeBitmap(stem + "_normal.png");
    wxBitmap* hover = LoadThemeBitmap(stem + "_hover.png");
    wxBitmap* pressed = LoadThemeBitmap(stem + "_pressed.png");
    const wxSize size = normal ? normal->GetSize() : wxSize(1, 1);
    const wxPoint pos(right - size.x, kTitleButtonTop);
    JtBitmapButton* button = new JtBitmapButton(parent, id, pos, size);
    button->normal_ = normal;
    button->pressed_ = pressed;
    button->current_ = hover;
    if (background != nullptr) {
        button->background_bitmap_ = CropBitmap(*background, pos.x, pos.y, size.x, size.y);
        button->has_background_ = true;
    }
    return button;
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(AboutDialogBase, wxDialog);

wxBEGIN_EVENT_TABLE(AboutDialogBase, wxDialog)
    EVT_BUTTON(AboutDialogBase::ID_CLOSE, AboutDialogBase::OnEnd)
    EVT_BUTTON(AboutDialogBase::ID_OK, AboutDialogBase::OnEnd)
    EVT_BUTTON(AboutDialogBase::ID_MINIMIZE, AboutDialogBase::OnMinimize)
    EVT_LEFT_DOWN(AboutDialogBase::OnLeftDown)
    EVT_LEFT_UP(AboutDialogBase::OnLeftUp)
    EVT_MOTION(AboutDialogBase::OnMotion)
    EVT_MOUSE_CAPTURE_LOST(AboutDialogBase::OnCaptureLost)
wxEND_EVENT_TABLE()

AboutDialogBase::AboutDialogBase()
    : logo_(nullptr), dialog_background_(nullptr), drag_offset_{0, 0}, ok_button_(nullptr)
{}

AboutDialogBase::~AboutDialogBase()
{
    delete logo_;
    delete dialog_background_;
}

wxString AboutDialogBase::BuildYear()
{
    const wxString date = wxString::FromAscii(__DATE__);
    return date.AfterLast(' ');
}

wxString AboutDialogBase::NoticeText()
{
    return wxString::Format(wxGetTranslation(wxS("Copyright (C) %s %s. All rights reserved.")),
                            BuildYear(), GetCompanyName());
}

bool AboutDialogBase::Create(wxBitmap* background, wxWindow* parent, wxWindowID id,
                             const wxString& title, const wxPoint& pos, const wxSize& size,
                             long style)
{
    if (!wxDialog::Create(parent, id, title, pos, size, style, wxASCII_STR(wxDialogNameStr))) {
        delete background;
        return false;
    }
    if (background != nullptr) {
        dialog_background_ = background;
        Bind(wxEVT_PAINT, &AboutDialogBase::OnPaint, this);
    }
    wxImage logo = GetThemeBitmap("application/application.png").ConvertToImage();
    logo_ = logo.IsOk() ? new wxBitmap(logo.Scale(kLogoSize, kLogoSize, wxIMAGE_QUALITY_HIGH))
                        : new wxBitmap;

    CreateTitleButtons();
    CreateContent();
    CreateOkButton();
    // A size left to the toolkit is known only now.
    const wxSize shape = (size.x > 0 && size.y > 0) ? size : GetSize();
    ApplyShape(shape.x, shape.y);
    CentreOnParent(wxBOTH);
    return true;
}

void AboutDialogBase::CreateTitleButtons()
{
    const int width = GetSize().x;
    JtBitmapButton* close = MakeTitleButton(this, ID_CLOSE, "image/titlebar/close",
                                            width - kCloseRight, dialog_background_);
    MakeTitleButton(this, ID_MINIMIZE, "image/titlebar/minimize",
                    close->GetPosition().x - kTitleButtonGap, dialog_background_);
}

void AboutDialogBase::CreateContent()
{
    const int width = GetSize().x;

    JtStaticBitmap* logo = new JtStaticBitmap;
    logo->bg_ = dialog_background_;
    logo->Create(this, wxID_ANY, *logo_, wxDefaultPosition,
                 logo_->IsOk() ? logo_->GetSize() : wxDefaultSize);
    logo->Move((width - logo->GetSize().x) / 2, kLogoTop);

    const wxString home = GetProductSettings() ? GetProductSettings()->GetHomeUrl() : wxString();
    JtHyperLinkCtrl* link = new JtHyperLinkCtrl;
    link->bg_ = dialog_background_;
    // The link control refuses an empty label; a missing address shows as a
    // blank that leads nowhere.
    link->Create(this, wxID_ANY, home.empty() ? wxString(" ") : home, home, wxDefaultPosition,
                 wxDefaultSize, wxHL_DEFAULT_STYLE);
    // Without a browser the address is shown, not an error of the toolkit's.
    link->Bind(wxEVT_HYPERLINK,
               [this](wxHyperlinkEvent& event) { OpenAddressOrShowIt(this, event.GetURL()); });
    wxFont link_font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    link_font.MakeUnderlined();
    link->SetFont(link_font);
    link->SetInitialSize(wxDefaultSize);
    link->Move((width - link->GetSize().x) / 2, kLinkTop);

    JtStaticText* product = new JtStaticText;
    product->bg_ = dialog_background_;
    product->Create(this, wxID_ANY, GetProductName() + " " + GetVersion());
    product->SetForegroundColour(*wxBLACK);
    product->Move((width - product->GetSize().x) / 2, kProductTop);

    JtStaticText* notice = new JtStaticText;
    notice->bg_ = dialog_background_;
    notice->Create(this, wxID_ANY, NoticeText());
    notice->SetForegroundColour(*wxBLACK);
    notice->Move((width - notice->GetSize().x) / 2, kNoticeTop);
}

void AboutDialogBase::CreateOkButton()
{
    // Made under a neutral id and given its id 5100 (the toolkit's OK) only
    // after its label is set: with the OK id, the toolkit shows its own
    // translation of a label that reads "OK" ("Valider", "OK(O)"), which is
    // neither the catalogue's text nor as wide as the button is made.
    ok_button_ = new wxButton(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0);
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.MakeBold();
    font.SetPointSize(10);
    ok_button_->SetFont(font);
    const wxString label = wxGetTranslation(wxS("Ok"));
    ok_button_->SetLabel(label);
    ok_button_->SetId(ID_OK);
    // The label with its padding, or what the toolkit's button needs around
    // it, whichever is larger.
    const wxSize text = ok_button_->GetTextExtent(label);
    const wxSize best = ok_button_->GetBestSize();
    const wxSize button(wxMax(text.x + kOkPadX, best.x), wxMax(text.y + kOkPadY, best.y));
    ok_button_->SetSize(button);
    const wxSize dialog = GetSize();
    ok_button_->Move(dialog.x - button.x - kOkRight, dialog.y - button.y - kOkBottom);
}

void AboutDialogBase::OnPaint(wxPaintEvent&)
{
    wxBufferedPaintDC dc(this, wxBUFFER_CLIENT_AREA);
    DrawBackground(dc);
    DrawTitle(dc);
}

void AboutDialogBase::DrawBackground(wxDC& dc)
{
    if (dialog_background_ != nullptr && dialog_background_->IsOk())
        dc.DrawBitmap(*dialog_background_, 0, 0, false);
}

void AboutDialogBase::DrawTitle(wxDC& dc) { DrawDialogTitle(dc, GetTitle(), wxPoint(20, 6)); }

void AboutDialogBase::ApplyShape(int width, int height)
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (width <= 0 || height <= 0) return;
    SetShape(RoundedWindowRegion(width, height, kCornerRadius));
}

void AboutDialogBase::OnLeftDown(wxMouseEvent& event)
{
    if (!HasCapture()) CaptureMouse();
    const wxPoint screen = ClientToScreen(event.GetPosition());
    const wxPoint at = GetPosition();
    drag_offset_[0] = screen.x - at.x;
    drag_offset_[1] = screen.y - at.y;
}

void AboutDialogBase::OnMotion(wxMouseEvent& event)
{
    if (!event.Dragging() || !event.LeftIsDown() || !HasCapture()) return;
    const wxPoint screen = ClientToScreen(event.GetPosition());
    Move(screen.x - drag_offset_[0], screen.y - drag_offset_[1]);
}

void AboutDialogBase::OnLeftUp(wxMouseEvent&)
{
    if (HasCapture()) ReleaseMouse();
}

// The window system took the mouse away (another grab): the drag is over.
void AboutDialogBase::OnCaptureLost(wxMouseCaptureLostEvent&) {}

void AboutDialogBase::OnEnd(wxCommandEvent&) { EndModal(0); }

void AboutDialogBase::OnMinimize(wxCommandEvent&)
{
    wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    if (top == nullptr && GetParent() != nullptr) top = wxGetTopLevelParent(GetParent());
    if (wxTopLevelWindow* frame = wxDynamicCast(top, wxTopLevelWindow)) frame->Iconize(true);
}
