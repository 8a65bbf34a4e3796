/*
 * Lays out a word button with its icon on top and its label centred below, from a single set of
 * normal, current and pressed images. The label starts text_gap_ below the icon, and the composed
 * face is as wide as the wider of icon and label.
 */
#include "ui/widgets/jt_bottom_word_button.h"

#include <algorithm>

// Shares the class information and the event table of JtWordButton: it adds
// no events of its own.

JtBottomWordButton::JtBottomWordButton() : text_gap_(0) {}

// The two int arguments are ignored. All four slots are cleared so only slot 0 holds images, and
// an invalid normal image leaves the images unchanged.
void JtBottomWordButton::SetImages(const wxBitmap& normal, int, int, const wxBitmap& current,
                                   const wxBitmap& pressed)
{
    JT_CHECK(normal.IsOk(), return );
    for (int i = 0; i < 4; ++i) {
        normal_bitmap_[i] = wxNullBitmap;
        current_bitmap_[i] = wxNullBitmap;
        pressed_bitmap_[i] = wxNullBitmap;
    }
    normal_bitmap_[0] = normal;
    if (current.IsOk()) current_bitmap_[0] = current;
    if (pressed.IsOk()) pressed_bitmap_[0] = pressed;
}

void JtBottomWordButton::LayoutTextX()
{
    const int icon_width = normal_bitmap_[0].IsOk() ? normal_bitmap_[0].GetWidth() : 0;
    const int text_width = LabelExtent().x;
    // Example: a 48-wide icon with a 30-wide label gives x 9; a label wider than the icon starts
    // at 0.
    text_x_ = icon_width >= text_width ? (icon_width - text_width) / 2 : 0;
}

void JtBottomWordButton::LayoutTextY()
{
    text_y_ = (normal_bitmap_[0].IsOk() ? normal_bitmap_[0].GetHeight() : 0) + text_gap_;
}

wxBitmap JtBottomWordButton::ComposeFace(const wxBitmap& icon, const wxBitmap&, const wxBitmap&)
{
    const wxSize text = LabelExtent();
    const int icon_width = icon.IsOk() ? icon.GetWidth() : 0;
    const int width = std::max(text.x, icon_width);
    // The face is the label's bottom plus 10 pixels.
    const int height = text_y_ + text.y + 10;
    if (width <= 0 || height <= 0) return wxNullBitmap;
    wxImage face = TransparentImage(width, height);
    // The icon is centred across the top; for example, an 80-wide label and a 48-wide icon put it
    // at x 16.
    if (icon.IsOk()) CopyPixels(face, icon.ConvertToImage(), (width - icon_width) / 2, 0);
    return wxBitmap(face);
}
