// Whether this user may read the present disks raw, checked against what the
// system answers when a disk node is opened.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <vector>
#include <sys/fsuid.h>
#include <unistd.h>

#include "platform/disk_access.h"
#include "platform/linux/linux_disks.h"

namespace {

// The errno of the first present disk node refused for want of rights
// when opened read-only (EACCES from its permissions, EPERM from a device
// policy such as a container's device rules); 0 when none is.
int first_refusal()
{
    std::vector<std::string> names;
    if (!rvn_linux::present_disks("/sys", &names)) return 0;
    for (const std::string& name : names) {
        int fd = ::open(rvn_linux::device_node(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        else if (errno == EACCES || errno == EPERM)
            return errno;
    }
    return 0;
}

bool some_disk_refused() { return first_refusal() != 0; }

// What rvn_raw_disk_refusal should answer for that errno.
int expected_refusal()
{
    switch (first_refusal()) {
    case EACCES:
        return RVN_DISK_NEEDS_RIGHTS;
    case EPERM:
        return RVN_DISK_POLICY;
    default:
        return RVN_DISKS_OPEN;
    }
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
    EXPECT_EQ(rvn_raw_disk_refusal(), expected_refusal());
}

TEST(DiskAccess, AnUnprivilegedUserIsRefused)
{
    AsNobody nobody;
    if (!some_disk_refused())
        GTEST_SKIP() << "no present disk of this machine is refused to an unprivileged user";
    EXPECT_FALSE(rvn_raw_disks_readable());
    // Told apart from a device policy: the user lacks rights.
    EXPECT_EQ(rvn_raw_disk_refusal(), expected_refusal());
}

TEST(DiskAccess, RootRefusedByADevicePolicyIsTold)
{
    if (::geteuid() != 0) GTEST_SKIP() << "not root";
    if (!some_disk_refused()) GTEST_SKIP() << "root may open every disk of this machine";
    // Even root is refused a disk by a device policy (EPERM): the disk is
    // left out of the list, so the user is told, and told why.
    EXPECT_FALSE(rvn_raw_disks_readable());
    EXPECT_EQ(rvn_raw_disk_refusal(), (int)RVN_DISK_POLICY);
}
