// Modal dialogs in the frame tests: the expectations of wx/testing.h with
// their failures reported to the test, and an expectation that checks the
// text of a message dialog. Everything lives in this folder's namespace:
// other test folders of the same binary have helpers of the same names.
#pragma once

#include <gtest/gtest.h>
#include <wx/msgdlg.h>

#include "ui/widgets/jt_message_dialog.h"

namespace frametest {
class FrameModalHook;
}  // namespace frametest
#define wxTEST_DIALOG_HOOK_CLASS frametest::FrameModalHook
#include <wx/testing.h>

namespace frametest {

class FrameModalHook : public wxTestingModalHook {
public:
    FrameModalHook(const char* file, int line, const char* func)
        : wxTestingModalHook(file, line, func)
    {}

protected:
    void ReportFailure(const wxString& msg) override { ADD_FAILURE() << msg.utf8_str().data(); }
};

// The program's message box with exactly this title and text, answered
// with `answer`.
class ExpectMessage : public wxExpectModalBase<JtMessageDialog, ExpectMessage> {
public:
    ExpectMessage(const wxString& title, const wxString& message, int answer, long buttons)
        : title_(title), message_(message), answer_(answer), buttons_(buttons)
    {}

protected:
    int OnInvoked(JtMessageDialog* dialog) const override
    {
        EXPECT_EQ(message_, dialog->GetMessage());
        EXPECT_EQ(title_, dialog->GetTitle());
        EXPECT_EQ(buttons_, dialog->GetMessageStyle() & (wxOK | wxYES_NO));
        return answer_;
    }

private:
    wxString title_;
    wxString message_;
    int answer_;
    long buttons_;
};

}  // namespace frametest
