// The disk queries for a user who may not open disk nodes: udisks2 lists the
// disks, their drives' facts and their partitions without opening any; a
// disk is opened through its policy only once it is chosen. Mounted volumes
// are still found in the mount table.
#include <memory>
#include <unistd.h>

#include "media/source.h"
#include "platform/disk_access.h"
#include "platform/disk_queries.h"
#include "platform/linux/linux_disks.h"

namespace {

class udisks2_disk_queries : public disk_queries {
public:
    bool list_disks(std::vector<std::string>* interfaces) override
    {
        if (!rvn_linux::udisks_disks(&disks_, &error_)) return false;
        rvn_linux::forget_listing_refusal();
        interfaces->clear();
        for (const rvn_linux::udisks_disk& disk : disks_) interfaces->push_back(disk.node);
        return true;
    }

    bool disk_number(const std::string& interface, int* number) override
    {
        int index = index_of(interface);
        if (index < 0) {
            error_ = "not a present disk";
            return false;
        }
        *number = index;
        return true;
    }

    bool removable_media(const std::string& interface, bool* removable) override
    {
        int index = index_of(interface);
        if (index < 0) return false;
        *removable = disks_[(size_t)index].removable;
        return true;
    }

    bool friendly_name(const std::string& interface, std::string* name) override
    {
        int index = index_of(interface);
        if (index < 0) return false;
        const rvn_linux::udisks_disk& disk = disks_[(size_t)index];
        *name = disk.vendor;
        if (!disk.model.empty()) *name += (name->empty() ? "" : " ") + disk.model;
        if (name->empty()) *name = disk.node.substr(disk.node.rfind('/') + 1);
        return true;
    }

    std::string raw_path(int number) override
    {
        if (number < 0 || (size_t)number >= disks_.size()) return std::string();
        return disks_[(size_t)number].node;
    }

    rvn_handle open_raw(const std::string& raw_path) override
    {
        return rvn_open_read(raw_path.c_str());
    }

    bool partition_layout(const std::string& raw_path,
                          std::vector<disk_layout_entry>* entries) override
    {
        int index = index_of(raw_path);
        if (index < 0 || disks_[(size_t)index].layout.empty()) return false;
        *entries = disks_[(size_t)index].layout;
        return true;
    }

    // Opening asks udisks2's policy, which may ask the user for a password:
    // the list is made from udisks2's properties alone.
    bool opens_at_listing() const override { return false; }

    bool disk_size(const std::string& interface, uint64_t* bytes) override
    {
        int index = index_of(interface);
        if (index < 0) return false;
        *bytes = disks_[(size_t)index].size;
        return true;
    }

    bool drive_letters(std::vector<std::string>* drives, int* error_code) override
    {
        return mounts_->drive_letters(drives, error_code);
    }
    const char* drive_letters_query() const override { return mounts_->drive_letters_query(); }
    disk_extent_answer volume_extent(const std::string& drive, int* disk_number,
                                     uint64_t* start) override
    {
        // The mount table's disk numbers count sysfs's disks: map by node.
        std::vector<std::string> sysfs_disks;
        if (!mounts_->list_disks(&sysfs_disks)) return EXTENT_NONE;
        int sysfs_number = -1;
        disk_extent_answer answer = mounts_->volume_extent(drive, &sysfs_number, start);
        if (answer != EXTENT_FOUND) return answer;
        const std::string node = mounts_->raw_path(sysfs_number);
        *disk_number = index_of(node);
        return *disk_number < 0 ? EXTENT_NONE : EXTENT_FOUND;
    }
    bool volume_facts(const std::string& drive, disk_volume_facts* facts) override
    {
        return mounts_->volume_facts(drive, facts);
    }

    std::string last_error() const override { return error_; }

private:
    int index_of(const std::string& node) const
    {
        for (size_t i = 0; i < disks_.size(); ++i)
            if (disks_[i].node == node) return (int)i;
        return -1;
    }

    std::vector<rvn_linux::udisks_disk> disks_;
    std::unique_ptr<disk_queries> mounts_ = rvn_linux::sysfs_disk_queries();
    std::string error_;
};

}  // namespace

std::unique_ptr<disk_queries> rvn_platform_disk_queries()
{
    // Root reads the nodes itself; a user goes through udisks2 when it runs.
    if (::geteuid() != 0 && rvn_linux::udisks_answers())
        return std::unique_ptr<disk_queries>(new udisks2_disk_queries());
    return rvn_linux::sysfs_disk_queries();
}
