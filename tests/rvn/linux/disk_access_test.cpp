// Whether this user may read the present disks raw, checked against what the
// system answers when a disk node is opened.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <vector>
#include <sys/fsuid.h>
#include <unistd.h>

#include "rvn/disk_access.h"
#include "rvn/linux/linux_disks.h"

namespace {

// The answer of opening every present disk node read-only: true when one
// is refused for want of rights (EACCES from its permissions, EPERM from a
// device policy such as a container's device rules).
bool some_disk_refused()
{
    std::vector<std::string> names;
    if (!rvn_linux::present_disks("/sys", &names)) return false;
    for (const std::string& name : names) {
        int fd = ::open(rvn_linux::device_node(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        else if (errno == EACCES || errno == EPERM)
            return true;
    }
    return false;
}

// File access checks of this thread made as the user nobody while it lives.
struct AsNobody {
    int previous = setfsuid(65534);
    ~AsNobody() { setfsuid(previous); }
};

}  // namespace

TEST(DiskAccess, AgreesWithTheSystemForThisUser)
{
    EXPECT_EQ(rvn_raw_disks_readable(), !some_disk_refused());
}

TEST(DiskAccess, AnUnprivilegedUserIsRefused)
{
    AsNobody nobody;
    if (!some_disk_refused())
        GTEST_SKIP() << "no present disk of this machine is refused to an unprivileged user";
    EXPECT_FALSE(rvn_raw_disks_readable());
}

TEST(DiskAccess, RootRefusedByADevicePolicyIsTold)
{
    if (::geteuid() != 0) GTEST_SKIP() << "not root";
    if (!some_disk_refused()) GTEST_SKIP() << "root may open every disk of this machine";
    // Even root is refused a disk by a device policy (EPERM): the disk is
    // left out of the list, so the user is told.
    EXPECT_FALSE(rvn_raw_disks_readable());
}
