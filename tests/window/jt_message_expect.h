// The program's message box (JtMessage) in wxTEST_DIALOG lists: its text and
// title are kept for the test and it is answered with a given button. Include
// after the folder's own testing hook, if any.
#pragma once

#include <wx/testing.h>

#include "window/base/jt_message_dialog.h"

namespace guitest {

class ExpectJtMessage : public wxExpectModalBase<JtMessageDialog, ExpectJtMessage> {
 public:
  explicit ExpectJtMessage(wxString* text, int answer = wxID_OK, wxString* title = nullptr, long* style = nullptr)
      : text_(text), answer_(answer), title_(title), style_(style) {}

 protected:
  int OnInvoked(JtMessageDialog* dialog) const override {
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

}  // namespace guitest
