/*
 * Draws the toolbar band across the top of the window and makes its two buttons open web
 * addresses. Create must run first: it takes the band's background bitmap, scales the application
 * icon into a logo, and builds the Home and Help word buttons from the theme's face rectangles.
 * From then on, RefreshLabels, the size handler bound on Help and OnPaint all rely on those
 * members. LayoutButtons moves the pair to the band's right edge only when they overlap or Help
 * runs past it. Home and Help each read their address from the product settings.
 */
#include "ui/jt_toolbar.h"

#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include "common/product_settings.h"
#include "common/image_util.h"
#include "common/product.h"
#include "theme/face.h"
#include "ui/widgets/jt_bottom_word_button.h"
#include "ui/widgets/jt_message_dialog.h"
#include "ui/widgets/jt_skin.h"

namespace {

// The application icon is scaled to this square with high quality, whatever its own aspect ratio.
const int kLogoSize = 48;
// Help ends this far from the band's right edge when the buttons are
// right-aligned.
const int kRightMargin = 2;

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(JtToolbar, wxControl);

wxBEGIN_EVENT_TABLE(JtToolbar, wxControl)
    EVT_PAINT(JtToolbar::OnPaint)
    EVT_BUTTON(JtToolbar::ID_HOME, JtToolbar::OnHome)
    EVT_BUTTON(JtToolbar::ID_HELP, JtToolbar::OnHelp)
wxEND_EVENT_TABLE()

JtToolbar::JtToolbar()
    : toolbar_background_(nullptr), width_(0), height_(0), logo_(nullptr), home_button_(nullptr),
      help_button_(nullptr)
{}

JtToolbar::~JtToolbar()
{
    delete toolbar_background_;
    delete logo_;
}

bool JtToolbar::Create(wxBitmap* background, wxWindow* parent, const wxPoint& pos)
{
    // From here the toolbar owns the bitmap and the destructor deletes it. A null argument gets an
    // empty bitmap, so the band is 0 by 0 and later IsOk checks and the buttons' copies never
    // dereference null.
    toolbar_background_ = background != nullptr ? background : new wxBitmap;
    const wxSize size = toolbar_background_->IsOk() ? toolbar_background_->GetSize() : wxSize(0, 0);
    if (!wxControl::Create(parent, ID_TOOLBAR, pos, size, wxBORDER_NONE)) return false;
    SetBackgroundStyle(wxBG_STYLE_PAINT);

    wxImage logo = GetThemeBitmap("application/application.png").ConvertToImage();
    logo_ = logo.IsOk() ? new wxBitmap(logo.Scale(kLogoSize, kLogoSize, wxIMAGE_QUALITY_HIGH))
                        : new wxBitmap;
    width_ = size.x;
    height_ = size.y;

    const FaceRect& place = *GetFaceRect("/face/toolwindow/home-button");
    home_button_ = MakeButton(ID_HOME, "image/toolbar/home", wxPoint(place.x, place.y));
    // Help starts right next to Home, at Home's right edge. LayoutButtons may move both once their
    // labels set their real widths.
    help_button_ = MakeButton(ID_HELP, "image/toolbar/help",
                              wxPoint(place.x + home_button_->GetSize().x, place.y));
    // Setting a label resizes Help, so the layout is checked again on every size change. Skip
    // keeps the default size handling.
    help_button_->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        LayoutButtons();
    });
    RefreshLabels();
    return true;
}

JtBottomWordButton* JtToolbar::MakeButton(wxWindowID id, const wxString& stem, const wxPoint& pos)
{
    const FaceRect& place = *GetFaceRect("/face/toolwindow/home-button");
    const wxColour colour = FaceColour(*GetFaceRect("/face/toolwindow/home-button/textcolour"));
    JtBottomWordButton* button = new JtBottomWordButton;
    button->Create(this, id, pos);
    const wxBitmap normal = GetThemeBitmap(stem + "-normal.png");
    button->SetImages(normal, 0, 0, GetThemeBitmap(stem + "-current.png"),
                      GetThemeBitmap(stem + "-pressed.png"));
    // As large as its icon until its label gives it its face.
    if (normal.IsOk()) button->SetSize(normal.GetSize());
    button->background_mode_ = 0;
    // Each button gets a copy of the band's bitmap to paint behind itself, and the face
    // rectangle's height is reused as the gap before the text.
    button->background_[0] = *toolbar_background_;
    button->SetForegroundColour(colour);
    button->text_gap_ = place.height;
    return button;
}

void JtToolbar::RefreshLabels()
{
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    const int points = GetFaceRect("/face/toolwindow/home-button/textsize")->height;
    if (points > 0) font.SetPointSize(points);
    home_button_->SetLabelAndFont(wxGetTranslation(wxS("Home")), font);
    help_button_->SetLabelAndFont(wxGetTranslation(wxS("Help")), font);
    // Help's size may stay the same while Home grows; place them anyway.
    LayoutButtons();
}

void JtToolbar::LayoutButtons()
{
    if (home_button_ == nullptr || help_button_ == nullptr) return;
    const wxRect home = home_button_->GetRect();
    const wxRect help = help_button_->GetRect();
    // With width_ 400, a Help whose right edge is at 397 passes, since 397 + 1 + 2 = 400, and
    // nothing moves. At 398 both buttons shift, so Help's right edge lands at 397 and Home sits
    // flush to its left.
    if (!home.Intersects(help) && help.GetRight() + 1 + kRightMargin <= width_) return;
    const int help_x = width_ - help.width - kRightMargin;
    help_button_->Move(help_x, help.y);
    home_button_->Move(help_x - home.width, help.y);
}

void JtToolbar::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    // The icon is drawn over the background with no mask, at the face's logo point.
    if (toolbar_background_->IsOk()) dc.DrawBitmap(*toolbar_background_, 0, 0, false);
    const FaceRect& logo_at = *GetFaceRect("/face/toolwindow/logo");
    if (logo_->IsOk()) dc.DrawBitmap(*logo_, logo_at.x, logo_at.y, false);

    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.MakeBold();
    const int points = GetFaceRect("/face/toolwindow/titlefont")->height;
    if (points > 0) font.SetPointSize(points);
    dc.SetFont(font);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetTextForeground(FaceColour(*GetFaceRect("/face/toolwindow/textcolour")));
    const FaceRect& text_at = *GetFaceRect("/face/toolwindow/titletext");
    dc.DrawText(GetProductName(), text_at.x, text_at.y);
}

namespace {

// An address the settings file does not give opens nothing. Without a
// browser that can be started, the address is shown for the user to copy.
void OpenAddress(wxWindow* parent, wxString (ProductSettings::*address)() const)
{
    const ProductSettings* option = GetProductSettings();
    // Without loaded settings a click does nothing.
    if (option == nullptr) return;
    OpenAddressOrShowIt(parent, (option->*address)());
}

}  // namespace

void JtToolbar::OnHome(wxCommandEvent&) { OpenAddress(this, &ProductSettings::GetHomeUrl); }

void JtToolbar::OnHelp(wxCommandEvent&) { OpenAddress(this, &ProductSettings::GetHelpUrl); }
