/*
 * Asks a yes/no question in a modal box titled with the product name.
 */
#include "window/base/jt_question.h"

#include <wx/msgdlg.h>

#include "common/product.h"

bool AskYesNo(wxWindow* parent, const wxString& question) {
  wxMessageDialog dialog(parent, question, GetProductName(), wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION | wxCENTRE);
  return dialog.ShowModal() == wxID_YES;
}
