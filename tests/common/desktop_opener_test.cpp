// The desktop opener: who runs it, with what environment and arguments, and
// what its exit status says.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "common/desktop_opener.h"
#include "common/stand_in_opener.h"

namespace {

struct UserCase {
    const char* name;
    uid_t euid;
    const char* sudo_uid;
    const char* pkexec_uid;
    bool allowed;
    bool as_self;
    const char* user;  // the user it runs as, when not as_self
};

class OpenerUserDecision : public ::testing::TestWithParam<UserCase> {};

TEST_P(OpenerUserDecision, RootRunsItOnlyAsTheNamedUser)
{
    const UserCase& c = GetParam();
    const OpenerUser user = DecideOpenerUser(c.euid, c.sudo_uid, c.pkexec_uid);
    EXPECT_EQ(user.allowed, c.allowed);
    EXPECT_EQ(user.as_self, c.as_self);
    if (c.allowed && !c.as_self) {
        const struct passwd* entry = getpwnam(c.user);
        ASSERT_NE(entry, nullptr) << c.user;
        EXPECT_EQ(user.uid, entry->pw_uid);
        EXPECT_EQ(user.gid, entry->pw_gid);
        EXPECT_EQ(user.name, c.user);
        EXPECT_EQ(user.home, entry->pw_dir);
    }
}

// nobody is 65534 and daemon 1 on Debian; 4000000 names no user.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenerUserDecision,
    ::testing::Values(UserCase{"NotRoot", 1000, nullptr, nullptr, true, true, ""},
                      UserCase{"NotRootIgnoresSudo", 1000, "1", nullptr, true, true, ""},
                      UserCase{"RootAlone", 0, nullptr, nullptr, false, false, ""},
                      UserCase{"RootUnderSudo", 0, "65534", nullptr, true, false, "nobody"},
                      UserCase{"RootUnderPkexec", 0, nullptr, "1", true, false, "daemon"},
                      UserCase{"SudoFirst", 0, "65534", "1", true, false, "nobody"},
                      UserCase{"SudoNamesRoot", 0, "0", nullptr, false, false, ""},
                      UserCase{"SudoRootPkexecUser", 0, "0", "1", true, false, "daemon"},
                      UserCase{"NotANumber", 0, "65534x", nullptr, false, false, ""},
                      UserCase{"Blank", 0, " 65534", "", false, false, ""},
                      UserCase{"TooLarge", 0, "4294967296", nullptr, false, false, ""},
                      UserCase{"NoSuchUser", 0, "4000000", nullptr, false, false, ""}),
    [](const ::testing::TestParamInfo<UserCase>& info) { return std::string(info.param.name); });

// Run as the user sudo names, with that user's groups and home, a fixed
// PATH, none of the program's other variables but the display, and the
// target as its one argument.
TEST(DesktopOpener, RootStartsItAsTheNamedUserInACleanEnvironment)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    StandInOpener opener;
    setenv("REVENNA_PLANTED", "yes", 1);
    setenv("LD_LIBRARY_PATH", "/nonexistent", 1);
    const char* display = getenv("DISPLAY");
    const std::string saved_display = display != nullptr ? display : "";
    setenv("DISPLAY", ":42", 1);
    const std::string target = "/tmp/My \"photos\" $(touch pwned); `id`";
    const OpenOutcome outcome = OpenInDesktop(target);
    unsetenv("REVENNA_PLANTED");
    unsetenv("LD_LIBRARY_PATH");
    if (display != nullptr)
        setenv("DISPLAY", saved_display.c_str(), 1);
    else
        unsetenv("DISPLAY");
    EXPECT_EQ(outcome, OpenOutcome::Opened);
    EXPECT_EQ(opener.Opened(),
              std::to_string(opener.nobody_uid()) + "\n" + std::to_string(opener.nobody_gid()) +
                  "\n" + opener.nobody_home() +
                  "\n/usr/local/bin:/usr/bin:/bin\nunset\nunset\n:42\n1\n" + target + "\n");
}

// Root with no user to name starts nothing: the caller shows the address.
TEST(DesktopOpener, RootAloneStartsNothing)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    StandInOpener opener;
    unsetenv("SUDO_UID");
    EXPECT_EQ(OpenInDesktop("https://revenna.example/"), OpenOutcome::NotStarted);
    EXPECT_EQ(opener.Opened(), "");
}

// Whether the target was opened is known from the opener's exit status
// (xdg-open exits 3 when nothing handles it); a missing opener is a failure.
TEST(DesktopOpener, ExitStatusDecides)
{
    const struct {
        int status;
        bool present;
        OpenOutcome outcome;
    } cases[] = {{0, true, OpenOutcome::Opened},
                 {3, true, OpenOutcome::Failed},
                 {1, true, OpenOutcome::Failed},
                 {0, false, OpenOutcome::Failed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.present ? " present" : " missing"));
        StandInOpener opener(c.status, c.present);
        EXPECT_EQ(OpenInDesktop("/tmp"), c.outcome);
        EXPECT_EQ(opener.Arguments(), c.present ? "1\n/tmp\n" : "");
    }
}

// The opener is the one at its absolute path: an xdg-open first on PATH is
// never run.
TEST(DesktopOpener, AnOpenerOnThePathIsNotRun)
{
    StandInOpener named;  // for SUDO_UID; the hook is reset below
    SetDesktopOpenerProgram(std::string());
    TempDir path("revenna-path");
    chmod(path.path().c_str(), 0777);
    std::ofstream(path / "xdg-open") << "#!/bin/sh\ntouch '" << (path / "ran") << "'\n";
    chmod((path / "xdg-open").c_str(), 0755);
    const char* old = getenv("PATH");
    const std::string saved = old != nullptr ? old : "";
    setenv("PATH", (path.path().string() + ":" + saved).c_str(), 1);
    OpenInDesktop("/tmp");
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(GetDesktopOpenerProgram(), "/usr/bin/xdg-open");
    EXPECT_FALSE(PathExists(path / "ran"));
}

}  // namespace
