#include "common/update_check.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "common/product.h"

const wxEventType EVT_UPDATE_RESULT = wxNewEventType();

namespace {

// An update file is a few lines; anything far larger is no update file.
const size_t kMaxUpdateFile = 1 << 20;

struct CurlUrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlEasyFree {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// The lower-case scheme of location when libcurl parses it as a URL with a
// host; "" otherwise.
std::string SchemeWithHost(const wxString& location)
{
    std::unique_ptr<CURLU, CurlUrlFree> url(curl_url());
    if (!url) return std::string();
    const std::string text = location.utf8_string();
    if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::string();
    char* part = nullptr;
    if (curl_url_get(url.get(), CURLUPART_HOST, &part, 0) != CURLUE_OK) return std::string();
    const bool has_host = part != nullptr && *part != '\0';
    curl_free(part);
    part = nullptr;
    if (!has_host || curl_url_get(url.get(), CURLUPART_SCHEME, &part, 0) != CURLUE_OK)
        return std::string();
    std::string scheme(part);
    curl_free(part);
    return scheme;
}

size_t Collect(char* data, size_t size, size_t count, void* user)
{
    std::string* body = static_cast<std::string*>(user);
    const size_t n = size * count;
    if (body->size() + n > kMaxUpdateFile) return 0;  // makes the transfer fail
    body->append(data, n);
    return n;
}

// libcurl's progress callback, called at least once a second during a
// transfer: a non-zero answer aborts it.
int AbortWhenCancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const std::atomic<bool>* cancel = static_cast<const std::atomic<bool>*>(user);
    return cancel != nullptr && cancel->load() ? 1 : 0;
}

// The body of a 2xx answer to a GET of url; false on any failure, a
// certificate that does not verify included, or when *cancel turns true.
bool Download(const std::string& url, std::string* body, const std::atomic<bool>* cancel)
{
    std::unique_ptr<CURL, CurlEasyFree> curl(curl_easy_init());
    if (!curl) return false;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect could lead off to plain http or another host; the settings
    // name the one address to ask.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // libcurl has the distribution's bundle built in and ignores the
    // variables OpenSSL programs honour; honour them as those do.
    const char* file = std::getenv("SSL_CERT_FILE");
    if (file != nullptr && *file != '\0') curl_easy_setopt(c, CURLOPT_CAINFO, file);
    const char* dir = std::getenv("SSL_CERT_DIR");
    if (dir != nullptr && *dir != '\0') curl_easy_setopt(c, CURLOPT_CAPATH, dir);
    // The caller waits for the answer: a silent server must not hold it long.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, body);
    if (cancel != nullptr) {
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, AbortWhenCancelled);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    }
    if (curl_easy_perform(c) != CURLE_OK) return false;
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return status >= 200 && status < 300;
}

}  // namespace

bool IsUpdateLocationUsable(const wxString& location)
{
    if (location.empty()) return false;
    // The settings file names a web address; other schemes libcurl knows
    // (local files, ftp) are not what the check is for.
    const std::string scheme = SchemeWithHost(location);
    return scheme == "https" || scheme == "http";
}

bool CheckForUpdate(const wxString& location, wxEvtHandler* dest, wxEventType event_type)
{
    if (!IsUpdateLocationUsable(location)) return false;
    FetchUpdate(location, dest, event_type);
    return true;
}

wxString FetchLatestVersion(const wxString& location, const std::atomic<bool>* cancel)
{
    std::string body;
    if (!Download(location.utf8_string(), &body, cancel)) return wxString();
    wxMemoryInputStream stream(body.data(), body.size());
    return ReadLatestVersion(stream);
}

UpdateChecker::~UpdateChecker()
{
    cancel_ = true;
    if (thread_.joinable()) thread_.join();
}

bool UpdateChecker::Start(const wxString& location, wxEvtHandler* dest, wxEventType event_type)
{
    if (dest == nullptr || running_ || !IsUpdateLocationUsable(location)) return false;
    if (thread_.joinable()) thread_.join();  // the last check, already answered
    cancel_ = false;
    running_ = true;
    // wxString is not safe to share between threads: the thread gets its own.
    const std::string address = location.utf8_string();
    thread_ = std::thread([this, address, dest, event_type] {
        const wxString latest = FetchLatestVersion(wxString::FromUTF8(address), &cancel_);
        if (!cancel_) {
            wxCommandEvent* event = new wxCommandEvent(event_type, 0);
            event->SetString(latest.Clone());
            wxQueueEvent(dest, event);
        }
        running_ = false;
    });
    return true;
}

void UpdateChecker::Wait()
{
    if (thread_.joinable()) thread_.join();
}

void FetchUpdate(const wxString& location, wxEvtHandler* dest, wxEventType event_type)
{
    wxCHECK_RET(dest != nullptr, "dest");
    wxCommandEvent* event = new wxCommandEvent(event_type, 0);
    event->SetString(FetchLatestVersion(location));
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
