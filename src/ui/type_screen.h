// The file type screen: the first screen of the recovery flow. The user ticks
// the kinds of files wanted (all, photos, media, documents) and presses Next;
// the screen hides and hands the type flags to its navigator.
#pragma once

#include <wx/bitmap.h>
#include <wx/control.h>
#include <wx/validate.h>

#include "ui/navigator.h"

class JtCheckButton;
class JtWordButton;

class TypeScreen : public wxControl {
public:
    // Window and child ids.
    enum {
        ID_SCREEN = 2004,
        ID_ALL = 1,
        ID_PHOTO = 2,
        ID_DOCUMENT = 3,
        ID_MEDIA = 4,
        ID_NEXT = 5,
    };

    TypeScreen();

    // A borderless window as large as `background` (the content-area bitmap,
    // which the screen draws and cuts its buttons' backgrounds from), then the
    // check buttons and Next. False, building nothing, when the window is not
    // created.
    bool Create(wxWindow* parent, const wxBitmap& background, const wxPoint& pos,
                const wxValidator& validator = wxDefaultValidator);
    bool Create(wxWindow* parent, const wxBitmap* background, const wxPoint& pos,
                const wxValidator& validator = wxDefaultValidator);

    // Sets the labels of Next and the check buttons again from the current
    // translation catalogue.
    void RefreshLabels();

    // Who Next hands the chosen flags to; not owned, may be null.
    void SetNavigator(Navigator* navigator) { navigator_ = navigator; }

    // The type flags of the scan service the check buttons stand for: 1
    // photos, 2 media, 4 documents combined; 0 (all kinds) when All is checked.
    int ChosenTypes() const;
    // True when at least one card is ticked; Next goes on only then.
    bool AnyKindChosen() const;

    wxBitmap background_;  // the content-area bitmap (shared, not copied)
    int background_width_;
    int background_height_;
    JtCheckButton* all_;
    JtCheckButton* photo_;
    JtCheckButton* document_;
    JtCheckButton* media_;
    JtWordButton* next_;
    Navigator* navigator_ = nullptr;

private:
    void OnPaint(wxPaintEvent& event);
    void OnNext(wxCommandEvent& event);
    // Keeps Next inside the screen when its label makes it wider.
    void OnNextSize(wxSizeEvent& event);
    void BuildChildren();
    JtCheckButton* AddCheckButton(int id, const char* image, int x, int top,
                                  const wxColour& colour);

    wxDECLARE_DYNAMIC_CLASS_NO_COPY(TypeScreen);
    wxDECLARE_EVENT_TABLE();
};
