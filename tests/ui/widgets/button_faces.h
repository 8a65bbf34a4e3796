// Button images for the button tests, made in memory: a face is split into
// a left cap, a centre and a right cap of known colours, so that every pixel
// of a composed face tells where it came from.
#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/image.h>

namespace buttonfaces {

constexpr int kLeft = 10;
constexpr int kCenter = 4;
constexpr int kRight = 10;
constexpr int kHeight = 30;

// Looks of the three button images differ in their red component.
enum Look : unsigned char { kNormal = 200, kCurrent = 120, kPressed = 60 };

inline wxColour LeftColour(unsigned char look) { return wxColour(look, 10, 10); }
inline wxColour CenterColour(unsigned char look, int column)
{
    return wxColour(look, static_cast<unsigned char>(50 + 40 * column), 0);
}
inline wxColour RightColour(unsigned char look) { return wxColour(look, 200, 200); }

// A 24 x 30 button image. With `clear_top_row` the first row is fully
// transparent (alpha 0), the way rounded corners of a real image are.
inline wxImage ButtonImage(unsigned char look, bool clear_top_row = true)
{
    wxImage image(kLeft + kCenter + kRight, kHeight, false);
    image.SetAlpha();
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < image.GetWidth(); ++x) {
            wxColour c = x < kLeft             ? LeftColour(look)
                         : x < kLeft + kCenter ? CenterColour(look, x - kLeft)
                                               : RightColour(look);
            image.SetRGB(x, y, c.Red(), c.Green(), c.Blue());
            image.SetAlpha(x, y, clear_top_row && y == 0 ? 0 : 255);
        }
    }
    return image;
}

inline wxBitmap ButtonBitmap(unsigned char look) { return wxBitmap(ButtonImage(look)); }

// The same look without alpha, its first row in the mask colour magenta.
inline wxBitmap MaskedButtonBitmap(unsigned char look)
{
    wxImage image = ButtonImage(look, false);
    image.ClearAlpha();
    for (int x = 0; x < image.GetWidth(); ++x) image.SetRGB(x, 0, 255, 0, 255);
    image.SetMaskColour(255, 0, 255);
    return wxBitmap(image);
}

}  // namespace buttonfaces
