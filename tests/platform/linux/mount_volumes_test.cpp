// Mounted volumes as read from mountinfo.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/linux_disks.h"

TEST(MountVolumes, FirstMountOfEachBlockDevice)
{
    // Each line is one mountinfo record: mount ID, parent ID, major:minor, root, mount point,
    // options, "-", type, source. Records with major 0 (proc, tmpfs, btrfs) are dropped. The
    // second 8:17 record is dropped as a repeat. The garbage line and the unparsable "8:x" are
    // skipped. Mount points decode the octal escapes \040 (space) and \134 (backslash).
    const std::string text = "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
                             "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
                             "40 28 0:35 / /tmp rw - tmpfs tmpfs rw\n"
                             "41 28 8:17 / /media/user/MY\\040CARD rw,nosuid - vfat /dev/sdb1 rw\n"
                             "42 28 8:17 /DCIM /mnt/photos rw - vfat /dev/sdb1 rw\n"
                             "43 28 8:18 / /media/back\\134slash rw - ext4 /dev/sdb2 rw\n"
                             "44 28 0:44 / /home rw - btrfs /dev/sda2 rw\n"
                             "garbage line\n"
                             "45 28 8:x / /broken rw - ext4 /dev/sdc rw\n";
    std::vector<rvn_linux::mount_entry> mounts = rvn_linux::parse_mountinfo(text);
    // Kept in input order: 254:0 at /, 8:17 at its first mount point, and 8:18.
    ASSERT_EQ(mounts.size(), 3u);
    EXPECT_EQ(mounts[0].major, 254u);
    EXPECT_EQ(mounts[0].minor, 0u);
    EXPECT_EQ(mounts[0].mount_point, "/");
    EXPECT_EQ(mounts[1].major, 8u);
    EXPECT_EQ(mounts[1].minor, 17u);
    EXPECT_EQ(mounts[1].mount_point, "/media/user/MY CARD");
    EXPECT_EQ(mounts[2].minor, 18u);
    EXPECT_EQ(mounts[2].mount_point, "/media/back\\slash");
}

TEST(MountVolumes, ThisProcessSeesItsRoot)
{
    std::vector<rvn_linux::mount_entry> mounts;
    int error = 0;
    // Reads this process's own mount table, then asks for free space at the root mount and at a
    // path that does not exist.
    ASSERT_TRUE(rvn_linux::read_mounts(&mounts, &error));
    uint64_t free_bytes = 0;
    ASSERT_TRUE(rvn_linux::free_bytes_at("/", &free_bytes));
    EXPECT_GT(free_bytes, 0u);
    EXPECT_FALSE(rvn_linux::free_bytes_at("/no/such/mount/point", &free_bytes));
}
