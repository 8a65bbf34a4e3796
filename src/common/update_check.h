// The update check: fetch the update file over https (or http when the
// settings name it), find this product's latest version in it and compare it
// with our own.
#pragma once

#include <atomic>
#include <thread>

#include <wx/event.h>
#include <wx/stream.h>
#include <wx/string.h>
#include <wx/xml/xml.h>

// The answer event the main frame takes the result of CheckForUpdate with:
// its string is the latest version text, empty when the check failed.
extern const wxEventType EVT_UPDATE_RESULT;

// Whether location is an address the update check may use: a valid URL of
// the https or http scheme with a host.
bool IsUpdateLocationUsable(const wxString& location);

// Starts a check of location (GetUpdateUrl of the settings). When the
// location is no usable address nothing happens and false is returned.
// Otherwise the file is fetched (blocking) and the answer is queued to dest
// as a wxCommandEvent of event_type with id 0, whose string is the latest
// version text or "" when the check failed.
bool CheckForUpdate(const wxString& location, wxEvtHandler* dest, wxEventType event_type);

// Fetches location and queues the answer as CheckForUpdate does.
void FetchUpdate(const wxString& location, wxEvtHandler* dest, wxEventType event_type);

// An update check on its own thread, so that a slow or silent server never
// freezes the window that asked. The answer is queued to dest as
// CheckForUpdate queues it. The owner must outlive nothing it was given:
// destroying the checker stops a check still under way (no answer is queued
// then) and waits for its thread, so dest must outlive the checker.
class UpdateChecker {
public:
    UpdateChecker() = default;
    UpdateChecker(const UpdateChecker&) = delete;
    UpdateChecker& operator=(const UpdateChecker&) = delete;
    ~UpdateChecker();

    // Starts a check of location; false (and nothing queued) when location
    // is unusable or a check is still under way.
    bool Start(const wxString& location, wxEvtHandler* dest, wxEventType event_type);
    // Whether a started check has not queued its answer yet.
    bool Running() const { return running_; }
    // Waits until the check under way, if any, has queued its answer.
    void Wait();

private:
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> cancel_{false};
};

// Fetches location and returns the latest version text, "" on any failure
// or when *cancel turns true during the transfer.
// An https server must show a certificate that the system's CA bundle (or the
// one SSL_CERT_FILE / SSL_CERT_DIR name) trusts, for the host asked for;
// redirects are not followed.
wxString FetchLatestVersion(const wxString& location, const std::atomic<bool>* cancel = nullptr);

// Reads an update file from stream; the latest version of GetProductName(),
// or "" when the stream is unreadable, no XML, without root, or silent about
// the product.
wxString ReadLatestVersion(wxInputStream& stream);

// For every child of the root, the value of the attribute that follows an
// attribute whose value is exactly name; the last match counts; "" for none.
wxString FindVersion(const wxXmlDocument& doc, const wxString& name);

// Compares two version texts by their dot-separated parts as numbers:
// below 0 when latest is newer than current, 0 when equal, above 0 when older.
int CompareVersions(const wxString& current, const wxString& latest);

// What the main frame tells the user about an answer. The frame's handler of
// the answer event shows `message` with `title`: an OK box for UPDATE_FAILED
// and UPDATE_LATEST, a Yes/No question for UPDATE_NEWER whose Yes opens the
// home page.
enum UpdateOutcome { UPDATE_FAILED, UPDATE_NEWER, UPDATE_LATEST };

struct UpdateAnswer {
    UpdateOutcome outcome;
    wxString title;    // the product display name
    wxString message;  // translated
};

// The answer for the text an update check delivered ("" when it failed).
UpdateAnswer DescribeUpdateAnswer(const wxString& latest);
