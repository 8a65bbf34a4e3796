// A word button whose face is an icon with the label underneath: the Home
// and Help buttons of the tool bar.
#pragma once

#include "ui/widgets/jt_word_button.h"

class JtBottomWordButton : public JtWordButton {
public:
    JtBottomWordButton();

    // The widths are ignored: the normal image is the whole icon.
    void SetImages(const wxBitmap& normal, int left_width, int center_width,
                   const wxBitmap& current, const wxBitmap& pressed) override;
    // The icon centred over a transparent face as wide as the wider of icon
    // and label, with room for the label below it.
    wxBitmap ComposeFace(const wxBitmap& icon, const wxBitmap& unused_center,
                         const wxBitmap& unused_right) override;
    void LayoutTextX() override;
    void LayoutTextY() override;

    // Vertical distance between the bottom of the icon and the top of the label.
    int text_gap_;
};
