// Fixed texts that name the product: identifier, maker, display name, version.
#pragma once

#include <wx/string.h>

// "REVENNA_TSRN_WIN": the product identifier (also the prefix of the preview
// cache folder's name).
wxString GetProductId();
// "Tessarin": the maker; the user folder lives under "<documents>/Tessarin files".
wxString GetCompanyName();
// "Tessarin Revenna": the display name. It is the main frame's title, the title
// of the update messages and the name looked up in the update file.
wxString GetProductName();
// "1.0.8": the version compared with the update file's latest version; the
// same as the command-line tool's, the package's and the metainfo's.
wxString GetVersion();
