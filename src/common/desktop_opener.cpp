#include "common/desktop_opener.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

extern char** environ;

namespace {

const char kOpener[] = "/usr/bin/xdg-open";

// How long the opener's exit status is waited for. xdg-open hands the target
// to a handler that returns at once on a desktop, but the generic fallback
// runs the browser in the foreground: the screen is not held longer.
constexpr auto kExitWait = std::chrono::seconds(3);

// Variables of this process a desktop program of the user needs: the
// display, the session bus, the desktop's name, the language.
const char* const kKeptVariables[] = {
    "DISPLAY",
    "WAYLAND_DISPLAY",
    "XDG_RUNTIME_DIR",
    "XAUTHORITY",
    "DBUS_SESSION_BUS_ADDRESS",
    "XDG_CURRENT_DESKTOP",
    "XDG_SESSION_TYPE",
    "DESKTOP_SESSION",
    "LANG",
    "LANGUAGE",
    "LC_ALL",
    "BROWSER",
};

std::mutex& ProgramLock()
{
    static std::mutex lock;
    return lock;
}

std::string& ProgramOverride()
{
    static std::string program;
    return program;
}

// A user id written as decimal digits only, as sudo and pkexec write it.
bool ParseUid(const char* text, uid_t* uid)
{
    if (text == nullptr || *text == '\0') return false;
    unsigned long long value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + static_cast<unsigned>(*c - '0');
        if (value > UINT_MAX) return false;
    }
    *uid = static_cast<uid_t>(value);
    return true;
}

bool LookUpUser(uid_t uid, OpenerUser* user)
{
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return false;
    user->uid = entry.pw_uid;
    user->gid = entry.pw_gid;
    user->name = entry.pw_name;
    user->home = entry.pw_dir != nullptr ? entry.pw_dir : "/";
    return true;
}

}  // namespace

OpenerUser DecideOpenerUser(uid_t euid, const char* sudo_uid, const char* pkexec_uid)
{
    OpenerUser user;
    if (euid != 0) {
        user.allowed = true;
        user.as_self = true;
        user.uid = euid;
        return user;
    }
    for (const char* named : {sudo_uid, pkexec_uid}) {
        uid_t uid = 0;
        if (!ParseUid(named, &uid) || uid == 0) continue;
        if (LookUpUser(uid, &user)) {
            user.allowed = true;
            return user;
        }
    }
    return OpenerUser();
}

void SetDesktopOpenerProgram(const std::string& program)
{
    std::lock_guard<std::mutex> hold(ProgramLock());
    ProgramOverride() = program;
}

std::string GetDesktopOpenerProgram()
{
    std::lock_guard<std::mutex> hold(ProgramLock());
    return ProgramOverride().empty() ? std::string(kOpener) : ProgramOverride();
}

OpenOutcome OpenInDesktop(const std::string& target)
{
    const OpenerUser user =
        DecideOpenerUser(geteuid(), std::getenv("SUDO_UID"), std::getenv("PKEXEC_UID"));
    if (!user.allowed) return OpenOutcome::NotStarted;

    // Everything the child needs is made here: after fork only calls that
    // are safe in a copy of a threaded process are made.
    const std::string program = GetDesktopOpenerProgram();
    std::vector<std::string> variables;
    std::vector<gid_t> groups;
    if (!user.as_self) {
        variables.push_back("HOME=" + user.home);
        variables.push_back("USER=" + user.name);
        variables.push_back("LOGNAME=" + user.name);
        variables.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
        for (const char* name : kKeptVariables) {
            const char* value = std::getenv(name);
            if (value != nullptr) variables.push_back(std::string(name) + "=" + value);
        }
        int count = 64;
        groups.resize(static_cast<size_t>(count));
        if (getgrouplist(user.name.c_str(), user.gid, groups.data(), &count) < 0) {
            groups.resize(static_cast<size_t>(count));
            if (getgrouplist(user.name.c_str(), user.gid, groups.data(), &count) < 0)
                return OpenOutcome::Failed;
        }
        groups.resize(static_cast<size_t>(count));
    }
    std::vector<char*> environment;
    for (std::string& v : variables) environment.push_back(&v[0]);
    environment.push_back(nullptr);
    std::string argument = target;
    std::string name = "xdg-open";
    char* argv[] = {&name[0], &argument[0], nullptr};
    const int null_input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_input < 0) return OpenOutcome::Failed;
    const char* home = user.as_self ? nullptr : user.home.c_str();

    const pid_t pid = fork();
    if (pid < 0) {
        close(null_input);
        return OpenOutcome::Failed;
    }
    if (pid == 0) {
        if (dup2(null_input, STDIN_FILENO) < 0) _exit(126);
        // No descriptor of the program (the drive it reads among them)
        // reaches the opener.
        if (close_range(3, ~0U, 0) != 0)
            for (int fd = 3; fd < 4096; ++fd) close(fd);
        if (!user.as_self) {
            // Groups first: once the user id is dropped they cannot be set.
            if (setgroups(groups.size(), groups.data()) != 0 || setgid(user.gid) != 0 ||
                setuid(user.uid) != 0 || setuid(0) == 0 || getegid() != user.gid)
                _exit(126);
            if (chdir(home) != 0 && chdir("/") != 0) _exit(126);
        }
        execve(program.c_str(), argv, user.as_self ? environ : environment.data());
        _exit(127);
    }
    close(null_input);

    const auto until = std::chrono::steady_clock::now() + kExitWait;
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? OpenOutcome::Opened
                                                                 : OpenOutcome::Failed;
        if (ended < 0 && errno != EINTR) return OpenOutcome::Failed;
        if (std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Still running: a handler in the foreground. Its end is collected
    // aside, so that it leaves no zombie.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
    return OpenOutcome::Opened;
}
