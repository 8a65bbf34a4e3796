// A stand-in for the desktop opener, given to it through its test hook: a
// shell script that writes down who ran it, with what, and in what
// environment. The tests run as root, and as root the opener runs only for
// the user that sudo names: for the stand-in's lifetime SUDO_UID names
// nobody (and PKEXEC_UID is unset), and the script and its notes are
// reachable for that user.
#pragma once

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "common/desktop_opener.h"
#include "test_files.h"

class StandInOpener {
public:
    // `status` is the stand-in's exit status; without `present` the hook
    // names a program that does not exist.
    explicit StandInOpener(int status = 0, bool present = true)
    {
        chmod(dir_.path().c_str(), 0777);
        const std::string program = dir_ / "xdg-open";
        if (present) {
            std::ofstream(program) << "#!/bin/sh\n"
                                      "{ id -u; id -g; printf '%s\\n' \"$HOME\" \"$PATH\" "
                                      "\"${REVENNA_PLANTED-unset}\" \"${LD_LIBRARY_PATH-unset}\" "
                                      "\"${DISPLAY-unset}\" \"$#\" \"$@\"; } > '"
                                   << Notes() << "'\nexit " << status << "\n";
            chmod(program.c_str(), 0755);
        }
        SetDesktopOpenerProgram(program);
        Keep("SUDO_UID", &sudo_);
        Keep("PKEXEC_UID", &pkexec_);
        const struct passwd* nobody = getpwnam("nobody");
        nobody_uid_ = nobody != nullptr ? nobody->pw_uid : 0;
        nobody_gid_ = nobody != nullptr ? nobody->pw_gid : 0;
        nobody_home_ = nobody != nullptr ? nobody->pw_dir : "";
        if (geteuid() == 0) setenv("SUDO_UID", std::to_string(nobody_uid_).c_str(), 1);
        unsetenv("PKEXEC_UID");
    }
    ~StandInOpener()
    {
        SetDesktopOpenerProgram(std::string());
        Restore("SUDO_UID", sudo_);
        Restore("PKEXEC_UID", pkexec_);
    }
    StandInOpener(const StandInOpener&) = delete;
    StandInOpener& operator=(const StandInOpener&) = delete;

    std::string Notes() const { return dir_ / "opened"; }
    // What the stand-in wrote: user and group id, HOME, PATH, two planted
    // variables, DISPLAY, the argument count and the arguments, one a line.
    std::string Opened() const
    {
        std::ifstream in(Notes());
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The argument count and the arguments, one a line, as the stand-in got
    // them.
    std::string Arguments() const
    {
        const std::string all = Opened();
        size_t at = 0;
        for (int line = 0; line < 7 && at != std::string::npos; ++line) {
            at = all.find('\n', at);
            if (at != std::string::npos) ++at;
        }
        return at == std::string::npos ? std::string() : all.substr(at);
    }
    uid_t nobody_uid() const { return nobody_uid_; }
    gid_t nobody_gid() const { return nobody_gid_; }
    const std::string& nobody_home() const { return nobody_home_; }

private:
    struct Saved {
        bool set = false;
        std::string value;
    };
    static void Keep(const char* name, Saved* saved)
    {
        const char* value = getenv(name);
        saved->set = value != nullptr;
        if (value != nullptr) saved->value = value;
    }
    static void Restore(const char* name, const Saved& saved)
    {
        if (saved.set)
            setenv(name, saved.value.c_str(), 1);
        else
            unsetenv(name);
    }

    TempDir dir_{"revenna-opener"};
    Saved sudo_, pkexec_;
    uid_t nobody_uid_ = 0;
    gid_t nobody_gid_ = 0;
    std::string nobody_home_;
};
