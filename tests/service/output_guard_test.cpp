#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "loop_mount.h"
#include "media/source.h"
#include "test_files.h"

namespace {

// The /dev node of the block device holding the root file system, or empty.
std::string root_block_device()
{
    struct stat st {};
    if (stat("/", &st) != 0) return "";
    std::ifstream uevent("/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" +
                         std::to_string(minor(st.st_dev)) + "/uevent");
    std::string line;
    while (std::getline(uevent, line))
        if (line.rfind("DEVNAME=", 0) == 0) {
            std::string node = "/dev/" + line.substr(8);
            struct stat dev {};
            if (stat(node.c_str(), &dev) == 0 && S_ISBLK(dev.st_mode)) return node;
        }
    return "";
}

}  // namespace

TEST(OutputGuard, ImageFilesAndCharacterDevicesNeverConflict)
{
    EXPECT_FALSE(rvn_folder_on_device("/tmp", "/etc/hostname"));
    EXPECT_FALSE(rvn_folder_on_device("/tmp", "/dev/null"));
    EXPECT_FALSE(rvn_folder_on_device("/tmp", "/no/such/device"));
}

TEST(OutputGuard, FolderOnTheScannedDeviceConflicts)
{
    std::string device = root_block_device();
    if (device.empty()) GTEST_SKIP() << "the root file system is not on a block device here";
    EXPECT_TRUE(rvn_folder_on_device("/tmp", device.c_str()));
    // A folder that does not exist yet is judged by its nearest parent.
    EXPECT_TRUE(rvn_folder_on_device("/tmp/revenna-not-there/a/b", device.c_str()));
    // /proc lives on no block device.
    EXPECT_FALSE(rvn_folder_on_device("/proc", device.c_str()));
}

// Writing into a mounted image writes into the image file: a folder there is
// on the source when that image (or the loop device over it) is scanned,
// also through an image mounted from inside it. A folder beside the image,
// on the file system that holds it, is not.
TEST(OutputGuard, FolderInsideAMountedImageIsOnTheImage)
{
    TempDir dir("revenna-guard");
    ASSERT_FALSE(dir.path().empty());
    const std::string log = dir / "make.log", outer = dir / "card.img", mnt = dir / "mnt",
                      inner = mnt + "/inner.img", inner_mnt = dir / "inner-mnt";
    // ext2, which every Linux kernel mounts (this one has no FAT driver).
    ASSERT_EQ(std::system(("(mke2fs -q -F -t ext2 " + outer + " 16M && mkdir " + mnt + " " +
                           inner_mnt + ") >" + log + " 2>&1")
                              .c_str()),
              0)
        << ReadAll(log);
    LoopMount outer_mount(outer, mnt, log);
    if (!outer_mount.mounted()) GTEST_SKIP() << "no loop device could be mounted: " << ReadAll(log);
    ASSERT_EQ(std::system(("mke2fs -q -F -t ext2 " + inner + " 2M >>" + log + " 2>&1").c_str()), 0)
        << ReadAll(log);
    LoopMount inner_mount(inner, inner_mnt, log);
    ASSERT_TRUE(inner_mount.mounted()) << ReadAll(log);
    const std::string outer_loop = outer_mount.device();

    struct Case {
        std::string folder, source;
        bool conflicts;
    };
    const Case cases[] = {
        {mnt + "/out", outer, true},
        {mnt + "/not/made/yet", outer, true},
        {mnt + "/out", outer_loop, true},
        // Into the inner image: into the outer one as well.
        {inner_mnt + "/out", inner, true},
        {inner_mnt + "/out", outer, true},
        {inner_mnt + "/out", outer_loop, true},
        // Beside the image file, not inside it.
        {dir / "out", outer, false},
        {mnt + "/out", inner, false},
        {dir / "out", outer_loop, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rvn_folder_on_device(c.folder.c_str(), c.source.c_str()), c.conflicts)
            << c.folder << " and the source " << c.source;
}
