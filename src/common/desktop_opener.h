// Handing a web address or a folder to the desktop (xdg-open), the one way
// the program starts another program for the user.
//
// The program is often started as root (sudo -E, pkexec) to read raw drives.
// A browser or a file manager started from it must not run as root: it runs
// as the user that sudo or pkexec names, or not at all. The opener is found
// at its absolute path, never through PATH, which the environment controls.
#pragma once

#include <sys/types.h>

#include <string>

// Who runs the opener.
struct OpenerUser {
    bool allowed = false;  // false: nobody may run it (root with no user to name)
    bool as_self = false;  // the process's own user, environment as it is
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
    std::string home;
};

// The decision for a process with effective user `euid` and the values of
// SUDO_UID and PKEXEC_UID (null when unset): not root runs it as itself;
// root runs it as the first of the two that is a decimal number naming a
// known user other than root; otherwise nobody does.
OpenerUser DecideOpenerUser(uid_t euid, const char* sudo_uid, const char* pkexec_uid);

enum class OpenOutcome {
    Opened,      // the opener ended with status 0, or still runs after a while
    Failed,      // it could not be started, or ended with another status
    NotStarted,  // no user may run it (see DecideOpenerUser): nothing ran
};

// Starts the opener with `target` as its one argument (no shell), as the
// user DecideOpenerUser names for this process; started for another user,
// it gets a clean environment: that user's HOME, USER and LOGNAME, a fixed
// PATH, and the display and session variables of this one. Waits a short
// while for its exit status (xdg-open exits 3 when no program handles the
// target): a handler that stays in the foreground counts as opened.
OpenOutcome OpenInDesktop(const std::string& target);

// The program OpenInDesktop runs: /usr/bin/xdg-open, or the stand-in a test
// gives here (an empty text restores it).
void SetDesktopOpenerProgram(const std::string& program);
std::string GetDesktopOpenerProgram();
