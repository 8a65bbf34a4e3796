/*
 * A skinned push button whose face is built from three slices of an image: a left cap, a centre
 * piece repeated across the label's width and a right cap. SetImages cuts the normal, hover and
 * pressed images into slices. SetLabelAndFont must come after it: it joins the slices into whole
 * faces in slot 3, sizes the window to the normal face and derives the disabled face. Mouse events
 * move state_ through the JtButtonState values, and Render paints the background, the face for
 * that state and then the label.
 */
#include "ui/widgets/jt_word_button.h"

#include <algorithm>

#include <wx/brush.h>
#include <wx/dcbuffer.h>
#include <wx/pen.h>

#include "common/image_util.h"

wxIMPLEMENT_DYNAMIC_CLASS(JtWordButton, wxControl);

wxBEGIN_EVENT_TABLE(JtWordButton, wxControl)
    EVT_PAINT(JtWordButton::OnPaint)
    EVT_ENTER_WINDOW(JtWordButton::OnEnterWindow)
    EVT_LEAVE_WINDOW(JtWordButton::OnLeaveWindow)
    EVT_LEFT_DOWN(JtWordButton::OnLeftDown)
    EVT_LEFT_DCLICK(JtWordButton::OnLeftDClick)
    EVT_LEFT_UP(JtWordButton::OnLeftUp)
wxEND_EVENT_TABLE()

namespace {

// The image of a button bitmap, its mask turned into an alpha channel so
// that the cut pieces keep their transparent parts.
wxImage ImageWithAlpha(const wxBitmap& bitmap)
{
    wxImage image = bitmap.ConvertToImage();
    if (image.IsOk() && !image.HasAlpha() && image.HasMask()) MaskToAlpha(image);
    return image;
}

wxBitmap Piece(const wxImage& image, int x, int width)
{
    // A width of zero gives an invalid bitmap, which ComposeFace treats as a missing slice.
    if (width <= 0) return wxNullBitmap;
    return wxBitmap(image.GetSubImage(wxRect(x, 0, width, image.GetHeight())));
}

// Cuts left cap, centre piece and right cap over the image's full height.
// Widths that do not fit the image are cut down to it.
void CutPieces(const wxBitmap& source, int left_width, int center_width, wxBitmap pieces[4])
{
    const wxImage image = ImageWithAlpha(source);
    const int width = image.GetWidth();
    // Example: a 30-pixel image with widths 10 and 25 gives a left cap of 10, a centre of 20 and
    // no right cap.
    left_width = std::clamp(left_width, 0, width);
    center_width = std::clamp(center_width, 0, width - left_width);
    pieces[0] = Piece(image, 0, left_width);
    pieces[1] = Piece(image, left_width, center_width);
    pieces[2] = Piece(image, left_width + center_width, width - left_width - center_width);
}

int WidthOf(const wxBitmap& bitmap) { return bitmap.IsOk() ? bitmap.GetWidth() : 0; }

}  // namespace

JtWordButton::JtWordButton()
    : state_(JT_BUTTON_NORMAL), background_rect_{0, 0, 0, 0}, background_mode_(2), text_x_(0),
      text_y_(0)
{}

bool JtWordButton::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos)
{
    // Any mode other than 0 makes DrawBackground fill with the background colour.
    background_mode_ = 2;
    text_x_ = 0;
    text_y_ = 0;
    if (!wxControl::Create(parent, id, pos, wxDefaultSize, wxBORDER_NONE, wxDefaultValidator,
                           wxASCII_STR(wxControlNameStr))) {
        return false;
    }
    // The paint handler covers the whole client area, so no erase runs before it.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    return true;
}

void JtWordButton::SetImages(const wxBitmap& normal, int left_width, int center_width,
                             const wxBitmap& current, const wxBitmap& pressed)
{
    // Without a normal image nothing changes and the old slices stay.
    JT_CHECK(normal.IsOk(), return );
    CutPieces(normal, left_width, center_width, normal_bitmap_);
    // Old hover and pressed slices are cleared, so a call without them leaves only the normal face
    // to fall back on.
    for (wxBitmap& piece : current_bitmap_) piece = wxNullBitmap;
    for (wxBitmap& piece : pressed_bitmap_) piece = wxNullBitmap;
    if (current.IsOk()) CutPieces(current, left_width, center_width, current_bitmap_);
    if (pressed.IsOk()) CutPieces(pressed, left_width, center_width, pressed_bitmap_);
}

void JtWordButton::SetLabelAndFont(const wxString& label, const wxFont& font)
{
    label_ = label;
    SetLabel(label);
    SetFont(font);
    // Faces are built only when a normal left cap exists; a left width of 0 stops here too, and
    // the size stays as it was.
    JT_CHECK(normal_bitmap_[0].IsOk(), return );
    // text_x_ becomes the left cap's width, so the label starts where the centre strip does.
    LayoutTextX();
    LayoutTextY();
    normal_bitmap_[3] = ComposeFace(normal_bitmap_[0], normal_bitmap_[1], normal_bitmap_[2]);
    if (!normal_bitmap_[3].IsOk()) return;
    // The window takes the normal face's size; every face is drawn at (0, 0).
    SetSize(normal_bitmap_[3].GetSize());
    disabled_bitmap_ = wxBitmap(normal_bitmap_[3].ConvertToImage().ConvertToDisabled(100));
    if (current_bitmap_[0].IsOk()) {
        current_bitmap_[3] =
            ComposeFace(current_bitmap_[0], current_bitmap_[1], current_bitmap_[2]);
    }
    if (pressed_bitmap_[0].IsOk()) {
        pressed_bitmap_[3] =
            ComposeFace(pressed_bitmap_[0], pressed_bitmap_[1], pressed_bitmap_[2]);
    }
    Refresh(false);
}

wxSize JtWordButton::LabelExtent() const
{
    // An empty label measures zero, which ComposeFace reports through an assertion before building
    // the face from the caps alone.
    if (label_.empty()) return wxSize(0, 0);
    return GetTextExtent(label_);
}

wxBitmap JtWordButton::ComposeFace(const wxBitmap& left, const wxBitmap& center,
                                   const wxBitmap& right)
{
    int text_width = LabelExtent().x;
    const int left_width = WidthOf(left);
    const int right_width = WidthOf(right);
    const wxImage left_image = left.IsOk() ? left.ConvertToImage() : wxImage();
    const wxImage center_image = center.IsOk() ? center.ConvertToImage() : wxImage();
    // The height comes from the first valid slice, the left cap first.
    int height = left.IsOk()     ? left.GetHeight()
                 : center.IsOk() ? center.GetHeight()
                 : right.IsOk()  ? right.GetHeight()
                                 : 0;

    // The centre piece repeated across the label's width.
    wxImage dest_center;
    if (text_width > 0 && height > 0) {
        // The strip starts transparent, so any columns the copies leave out keep alpha 0.
        dest_center = TransparentImage(text_width, center.IsOk() ? center.GetHeight() : height);
        if (center_image.IsOk()) {
            // Example: a 4-pixel centre and a 10-pixel label give copies at x = 0, 4 and 8;
            // CopyPixels clips the last one to 2 columns.
            for (int x = 0; x < text_width; x += center_image.GetWidth())
                CopyPixels(dest_center, center_image, x, 0);
        }
    }
    if (!dest_center.IsOk()) {
        // A label that measures nothing: the caps alone make the face.
        wxFAIL_COND_MSG(dest_center.IsOk(), "the label measures zero pixels");
        text_width = 0;
    }
    // Example: caps of 8 and 18 pixels and a 10-pixel label make a 36-pixel face.
    const int width = left_width + text_width + right_width;
    if (width <= 0 || height <= 0) return wxNullBitmap;

    // An opaque black image unless the left cap has alpha; then the face starts transparent, so
    // the caps keep their transparent pixels.
    wxImage face(width, height, true);
    if (left_image.IsOk() && left_image.HasAlpha()) {
        face = TransparentImage(width, height);
    }
    if (left_image.IsOk()) CopyPixels(face, left_image, 0, 0);
    if (dest_center.IsOk()) CopyPixels(face, dest_center, left_width, 0);
    if (right.IsOk()) CopyPixels(face, right.ConvertToImage(), left_width + text_width, 0);
    return wxBitmap(face);
}

void JtWordButton::LayoutTextX() { text_x_ = WidthOf(normal_bitmap_[0]); }

void JtWordButton::LayoutTextY() {}

bool JtWordButton::Enable(bool enable)
{
    // Enabling always returns to the normal state, wherever the mouse is.
    state_ = enable ? JT_BUTTON_NORMAL : JT_BUTTON_DISABLED;
    Refresh(false);
    return wxControl::Enable(enable);
}

bool JtWordButton::Disable() { return Enable(false); }

bool JtWordButton::SetBackgroundColour(const wxColour& colour)
{
    // With mode 2, DrawBackground no longer uses background_.
    background_mode_ = 2;
    return wxControl::SetBackgroundColour(colour);
}

wxSize JtWordButton::DoGetBestSize() const { return GetSize(); }

void JtWordButton::ShowState(int state, bool erase)
{
    // erase is passed on to Refresh; Update repaints at once so that each state shows before the
    // next event.
    state_ = state;
    Refresh(erase);
    Update();
}

void JtWordButton::OnEnterWindow(wxMouseEvent&) { ShowState(JT_BUTTON_CURRENT, true); }

void JtWordButton::OnLeaveWindow(wxMouseEvent&)
{
    // A disabled button keeps its disabled face when the mouse leaves.
    if (!IsEnabled()) return;
    ShowState(JT_BUTTON_LEFT, true);
}

void JtWordButton::OnLeftDown(wxMouseEvent&) { ShowState(JT_BUTTON_PRESSED, true); }

// A double click arrives in place of the second press, so it must set the pressed state too, or
// the following release would send no click.
void JtWordButton::OnLeftDClick(wxMouseEvent&) { ShowState(JT_BUTTON_PRESSED, false); }

void JtWordButton::OnLeftUp(wxMouseEvent&)
{
    // No mouse capture: only a release that follows a press on this button
    // (without leaving it in between) is a click.
    if (state_ != JT_BUTTON_PRESSED) return;
    ShowState(JT_BUTTON_RELEASED, true);
    // The click is sent after the released state has been painted.
    SendButtonClick(this);
}

void JtWordButton::DrawFace(wxDC& dc, const wxBitmap& face, const wxBitmap& fallback)
{
    if (face.IsOk()) {
        dc.DrawBitmap(face, 0, 0, true);
    } else if (fallback.IsOk()) {
        dc.DrawBitmap(fallback, 0, 0, true);
    }
}

void JtWordButton::DrawBackground(wxDC& dc)
{
    dc.SetPen(*wxTRANSPARENT_PEN);
    const wxSize size = GetClientSize();
    // Mode 0: background_[0] is the parent's background in the parent's coordinates, and the
    // window's rectangle is cut from it.
    if (background_mode_ == 0) {
        const wxRect rect = GetRect();
        // The piece is cut again only when the window's rectangle has changed since the last
        // paint; it is kept in background_[1] and background_offset_.
        if (rect != wxRect(background_rect_[0], background_rect_[1], background_rect_[2],
                           background_rect_[3])) {
            background_rect_[0] = rect.x;
            background_rect_[1] = rect.y;
            background_rect_[2] = rect.width;
            background_rect_[3] = rect.height;
            // Cut only the part of the rectangle that the source covers.
            const JtBackgroundPiece piece = CutBackgroundPiece(background_[0], rect);
            background_[1] = piece.bitmap;
            background_offset_ = piece.offset;
        }
        JtBackgroundPiece piece{background_[1], background_offset_};
        if (!PieceCoversWindow(piece, size)) {
            // What the source does not cover shows the background colour.
            dc.SetBrush(wxBrush(GetBackgroundColour(), wxBRUSHSTYLE_SOLID));
            dc.DrawRectangle(0, 0, size.x, size.y);
        }
        if (background_[1].IsOk()) dc.DrawBitmap(background_[1], background_offset_, true);
        return;
    }
    dc.SetBrush(wxBrush(GetBackgroundColour(), wxBRUSHSTYLE_SOLID));
    dc.DrawRectangle(0, 0, size.x, size.y);
}

void JtWordButton::Render(wxDC& dc)
{
    DrawBackground(dc);
    // Normal, left and released states draw the normal face, as does any state whose own face is
    // missing.
    switch (state_) {
    case JT_BUTTON_CURRENT:
        DrawFace(dc, current_bitmap_[3], normal_bitmap_[3]);
        break;
    case JT_BUTTON_PRESSED:
        DrawFace(dc, pressed_bitmap_[3], normal_bitmap_[3]);
        break;
    case JT_BUTTON_DISABLED:
        DrawFace(dc, disabled_bitmap_, normal_bitmap_[3]);
        break;
    default:
        DrawFace(dc, normal_bitmap_[3], wxNullBitmap);
        break;
    }
    dc.SetTextForeground(GetForegroundColour());
    dc.SetFont(GetFont());
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.DrawText(label_, text_x_, text_y_);
}

void JtWordButton::OnPaint(wxPaintEvent&)
{
    // Buffered so that background, face and label reach the screen together.
    wxBufferedPaintDC dc(this, wxBUFFER_CLIENT_AREA);
    Render(dc);
}
