/*
 * Tests the update check from fetch to message. Local servers serve an update XML: the loopback
 * HTTP server, a python TLS server started here, and a listener that never answers.
 * FetchLatestVersion returns the published version, or empty text on any failure. CheckForUpdate
 * and UpdateChecker deliver that text as a queued wxCommandEvent to an AnswerSink, and the tests
 * run ProcessPendingEvents to read it. The TLS cases make certificates with openssl and point
 * SSL_CERT_FILE at a bundle built for each case. The rest checks FindVersion, ReadLatestVersion,
 * CompareVersions and DescribeUpdateAnswer on fixed inputs.
 */
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/event.h>
#include <wx/mstream.h>
#include <wx/sstream.h>

#include "common/test_support.h"
#include "loopback_http.h"
#include "common/product_settings.h"
#include "common/update_check.h"
#include "common/product.h"

namespace {

using LocalHttpServer = LoopbackHttpServer;

// Builds an update file with one child of the root that has the product name as its first
// attribute and the version as the next one, which is the order FindVersion reads. For example,
// UpdateFile("1.0.8") yields a product element with version="1.0.8".
std::string UpdateFile(const std::string& version)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<updates>\n"
           "  <product name=\"Tessarin Revenna\" version=\"" +
           version + "\"/>\n</updates>\n";
}

// The location must pass IsUpdateLocationUsable first. That way an empty result in the failure
// tests comes from the server's answer and not from a rejected address.
wxString Fetch(const std::string& url)
{
    const wxString location = wxString::FromUTF8(url.c_str());
    EXPECT_TRUE(IsUpdateLocationUsable(location)) << url;
    return FetchLatestVersion(location);
}

// Receives the answers of CheckForUpdate as the main frame would.
struct AnswerSink {
    // wxNewEventType gives each sink a type of its own, so a sink only receives events posted with
    // its type. Those events reach the lambda only when ProcessPendingEvents runs on the handler.
    AnswerSink() : type(wxNewEventType())
    {
        handler.Bind(wxEventTypeTag<wxCommandEvent>(type), [this](wxCommandEvent& event) {
            answers.push_back(event.GetString());
            ids.push_back(event.GetId());
        });
    }
    wxEventType type;
    wxEvtHandler handler;
    std::vector<wxString> answers;
    std::vector<int> ids;
};

// A self-signed certificate with its key, made by openssl at test time, for
// the subject alternative name san ("IP:127.0.0.1", "DNS:other.example").
bool MakeCertificate(const std::string& cert, const std::string& key, const std::string& san)
{
    // Returns true only when openssl exits with status 0. -nodes leaves the key unencrypted so the
    // server can load it without a passphrase. The paths are shell-quoted but san is pasted in as
    // is, so it must not contain shell characters.
    return RunCommand("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
                      "-nodes -days 2 -subj /CN=revenna-test -addext subjectAltName=" +
                      san + " -keyout " + ShellQuote(key) + " -out " + ShellQuote(cert) +
                      " 2>/dev/null");
}

// tests/common/tls_update_server.py on 127.0.0.1, serving body over https
// with cert and key; stopped by its pid when the object goes.
class TlsUpdateServer {
public:
    // With redirect, every answer is a 302 to that address carrying body.
    TlsUpdateServer(const TempDir& dir, const std::string& name, const std::string& body,
                    const std::string& redirect = "")
        : log_(dir / (name + ".log"))
    {
        // On this and every early return, port_ stays 0 and pid_ stays -1, which the tests catch
        // with ASSERT_GT on port().
        const std::string body_path = dir / (name + ".xml");
        if (!WriteAll(body_path, body)) return;
        const std::string script = REVENNA_SOURCE_DIR "/tests/common/tls_update_server.py";
        const std::string cert = dir / (name + ".pem");
        const std::string key = dir / (name + ".key");
        // The child's standard output goes into this pipe, and the parent reads the port number
        // the script writes there.
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        // Child side: stdout becomes the pipe's write end, and both original ends are closed so
        // only that descriptor remains.
        if (pid_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            // Without a redirect, the first null pointer ends the argument list, so the script
            // gets four arguments instead of five.
            execlp("python3", "python3", script.c_str(), cert.c_str(), key.c_str(),
                   body_path.c_str(), log_.c_str(),
                   redirect.empty() ? static_cast<char*>(nullptr) : redirect.c_str(),
                   static_cast<char*>(nullptr));
            // Reached only when exec fails. _exit leaves at once without running the parent's
            // handlers or test machinery in the child; the parent then reads end of file and port_
            // stays 0.
            _exit(127);
        }
        // The parent closes its write end so that fscanf sees end of file if the child exits
        // without printing, instead of waiting forever.
        close(out[1]);
        FILE* in = fdopen(out[0], "r");
        if (in == nullptr) return;
        // Blocks until the child writes a number or its end closes; anything that is not a number
        // leaves port 0.
        if (fscanf(in, "%d", &port_) != 1) port_ = 0;
        fclose(in);
    }
    ~TlsUpdateServer()
    {
        // Only a forked child is killed. waitpid reaps it so no zombie process is left behind.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }
    std::string Url(const std::string& path) const
    {
        return "https://127.0.0.1:" + std::to_string(port_) + path;
    }
    // What the server saw: "connect", "handshake-failed", "GET <path>" lines.
    std::string Log() const { return ReadAll(log_); }

private:
    std::string log_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// Points the TLS backend's trust at one CA bundle file for a scope.
class TrustedBundle {
public:
    // SSL_CERT_FILE is the variable OpenSSL reads for its default CA file. The old value is kept
    // so the destructor can restore it, or unset the variable if it was absent; had_ tells an
    // unset variable apart from an empty one.
    explicit TrustedBundle(const std::string& path)
    {
        const char* old = getenv("SSL_CERT_FILE");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("SSL_CERT_FILE", path.c_str(), 1);
    }
    ~TrustedBundle()
    {
        if (had_)
            setenv("SSL_CERT_FILE", old_.c_str(), 1);
        else
            unsetenv("SSL_CERT_FILE");
    }

private:
    bool had_ = false;
    std::string old_;
};

// A load failure is only flagged, and the empty document is still returned, so FindVersion then
// finds no root to search.
wxXmlDocument Parse(const std::string& xml)
{
    wxStringInputStream in(wxString::FromUTF8(xml.c_str()));
    wxXmlDocument doc;
    EXPECT_TRUE(doc.Load(in, "UTF-8")) << xml;
    return doc;
}

}  // namespace

// Matching 1.0.8 means the built program's own version is 1.0.8. rfind(..., 0) == 0 checks the
// request line as a prefix, which accepts any HTTP/1 minor version.
TEST(UpdateFetch, LatestVersionIsOurs)
{
    LocalHttpServer server("200 OK", UpdateFile("1.0.8"));
    ASSERT_NE(server.port(), 0);
    wxString latest = Fetch(server.Url("/revenna-update.xml"));
    EXPECT_EQ(latest, "1.0.8");
    EXPECT_EQ(CompareVersions(GetVersion(), latest), 0);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].rfind("GET /revenna-update.xml HTTP/1.", 0), 0u)
        << server.requests()[0];
}

// 1.0.10 must rank above the running 1.0.8 because parts compare as numbers, even though the text
// "1.0.10" sorts before "1.0.8".
TEST(UpdateFetch, NewerVersionAvailable)
{
    LocalHttpServer server("200 OK", UpdateFile("1.0.10"));
    wxString latest = Fetch(server.Url("/revenna-update.xml"));
    EXPECT_EQ(latest, "1.0.10");
    EXPECT_LT(CompareVersions(GetVersion(), latest), 0);
}

// Covers an error status, a cut-off document, text that is not XML, an empty body, and XML with no
// product name match. The log must stay empty; front() is streamed only when the expectation
// fails, that is, when the list is not empty.
TEST(UpdateFetch, FailuresGiveEmptyText)
{
    CapturingLog log;  // none of these reaches the user as a log window
    LocalHttpServer missing("404 Not Found", UpdateFile("1.0.9"));
    EXPECT_EQ(Fetch(missing.Url("/revenna-update.xml")), "");
    LocalHttpServer error("500 Internal Server Error", UpdateFile("1.0.9"));
    EXPECT_EQ(Fetch(error.Url("/revenna-update.xml")), "");
    LocalHttpServer malformed("200 OK", "<updates><product name=\"Tessarin Revenna\" version=");
    EXPECT_EQ(Fetch(malformed.Url("/x")), "");
    LocalHttpServer not_xml("200 OK", "Tessarin Revenna 1.0.9");
    EXPECT_EQ(Fetch(not_xml.Url("/x")), "");
    LocalHttpServer empty("200 OK", "");
    EXPECT_EQ(Fetch(empty.Url("/x")), "");
    LocalHttpServer other("200 OK", "<u><p name=\"Other Product\" v=\"2.0\"/></u>");
    EXPECT_EQ(Fetch(other.Url("/x")), "");
    EXPECT_TRUE(log.messages.empty()) << log.messages.front();
}

// Leaving the block destroys the server, so the connection is refused and the fetch gives empty
// text.
TEST(UpdateFetch, UnreachableServerGivesEmptyText)
{
    int port = 0;
    {
        LocalHttpServer closed("200 OK", "");
        port = closed.port();
    }  // the port is free again: nothing listens there
    ASSERT_NE(port, 0);
    EXPECT_EQ(Fetch("http://127.0.0.1:" + std::to_string(port) + "/revenna-update.xml"), "");
}

// CheckForUpdate returns only after the answer is queued, yet nothing is delivered until
// ProcessPendingEvents runs. The event carries id 0 and the version text; 1.0.9 is newer than the
// running version.
TEST(UpdateCheck, AnswerArrivesAsQueuedEvent)
{
    LocalHttpServer server("200 OK", UpdateFile("1.0.9"));
    AnswerSink sink;
    EXPECT_TRUE(CheckForUpdate(wxString::FromUTF8(server.Url("/rv-update.xml").c_str()),
                               &sink.handler, sink.type));
    EXPECT_TRUE(sink.answers.empty());  // queued, not sent at once
    sink.handler.ProcessPendingEvents();
    ASSERT_EQ(sink.answers.size(), 1u);
    EXPECT_EQ(sink.answers[0], "1.0.9");
    EXPECT_EQ(sink.ids[0], 0);
    EXPECT_LT(CompareVersions(GetVersion(), sink.answers[0]), 0);
}

// A failed fetch still queues exactly one answer, with empty text, which tells the frame the check
// failed.
TEST(UpdateCheck, FailedFetchQueuesEmptyAnswer)
{
    LocalHttpServer server("404 Not Found", "");
    AnswerSink sink;
    EXPECT_TRUE(CheckForUpdate(wxString::FromUTF8(server.Url("/rv-update.xml").c_str()),
                               &sink.handler, sink.type));
    sink.handler.ProcessPendingEvents();
    ASSERT_EQ(sink.answers.size(), 1u);
    EXPECT_EQ(sink.answers[0], "");
}

// A server that takes connections and never answers.
class SilentServer : public LoopbackListener {
public:
    // The path is never answered; the listener only accepts connections.
    wxString Url() const
    {
        return wxString::FromUTF8(LoopbackListener::Url("/rv-update.xml").c_str());
    }
};

// The window that asks is not held while the server thinks: Start returns
// with the check under way, and a window closed meanwhile stops it without
// an answer arriving at a frame that is gone.
TEST(UpdateChecker, ASilentServerHoldsNothingAndClosingStopsIt)
{
    // Start must return while the connection waits unanswered. Leaving the inner block destroys
    // the checker with its check still running, and afterwards no answer may be delivered to the
    // sink.
    SilentServer server;
    ASSERT_NE(server.port(), 0);
    AnswerSink sink;
    {
        UpdateChecker checker;
        ASSERT_TRUE(checker.Start(server.Url(), &sink.handler, sink.type));
        EXPECT_TRUE(checker.Running());
        // A second click while the first check waits starts nothing more.
        EXPECT_FALSE(checker.Start(server.Url(), &sink.handler, sink.type));
    }
    sink.handler.ProcessPendingEvents();
    EXPECT_TRUE(sink.answers.empty());
}

// Closing the window cancels the transfer itself, not only its answer: a
// cancelled fetch from a server that would answer gives nothing.
TEST(UpdateChecker, ACancelledFetchStopsTheTransfer)
{
    LocalHttpServer server("200 OK", UpdateFile("1.0.9"));
    const wxString location = wxString::FromUTF8(server.Url("/rv-update.xml").c_str());
    // With the flag false the fetch completes. Set to true before the call, the same server's
    // answer yields empty text.
    std::atomic<bool> cancel{false};
    EXPECT_EQ(FetchLatestVersion(location, &cancel), "1.0.9");
    cancel = true;
    EXPECT_EQ(FetchLatestVersion(location, &cancel), "");
}

// Wait blocks until the check's thread ends. After that Running is false and the answer sits in
// the handler's queue.
TEST(UpdateChecker, AnswerArrivesFromItsThread)
{
    LocalHttpServer server("200 OK", UpdateFile("1.0.9"));
    AnswerSink sink;
    UpdateChecker checker;
    ASSERT_TRUE(checker.Start(wxString::FromUTF8(server.Url("/rv-update.xml").c_str()),
                              &sink.handler, sink.type));
    checker.Wait();
    EXPECT_FALSE(checker.Running());
    sink.handler.ProcessPendingEvents();
    ASSERT_EQ(sink.answers.size(), 1u);
    EXPECT_EQ(sink.answers[0], "1.0.9");
    // Answered, the checker takes the next click.
    EXPECT_TRUE(checker.Start(wxString::FromUTF8(server.Url("/rv-update.xml").c_str()),
                              &sink.handler, sink.type));
    checker.Wait();
    sink.handler.ProcessPendingEvents();
    EXPECT_EQ(sink.answers.size(), 2u);
    // A file: location is refused at once, even when the checker is free.
    EXPECT_FALSE(checker.Start(wxS("file:///etc/passwd"), &sink.handler, sink.type));
}

// The location comes from the settings file: value 5 plus "-update.xml".
TEST(UpdateCheck, LocationFromOptionFile)
{
    // Seven values: the fifth is the server URL ending in "/files/revenna". GetUpdateUrl appends
    // "-update.xml", and the request line confirms the result, "GET /files/revenna-update.xml".
    LocalHttpServer server("200 OK", UpdateFile("1.0.8"));
    TempDir dir;
    WriteAll(dir / "option.cfg", "<o><a>h</a><a/><a>s</a><a/><a>" + server.Url("/files/revenna") +
                                     "</a><a>home</a><a/></o>");
    ProductSettings option(wxString::FromUTF8((dir / "option.cfg").c_str()));
    ASSERT_TRUE(option.Load());
    AnswerSink sink;
    EXPECT_TRUE(CheckForUpdate(option.GetUpdateUrl(), &sink.handler, sink.type));
    sink.handler.ProcessPendingEvents();
    ASSERT_EQ(sink.answers.size(), 1u);
    EXPECT_EQ(sink.answers[0], "1.0.8");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].rfind("GET /files/revenna-update.xml ", 0), 0u);
}

// Every location here must fail IsUpdateLocationUsable, make CheckForUpdate return false, and
// queue no event. Even the ftp address aimed at the live server's port must produce no request.
// The three locations accepted at the end show that http on loopback, https with a host name, and
// an upper-case scheme all pass.
TEST(UpdateCheck, UnusableLocationsDoNothing)
{
    LocalHttpServer server("200 OK", UpdateFile("1.0.9"));
    TempDir dir;
    WriteAll(dir / "local-update.xml", UpdateFile("1.0.9"));
    const std::string locations[] = {
        "",
        "-update.xml",  // an empty fifth value
        "not an address",
        "file://" + (dir / "local-update.xml"),
        "ftp://127.0.0.1:" + std::to_string(server.port()) + "/x-update.xml",
        "https://",  // no host
        "http//127.0.0.1/x-update.xml",
    };
    for (const std::string& location : locations) {
        AnswerSink sink;
        EXPECT_FALSE(IsUpdateLocationUsable(wxString::FromUTF8(location.c_str()))) << location;
        EXPECT_FALSE(CheckForUpdate(wxString::FromUTF8(location.c_str()), &sink.handler, sink.type))
            << location;
        sink.handler.ProcessPendingEvents();
        EXPECT_TRUE(sink.answers.empty()) << location;
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(IsUpdateLocationUsable(wxString::FromUTF8(server.Url("/x-update.xml").c_str())));
    EXPECT_TRUE(IsUpdateLocationUsable("https://revenna.example/update/revenna-update.xml"));
    EXPECT_TRUE(IsUpdateLocationUsable("HTTPS://127.0.0.1:8443/x-update.xml"));
}

// An empty answer means the check was refused and gave no version.
struct TlsCase {
    const char* label;
    const char* san;  // the name the server's certificate is for
    bool trusted;     // whether the certificate is in the bundle we trust
    const char* answer;
};

void PrintTo(const TlsCase& c, std::ostream* os) { *os << c.label; }

class UpdateOverTls : public ::testing::TestWithParam<TlsCase> {};

// Only a certificate that is trusted and names the host we asked for gets a
// version through; every other server is "no update information".
TEST_P(UpdateOverTls, CertificateDecides)
{
    const TlsCase& c = GetParam();
    TempDir dir;
    ASSERT_TRUE(MakeCertificate(dir / "server.pem", dir / "server.key", c.san));
    // The bundle always holds one trusted certificate for 127.0.0.1, so a
    // refusal is never an empty trust store.
    ASSERT_TRUE(MakeCertificate(dir / "known.pem", dir / "known.key", "IP:127.0.0.1"));
    // known.pem is always in the bundle; the server's own certificate is added only in trusted
    // cases.
    std::string bundle = ReadAll(dir / "known.pem");
    if (c.trusted) bundle += ReadAll(dir / "server.pem");
    ASSERT_TRUE(WriteAll(dir / "bundle.pem", bundle));
    // Set before the server and the check start. Objects are destroyed in reverse order, so the
    // server stops before the variable is restored.
    TrustedBundle trust(dir / "bundle.pem");

    TlsUpdateServer server(dir, "server", UpdateFile("1.0.9"));
    ASSERT_GT(server.port(), 0);
    CapturingLog log;
    AnswerSink sink;
    EXPECT_TRUE(CheckForUpdate(wxString::FromUTF8(server.Url("/rv-update.xml").c_str()),
                               &sink.handler, sink.type));
    sink.handler.ProcessPendingEvents();
    ASSERT_EQ(sink.answers.size(), 1u);
    EXPECT_EQ(sink.answers[0], wxString::FromUTF8(c.answer)) << c.label;
    EXPECT_TRUE(log.messages.empty()) << log.messages.front();

    // The check did reach the server; a refused one never sent its request.
    const std::string seen = server.Log();
    // "connect" shows the check reached the server even when refused. A GET line may appear only
    // when a version came back, since *c.answer != '\0' tests for a non-empty answer.
    EXPECT_NE(seen.find("connect\n"), std::string::npos) << seen;
    const bool served = seen.find("GET /rv-update.xml\n") != std::string::npos;
    EXPECT_EQ(served, *c.answer != '\0') << seen;
}

// self_signed is for the right address but not in the bundle. wrong_host is in the bundle but
// names other.example, not 127.0.0.1. Only trusted gets 1.0.9.
INSTANTIATE_TEST_SUITE_P(Cases, UpdateOverTls,
                         ::testing::Values(TlsCase{"trusted", "IP:127.0.0.1", true, "1.0.9"},
                                           TlsCase{"self_signed", "IP:127.0.0.1", false, ""},
                                           TlsCase{"wrong_host", "DNS:other.example", true, ""}),
                         [](const ::testing::TestParamInfo<TlsCase>& info) {
                             return std::string(info.param.label);
                         });

// A trusted server that sends the check on to plain http is not followed:
// the settings name the one address to ask.
TEST(UpdateOverTlsRedirect, NotFollowedToPlainHttp)
{
    // The server's certificate alone forms the trusted bundle. The TLS server answers with a 302
    // to the plain server, so the check must end empty, with the request logged by the TLS server
    // and none at the plain one.
    TempDir dir;
    ASSERT_TRUE(MakeCertificate(dir / "server.pem", dir / "server.key", "IP:127.0.0.1"));
    TrustedBundle trust(dir / "server.pem");
    LocalHttpServer plain("200 OK", UpdateFile("1.0.9"));
    ASSERT_NE(plain.port(), 0);
    TlsUpdateServer server(dir, "server", UpdateFile("1.0.9"), plain.Url("/rv-update.xml"));
    ASSERT_GT(server.port(), 0);
    AnswerSink sink;
    EXPECT_TRUE(CheckForUpdate(wxString::FromUTF8(server.Url("/rv-update.xml").c_str()),
                               &sink.handler, sink.type));
    sink.handler.ProcessPendingEvents();
    ASSERT_EQ(sink.answers.size(), 1u);
    EXPECT_EQ(sink.answers[0], "");
    EXPECT_NE(server.Log().find("GET /rv-update.xml\n"), std::string::npos) << server.Log();
    EXPECT_TRUE(plain.requests().empty());
}

// ReadLatestVersion works on any input stream; "<<<" cannot be parsed and gives empty text.
TEST(UpdateRead, StreamForms)
{
    std::string good = UpdateFile("1.2.3");
    wxMemoryInputStream in(good.data(), good.size());
    EXPECT_EQ(ReadLatestVersion(in), "1.2.3");
    std::string bad = "<<<";
    wxMemoryInputStream in_bad(bad.data(), bad.size());
    EXPECT_EQ(ReadLatestVersion(in_bad), "");
}

struct FindCase {
    const char* label;
    const char* xml;
    const char* version;
};

class UpdateFind : public ::testing::TestWithParam<FindCase> {};

// Judging by the cases, FindVersion looks at direct children of the root only and ignores element
// and attribute names. It takes the attribute after the first one whose value equals the product
// name exactly, and a later matching child replaces an earlier result.
TEST_P(UpdateFind, VersionAfterProductName)
{
    wxXmlDocument doc = Parse(GetParam().xml);
    EXPECT_EQ(FindVersion(doc, GetProductName()), wxString::FromUTF8(GetParam().version))
        << GetParam().label;
}

// In first_match_in_child, the value of v also equals the name, but the match at n comes first, so
// v's value is returned. In last_child_wins, 1.0.9 is replaced by 1.0.7.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateFind,
    ::testing::Values(
        FindCase{"two_attributes", "<u><p a=\"Tessarin Revenna\" b=\"1.0.8\"/></u>", "1.0.8"},
        FindCase{"names_ignored", "<u><zz q=\"Tessarin Revenna\" r=\"2.1\"/></u>", "2.1"},
        FindCase{"later_attribute", "<u><p id=\"7\" n=\"Tessarin Revenna\" v=\"1.1\" w=\"x\"/></u>",
                 "1.1"},
        FindCase{"name_is_last", "<u><p v=\"1.0.9\" n=\"Tessarin Revenna\"/></u>", ""},
        FindCase{"other_case", "<u><p n=\"tessarin revenna\" v=\"1.0.9\"/></u>", ""},
        FindCase{"plus_form", "<u><p n=\"Tessarin+Revenna\" v=\"1.0.9\"/></u>", ""},
        FindCase{"last_child_wins",
                 "<u><p n=\"Tessarin Revenna\" v=\"1.0.9\"/><q/>"
                 "<p n=\"Other\" v=\"3\"/><p n=\"Tessarin Revenna\" v=\"1.0.7\"/></u>",
                 "1.0.7"},
        FindCase{"grandchild_ignored", "<u><g><p n=\"Tessarin Revenna\" v=\"1.0.9\"/></g></u>", ""},
        FindCase{"root_attributes_ignored", "<u n=\"Tessarin Revenna\" v=\"1.0.9\"/>", ""},
        FindCase{"first_match_in_child",
                 "<u><p n=\"Tessarin Revenna\" v=\"Tessarin Revenna\" w=\"9\"/></u>",
                 "Tessarin Revenna"}),
    [](const ::testing::TestParamInfo<FindCase>& info) { return std::string(info.param.label); });

struct VersionCase {
    const char* current;
    const char* latest;
    int sign;
};

class UpdateCompare : public ::testing::TestWithParam<VersionCase> {};

TEST_P(UpdateCompare, NumericParts)
{
    int result = CompareVersions(GetParam().current, GetParam().latest);
    // Only the sign is compared, so the magnitude CompareVersions returns does not matter.
    int sign = result < 0 ? -1 : (result > 0 ? 1 : 0);
    EXPECT_EQ(sign, GetParam().sign) << GetParam().current << " vs " << GetParam().latest;
}

// The cases show that missing parts count as 0 ("1.0" equals "1.0.0"), that leading zeros and
// surrounding spaces are ignored, and that a part too long for any integer still ranks higher. Two
// empty texts are equal.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateCompare,
    ::testing::Values(VersionCase{"1.0.8", "1.0.8", 0}, VersionCase{"1.0.8", "1.0.9", -1},
                      VersionCase{"1.0.8", "1.0.7", 1}, VersionCase{"1.0.9", "1.0.10", -1},
                      VersionCase{"1.0.10", "1.0.9", 1}, VersionCase{"1.0.8", "1.1", -1},
                      VersionCase{"1.0.8", "2", -1}, VersionCase{"1.0.8", "0.9.99", 1},
                      VersionCase{"1.0", "1.0.0", 0}, VersionCase{"1.0.8", "1.0.8.1", -1},
                      VersionCase{"1.0.8", " 1.0.8 ", 0}, VersionCase{"1.0.8", "1.0.08", 0},
                      VersionCase{"1.0.8", "10.0.0", -1},
                      VersionCase{"1.0.8", "1.0.99999999999999999999999", -1},
                      VersionCase{"", "", 0}));

// The frame shows the product name as title of every message.
TEST(UpdateAnswerText, ThreeOutcomes)
{
    // Empty text means the fetch failed; every outcome carries the product name as its title.
    UpdateAnswer failed = DescribeUpdateAnswer("");
    EXPECT_EQ(failed.outcome, UPDATE_FAILED);
    EXPECT_EQ(failed.title, "Tessarin Revenna");
    EXPECT_EQ(failed.message, "Update failed!Please check if the network is available.");

    UpdateAnswer newer = DescribeUpdateAnswer("1.0.9");
    EXPECT_EQ(newer.outcome, UPDATE_NEWER);
    EXPECT_EQ(newer.title, "Tessarin Revenna");
    EXPECT_EQ(
        newer.message,
        "A new version of Tessarin Revenna(1.0.9) is available. Click Yes to open download page.");

    UpdateAnswer latest = DescribeUpdateAnswer("1.0.8");
    EXPECT_EQ(latest.outcome, UPDATE_LATEST);
    EXPECT_EQ(latest.message, "This version of Tessarin Revenna(1.0.8) is the latest version.");

    // An older published version is no reason to offer a download; the text
    // names our own version.
    UpdateAnswer older = DescribeUpdateAnswer("1.0.7");
    EXPECT_EQ(older.outcome, UPDATE_LATEST);
    EXPECT_EQ(older.message, "This version of Tessarin Revenna(1.0.8) is the latest version.");

    // A version text from the server is data, never a format.
    UpdateAnswer odd = DescribeUpdateAnswer("9.%s%n");
    EXPECT_EQ(odd.outcome, UPDATE_NEWER);
    EXPECT_EQ(
        odd.message,
        "A new version of Tessarin Revenna(9.%s%n) is available. Click Yes to open download page.");
}
