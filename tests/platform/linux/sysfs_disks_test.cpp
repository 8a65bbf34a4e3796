// Present disks and their facts, read from a small sysfs-shaped tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/linux/linux_disks.h"

namespace {

// A temporary folder laid out the way sysfs lays out disks: real device
// folders under devices/, symlinks from block/ and dev/block/, bus links.
class FakeSysfs {
public:
    // mkdtemp replaces the six X's with a unique folder name. The top-level folders are made first
    // so later symlinks into them land.
    FakeSysfs()
    {
        char name[] = "/tmp/revenna-sysfs-XXXXXX";
        root = ::mkdtemp(name);
        mkdirs(root + "/block");
        mkdirs(root + "/dev/block");
        mkdirs(root + "/bus/usb");
        mkdirs(root + "/bus/mmc");
        mkdirs(root + "/bus/scsi");
    }
    // Removes the whole fake tree, including every link and file the tests wrote.
    ~FakeSysfs() { std::system(("rm -rf '" + root + "'").c_str()); }

    // A disk whose folder is devices/<parent>/block/<name>; <parent> is the
    // folder of its "device" link. Returns the disk's folder.
    std::string add_disk(const std::string& name, const std::string& parent, int removable,
                         const std::string& dev)
    {
        // The disk's size file holds 2097152 sectors, which the place test reads back as 2097152 ×
        // 512 bytes.
        std::string dir = root + "/devices/" + parent + "/block/" + name;
        mkdirs(dir);
        write(dir + "/removable", std::to_string(removable) + "\n");
        write(dir + "/size", "2097152\n");
        // The dev file's "major:minor" also names the dev/block link. A second disk given the same
        // numbers gets no link, because symlink fails on an existing name and the failure is
        // ignored.
        write(dir + "/dev", dev + "\n");
        ::symlink(dir.c_str(), (root + "/block/" + name).c_str());
        ::symlink((root + "/devices/" + parent).c_str(), (dir + "/device").c_str());
        ::symlink(dir.c_str(), (root + "/dev/block/" + dev).c_str());
        return dir;
    }
    void add_partition(const std::string& disk_dir, const std::string& name, uint64_t start,
                       uint64_t sectors, const std::string& dev)
    {
        // A partition is a subfolder of its disk holding a partition flag and its start and size
        // in sectors. It has a dev/block link but no block/ link, so it is never listed as a disk.
        std::string dir = disk_dir + "/" + name;
        mkdirs(dir);
        write(dir + "/partition", "1\n");
        write(dir + "/start", std::to_string(start) + "\n");
        write(dir + "/size", std::to_string(sectors) + "\n");
        ::symlink(dir.c_str(), (root + "/dev/block/" + dev).c_str());
    }
    // The device folder is made here because set_bus may run before add_disk creates it. Its
    // subsystem link points at bus/<bus>.
    void set_bus(const std::string& device, const std::string& bus)
    {
        mkdirs(root + "/devices/" + device);
        ::symlink((root + "/bus/" + bus).c_str(),
                  (root + "/devices/" + device + "/subsystem").c_str());
    }
    void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    static void mkdirs(const std::string& path)
    {
        // Works like mkdir -p: every prefix ending before a '/' and the full path are made, and
        // errors for folders that already exist are ignored. For "/a/b" it makes "/a", then
        // "/a/b".
        for (size_t i = 1; i <= path.size(); ++i)
            if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
    }

    std::string root;
};

}  // namespace

TEST(SysfsDisks, ListsWholeDisksInNaturalOrder)
{
    FakeSysfs sys;
    // All share dev "7:0", so only the first gets a dev/block link. This test never looks disks up
    // by number.
    for (const char* name : {"sdb", "sda", "loop10", "loop2", "loop0", "ram0", "ram15", "zram0",
                             "nvme0n1", "mmcblk0", "vda"})
        sys.add_disk(name, std::string("virtual/") + name, 0, "7:0");
    // Only loop devices with an image attached are worth listing.
    for (const char* attached : {"loop10", "loop2"}) {
        // Only loop10 and loop2 get loop/backing_file, so only they count as attached. loop0 stays
        // out of the list.
        std::string dir = sys.root + "/block/" + attached + "/loop";
        FakeSysfs::mkdirs(dir);
        sys.write(dir + "/backing_file", "/tmp/card.img\n");
    }
    std::vector<std::string> names;
    ASSERT_TRUE(rvn_linux::present_disks(sys.root, &names));
    // Digit runs compare as numbers, so loop2 precedes loop10. The ram and zram disks and the
    // unattached loop0 are dropped.
    EXPECT_EQ(names, std::vector<std::string>(
                         {"loop2", "loop10", "mmcblk0", "nvme0n1", "sda", "sdb", "vda"}));
    // A root with no block folder makes the listing fail.
    EXPECT_FALSE(rvn_linux::present_disks(sys.root + "/missing", &names));
}

TEST(SysfsDisks, NaturalOrder)
{
    struct Case {
        const char* a;
        const char* b;
        bool less;
    } cases[] = {
        {"loop2", "loop10", true}, {"loop10", "loop2", false},    {"sda", "sdb", true},
        {"sdb", "sda", false},     {"nvme0n1", "nvme0n10", true}, {"nvme1n1", "nvme0n2", false},
        {"sda", "sda", false},     {"mmcblk0", "sda", true},      {"loop", "loop0", true},
    };
    // nvme1n1 vs nvme0n2 is decided at the first number (1 > 0) before n2 is reached. Equal names
    // are not less. A name that is a prefix of the other sorts first.
    for (const Case& c : cases)
        EXPECT_EQ(rvn_linux::natural_less(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST(SysfsDisks, RemovableByFlagOrBus)
{
    FakeSysfs sys;
    // A USB hard disk reports removable 0; it hangs under a USB device.
    sys.set_bus("pci0/usb1/1-1", "usb");
    sys.set_bus("pci0/usb1/1-1/host6/target6/6:0:0:0", "scsi");
    // sdb reports flag 0, but an ancestor's subsystem link points to usb. sdc on SCSI reports flag
    // 1, so either source alone makes a disk removable.
    sys.add_disk("sdb", "pci0/usb1/1-1/host6/target6/6:0:0:0", 0, "8:16");
    // An SD card in a laptop's reader.
    sys.set_bus("pci0/mmc_host/mmc0/mmc0:0001", "mmc");
    sys.add_disk("mmcblk0", "pci0/mmc_host/mmc0/mmc0:0001", 0, "179:0");
    // A SATA disk, and a card reader on a SATA bridge reporting removable 1.
    sys.set_bus("pci0/ata1/host0/target0/0:0:0:0", "scsi");
    sys.add_disk("sda", "pci0/ata1/host0/target0/0:0:0:0", 0, "8:0");
    sys.set_bus("pci0/ata2/host1/target1/1:0:0:0", "scsi");
    sys.add_disk("sdc", "pci0/ata2/host1/target1/1:0:0:0", 1, "8:32");

    struct Case {
        const char* name;
        bool removable;
    } cases[] = {{"sdb", true}, {"mmcblk0", true}, {"sda", false}, {"sdc", true}};
    for (const Case& c : cases) {
        // Starts from the opposite answer, so a call that returns true without writing fails the
        // check.
        bool removable = !c.removable;
        ASSERT_TRUE(rvn_linux::disk_removable(sys.root, c.name, &removable)) << c.name;
        EXPECT_EQ(removable, c.removable) << c.name;
    }
    bool removable = false;
    // sdz has no folder, so the lookup reports failure.
    EXPECT_FALSE(rvn_linux::disk_removable(sys.root, "sdz", &removable));
}

TEST(SysfsDisks, FriendlyNameFromVendorAndModel)
{
    FakeSysfs sys;
    struct Case {
        const char* name;
        const char* vendor;  // null: no such file
        const char* model;
        const char* expected;
    } cases[] = {
        {"sda", "ATA     \n", "Samsung SSD 860 \n", "ATA Samsung SSD 860"},
        {"sdb", nullptr, "  Ultra Fit\n", "Ultra Fit"},
        {"sdc", "Generic\n", nullptr, "Generic"},
        {"sdd", "   \n", "\n", "sdd"},
        {"loop3", nullptr, nullptr, "loop3"},
    };
    for (const Case& c : cases) {
        std::string parent = std::string("pci0/") + c.name;
        sys.add_disk(c.name, parent, 0, "8:0");
        if (c.vendor) sys.write(sys.root + "/devices/" + parent + "/vendor", c.vendor);
        if (c.model) sys.write(sys.root + "/devices/" + parent + "/model", c.model);
        // Vendor and model are trimmed and joined by one space. A missing or blank part is left
        // out. When both are empty, the kernel name is used.
        EXPECT_EQ(rvn_linux::disk_friendly_name(sys.root, c.name), c.expected) << c.name;
    }
}

TEST(SysfsDisks, PlaceOfPartitionsAndDisks)
{
    FakeSysfs sys;
    std::string sdb = sys.add_disk("sdb", "pci0/usb1/1-1/host6", 1, "8:16");
    sys.add_partition(sdb, "sdb1", 2048, 69632, "8:17");
    sys.add_partition(sdb, "sdb2", 71680, 4096, "8:18");

    rvn_linux::block_place place;
    // 8:18 resolves through dev/block to sdb2. That gives start 71680 × 512 = 36700160 bytes and
    // length 4096 × 512 = 2097152.
    ASSERT_TRUE(rvn_linux::block_device_place(sys.root, 8, 18, &place));
    EXPECT_TRUE(place.is_partition);
    EXPECT_EQ(place.disk, "sdb");
    EXPECT_EQ(place.start, 71680u * 512);
    EXPECT_EQ(place.length, 4096u * 512);

    // The whole disk 8:16 gives start 0 and its full size, 2097152 × 512 = 1073741824 bytes.
    ASSERT_TRUE(rvn_linux::block_device_place(sys.root, 8, 16, &place));
    EXPECT_FALSE(place.is_partition);
    EXPECT_EQ(place.disk, "sdb");
    EXPECT_EQ(place.start, 0u);
    EXPECT_EQ(place.length, 2097152u * 512);

    // No dev/block link exists for 8:99, so the lookup fails.
    EXPECT_FALSE(rvn_linux::block_device_place(sys.root, 8, 99, &place));

    EXPECT_EQ(rvn_linux::partition_name_at(sys.root, "sdb", 2048 * 512), "sdb1");
    EXPECT_EQ(rvn_linux::partition_name_at(sys.root, "sdb", 71680 * 512), "sdb2");
    // 4096 sectors lies inside sdb1 (2048 to 71680) but is no partition's start. The empty answer
    // shows the match is by start offset, not by containment.
    EXPECT_EQ(rvn_linux::partition_name_at(sys.root, "sdb", 4096 * 512), "");
}

TEST(SysfsDisks, DeviceNodeOfKernelName)
{
    EXPECT_EQ(rvn_linux::device_node("sdb"), "/dev/sdb");
    // The device node is "/dev/" plus the kernel name, with '!' turned into '/'.
    EXPECT_EQ(rvn_linux::device_node("cciss!c0d0"), "/dev/cciss/c0d0");
}
