#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "rvn/rvn_handle.h"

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
