// revenna-carve run by a normal user on a card it has no rights to: the
// card is opened through udisks2, and a refusal says what to do.
#include <gtest/gtest.h>

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/card_helpers.h"
#include "cli/carve.h"
#include "cli/tool_run.h"
#include "platform/linux/udisks_fixture.h"

namespace {

class UdisksCard : public UdisksChainTest {
protected:
    // A folder `name` in the chain's work folder that `user` owns.
    static std::string FolderOf(const char* user, const std::string& name)
    {
        const std::string dir = chain_.work() + "/" + name;
        ::mkdir(dir.c_str(), 0755);
        struct passwd* pw = ::getpwnam(user);
        if (pw && ::chown(dir.c_str(), pw->pw_uid, pw->pw_gid) != 0) return std::string();
        return dir;
    }
};

// The tool's run as `user`: "<exit code>\n<stderr>".
std::string CarveAs(const char* user, const std::vector<std::string>& args, const std::string& dir,
                    const char* bus = nullptr)
{
    return UdisksChain::AsUser(user, [&] {
        if (bus) ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus, 1);
        std::vector<std::string> argv{card::kCarve};
        argv.insert(argv.end(), args.begin(), args.end());
        ToolRun run = run_tool(argv, dir);
        return std::to_string(run.status) + "\n" + run.err;
    });
}

}  // namespace

TEST_F(UdisksCard, TheUserRecoversEveryPhotoByteForByte)
{
    const std::string dir = FolderOf(UdisksChain::kAllowed, "allowed");
    const std::string out = dir + "/out";
    const std::string seen =
        CarveAs(UdisksChain::kAllowed,
                {"-q", "-t", "jpg", "-o", out, "--partition", "0", chain_.loop()}, dir);
    ASSERT_EQ(seen.substr(0, 2), "0\n") << seen;
    std::vector<card::Recovered> found;
    card::list_files(out, "", &found);
    for (const std::string& photo : chain_.photos()) {
        const std::vector<uint8_t> bytes = ReadBytes(photo);
        bool exact = false;
        for (const card::Recovered& r : found) exact |= r.bytes == bytes;
        EXPECT_TRUE(exact) << photo << " did not come back whole (" << found.size() << " files)";
    }
}

TEST_F(UdisksCard, EachRefusalSaysWhatToDo)
{
    const struct {
        const char* what;
        const char* user;
        const char* bus;
        const char* says;
    } cases[] = {
        {"the rule says no", UdisksChain::kRefused, nullptr,
         "the system's policy does not let this user read the device"},
        {"no bus answers", UdisksChain::kAllowed, "unix:path=/nonexistent/bus",
         "the disk service udisks2 is not running"},
    };
    for (const auto& c : cases) {
        const std::string dir = FolderOf(c.user, std::string("refused-") + c.user);
        const std::string seen =
            CarveAs(c.user, {"-q", "-t", "jpg", "--partition", "0", chain_.loop()}, dir, c.bus);
        EXPECT_EQ(seen.substr(0, 2), std::to_string(kExitSource) + "\n") << c.what << ": " << seen;
        EXPECT_NE(seen.find(c.says), std::string::npos) << c.what << ": " << seen;
    }
}
