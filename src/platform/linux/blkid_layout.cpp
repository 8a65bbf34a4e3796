// Partition tables and file systems, read with libblkid. libblkid only
// reads: it opens the disk read-only and writes nothing back.
#include <blkid/blkid.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/linux/linux_disks.h"

namespace rvn_linux {

namespace {

// libblkid gives partition starts and sizes in 512-byte sectors.
constexpr uint64_t kBlkidSector = 512;

// Partition numbers above this are not table positions a layout keeps.
constexpr int kMaxPartitionNumber = 4096;

std::string lookup(blkid_probe probe, const char* name)
{
    const char* value = nullptr;
    size_t len = 0;
    if (blkid_probe_lookup_value(probe, name, &value, &len) != 0 || !value) return std::string();
    // The length counts the terminating NUL.
    std::string text(value, len);
    size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
}

}  // namespace

namespace {

bool layout_of(blkid_probe probe, std::vector<disk_layout_entry>* entries)
{
    blkid_partlist list = blkid_probe_get_partitions(probe);
    if (!list) {
        blkid_free_probe(probe);
        return false;
    }
    int count = blkid_partlist_numof_partitions(list);
    for (int i = 0; i < count; ++i) {
        blkid_partition part = blkid_partlist_get_partition(list, i);
        if (!part) continue;
        int number = blkid_partition_get_partno(part);
        blkid_loff_t start = blkid_partition_get_start(part);
        blkid_loff_t size = blkid_partition_get_size(part);
        if (number < 1 || number > kMaxPartitionNumber || start < 0 || size <= 0) continue;
        // Entry i is partition number i + 1: an empty table slot stays in
        // its place as an entry of length 0.
        size_t index = (size_t)number - 1;
        if (entries->size() <= index) entries->resize(index + 1, disk_layout_entry{0, 0});
        if ((*entries)[index].length != 0) continue;  // a number given twice: keep the first
        (*entries)[index].start = (uint64_t)start * kBlkidSector;
        (*entries)[index].length = (uint64_t)size * kBlkidSector;
    }
    blkid_free_probe(probe);
    return true;
}

}  // namespace

bool read_partition_layout(const std::string& path, std::vector<disk_layout_entry>* entries)
{
    entries->clear();
    blkid_probe probe = blkid_new_probe_from_filename(path.c_str());
    if (!probe) return false;
    return layout_of(probe, entries);
}

bool read_partition_layout_fd(int fd, std::vector<disk_layout_entry>* entries)
{
    entries->clear();
    blkid_probe probe = blkid_new_probe();
    if (!probe) return false;
    if (blkid_probe_set_device(probe, fd, 0, 0) != 0) {
        blkid_free_probe(probe);
        return false;
    }
    return layout_of(probe, entries);
}

bool probe_file_system(const std::string& disk_path, uint64_t start, uint64_t length,
                       std::string* label, std::string* fs_name)
{
    int fd = ::open(disk_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    blkid_probe probe = blkid_new_probe();
    bool ok = false;
    if (probe &&
        blkid_probe_set_device(probe, fd, (blkid_loff_t)start, (blkid_loff_t)length) == 0) {
        blkid_probe_enable_superblocks(probe, 1);
        blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_TYPE |
                                                     BLKID_SUBLKS_VERSION);
        blkid_probe_enable_partitions(probe, 0);
        if (blkid_do_safeprobe(probe) == 0) {
            std::string type = lookup(probe, "TYPE");
            std::string version = lookup(probe, "VERSION");
            ok = !type.empty();
            *label = lookup(probe, "LABEL");
            *fs_name = file_system_name(type, version);
        }
    }
    if (probe) blkid_free_probe(probe);
    ::close(fd);
    return ok;
}

std::string file_system_name(const std::string& type, const std::string& version)
{
    // FAT is known by its FAT size ("FAT32"), as users know it.
    return type == "vfat" && version.compare(0, 3, "FAT") == 0 ? version : type;
}

}  // namespace rvn_linux
