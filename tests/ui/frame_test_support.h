// Shared set-up of the frame tests: the installed data of build/dist as the
// program's own, a private home folder for the language file, and a
// loopback HTTP server for the update check.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/stdpaths.h>

#include "common/product_settings.h"
#include "common/language.h"
#include "common/cache_folder.h"
#include "common/image_util.h"
#include "common/paths.h"
#include "theme/face.h"
#include "loopback_http.h"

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
class LoopbackServer : public LoopbackHttpServer {
public:
    explicit LoopbackServer(const std::string& body) : LoopbackHttpServer("200 OK", body) {}
};

}  // namespace frametest

namespace frametest {

// Runs a shell command with its output discarded; true on exit status 0.
inline bool RunQuiet(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace frametest
