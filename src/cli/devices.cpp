// revenna-carve --devices: the media tree as the program sees it.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "cli/card_text.h"
#include "cli/carve.h"
#include "platform/disk_queries.h"

namespace {

const char* text_or_empty(const char* text) { return text ? text : ""; }

// Names, labels and mount points come from the disks and their file systems
// (a stick's model, a card's volume label): shown escaped, never raw.
std::string shown(const char* text) { return terminal_text(text_or_empty(text)); }
std::string shown(const std::string& text) { return terminal_text(text); }

void print_device(const rvn_node* device, const rvn_enum_notes& notes)
{
    std::printf("%s  name \"%s\"  size %" PRIu64 "  removable %d\n", shown(device->path).c_str(),
                shown(device->name).c_str(), device->size, device->removable);
    if (!device->first_child) {
        std::printf("  no partitions (no partition table could be read)\n");
        return;
    }
    for (const rvn_node* p = device->first_child; p; p = p->next) {
        auto index = notes.layout_index.find(p);
        std::string number =
            index == notes.layout_index.end() ? "-" : std::to_string(index->second);
        std::printf("  partition %s  name \"%s\"  info \"%s\"  size %" PRIu64 "  free %" PRIu64
                    "  removable %d  start %" PRIu64,
                    number.c_str(), shown(p->name).c_str(), shown(p->info).c_str(), p->size,
                    p->free_size, p->removable, p->start_offset);
        std::string node = rvn_partition_node_at(text_or_empty(device->path), p->start_offset);
        if (!node.empty()) std::printf("  node %s", shown(node).c_str());
        std::printf("\n");
    }
}

}  // namespace

int cli_list_devices(const CarveOptions&)
{
    std::unique_ptr<disk_queries> queries = rvn_platform_disk_queries();
    rvn_enum_notes notes;
    rvn_node* root = rvn_enum_devices_with(*queries, &notes);
    if (!root) {
        std::fprintf(stderr, "revenna-carve: cannot list the disks: %s\n",
                     shown(queries->last_error()).c_str());
        return kExitSource;
    }
    bool any_read = false;
    for (const rvn_node* device = root->first_child; device; device = device->next) {
        print_device(device, notes);
        any_read |= device->scan_handle != RVN_NO_HANDLE;
    }
    // Disks that could not be opened are skipped, not hidden.
    for (const rvn_refused_disk& refused : notes.refused)
        std::printf("%s  cannot open: %s\n", shown(refused.interface).c_str(),
                    shown(refused.reason).c_str());
    int exit_code = kExitDone;
    if (!notes.refused.empty()) {
        std::fflush(stdout);
        // Without root the usual reason is the missing right to read raw disks.
        if (::geteuid() != 0)
            std::fprintf(stderr,
                         "revenna-carve: %zu disks could not be opened. Reading raw disks needs "
                         "root or membership of the 'disk' group.\n",
                         notes.refused.size());
        else
            std::fprintf(stderr, "revenna-carve: %zu disks could not be opened.\n",
                         notes.refused.size());
        // Only a walk that could read no disk at all has failed.
        if (!any_read) exit_code = kExitSource;
    } else if (!root->first_child) {
        std::fprintf(stderr, "revenna-carve: no disks found\n");
    }
    rvn_free_tree(root);
    return exit_code;
}
