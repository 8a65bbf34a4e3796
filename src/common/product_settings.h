// The read-only settings file "option.cfg": seven positional values, of which
// the help, support, update and home page addresses are used. In order: help
// address, site address, support address, company name, update location,
// home page, product name.
#pragma once

#include <wx/string.h>
#include <wx/xml/xml.h>

class ProductSettings {
public:
    explicit ProductSettings(const wxString& path);
    virtual ~ProductSettings();

    // Reads the file; true when all seven values were there. Values without a
    // node stay empty.
    bool Load();

    wxString GetHelpUrl() const { return help_url_; }
    wxString GetSupportUrl() const { return support_url_; }
    // Value 5 followed by "-update.xml" ("" when the file gave no value 5).
    wxString GetUpdateUrl() const { return update_url_; }
    wxString GetHomeUrl() const { return home_url_; }
    // Read and kept, used by no feature.
    wxString GetSiteUrl() const { return site_url_; }
    wxString GetCompany() const { return company_; }
    wxString GetProduct() const { return product_; }

private:
    wxString path_;
    wxXmlDocument doc_;
    wxString help_url_;
    wxString site_url_;
    wxString support_url_;
    wxString company_;
    wxString update_url_;
    wxString home_url_;
    wxString product_;
};

// The process's settings object, created and loaded at start-up. Null before.
ProductSettings* GetProductSettings();
// Replaces the process's settings object (ownership passes; the earlier one
// is destroyed). Null destroys it.
void SetProductSettings(ProductSettings* option);
