// Disk and partition enumeration: builds a fresh media tree of the disks
// present and their partitions, naming each partition after its mounted
// volume when there is one.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/disk_queries.h"
#include "service/scan_service.h"

const char kRvnWholeDiskName[] = "Whole disk";

namespace {

// Partitions remembered by (disk number, starting offset) for volume matching.
using partition_key = std::pair<int, uint64_t>;
using partition_map = std::map<partition_key, rvn_node*>;

void set_text(char** field, const std::string& text)
{
    free(*field);
    *field = rvn_strdup(text.c_str());
}

rvn_node* add_partition(rvn_node* device, const disk_entry& entry)
{
    // An unmounted file system the system knows goes by its label and type,
    // as a mounted one does.
    const std::string& name = entry.label.empty() ? entry.name : entry.label;
    rvn_node* partition = rvn_node_new(device, name.c_str());
    if (!partition) return nullptr;
    partition->start_offset = entry.start;
    partition->size = entry.length;
    partition->info =
        entry.fs_name.empty() ? rvn_size_text(entry.length) : rvn_strdup(entry.fs_name.c_str());
    partition->path = rvn_strdup(device->path);
    partition->scan_handle = device->scan_handle;
    partition->extract_handle = device->extract_handle;
    return partition;
}

// Adds the disk's entries (rvn_disk_entries) as partition nodes. The whole
// disk is never matched to a volume and does not count in the device's size.
void add_partitions(disk_queries& queries, const std::string& interface, rvn_node* device,
                    int number, partition_map* known, rvn_enum_notes* notes)
{
    uint64_t disk_bytes = 0;
    if (device->scan_handle != RVN_NO_HANDLE) {
        if (!rvn_source_size(device->scan_handle, &disk_bytes)) disk_bytes = 0;
    } else if (!queries.disk_size(interface, &disk_bytes)) {
        disk_bytes = 0;
    }
    std::vector<disk_layout_entry> layout;
    if (!queries.partition_layout(device->path, &layout)) layout.clear();
    for (const disk_entry& entry : rvn_disk_entries(layout, disk_bytes)) {
        rvn_node* partition = add_partition(device, entry);
        if (!partition) continue;
        if (notes) notes->layout_index[partition] = entry.index;
        if (entry.name == kRvnWholeDiskName) continue;
        device->size += entry.length;
        known->emplace(partition_key(number, entry.start), partition);
    }
}

// Names matched partitions after their volumes.
void match_drives(disk_queries& queries, const partition_map& known)
{
    std::vector<std::string> drives;
    int error_code = 0;
    if (!queries.drive_letters(&drives, &error_code)) {
        std::printf("\n%s failed with failure code: %d\n", queries.drive_letters_query(),
                    error_code);
        return;
    }
    for (const std::string& drive : drives) {
        int disk = -1;
        uint64_t start = 0;
        disk_extent_answer answer = queries.volume_extent(drive, &disk, &start);
        if (answer == EXTENT_CANNOT_OPEN) return;
        if (answer != EXTENT_FOUND) continue;
        auto found = known.find(partition_key(disk, start));
        if (found == known.end()) continue;
        disk_volume_facts facts;
        if (!queries.volume_facts(drive, &facts)) continue;
        rvn_node* partition = found->second;
        set_text(&partition->label, drive);
        set_text(&partition->name, facts.label + " (" + drive + ")");
        set_text(&partition->info, facts.fs_name);
        partition->free_size = facts.free_known ? facts.free_bytes : 0;
        if (facts.drive_type == DRIVE_TYPE_REMOVABLE)
            partition->removable = 1;
        else if (facts.drive_type == DRIVE_TYPE_FIXED)
            partition->removable = 0;
    }
}

// Labelled partitions first in byte-wise order of the label, then the others
// in layout order; the child list is relinked in the new order.
void order_partitions(rvn_node* device)
{
    std::vector<rvn_node*> children;
    for (rvn_node* child = device->first_child; child; child = child->next)
        children.push_back(child);
    std::stable_sort(children.begin(), children.end(), [](const rvn_node* a, const rvn_node* b) {
        if (a->label && b->label) return std::strcmp(a->label, b->label) < 0;
        return a->label != nullptr && b->label == nullptr;
    });
    rvn_node* prev = nullptr;
    for (rvn_node* child : children) {
        child->prev = prev;
        child->next = nullptr;
        if (prev) prev->next = child;
        prev = child;
    }
    device->first_child = children.empty() ? nullptr : children.front();
    device->last_child = children.empty() ? nullptr : children.back();
}

}  // namespace

std::vector<disk_entry> rvn_disk_entries(const std::vector<disk_layout_entry>& layout,
                                         uint64_t disk_bytes)
{
    std::vector<disk_entry> entries;
    for (size_t index = 0; index < layout.size(); ++index) {
        if (layout[index].length == 0) continue;
        entries.push_back({"PARTITION-" + std::to_string(index), layout[index].start,
                           layout[index].length, (int)index, layout[index].label,
                           layout[index].fs_name});
    }
    if (disk_bytes == 0) return entries;
    int next = (int)layout.size();
    if (entries.empty()) {
        // A stick formatted without a table, or a card whose table was wiped.
        entries.push_back({"PARTITION-0", 0, disk_bytes, 0});
        next = 1;
    }
    entries.push_back({kRvnWholeDiskName, 0, disk_bytes, next});
    return entries;
}

rvn_node* rvn_enum_devices_with(disk_queries& queries, rvn_enum_notes* notes)
{
    std::vector<std::string> disks;
    if (!queries.list_disks(&disks)) return nullptr;
    rvn_node* root = rvn_node_new(nullptr, "root");
    if (!root) return nullptr;

    partition_map known;
    for (const std::string& interface : disks) {
        if (interface.empty()) continue;
        int number = -1;
        if (!queries.disk_number(interface, &number)) {
            // Typically no rights to read raw disks; the order of disks is
            // arbitrary, so the walk goes on: a later one may be the card.
            if (notes) notes->refused.push_back({interface, queries.last_error()});
            continue;
        }
        bool removable = false;
        if (!queries.removable_media(interface, &removable)) removable = false;
        std::string name;
        if (!queries.friendly_name(interface, &name)) name.clear();

        rvn_node* device = rvn_node_new(root, name.c_str());
        if (!device) break;
        device->path = rvn_strdup(queries.raw_path(number).c_str());
        device->removable = removable ? 1 : 0;
        if (queries.opens_at_listing()) {
            device->scan_handle = queries.open_raw(device->path);
            device->extract_handle = queries.open_raw(device->path);
            // free_tree closes both handles only when scan_handle is set.
            if (device->scan_handle == RVN_NO_HANDLE && device->extract_handle != RVN_NO_HANDLE) {
                rvn_close(device->extract_handle);
                device->extract_handle = RVN_NO_HANDLE;
            }
        }
        add_partitions(queries, interface, device, number, &known, notes);
    }

    match_drives(queries, known);
    for (rvn_node* device = root->first_child; device; device = device->next)
        order_partitions(device);
    return root;
}

bool rvn_open_device(scan_service* /*table*/, rvn_node* node, int* refusal)
{
    *refusal = RVN_DISKS_OPEN;
    // Up to the device: a category's parent is its partition, a partition's
    // its device, whose parent is the root.
    rvn_node* device = node;
    while (device && device->parent && device->parent->parent) device = device->parent;
    if (!device || !device->parent || !device->path) return false;
    if (device->scan_handle != RVN_NO_HANDLE) return true;
    // Two handles: the scan's reads and the copies' reads each keep their own
    // position and read-around state. For a user each goes through the disk
    // service, which is asked once for the disk and shares its descriptor.
    rvn_handle scan = rvn_open_read(device->path);
    const int scan_error = errno;
    rvn_handle extract = scan == RVN_NO_HANDLE ? RVN_NO_HANDLE : rvn_open_read(device->path);
    if (extract == RVN_NO_HANDLE) {
        const int error = scan == RVN_NO_HANDLE ? scan_error : errno;
        if (scan != RVN_NO_HANDLE) rvn_close(scan);
        *refusal = rvn_last_disk_service_refusal();
        if (*refusal == RVN_DISKS_OPEN && error == EACCES) *refusal = RVN_DISK_NEEDS_RIGHTS;
        if (*refusal == RVN_DISKS_OPEN && error == EPERM) *refusal = RVN_DISK_POLICY;
        if (*refusal == RVN_DISKS_OPEN && error == EBUSY) *refusal = RVN_DISK_BUSY;
        return false;
    }
    device->scan_handle = scan;
    device->extract_handle = extract;
    for (rvn_node* partition = device->first_child; partition; partition = partition->next) {
        partition->scan_handle = scan;
        partition->extract_handle = extract;
    }
    return true;
}

rvn_node* rvn_enum_devices(scan_service* /*table*/)
{
    std::unique_ptr<disk_queries> queries = rvn_platform_disk_queries();
    return rvn_enum_devices_with(*queries, nullptr);
}
