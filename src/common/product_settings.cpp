#include "common/product_settings.h"

#include <wx/filefn.h>
#include <wx/log.h>

ProductSettings::ProductSettings(const wxString& path) : path_(path) {}

ProductSettings::~ProductSettings() {}

bool ProductSettings::Load()
{
    if (!wxFileExists(path_)) return false;
    {
        wxLogNull no_log;  // a broken file leaves the values empty, silently
        if (!doc_.Load(path_, wxS("UTF-8")) || doc_.GetRoot() == nullptr) return false;
    }
    // The values are the root's child nodes by position; their names are not
    // looked at.
    wxString* values[] = {&help_url_,   &site_url_, &support_url_, &company_,
                          &update_url_, &home_url_, &product_};
    const int kValues = 7;
    int count = 0;
    for (wxXmlNode* node = doc_.GetRoot()->GetChildren(); node != nullptr && count < kValues;
         node = node->GetNext()) {
        *values[count] = node->GetNodeContent();
        ++count;
    }
    if (count >= 5) update_url_ += wxS("-update.xml");
    return count == kValues;
}

namespace {
ProductSettings*& OptionSlot()
{
    static ProductSettings* option = nullptr;
    return option;
}
}  // namespace

ProductSettings* GetProductSettings() { return OptionSlot(); }

void SetProductSettings(ProductSettings* option)
{
    if (OptionSlot() != option) delete OptionSlot();
    OptionSlot() = option;
}
