#include "common/update_check.h"

#include <memory>
#include <vector>

#include <wx/intl.h>
#include <wx/log.h>

#include "common/product.h"

const wxEventType EVT_UPDATE_RESULT = wxNewEventType();

bool IsUpdateLocationUsable(const wxString& location)
{
    if (location.empty()) return false;
    wxURL url(location);
    if (url.GetError() != wxURL_NOERR) return false;
    // The settings file names a web address; other schemes that wxURL knows
    // (local files, ftp) are not what the check is for.
    return url.GetScheme().IsSameAs(wxS("http"), false);
}

bool CheckForUpdate(const wxString& location, wxEvtHandler* dest, wxEventType event_type)
{
    if (!IsUpdateLocationUsable(location)) return false;
    wxURL url(location);
    FetchUpdate(url, dest, event_type);
    return true;
}

wxString FetchLatestVersion(wxURL& url)
{
    wxLogNull no_log;
    std::unique_ptr<wxInputStream> stream(url.GetInputStream());
    if (!stream) return wxString();
    return ReadLatestVersion(*stream);
}

void FetchUpdate(wxURL& url, wxEvtHandler* dest, wxEventType event_type)
{
    wxCHECK_RET(dest != nullptr, "dest");
    wxCommandEvent* event = new wxCommandEvent(event_type, 0);
    event->SetString(FetchLatestVersion(url));
    wxQueueEvent(dest, event);
}

wxString ReadLatestVersion(wxInputStream& stream)
{
    if (!stream.IsOk()) return wxString();
    wxLogNull no_log;  // a file that is no XML means "failed", not a log window
    wxXmlDocument doc;
    if (!doc.Load(stream, wxS("UTF-8")) || doc.GetRoot() == nullptr) return wxString();
    return FindVersion(doc, GetProductName());
}

wxString FindVersion(const wxXmlDocument& doc, const wxString& name)
{
    wxString result;
    const wxXmlNode* root = doc.GetRoot();
    if (root == nullptr) return result;
    for (const wxXmlNode* child = root->GetChildren(); child != nullptr; child = child->GetNext()) {
        for (const wxXmlAttribute* attr = child->GetAttributes(); attr != nullptr;
             attr = attr->GetNext()) {
            const wxXmlAttribute* next = attr->GetNext();
            if (next != nullptr && attr->GetValue() == name) {
                result = next->GetValue();
                break;
            }
        }
    }
    return result;
}

namespace {

// The dot-separated parts of a version text as numbers. A part's leading
// decimal digits make its value (none give 0); values too large to hold stay
// at the limit. Trailing zero parts are dropped, so "1.0" equals "1.0.0".
std::vector<unsigned long long> VersionParts(const wxString& text)
{
    std::vector<unsigned long long> parts;
    wxString trimmed = text;
    trimmed.Trim(true).Trim(false);
    const unsigned long long kMax = ~0ULL;
    unsigned long long value = 0;
    bool in_digits = true;  // still reading the leading digits of this part
    for (wxString::const_iterator it = trimmed.begin(); it != trimmed.end(); ++it) {
        wxUniChar c = *it;
        if (c == '.') {
            parts.push_back(value);
            value = 0;
            in_digits = true;
            continue;
        }
        if (in_digits && c >= '0' && c <= '9') {
            unsigned digit = static_cast<unsigned>(c.GetValue() - '0');
            value = (value > (kMax - digit) / 10) ? kMax : value * 10 + digit;
        } else {
            in_digits = false;
        }
    }
    parts.push_back(value);
    while (!parts.empty() && parts.back() == 0) parts.pop_back();
    return parts;
}

}  // namespace

int CompareVersions(const wxString& current, const wxString& latest)
{
    std::vector<unsigned long long> a = VersionParts(current);
    std::vector<unsigned long long> b = VersionParts(latest);
    const size_t n = a.size() > b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned long long x = i < a.size() ? a[i] : 0;
        unsigned long long y = i < b.size() ? b[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

UpdateAnswer DescribeUpdateAnswer(const wxString& latest)
{
    UpdateAnswer answer;
    answer.title = GetProductName();
    if (latest.empty()) {
        answer.outcome = UPDATE_FAILED;
        answer.message =
            wxGetTranslation(wxS("Update failed!Please check if the network is available."));
    } else if (CompareVersions(GetVersion(), latest) < 0) {
        answer.outcome = UPDATE_NEWER;
        answer.message = wxString::Format(
            wxGetTranslation(
                wxS("A new version of %s(%s) is available. Click Yes to open download page.")),
            GetProductName(), latest);
    } else {
        answer.outcome = UPDATE_LATEST;
        answer.message =
            wxString::Format(wxGetTranslation(wxS("This version of %s(%s) is the latest version.")),
                             GetProductName(), GetVersion());
    }
    return answer;
}
