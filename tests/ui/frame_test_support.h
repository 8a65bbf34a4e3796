// Shared set-up of the frame tests: the installed data of build/dist as the
// program's own, a private home folder for the language file, and a
// loopback HTTP server for the update check.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/stdpaths.h>

#include "common/product_settings.h"
#include "common/language.h"
#include "common/cache_folder.h"
#include "common/image_util.h"
#include "common/paths.h"
#include "theme/face.h"

namespace frametest {

inline wxString DistDir() { return wxString::FromUTF8(REVENNA_BINARY_DIR "/dist"); }

// The program as installed: its folder is dist/bin, so the option file,
// theme and catalogs are found in dist. The home folder is a fresh private
// one, so the user's language file is the test's own.
class InstalledProgram {
public:
    InstalledProgram()
    {
        char pattern[] = "/tmp/revenna-frame-home-XXXXXX";
        if (mkdtemp(pattern) != nullptr) home_ = pattern;
        old_home_ = getenv("HOME") ? getenv("HOME") : "";
        setenv("HOME", home_.c_str(), 1);
        // The documents folder follows the XDG settings of the home folder.
        unsetenv("XDG_CONFIG_HOME");
        SetProgramPath(DistDir() + "/bin/revenna");
        RegisterArchiveHandler();
        LoadFaceFile(DistDir() + "/Themes/face.xml");
        SetProductSettings(new ProductSettings(DistDir() + "/option.cfg"));
        GetProductSettings()->Load();
    }
    ~InstalledProgram()
    {
        SetProductSettings(nullptr);
        SetProgramPath(wxString());
        setenv("HOME", old_home_.c_str(), 1);
        if (!home_.empty()) RemoveTreeNoFollow(wxString::FromUTF8(home_.c_str()));
    }
    const std::string& home() const { return home_; }

private:
    std::string home_;
    std::string old_home_;
};

inline std::string ReadFile(const wxString& path)
{
    std::ifstream in(std::string(path.utf8_str()), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const wxString& path, const std::string& text)
{
    std::ofstream out(std::string(path.utf8_str()), std::ios::binary);
    out << text;
}

// Answers every request on 127.0.0.1 with one fixed HTTP response.
class LoopbackServer {
public:
    explicit LoopbackServer(const std::string& body) : body_(body)
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(fd_, 4) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            return;
        }
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~LoopbackServer()
    {
        if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    int port() const { return port_; }
    int requests() const { return requests_.load(); }

private:
    void Serve()
    {
        for (;;) {
            const int client = accept(fd_, nullptr, nullptr);
            if (client < 0) return;
            std::string request;
            char buffer[1024];
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
                const ssize_t got = recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request.append(buffer, static_cast<size_t>(got));
            }
            ++requests_;
            const std::string response =
                "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
            size_t sent = 0;
            while (sent < response.size()) {
                const ssize_t n =
                    send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            close(client);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::string body_;
    std::thread thread_;
    std::atomic<int> requests_{0};
};

}  // namespace frametest

namespace frametest {

// Runs a shell command with its output discarded; true on exit status 0.
inline bool RunQuiet(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace frametest
