// The Linux answers to the disk queries.
//
// A disk's interface path and its raw path are both its node /dev/<name>;
// its number is its index in the present-disk order. A "drive" is the mount
// point of a block device.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/disk_queries.h"
#include "platform/linux/linux_disks.h"

namespace {

// Every rvn_linux helper reads under this root, so each query here sees the live system.
const char kSysRoot[] = "/sys";

// names_ is filled only by list_disks, and every query that takes a node or a number looks it up
// there, so list_disks must run first; until then those queries find nothing. Likewise mounts_ is
// filled only by drive_letters, so volume_extent and volume_facts find no drive before it runs.
class linux_disk_queries : public disk_queries {
public:
    bool list_disks(std::vector<std::string>* interfaces) override
    {
        // present_disks clears names_ before opening <root>/block, so a failed listing leaves no
        // disks, and errno still holds the opendir failure.
        if (!rvn_linux::present_disks(kSysRoot, &names_)) {
            error_ = std::strerror(errno);
            return false;
        }
        interfaces->clear();
        // Position in interfaces equals position in names_, which is the disk number disk_number
        // gives back.
        for (const std::string& name : names_) interfaces->push_back(rvn_linux::device_node(name));
        return true;
    }

    bool disk_number(const std::string& interface, int* number) override
    {
        // The index comes from the last listing; a disk attached since then is not found until
        // list_disks runs again.
        int index = index_of_node(interface);
        if (index < 0) {
            error_ = "not a present disk";
            return false;
        }
        // Without O_NONBLOCK an empty card reader slot could not be opened
        // (no medium) and would end the walk like a disk without rights.
        int fd = ::open(interface.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // A refused open ends here with the errno text, for example EACCES for a user outside the
        // node's group.
        if (fd < 0) {
            error_ = std::strerror(errno);
            return false;
        }
        ::close(fd);
        *number = index;
        return true;
    }

    bool removable_media(const std::string& interface, bool* removable) override
    {
        int index = index_of_node(interface);
        // False both for a node absent from the listing and for a disk that sysfs no longer knows.
        return index >= 0 && rvn_linux::disk_removable(kSysRoot, names_[(size_t)index], removable);
    }

    bool friendly_name(const std::string& interface, std::string* name) override
    {
        int index = index_of_node(interface);
        if (index < 0) return false;
        *name = rvn_linux::disk_friendly_name(kSysRoot, names_[(size_t)index]);
        return true;
    }

    std::string raw_path(int number) override
    {
        // Out of range gives an empty path; with two disks listed, number 2 is already out.
        if (number < 0 || (size_t)number >= names_.size()) return std::string();
        return rvn_linux::device_node(names_[(size_t)number]);
    }

    rvn_handle open_raw(const std::string& raw_path) override
    {
        return rvn_open_read(raw_path.c_str());
    }

    bool partition_layout(const std::string& raw_path,
                          std::vector<disk_layout_entry>* entries) override
    {
        // Reads the table by path through libblkid, independent of names_; entry i is partition
        // number i + 1.
        return rvn_linux::read_partition_layout(raw_path, entries);
    }

    bool drive_letters(std::vector<std::string>* drives, int* error_code) override
    {
        std::vector<rvn_linux::mount_entry> mounts;
        // On a read failure drives and mounts_ are left as they were, since neither is cleared
        // yet.
        if (!rvn_linux::read_mounts(&mounts, error_code)) return false;
        drives->clear();
        mounts_.clear();
        for (const rvn_linux::mount_entry& m : mounts) {
            // Keyed by mount point: if two devices are listed at the same point, only the first is
            // kept, so drives holds no duplicates.
            if (!mounts_.emplace(m.mount_point, m).second) continue;
            drives->push_back(m.mount_point);
        }
        return true;
    }

    const char* drive_letters_query() const override { return "/proc/self/mountinfo"; }

    disk_extent_answer volume_extent(const std::string& drive, int* disk_number,
                                     uint64_t* start) override
    {
        rvn_linux::block_place place;
        int index = -1;
        // EXTENT_NONE when the drive was not listed, sysfs has no place for its device, or its
        // disk is not among names_, for example a zram device, which the listing leaves out.
        if (!locate(drive, &place, &index)) return EXTENT_NONE;
        *disk_number = index;
        *start = place.start;
        // start is 0 when the file system covers a whole disk.
        return EXTENT_FOUND;
    }

    bool volume_facts(const std::string& drive, disk_volume_facts* facts) override
    {
        rvn_linux::block_place place;
        int index = -1;
        if (!locate(drive, &place, &index)) return false;
        // The file system is probed on the disk node at the partition's byte extent, not on the
        // partition node.
        if (!rvn_linux::probe_file_system(rvn_linux::device_node(place.disk), place.start,
                                          place.length, &facts->label, &facts->fs_name))
            return false;
        // Free space is optional: when statvfs fails the call still succeeds, with free_known
        // false and free_bytes 0.
        facts->free_known = rvn_linux::free_bytes_at(drive, &facts->free_bytes);
        if (!facts->free_known) facts->free_bytes = 0;
        bool removable = false;
        // DRIVE_TYPE_OTHER only when sysfs no longer knows the disk.
        if (rvn_linux::disk_removable(kSysRoot, place.disk, &removable))
            facts->drive_type = removable ? DRIVE_TYPE_REMOVABLE : DRIVE_TYPE_FIXED;
        else
            facts->drive_type = DRIVE_TYPE_OTHER;
        return true;
    }

    std::string last_error() const override { return error_; }

private:
    // Linear scan that rebuilds each listed name's node and compares it with the text given.
    int index_of_node(const std::string& node) const
    {
        for (size_t i = 0; i < names_.size(); ++i)
            if (rvn_linux::device_node(names_[i]) == node) return (int)i;
        return -1;
    }

    // The disk and extent of a mounted volume, and the disk's number.
    bool locate(const std::string& drive, rvn_linux::block_place* place, int* index) const
    {
        // The chain is mount point, then major:minor, then sysfs place, then position of the whole
        // disk in names_.
        auto found = mounts_.find(drive);
        if (found == mounts_.end()) return false;
        if (!rvn_linux::block_device_place(kSysRoot, found->second.major, found->second.minor,
                                           place))
            return false;
        auto at = std::find(names_.begin(), names_.end(), place->disk);
        if (at == names_.end()) return false;
        *index = (int)(at - names_.begin());
        return true;
    }

    // error_ is set only by list_disks and disk_number; the other queries fail without touching
    // it.
    std::vector<std::string> names_;                        // present disks, in order
    std::map<std::string, rvn_linux::mount_entry> mounts_;  // drive text -> its device
    std::string error_;
};

}  // namespace

// Each call gives a fresh object with no listing and no mounts.
std::unique_ptr<disk_queries> rvn_linux::sysfs_disk_queries()
{
    return std::unique_ptr<disk_queries>(new linux_disk_queries());
}

bool rvn_partition_of_node(const std::string& path, std::string* disk_path, uint64_t* start,
                           uint64_t* length)
{
    struct stat st {};
    // Only a block device node qualifies; a regular image file or a missing path gives false.
    if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return false;
    rvn_linux::block_place place;
    // A whole disk is rejected here: only a partition has a disk and extent to report.
    if (!rvn_linux::block_device_place(kSysRoot, major(st.st_rdev), minor(st.st_rdev), &place) ||
        !place.is_partition)
        return false;
    *disk_path = rvn_linux::device_node(place.disk);
    *start = place.start;
    *length = place.length;
    return true;
}

std::string rvn_partition_node_at(const std::string& disk_path, uint64_t start)
{
    struct stat st {};
    if (::stat(disk_path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return std::string();
    rvn_linux::block_place place;
    // Here the opposite holds: the node must be a whole disk, so a partition node gives an empty
    // string.
    if (!rvn_linux::block_device_place(kSysRoot, major(st.st_rdev), minor(st.st_rdev), &place) ||
        place.is_partition)
        return std::string();
    // The start must match exactly in bytes; 1048576 matches a partition whose sysfs start is
    // 2048.
    std::string name = rvn_linux::partition_name_at(kSysRoot, place.disk, start);
    return name.empty() ? std::string() : rvn_linux::device_node(name);
}
