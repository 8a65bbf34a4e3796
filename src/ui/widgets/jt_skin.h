// Helpers shared by the skinned controls: button states, the piece of a
// parent's background under a control, the click event and the reporting of
// failed assertions.
#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/debug.h>
#include <wx/font.h>
#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/region.h>
#include <wx/string.h>

#include "theme/face.h"

class wxDC;
class wxWindow;

// States of the push buttons; the face drawn for each is chosen in the
// buttons' paint handlers.
enum JtButtonState {
    JT_BUTTON_NORMAL = 0,
    JT_BUTTON_CURRENT = 1,  // mouse over
    JT_BUTTON_PRESSED = 2,
    JT_BUTTON_RELEASED = 3,  // a click has just been sent
    JT_BUTTON_LEFT = 4,      // the mouse has left the button
    JT_BUTTON_DISABLED = 6,
};

// The part of a background source (an image in the parent's coordinates)
// that lies under a window rectangle. The piece never reaches outside the
// source: a rectangle that runs past the right or bottom edge (or starts left
// of or above the origin) gets only the covered part, and `offset` tells
// where in the window that part belongs. An invalid piece means the source
// covers nothing of the rectangle.
struct JtBackgroundPiece {
    wxBitmap bitmap;
    wxPoint offset;
};
JtBackgroundPiece CutBackgroundPiece(const wxBitmap& source, const wxRect& rect);

// Whether a piece covers the whole of a window of the given size.
bool PieceCoversWindow(const JtBackgroundPiece& piece, const wxSize& window);

// A width x height image (black) with a fully transparent alpha channel.
wxImage TransparentImage(int width, int height);

// Copies `src` into `dst` at (x, y), clipped to `dst`. Colour and alpha are
// replaced, not blended: the faces they build start fully transparent. A
// source without alpha counts as opaque except for its mask colour, if any.
void CopyPixels(wxImage& dst, const wxImage& src, int x, int y);

// The outline of a width x height window with corners rounded by `radius`,
// for SetShape.
wxRegion RoundedWindowRegion(int width, int height, double radius);

// The title of a skinned dialog (about, messages): the GUI font in bold at
// 10 points, drawn white at `at` over the dialog's green band.
wxFont DialogTitleFont();
void DrawDialogTitle(wxDC& dc, const wxString& title, const wxPoint& at);

// A precondition of the controls: when `cond` does not hold, its text is
// reported (with the calling file and line) through the assertion handler and `op`
// runs, typically a return; the program goes on.
#define JT_CHECK(cond, op)                                                                         \
    if (cond) {                                                                                    \
    } else {                                                                                       \
        wxFAIL_COND_MSG(cond, (const char*)NULL);                                                  \
        op;                                                                                        \
    }

// Sends the click of a skinned button: a wxEVT_BUTTON command event with the
// window's id and the window as event object, processed at once through the
// window's own event handler so that it reaches the parent's event table.
void SendButtonClick(wxWindow* window);

// A face colour: red, green and blue from the low byte of the first three
// values of a face record, alpha from the low byte of `alpha`.
wxColour FaceColour(const FaceRect& rect, int alpha = 255);

// Failed assertions are written to the standard error stream and the program
// goes on; no dialog (which would be modal) is shown. For the application's
// start-up and the GUI tests.
void InstallAssertReporter();

// The condition text of the last assertion that failed since start-up (or
// since ClearLastAssertion), as reported by the handler above. For tests.
wxString LastAssertion();
void ClearLastAssertion();
