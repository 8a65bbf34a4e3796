// The Linux answers to the disk queries, one concern per source file:
// sysfs_disks.cpp (present disks and their facts), blkid_layout.cpp
// (partition tables and file systems, read with libblkid) and
// mount_volumes.cpp (mounted volumes). linux_disk_queries.cpp puts them
// together behind the disk_queries interface.
#ifndef REVENNA_PLATFORM_LINUX_LINUX_DISKS_H
#define REVENNA_PLATFORM_LINUX_LINUX_DISKS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/disk_queries.h"

namespace rvn_linux {

// --- sysfs_disks.cpp; `sys_root` is "/sys" except in tests ---

// Whole disks under <sys_root>/block in a stable order: natural order of
// their names, digit runs as numbers (loop2 before loop10). RAM disks, zram and
// loop devices without a backing file are left out. False when the folder
// cannot be read.
bool present_disks(const std::string& sys_root, std::vector<std::string>* names);

// Name order with digit runs compared as numbers.
bool natural_less(const std::string& a, const std::string& b);

// The kernel's removable flag, or the disk sitting on a USB or MMC/SD bus
// (a USB hard disk reports removable 0). False when the disk is unknown.
bool disk_removable(const std::string& sys_root, const std::string& name, bool* removable);

// Vendor and model, trimmed and joined by a space; the kernel name when
// both are empty.
std::string disk_friendly_name(const std::string& sys_root, const std::string& name);

// The device node of a kernel block device name ("cciss!c0d0" is
// /dev/cciss/c0d0).
std::string device_node(const std::string& name);

// Where a block device (by device number) lies: its whole disk and, for a
// partition, its start and length in bytes.
struct block_place {
    std::string disk;  // kernel name of the whole disk
    bool is_partition = false;
    uint64_t start = 0;   // bytes; 0 for a whole disk
    uint64_t length = 0;  // bytes
};
bool block_device_place(const std::string& sys_root, unsigned major, unsigned minor,
                        block_place* place);

// Kernel name of the partition of `disk` starting at `start` bytes; empty
// when the kernel made none.
std::string partition_name_at(const std::string& sys_root, const std::string& disk, uint64_t start);

// --- blkid_layout.cpp ---

// The partition table of a disk or image, by the table's own numbers:
// entry i is partition number i + 1, gaps are empty entries.
bool read_partition_layout(const std::string& path, std::vector<disk_layout_entry>* entries);
// The same from an open descriptor of the disk, which stays open.
bool read_partition_layout_fd(int fd, std::vector<disk_layout_entry>* entries);

// Label and file system name of the file system at [start, start + length)
// of a disk. A FAT file system is named by its FAT size ("FAT32").
bool probe_file_system(const std::string& disk_path, uint64_t start, uint64_t length,
                       std::string* label, std::string* fs_name);

// The name a file system is shown by, from its type and version as libblkid
// (and udisks2, which asks libblkid) tell them: FAT by its FAT size.
std::string file_system_name(const std::string& type, const std::string& version);

// --- mount_volumes.cpp ---

struct mount_entry {
    unsigned major = 0;
    unsigned minor = 0;
    std::string mount_point;
};

// The mounts of block devices in a mountinfo text, in order, each device
// once with its first mount point. Mounts without a block device (proc,
// tmpfs, network and btrfs subvolume numbers, major 0) are left out.
std::vector<mount_entry> parse_mountinfo(const std::string& text);

// Reads /proc/self/mountinfo; false with *error_code (errno) on failure.
bool read_mounts(std::vector<mount_entry>* mounts, int* error_code);

// Bytes available to the caller on the file system mounted at `mount_point`.
bool free_bytes_at(const std::string& mount_point, uint64_t* bytes);

// --- udisks2_open.cpp ---

// The refusal (rvn_disk_refusal) that a udisks2 or bus error stands for, by
// its D-Bus error name and message; RVN_DISKS_OPEN for any other error.
int udisks_refusal(const std::string& error_name, const std::string& message);

// Whether udisks2 answers on the system bus.
bool udisks_answers();

// A descriptor of a disk node through udisks2 (shared with the raw sources
// of that node), given back with release_disk_fd; -1 with *refusal when
// refused.
int disk_fd_through_service(const std::string& node, int* refusal);
void release_disk_fd(int fd);

// The first refusal met by an open through udisks2 since the disks were last
// listed through it in this process; RVN_DISKS_OPEN when none was.
int last_listing_refusal();
// Begins a new listing: forgets the refusals met so far.
void forget_listing_refusal();

// How many times this process asked udisks2 to open a disk (each asks its
// policy, which may show the password dialog).
long service_open_count();

// What udisks2 tells of its whole disks, in natural order of their nodes,
// read from its objects' properties without opening any disk.
struct udisks_disk {
    std::string node;  // "/dev/sdb"
    std::string vendor, model;
    bool removable = false;
    uint64_t size = 0;
    // Its partition table as the kernel and libblkid read it for udisks2;
    // empty without a table. A disk holding a file system without a table
    // has the one entry over its whole surface.
    std::vector<disk_layout_entry> layout;
};
bool udisks_disks(std::vector<udisks_disk>* disks, std::string* error);
// The same from the text of GetManagedObjects' answer (GVariant text form of
// a{oa{sa{sv}}}); false when it does not parse. `user` is the uid the list
// is for (a loop device it set up is removable).
bool udisks_disks_of_text(const std::string& objects, std::vector<udisks_disk>* disks,
                          unsigned user);

// --- linux_disk_queries.cpp ---

// The sysfs and libblkid answers, which read disks by their nodes.
std::unique_ptr<disk_queries> sysfs_disk_queries();

}  // namespace rvn_linux

#endif
