// The about dialog: a skinned modal window with the application logo, the
// product name and version, the rights notice, a link to the home page and
// an "Ok" button. It moves itself when its free surface is dragged.
#pragma once

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/dialog.h>

class wxDC;

class AboutDialogBase : public wxDialog {
public:
    // Ids of the dialog's own buttons.
    enum { ID_CLOSE = 2, ID_MINIMIZE = 3, ID_OK = 5100 };

    AboutDialogBase();
    ~AboutDialogBase() override;

    using wxDialog::Create;
    // `background` (may be null) becomes the dialog's: it is painted under
    // everything and deleted with the dialog. False when the window is not
    // created (nothing else is built then, and the bitmap is deleted).
    virtual bool Create(wxBitmap* background, wxWindow* parent, wxWindowID id,
                        const wxString& title, const wxPoint& pos, const wxSize& size, long style);

    virtual void OnPaint(wxPaintEvent& event);
    virtual void DrawTitle(wxDC& dc);
    virtual void DrawBackground(wxDC& dc);
    virtual void CreateOkButton();
    virtual void CreateContent();
    virtual void CreateTitleButtons();
    virtual void OnLeftDown(wxMouseEvent& event);
    virtual void OnMotion(wxMouseEvent& event);
    virtual void OnLeftUp(wxMouseEvent& event);
    virtual void ApplyShape(int width, int height);

    // The rights notice: the translated fixed words with the year of the
    // build and the company.
    static wxString NoticeText();
    // The last word of the compiler's build date ("Dec 16 2026" -> "2026").
    static wxString BuildYear();

    wxBitmap* logo_;               // the application image at 80 x 80; owned
    wxBitmap* dialog_background_;  // given to Create; owned; null if none
    int drag_offset_[2];           // mouse minus dialog position when a drag began
    wxButton* ok_button_;          // child window

private:
    void OnEnd(wxCommandEvent& event);
    void OnMinimize(wxCommandEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);

    wxDECLARE_DYNAMIC_CLASS_NO_COPY(AboutDialogBase);
    wxDECLARE_EVENT_TABLE();
};

// The dialog the settings menu opens; it shares everything with its base.
class AboutDialog : public AboutDialogBase {
public:
    AboutDialog() = default;
};
