// The program's message box in the skin of the about dialog: a green title
// band with the title in white and a close button, the text on white, and
// the buttons on a light band at the bottom; rounded corners, moved by
// dragging its surface. Every message of the program goes through JtMessage.
#pragma once

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/stattext.h>

// Shows `text` modally, centred on `parent` (the application's top window
// when null) and returns the button pressed: wxID_OK for wxOK, wxID_YES or
// wxID_NO for wxYES_NO (wxID_NO, or wxID_OK, for the close button and
// Escape). `title` empty gives the product name. `style` takes wxOK or
// wxYES_NO, plus wxNO_DEFAULT to make No the default button, and one of
// wxICON_INFORMATION, wxICON_WARNING, wxICON_ERROR or wxICON_QUESTION for the
// desktop's picture of that kind of message left of the text.
int JtMessage(wxWindow* parent, const wxString& text, const wxString& title = wxString(),
              long style = wxOK);

// Opens `url` in the web browser; when no browser can be started the address
// is shown in a message for the user to copy. An empty address does nothing.
void OpenAddressOrShowIt(wxWindow* parent, const wxString& url);

class JtMessageDialog : public wxDialog {
public:
    JtMessageDialog();
    ~JtMessageDialog() override;

    // Builds the whole dialog at its final size; false when the window is
    // not created.
    bool Create(wxWindow* parent, const wxString& text, const wxString& title, long style);

    const wxString& GetMessage() const { return message_; }
    long GetMessageStyle() const { return style_; }

    wxStaticText* text_;    // the message
    wxButton* ok_button_;   // wxID_OK; null in a Yes/No dialog
    wxButton* yes_button_;  // wxID_YES; null in an OK dialog
    wxButton* no_button_;   // wxID_NO; null in an OK dialog

private:
    // A button with a label of the current catalogue and the id `id`. It is
    // made under a neutral id first: the toolkit would replace the label of a
    // button with a stock id (OK, Yes, No) by its own translation, whose width
    // the dialog cannot know.
    wxButton* MakeButton(wxWindowID id, const wxString& label);
    // The dialog's face at its size: band, body, button band, border.
    void RenderBackground(const wxSize& size);
    void OnPaint(wxPaintEvent& event);
    void OnButton(wxCommandEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);

    wxString message_;
    long style_;
    wxBitmap background_;
    wxBitmap icon_;        // the kind of message; not Ok without a wxICON_ flag
    wxPoint drag_offset_;  // mouse minus dialog position when a drag began

    wxDECLARE_DYNAMIC_CLASS_NO_COPY(JtMessageDialog);
};
