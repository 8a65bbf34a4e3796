// Creating a content screen of the main frame (file type, drive selection):
// the screen keeps the content-area bitmap it draws and cuts its controls'
// backgrounds from, and is a borderless control exactly that large.
#pragma once

#include <wx/bitmap.h>
#include <wx/control.h>
#include <wx/validate.h>

// Sets the screen's background_, background_width_ and background_height_
// (0 x 0 for an invalid bitmap), then creates its window with the screen's
// ID_SCREEN. False when the window is not created.
template <class Screen>
bool CreateContentScreen(Screen* screen, wxWindow* parent, const wxBitmap& background,
                         const wxPoint& pos, const wxValidator& validator)
{
    screen->background_ = background;
    screen->background_width_ = background.IsOk() ? background.GetWidth() : 0;
    screen->background_height_ = background.IsOk() ? background.GetHeight() : 0;
    screen->SetBackgroundStyle(wxBG_STYLE_PAINT);
    return screen->wxControl::Create(parent, Screen::ID_SCREEN, pos,
                                     wxSize(screen->background_width_, screen->background_height_),
                                     wxBORDER_NONE, validator, wxASCII_STR(wxControlNameStr));
}
