#include "common/product.h"

wxString GetProductId() { return wxS("REVENNA_TSRN_WIN"); }

wxString GetCompanyName() { return wxS("Tessarin"); }

wxString GetProductName()
{
    // The name is stored with "+" for blanks.
    wxString name = wxS("Tessarin+Revenna");
    name.Replace(wxS("+"), wxS(" "));
    return name;
}

// The build's version (CMake's project version).
wxString GetVersion() { return wxS(REVENNA_VERSION); }
