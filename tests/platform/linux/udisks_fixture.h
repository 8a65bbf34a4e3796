// The system's disk service chain for tests that open disks as a normal
// user: the system bus, polkitd, udevd (without it udisksd sees no block
// device) and udisksd, each started here and stopped by its pid; two test
// users, one the polkit rule lets open devices and one it refuses; and a
// card on a loop device: a partitioned 40 MiB image holding a FAT32 file
// system labelled CARD with ImageMagick photos copied by mcopy; and a stick
// on another: a 40 MiB FAT32 file system labelled STICK over the whole image,
// without a partition table, holding the same photos. The kernel here makes
// no partition nodes for loop devices, so udisks2 knows the card's table but
// not its partitions; the stick's file system it knows. udisks2 takes
// a loop device that root set up for a system device, so the rule answers
// both open-device and open-device-system.
//
// Nothing here writes to the card once it is made: the users only read it.
#ifndef REVENNA_TESTS_PLATFORM_LINUX_UDISKS_FIXTURE_H
#define REVENNA_TESTS_PLATFORM_LINUX_UDISKS_FIXTURE_H

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "test_files.h"

class UdisksChain {
public:
    static constexpr const char* kAllowed = "rvnudisksyes";  // the rule says yes
    static constexpr const char* kRefused = "rvnudisksno";   // the rule says no
    static constexpr const char* kRule = "/etc/polkit-1/rules.d/49-revenna-tests.rules";

    // Empty when everything started; else why not, for the skip message.
    std::string Start()
    {
        if (::geteuid() != 0) return "starting the system's disk service needs root";
        for (const char* tool :
             {"/usr/bin/dbus-daemon", "/usr/lib/polkit-1/polkitd", "/lib/systemd/systemd-udevd",
              "/usr/libexec/udisks2/udisksd", "/usr/bin/gdbus"})
            if (::access(tool, X_OK) != 0)
                return std::string(tool) + " is missing (scripts/setup.sh installs it)";
        work_ = MakeTempDir("udisks");
        ::chmod(work_.c_str(), 0755);
        photos_ = {work_ + "/a.jpg", work_ + "/b.jpg"};
        image_ = work_ + "/card.img";
        stick_image_ = work_ + "/stick.img";
        const std::string part = "'" + image_ + "'@@1M";
        std::string make =
            "truncate -s 40M '" + image_ + "' && echo 'start=2048, type=c' | sfdisk -q '" + image_ +
            "' && mkfs.vfat -F 32 -s 1 -n CARD --offset 2048 '" + image_ + "' 79872 >/dev/null";
        for (size_t i = 0; i < photos_.size(); ++i)
            make += " && convert -seed " + std::to_string(40 + i) +
                    " -size 300x200 plasma:fractal -quality 85 '" + photos_[i] + "' && mcopy -i " +
                    part + " '" + photos_[i] + "' ::/";
        make += " && truncate -s 40M '" + stick_image_ + "' && mkfs.vfat -F 32 -s 1 -n STICK '" +
                stick_image_ + "' >/dev/null";
        for (const std::string& photo : photos_)
            make += " && mcopy -i '" + stick_image_ + "' '" + photo + "' ::/";
        if (!Run(make)) return "the card could not be made (see " + work_ + "/run.log)";

        Run("userdel -r " + std::string(kAllowed) + "; userdel -r " + std::string(kRefused));
        if (!Run("useradd -M " + std::string(kAllowed) + " && useradd -M " + kRefused))
            return "useradd failed";
        users_made_ = true;
        if (!WriteAll(
                kRule,
                std::string("polkit.addRule(function(action, subject) {\n"
                            "  if (action.id.indexOf(\"org.freedesktop.udisks2.open-device\") != "
                            "0) return;\n"
                            "  if (subject.user == \"") +
                    kAllowed + "\") return polkit.Result.YES;\n  if (subject.user == \"" +
                    kRefused + "\") return polkit.Result.NO;\n});\n"))
            return "the polkit rule could not be written";
        rule_made_ = true;

        ::mkdir("/run/dbus", 0755);
        if (!BusAnswers()) {
            // Left by a bus that was stopped: dbus-daemon will not start over them.
            ::unlink("/run/dbus/system_bus_socket");
            ::unlink("/run/dbus/pid");
            pids_.push_back(Spawn({"/usr/bin/dbus-daemon", "--system", "--nofork"}));
            for (int i = 0; i < 100 && !BusAnswers(); ++i) ::usleep(50000);
            if (!BusAnswers()) return "the system bus did not start";
        }
        pids_.push_back(Spawn({"/usr/lib/polkit-1/polkitd", "--no-debug"}));
        pids_.push_back(Spawn({"/lib/systemd/systemd-udevd"}));
        Run("udevadm trigger && udevadm settle -t 20");
        pids_.push_back(Spawn({"/usr/libexec/udisks2/udisksd", "--no-debug"}));
        if (!Run("gdbus wait --system --timeout 20 org.freedesktop.UDisks2 && gdbus wait --system "
                 "--timeout 20 org.freedesktop.PolicyKit1"))
            return "udisksd or polkitd did not come up on the system bus";

        loop_ = Output("losetup -f --show -r '" + image_ + "'");
        if (loop_.empty()) return "no loop device could be attached";
        stick_ = Output("losetup -f --show -r '" + stick_image_ + "'");
        if (stick_.empty()) return "no second loop device could be attached";
        Run("udevadm settle -t 20");
        // udisksd adds each device on udev's event; wait until it knows both.
        for (const std::string& node : {loop_, stick_}) {
            const std::string object = "/org/freedesktop/UDisks2/block_devices/" + node.substr(5);
            bool known = false;
            for (int i = 0; i < 100 && !known; ++i) {
                known = Run("gdbus introspect --system --dest org.freedesktop.UDisks2 "
                            "--object-path " +
                            object + " | grep -q org.freedesktop.UDisks2.Block");
                if (!known) ::usleep(100000);
            }
            if (!known) return "udisksd did not take up " + node;
        }
        return std::string();
    }

    void Stop()
    {
        if (!stick_.empty()) Run("losetup -d " + stick_);
        if (!loop_.empty()) Run("losetup -d " + loop_);
        for (auto pid = pids_.rbegin(); pid != pids_.rend(); ++pid) {
            ::kill(*pid, SIGTERM);
            ::waitpid(*pid, nullptr, 0);
        }
        pids_.clear();
        if (rule_made_) ::unlink(kRule);
        if (users_made_) Run("userdel " + std::string(kAllowed) + "; userdel " + kRefused);
        if (!work_.empty()) Run("rm -rf '" + work_ + "'");
    }

    const std::string& loop() const { return loop_; }
    const std::string& image() const { return image_; }
    // The loop device of the stick (no partition table) and its image.
    const std::string& stick() const { return stick_; }
    const std::string& stick_image() const { return stick_image_; }
    const std::vector<std::string>& photos() const { return photos_; }
    const std::string& work() const { return work_; }

    // Runs `body` in a child as `user` (its uid, gid, no extra groups);
    // what it returns comes back as the text. "child failed" when it died.
    static std::string AsUser(const char* user, const std::function<std::string()>& body)
    {
        struct passwd* pw = ::getpwnam(user);
        if (!pw) return "no such user";
        int pipe_ends[2];
        if (::pipe(pipe_ends) != 0) return "no pipe";
        const uid_t uid = pw->pw_uid;
        const gid_t gid = pw->pw_gid;
        pid_t child = ::fork();
        if (child == 0) {
            ::close(pipe_ends[0]);
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(2);
            const std::string text = body();
            ssize_t put = ::write(pipe_ends[1], text.data(), text.size());
            ::_exit(put == (ssize_t)text.size() ? 0 : 3);
        }
        ::close(pipe_ends[1]);
        std::string text;
        char buf[4096];
        ssize_t got;
        while ((got = ::read(pipe_ends[0], buf, sizeof buf)) > 0) text.append(buf, (size_t)got);
        ::close(pipe_ends[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
        return text;
    }

private:
    bool Run(const std::string& command)
    {
        return std::system(("(" + command + ") >>'" + work_ + "/run.log' 2>&1").c_str()) == 0;
    }

    std::string Output(const std::string& command)
    {
        std::string text;
        if (FILE* p = ::popen(command.c_str(), "r")) {
            char buf[256];
            while (std::fgets(buf, sizeof buf, p)) text += buf;
            ::pclose(p);
        }
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        return text;
    }

    static bool BusAnswers()
    {
        int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0) return false;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "/run/dbus/system_bus_socket");
        const bool up = ::connect(s, (sockaddr*)&addr, sizeof addr) == 0;
        ::close(s);
        return up;
    }

    pid_t Spawn(std::vector<const char*> argv)
    {
        argv.push_back(nullptr);
        const std::string log = work_ + "/daemons.log";
        pid_t pid = ::fork();
        if (pid == 0) {
            FILE* out = std::fopen(log.c_str(), "a");
            if (out) {
                ::dup2(fileno(out), 1);
                ::dup2(fileno(out), 2);
            }
            ::execv(argv[0], const_cast<char* const*>(argv.data()));
            ::_exit(127);
        }
        return pid;
    }

    std::string work_, image_, loop_, stick_image_, stick_;
    std::vector<std::string> photos_;
    std::vector<pid_t> pids_;
    bool users_made_ = false, rule_made_ = false;
};

// A suite of tests over the chain: started once before the suite's first
// test, stopped after its last; each test is skipped, with the reason, where
// the chain cannot run.
class UdisksChainTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { why_not_ = chain_.Start(); }
    static void TearDownTestSuite() { chain_.Stop(); }
    void SetUp() override
    {
        if (!why_not_.empty())
            GTEST_SKIP() << "the disk service chain cannot run here: " << why_not_;
    }

    static inline UdisksChain chain_;
    static inline std::string why_not_;
};

#endif
