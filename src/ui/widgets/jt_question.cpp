/*
 * Asks a yes-or-no question through the skinned message dialog, titled with the product name.
 */
#include "ui/widgets/jt_question.h"

#include "common/product.h"
#include "ui/widgets/jt_message_dialog.h"

bool AskYesNo(wxWindow* parent, const wxString& question)
{
    return JtMessage(parent, question, GetProductName(),
                     wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION) == wxID_YES;
}
