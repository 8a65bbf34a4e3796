/*
 * Builds and runs the program's own message box. JtMessage finds a top-level parent, creates a
 * JtMessageDialog and runs it modally. Create measures text, icon, title and buttons, sizes the
 * frameless shaped window once, renders the whole face into background_, and places the children
 * on it. OnPaint only copies that bitmap, so the face must be rendered before the first paint. The
 * buttons and the close bitmap button all go to OnButton, which ends the dialog with the pressed
 * id. Press, motion and release on the surface drag the window while it holds the mouse capture.
 */
#include "ui/widgets/jt_message_dialog.h"

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/settings.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include "common/desktop_opener.h"
#include "common/image_util.h"
#include "common/product.h"
#include "ui/widgets/jt_bitmap_button.h"
#include "ui/widgets/jt_skin.h"
#include "ui/widgets/jt_text_wrap.h"

namespace {

// The colours of the about dialog's background image (image/dialog).
const wxColour kBandLeft(0x17, 0x4D, 0x39);
const wxColour kBandRight(0x2B, 0x90, 0x68);
const wxColour kBody(0xFF, 0xFF, 0xFF);
const wxColour kFoot(0xF4, 0xF7, 0xF6);
const wxColour kFootLine(0xE3, 0xEA, 0xE7);
const wxColour kBorder(0x5F, 0x83, 0x74);  // the band's green at 55 % over white
const wxColour kText(0x1F, 0x2A, 0x26);

const int kBandHeight = 34;
const int kTitleX = 20;
const int kTitleY = 8;
const int kTitlePoints = 10;
const int kCloseRight = 4;
const int kCloseTop = 2;
const int kMargin = 24;         // around the text
const int kTextWidthMin = 300;  // the narrowest text column
const int kTextWidthMax = 480;  // longer lines are wrapped
const int kFootHeight = 52;
const int kButtonPadX = 28;
const int kButtonPadY = 10;
const int kButtonMinWidth = 80;
const int kButtonGap = 10;
const int kCornerRadius = 8;
const int kIconGap = 16;  // between the kind's icon and the text

// A button made under this id offset takes its real id afterwards.
const int kNeutralId = wxID_HIGHEST + 700;

// The desktop's picture for the kind of message in `style`; none without a
// wxICON_ flag (or when the icon theme has none).
wxBitmap KindIcon(long style)
{
    wxArtID art;
    // Tested in this order, so a style carrying several icon flags gets the first of error,
    // warning, question and information.
    if (style & wxICON_ERROR)
        art = wxART_ERROR;
    else if (style & wxICON_WARNING)
        art = wxART_WARNING;
    else if (style & wxICON_QUESTION)
        art = wxART_QUESTION;
    else if (style & wxICON_INFORMATION)
        art = wxART_INFORMATION;
    else
        return wxBitmap();
    // The bitmap comes back not Ok when the icon theme has no such picture, and Create tests it
    // with IsOk.
    return wxArtProvider::GetBitmap(art, wxART_MESSAGE_BOX);
}

}  // namespace

int JtMessage(wxWindow* parent, const wxString& text, const wxString& title, long style)
{
    // The dialog is centred on and owned by the top-level window, not by the control passed in.
    if (parent != nullptr) parent = wxGetTopLevelParent(parent);
    if (parent == nullptr && wxTheApp != nullptr) parent = wxTheApp->GetTopWindow();
    JtMessageDialog dialog;
    // When the window cannot be created, the call answers as the escape choice would: No for a
    // Yes/No message, else OK.
    if (!dialog.Create(parent, text, title, style)) return (style & wxYES_NO) ? wxID_NO : wxID_OK;
    return dialog.ShowModal();
}

void OpenAddressOrShowIt(wxWindow* parent, const wxString& url)
{
    if (url.empty()) return;
    // Any outcome but Opened falls back to showing the address.
    if (OpenInDesktop(std::string(url.utf8_str())) != OpenOutcome::Opened) {
        JtMessage(parent,
                  wxString::Format(_("No web browser could be started. The address is:\n%s"), url),
                  wxString(), wxOK | wxICON_INFORMATION);
    }
}

wxIMPLEMENT_DYNAMIC_CLASS(JtMessageDialog, wxDialog);

JtMessageDialog::JtMessageDialog()
    : text_(nullptr), ok_button_(nullptr), yes_button_(nullptr), no_button_(nullptr), style_(wxOK)
{}

JtMessageDialog::~JtMessageDialog()
{
    // A drag in progress still holds the mouse, so the capture is released here and does not
    // outlive the window.
    if (HasCapture()) ReleaseMouse();
}

wxButton* JtMessageDialog::MakeButton(wxWindowID id, const wxString& label)
{
    wxButton* button =
        new wxButton(this, kNeutralId + id, label, wxDefaultPosition, wxDefaultSize, 0);
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.MakeBold();
    font.SetPointSize(kTitlePoints);
    button->SetFont(font);
    // Set again in the bold font, then as large as the toolkit needs for it
    // and never smaller than the label with its padding.
    button->SetLabel(label);
    const wxSize text = button->GetTextExtent(label);
    const wxSize best = button->GetBestSize();
    // Example: a label 40x16 with a best size of 75x25 gives max(max(68, 75), 80) = 80 wide and
    // max(26, 25) = 26 high.
    button->SetSize(wxMax(wxMax(text.x + kButtonPadX, best.x), kButtonMinWidth),
                    wxMax(text.y + kButtonPadY, best.y));
    // The stock id is set only after the label and size are fixed; the affirmative and escape ids
    // and OnButton's answer rely on it.
    button->SetId(id);
    button->Bind(wxEVT_BUTTON, &JtMessageDialog::OnButton, this);
    return button;
}

bool JtMessageDialog::Create(wxWindow* parent, const wxString& text, const wxString& title,
                             long style)
{
    message_ = text;
    style_ = style;
    const wxString shown_title = title.empty() ? GetProductName() : title;
    // The 100-pixel height is provisional; SetSize below gives the final size once everything is
    // measured. wxFRAME_SHAPED allows the SetShape call for the rounded corners.
    if (!wxDialog::Create(parent, wxID_ANY, shown_title, wxDefaultPosition,
                          wxSize(kTextWidthMin, 100), wxBORDER_NONE | wxFRAME_SHAPED,
                          wxASCII_STR(wxDialogNameStr))) {
        return false;
    }
    // The paint handler covers the whole client area from background_, so the toolkit does not
    // erase it first.
    SetBackgroundStyle(wxBG_STYLE_PAINT);

    text_ = new wxStaticText(this, wxID_ANY, text);
    text_->SetForegroundColour(kText);
    text_->SetBackgroundColour(kBody);
    // The label is wrapped before GetBestSize is read below, so the measured size is that of the
    // wrapped text.
    WrapLabel(text_, kTextWidthMax);
    icon_ = KindIcon(style);
    // icon_width includes the gap to the text, so without an icon it is 0 and the text starts at
    // the margin.
    const int icon_width = icon_.IsOk() ? icon_.GetWidth() + kIconGap : 0;
    const int icon_height = icon_.IsOk() ? icon_.GetHeight() : 0;

    if (style & wxYES_NO) {
        yes_button_ = MakeButton(wxID_YES, wxGetTranslation(wxS("Yes")));
        no_button_ = MakeButton(wxID_NO, wxGetTranslation(wxS("No")));
        SetAffirmativeId(wxID_YES);
        SetEscapeId(wxID_NO);
        // With wxNO_DEFAULT, No becomes both the Enter default and the focused button; otherwise
        // Yes does.
        wxButton* preferred = (style & wxNO_DEFAULT) ? no_button_ : yes_button_;
        preferred->SetDefault();
        preferred->SetFocus();
    } else {
        ok_button_ = MakeButton(wxID_OK, wxGetTranslation(wxS("Ok")));
        SetAffirmativeId(wxID_OK);
        // In an OK box, Escape and the close button also answer wxID_OK.
        SetEscapeId(wxID_OK);
        ok_button_->SetDefault();
        ok_button_->SetFocus();
    }

    // The title must fit beside the close button as the text fits its column.
    const wxFont title_font = DialogTitleFont();
    int title_width = 0;
    GetTextExtent(shown_title, &title_width, nullptr, nullptr, nullptr, &title_font);
    // This is null when the theme lacks the image; 24x24 is then assumed, and below a blank bitmap
    // of that size becomes the close button's normal face.
    wxBitmap* close_normal = LoadThemeBitmap("image/titlebar/close_normal.png");
    const wxSize close_size = close_normal ? close_normal->GetSize() : wxSize(24, 24);

    const wxSize text_size = text_->GetBestSize();
    int buttons_width = 0;
    for (wxButton* button : {yes_button_, no_button_, ok_button_}) {
        // buttons_width adds one kButtonGap for each button present.
        if (button != nullptr) buttons_width += button->GetSize().x + kButtonGap;
    }
    // Example: text 350x40, a 32x32 icon, an 80-wide OK button, a 120-wide title and a 24-pixel
    // close button. The text and icon need 350 + 48 + 48 = 446, the title 20 + 120 + 24 + 4 + 16 =
    // 184 and the buttons 90 + 48 = 138, so the width is 446.
    int width = wxMax(kTextWidthMin, text_size.x) + icon_width + 2 * kMargin;
    width = wxMax(width, kTitleX + title_width + close_size.x + kCloseRight + 16);
    width = wxMax(width, buttons_width + 2 * kMargin);
    const int body_height = wxMax(text_size.y, icon_height);
    // With the same text, body_height = max(40, 32) = 40 and height = 34 + 24 + 40 + 24 + 52 =
    // 174.
    const int height = kBandHeight + kMargin + body_height + kMargin + kFootHeight;
    SetSize(width, height);
    SetMinClientSize(wxSize(width, height));
    // The face is rendered after the size is final and before the close button is made, because
    // that button crops its backdrop from background_.
    RenderBackground(wxSize(width, height));

    // The text is centred vertically in the body when the icon is taller; RenderBackground draws
    // the icon at the body's top.
    text_->Move(kMargin + icon_width, kBandHeight + kMargin + (body_height - text_size.y) / 2);
    // Buttons right-aligned in the foot band, vertically centred.
    int x = width - kMargin;
    // Buttons are placed from the right edge leftwards, so in a Yes/No box No ends up rightmost
    // with Yes to its left.
    for (wxButton* button : {ok_button_, no_button_, yes_button_}) {
        if (button == nullptr) continue;
        const wxSize size = button->GetSize();
        x -= size.x;
        button->Move(x, height - kFootHeight + (kFootHeight - size.y) / 2);
        x -= kButtonGap;
    }

    JtBitmapButton* close = new JtBitmapButton(
        this, wxID_CLOSE, wxPoint(width - kCloseRight - close_size.x, kCloseTop), close_size);
    close->normal_ =
        close_normal != nullptr ? close_normal : new wxBitmap(close_size.x, close_size.y);
    close->current_ = LoadThemeBitmap("image/titlebar/close_hover.png");
    close->pressed_ = LoadThemeBitmap("image/titlebar/close_pressed.png");
    // The crop of the dialog's own face under the button lets it paint over the band's gradient.
    close->background_bitmap_ =
        CropBitmap(background_, close->GetPosition().x, kCloseTop, close_size.x, close_size.y);
    close->has_background_ = true;
    close->Bind(wxEVT_BUTTON, &JtMessageDialog::OnButton, this);

    // The window region is cut with the same radius as the border drawn by RenderBackground.
    SetShape(RoundedWindowRegion(width, height, kCornerRadius));
    Bind(wxEVT_PAINT, &JtMessageDialog::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &JtMessageDialog::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &JtMessageDialog::OnLeftUp, this);
    Bind(wxEVT_MOTION, &JtMessageDialog::OnMotion, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &JtMessageDialog::OnCaptureLost, this);

    // A hidden parent offers no place to centre on, so the dialog is then centred on the screen.
    if (parent != nullptr && parent->IsShownOnScreen())
        CentreOnParent(wxBOTH);
    else
        CentreOnScreen(wxBOTH);
    return true;
}

void JtMessageDialog::RenderBackground(const wxSize& size)
{
    // A fresh bitmap at the dialog's size; Create calls this once, after the final SetSize.
    background_ = wxBitmap(size.x, size.y);
    wxMemoryDC dc(background_);
    dc.SetBackground(wxBrush(kBody));
    dc.Clear();
    dc.GradientFillLinear(wxRect(0, 0, size.x, kBandHeight), kBandLeft, kBandRight, wxEAST);
    const int foot = size.y - kFootHeight;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(kFoot));
    dc.DrawRectangle(0, foot, size.x, kFootHeight);
    dc.SetPen(wxPen(kFootLine));
    dc.DrawLine(0, foot, size.x, foot);
    dc.SetPen(wxPen(kBorder));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    // The border is drawn last, and the transparent brush leaves the band, body and foot showing
    // inside it.
    dc.DrawRoundedRectangle(0, 0, size.x, size.y, kCornerRadius);

    // The title is read from the window, which wxDialog::Create set, so this call must come after
    // it.
    DrawDialogTitle(dc, GetTitle(), wxPoint(kTitleX, kTitleY));
    if (icon_.IsOk()) dc.DrawBitmap(icon_, kMargin, kBandHeight + kMargin, true);
}

void JtMessageDialog::OnPaint(wxPaintEvent&)
{
    wxBufferedPaintDC dc(this, wxBUFFER_CLIENT_AREA);
    // Before background_ is rendered, nothing is drawn.
    if (background_.IsOk()) dc.DrawBitmap(background_, 0, 0, false);
}

void JtMessageDialog::OnButton(wxCommandEvent& event)
{
    int answer = event.GetId();
    // The close button answers as Escape would: wxID_NO in a Yes/No box, wxID_OK otherwise.
    if (answer == wxID_CLOSE) answer = GetEscapeId();
    // A dialog shown without a modal loop stores the answer and is hidden, since EndModal applies
    // only to modal ones.
    if (IsModal()) {
        EndModal(answer);
    } else {
        SetReturnCode(answer);
        Hide();
    }
}

void JtMessageDialog::OnLeftDown(wxMouseEvent& event)
{
    // Capture keeps motion events coming when a fast drag takes the pointer outside the window.
    if (!HasCapture()) CaptureMouse();
    // Example: a press at client (10,5) of a dialog at screen (200,100) gives the offset (10,5);
    // motion to screen (260,150) then moves the dialog to (250,145).
    drag_offset_ = ClientToScreen(event.GetPosition()) - GetPosition();
}

void JtMessageDialog::OnMotion(wxMouseEvent& event)
{
    // Motion without the left button held, or after the capture is gone, does not move the dialog.
    if (!event.Dragging() || !event.LeftIsDown() || !HasCapture()) return;
    Move(ClientToScreen(event.GetPosition()) - drag_offset_);
}

void JtMessageDialog::OnLeftUp(wxMouseEvent&)
{
    if (HasCapture()) ReleaseMouse();
}

// wxWidgets requires windows that capture the mouse to handle this event; nothing more is needed,
// because the next press captures again.
void JtMessageDialog::OnCaptureLost(wxMouseCaptureLostEvent&) {}
