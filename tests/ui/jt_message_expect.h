// The program's message box (JtMessage) in wxTEST_DIALOG lists: its text and
// title kept for the test and answered with a given button, or checked
// against the expected notice and answered with OK. Include after the
// folder's own testing hook, if any.
#pragma once

#include <gtest/gtest.h>
#include <wx/testing.h>

#include "ui/widgets/jt_message_dialog.h"

namespace guitest {

class ExpectJtMessage : public wxExpectModalBase<JtMessageDialog, ExpectJtMessage> {
public:
    explicit ExpectJtMessage(wxString* text, int answer = wxID_OK, wxString* title = nullptr,
                             long* style = nullptr)
        : text_(text), answer_(answer), title_(title), style_(style)
    {}

protected:
    int OnInvoked(JtMessageDialog* dialog) const override
    {
        if (text_) *text_ = dialog->GetMessage();
        if (title_) *title_ = dialog->GetTitle();
        if (style_) *style_ = dialog->GetMessageStyle();
        return answer_;
    }

private:
    wxString* text_;
    int answer_;
    wxString* title_;
    long* style_;
};

// A notice of the program with exactly this text, of the kind `kind` (a
// wxICON_ flag) with OK alone; answered with OK.
class ExpectNotice : public wxExpectModalBase<JtMessageDialog, ExpectNotice> {
public:
    ExpectNotice(const wxString& text, long kind) : text_(text), kind_(kind) {}

protected:
    int OnInvoked(JtMessageDialog* dialog) const override
    {
        EXPECT_EQ(text_, dialog->GetMessage());
        EXPECT_EQ(wxOK | kind_, dialog->GetMessageStyle()) << text_;
        return wxID_OK;
    }

private:
    wxString text_;
    long kind_;
};

}  // namespace guitest
