// The platform queries disk and partition enumeration is built on.
//
// The enumeration logic (enum_devices.cpp) is written once against this
// interface; the platform layer answers it (src/platform/linux on Linux) and the
// tests answer it with a fake. Nothing here names a platform header.
#ifndef REVENNA_PLATFORM_DISK_QUERIES_H
#define REVENNA_PLATFORM_DISK_QUERIES_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/media_tree.h"

// One entry of a disk's partition table, in table order. An empty slot has
// length 0 and still takes its place, so later entries keep their index.
struct disk_layout_entry {
    uint64_t start;   // bytes from the start of the disk
    uint64_t length;  // bytes; 0 for an empty slot
    // What the system already knows of the file system there, when it told
    // without the disk being opened; empty otherwise.
    std::string label = std::string();    // volume label such as "CARD"
    std::string fs_name = std::string();  // such as "FAT32"
};

// How a volume is kept: decides a matched partition's `removable`.
enum disk_drive_type {
    DRIVE_TYPE_OTHER = 0,  // neither: the partition keeps its value
    DRIVE_TYPE_REMOVABLE = 1,
    DRIVE_TYPE_FIXED = 2,
};

// What a mounted volume tells about itself.
struct disk_volume_facts {
    std::string label;        // volume label, may be empty
    std::string fs_name;      // file system name such as "FAT32"
    bool free_known = false;  // false when the free space query failed
    uint64_t free_bytes = 0;  // bytes available to the caller
    int drive_type = DRIVE_TYPE_OTHER;
};

// Answer of the volume extent query.
enum disk_extent_answer {
    EXTENT_FOUND = 0,        // *disk_number and *start are set
    EXTENT_NONE = 1,         // the volume has no disk extent: next volume
    EXTENT_CANNOT_OPEN = 2,  // the volume cannot be opened: matching ends
};

class disk_queries {
public:
    virtual ~disk_queries() = default;

    // The present disks in the system's order: one interface path each, an
    // empty text for a disk whose path could not be obtained. False when the
    // list itself cannot be obtained.
    virtual bool list_disks(std::vector<std::string>* interfaces) = 0;
    // Opens the disk's interface for reading and asks for its number. False
    // when either fails; last_error() then tells why.
    virtual bool disk_number(const std::string& interface, int* number) = 0;
    // The disk's removable-media answer; false when the query fails.
    virtual bool removable_media(const std::string& interface, bool* removable) = 0;
    // The disk's display name; false when the query fails.
    virtual bool friendly_name(const std::string& interface, std::string* name) = 0;
    // The path a disk is read raw through, formed from its number.
    virtual std::string raw_path(int number) = 0;
    // Opens a raw path read-only; RVN_NO_HANDLE on failure.
    virtual rvn_handle open_raw(const std::string& raw_path) = 0;
    // The disk's partition table in table order; false when the raw path
    // cannot be opened or holds no readable table.
    virtual bool partition_layout(const std::string& raw_path,
                                  std::vector<disk_layout_entry>* entries) = 0;
    // The drive texts in use, in the order they are matched. False with
    // *error_code when they cannot be obtained.
    virtual bool drive_letters(std::vector<std::string>* drives, int* error_code) = 0;
    // The name of the drive-letter query, for the diagnostic of its failure.
    virtual const char* drive_letters_query() const = 0;
    // Disk number and starting offset of the volume's first extent.
    virtual disk_extent_answer volume_extent(const std::string& drive, int* disk_number,
                                             uint64_t* start) = 0;
    // Label and file system name (false when they cannot be read), free
    // bytes and drive type of a volume.
    virtual bool volume_facts(const std::string& drive, disk_volume_facts* facts) = 0;
    // The system's text for the last failed query.
    virtual std::string last_error() const = 0;

    // Whether the walk opens each listed disk. False where an open may ask
    // the user (the disk service's password dialog): the list is then made
    // from what the system tells without opening, and a disk is opened only
    // once it is chosen (rvn_open_device).
    virtual bool opens_at_listing() const { return true; }
    // The disk's size in bytes as the system tells it without opening it;
    // false when it does not.
    virtual bool disk_size(const std::string& /*interface*/, uint64_t* /*bytes*/) { return false; }
};

// A present disk the walk could not open; it is left out of the tree.
struct rvn_refused_disk {
    std::string interface;  // its interface path
    std::string reason;     // the system's text for the refusal
};

// What a caller beyond the tree may want to know about one enumeration.
struct rvn_enum_notes {
    std::vector<rvn_refused_disk> refused;        // in walk order
    std::map<const rvn_node*, int> layout_index;  // partition node -> its index in the layout
};

// The name of the entry every disk ends with: its whole surface, from byte 0,
// to scan past a damaged or wrong partition table.
extern const char kRvnWholeDiskName[];  // "Whole disk"

// One scannable entry of a disk.
struct disk_entry {
    std::string name;                     // "PARTITION-<index>" or kRvnWholeDiskName
    uint64_t start;                       // bytes from the start of the disk
    uint64_t length;                      // bytes
    int index;                            // its number in the drive list and for --partition
    std::string label = std::string();    // the layout entry's, when known
    std::string fs_name = std::string();  // the layout entry's, when known
};

// The entries of a disk with this layout (empty when no table could be read
// or it lists no partition) and size: each non-empty layout entry under its
// table index; without any, one partition "PARTITION-0" over the whole
// surface; then, when the size is known (not 0), the whole surface numbered
// one past the last layout entry.
std::vector<disk_entry> rvn_disk_entries(const std::vector<disk_layout_entry>& layout,
                                         uint64_t disk_bytes);

// The enumeration (see enum_devices.cpp) against any provider. Null when the
// list of present disks cannot be obtained. `notes` may be null. In `notes`,
// partitions carry the numbers of rvn_disk_entries.
rvn_node* rvn_enum_devices_with(disk_queries& queries, rvn_enum_notes* notes);

// The provider of this platform.
std::unique_ptr<disk_queries> rvn_platform_disk_queries();

// When `path` names a partition that has its own node (such as /dev/sdb1):
// the path of its whole disk, its start and length in bytes. False for a
// whole disk, a file, or anything unknown.
bool rvn_partition_of_node(const std::string& path, std::string* disk_path, uint64_t* start,
                           uint64_t* length);

// The node of the partition starting at `start` bytes on a disk, such as
// "/dev/sdb1"; empty when the system made none.
std::string rvn_partition_node_at(const std::string& disk_path, uint64_t start);

#endif
