// The region revenna-carve scans: an image file (raw, split raw or a
// container such as an E01 or a VHD), a whole block device, or one partition
// of a disk or of an image's media. A partition is always read through its
// whole disk or image at its start offset, the way the program reads it, so
// found files carry offsets on the disk or the image's media.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/carve.h"
#include "platform/disk_access.h"
#include "platform/disk_queries.h"
#include "service/partition_table.h"

namespace {

const char kRightsHint[] = " (reading a raw device needs root or membership of the 'disk' group)";

// What the user can do about a refused device: the disk service's refusal
// when it was asked, else the rights it takes.
std::string refusal_hint()
{
    switch (rvn_last_disk_service_refusal()) {
    case RVN_DISK_AUTH_REFUSED:
        return " (the system's policy does not let this user read the device: ask the "
               "administrator, or run as root)";
    case RVN_DISK_AUTH_CANCELLED:
        return " (the password was not given: run again and enter it to read the device)";
    case RVN_DISK_SERVICE_DOWN:
        return " (the disk service udisks2 is not running: start it, or run as root)";
    case RVN_DISK_BUSY:
        return " (the device is in use: unmount its file systems and close programs using "
               "it, then run again)";
    default:
        return kRightsHint;
    }
}

bool is_block_device(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

std::string base_name(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Opens a disk or an image as its media; RVN_NO_HANDLE with *error naming
// the source and the reason.
rvn_handle open_media(const std::string& path, std::string* error)
{
    char* why = nullptr;
    rvn_handle handle = rvn_open_source(path.c_str(), &why);
    if (handle == RVN_NO_HANDLE) {
        *error = why ? why : "cannot open " + path;
        if (is_block_device(path)) *error += refusal_hint();
    }
    free(why);
    return handle;
}

// The disk as a device holding the one partition to scan.
rvn_node* add_partition(rvn_node* root, const std::string& disk, const std::string& name,
                        uint64_t start, uint64_t length, std::string* error, int* exit_code)
{
    rvn_handle scan = open_media(disk, error);
    if (scan == RVN_NO_HANDLE) {
        *exit_code = kExitSource;
        return nullptr;
    }
    rvn_handle extract = open_media(disk, error);
    if (extract == RVN_NO_HANDLE) {
        *exit_code = kExitSource;
        rvn_close(scan);
        return nullptr;
    }
    rvn_node* device = rvn_node_new(root, base_name(disk).c_str());
    rvn_node* partition = device ? rvn_node_new(device, name.c_str()) : nullptr;
    if (!partition) {
        if (device) {
            device->scan_handle = scan;
            device->extract_handle = extract;
        } else {
            rvn_close(scan);
            rvn_close(extract);
        }
        *error = "out of memory";
        *exit_code = kExitSource;
        return nullptr;
    }
    device->path = rvn_strdup(disk.c_str());
    device->size = length;
    device->scan_handle = partition->scan_handle = scan;
    device->extract_handle = partition->extract_handle = extract;
    partition->path = rvn_strdup(disk.c_str());
    partition->start_offset = start;
    partition->size = length;
    partition->info = rvn_size_text(length);
    return partition;
}

// The disk's entries as --devices numbers them (rvn_disk_entries): its
// partitions, or one over the whole surface when it has no table that can be
// read, then the whole disk. A disk's table is the system's reading of it (as
// --devices lists it); an image's is read from its media through the source,
// so a container's own bytes never pass for a table. False with the reason
// set when the disk cannot be opened.
bool read_entries(const std::string& disk, std::vector<disk_entry>* entries, std::string* error,
                  int* exit_code)
{
    rvn_handle probe = open_media(disk, error);
    if (probe == RVN_NO_HANDLE) {
        *exit_code = kExitSource;
        return false;
    }
    uint64_t disk_bytes = 0;
    if (!rvn_source_size(probe, &disk_bytes)) disk_bytes = 0;
    std::vector<disk_layout_entry> layout;
    bool found;
    // A disk opened through the disk service cannot be read by path: its
    // table is read from the opened media, as an image's is.
    if (is_block_device(disk) && ::access(disk.c_str(), R_OK) == 0) {
        found = rvn_platform_disk_queries()->partition_layout(disk, &layout);
    } else {
        found = rvn_read_partition_table(probe, &layout);
    }
    rvn_close(probe);
    if (!found) layout.clear();
    *entries = rvn_disk_entries(layout, disk_bytes);
    return true;
}

std::string entry_numbers(const std::vector<disk_entry>& entries)
{
    std::string list;
    for (const disk_entry& e : entries) {
        if (!list.empty()) list += ", ";
        list += std::to_string(e.index);
    }
    return list.empty() ? "none" : list;
}

// `disk --partition N`: the entry N, as --devices numbers it.
rvn_node* open_layout_entry(rvn_node* root, const std::string& disk, int index, std::string* error,
                            int* exit_code)
{
    std::vector<disk_entry> entries;
    if (!read_entries(disk, &entries, error, exit_code)) return nullptr;
    for (const disk_entry& e : entries)
        if (e.index == index)
            return add_partition(root, disk, e.name, e.start, e.length, error, exit_code);
    *error = disk + " has no partition " + std::to_string(index) +
             " (its partitions: " + entry_numbers(entries) + ")";
    *exit_code = kExitUsage;
    return nullptr;
}

// A partition node such as /dev/sdb1: the disk's layout entry at its start.
rvn_node* open_partition_node(rvn_node* root, const std::string& node, const std::string& disk,
                              uint64_t start, uint64_t length, std::string* error, int* exit_code)
{
    std::vector<disk_entry> entries;
    // The kernel knows the partition even when its table is not one libblkid
    // reads: then the kernel's own extent is as good (and a disk that cannot
    // be opened is reported by add_partition).
    if (!read_entries(disk, &entries, error, exit_code)) entries.clear();
    error->clear();
    for (const disk_entry& e : entries) {
        if (e.name != kRvnWholeDiskName && e.start == start)
            return add_partition(root, disk, e.name, start, e.length, error, exit_code);
    }
    return add_partition(root, disk, base_name(node), start, length, error, exit_code);
}

}  // namespace

rvn_node* cli_open_source(const CarveOptions& options, rvn_node* root, std::string* error,
                          int* exit_code)
{
    const std::string& source = options.source;
    std::string disk;
    uint64_t start = 0, length = 0;
    bool is_partition_node = rvn_partition_of_node(source, &disk, &start, &length);

    // A folder opens for reading, but its reads fail: it would be searched
    // as terabytes of zeros.
    struct stat st {};
    if (::stat(source.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        *error = source + " is a folder: give a disk, a partition or a disk image";
        *exit_code = kExitSource;
        return nullptr;
    }
    if (options.partition >= 0) {
        if (is_partition_node) {
            *error =
                source + " is a partition of " + disk + ": give the whole disk with --partition";
            *exit_code = kExitUsage;
            return nullptr;
        }
        if (::stat(source.c_str(), &st) != 0) {
            *error = "cannot open " + source + ": " + std::strerror(errno);
            *exit_code = kExitSource;
            return nullptr;
        }
        return open_layout_entry(root, source, options.partition, error, exit_code);
    }
    if (is_partition_node)
        return open_partition_node(root, source, disk, start, length, error, exit_code);

    rvn_node* device = rvn_open_image(root, source.c_str());
    if (!device || device->scan_handle == RVN_NO_HANDLE) {
        *error = device && device->info ? device->info : "cannot open " + source;
        if (is_block_device(source)) *error += refusal_hint();
        *exit_code = kExitSource;
        return nullptr;
    }
    // The whole image or device; an image's partitions are reached with --partition.
    return device->first_child;
}

std::string cli_source_device(const CarveOptions& options)
{
    std::string disk;
    uint64_t start = 0, length = 0;
    // A scanned partition is read through its disk: nothing may be written
    // onto any partition of that disk.
    if (rvn_partition_of_node(options.source, &disk, &start, &length)) return disk;
    if (is_block_device(options.source)) return options.source;
    return std::string();
}
