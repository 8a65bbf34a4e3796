// The scan service: one table of operations over the media tree
// (media/media_tree.h). The service is the only caller of the engine and the
// only way above it to the platform layer.
#ifndef REVENNA_SERVICE_SCAN_SERVICE_H
#define REVENNA_SERVICE_SCAN_SERVICE_H

#include <cstdint>
#include <cstdio>

#include "engine/kind_groups.h"
#include "platform/disk_access.h"
#include "media/media_tree.h"

// Extraction callback: (total, done, file, null). Returning -2 stops the copy.
typedef int (*rvn_extract_callback)(uint64_t total, uint64_t done, rvn_file* file, void* user);

// What one copy of a found file did.
struct rvn_copy_outcome {
    bool created = false;           // the output file was made
    uint64_t written = 0;           // bytes written into it
    uint64_t unreadable_bytes = 0;  // of those, zeros standing for bytes that could not be read
    bool stopped = false;           // the callback stopped it
    bool source_ended = false;      // the source ended (or went away) before the file did
    bool write_failed = false;      // the output could not take every byte
    int write_error = 0;            // errno of the write that failed; 0 if none
};

struct scan_service;

// The operation table.
struct scan_service {
    rvn_node* (*enum_devices)(scan_service* table);
    // See rvn_open_device.
    bool (*open_device)(scan_service* table, rvn_node* node, int* refusal);
    rvn_node* (*open_image)(rvn_node* parent, const char* path);
    void (*free_tree)(rvn_node* root);
    void (*clear_results)(rvn_node* node);
    // `outcome` (may be null) receives how the scan ended.
    void (*scan)(scan_service* table, rvn_node* partition, int type_flags,
                 rvn_scan_callback callback, void* user, rvn_scan_outcome* outcome);
    // `outcome` (may be null) receives what the copy did.
    int (*recover_file)(scan_service* table, rvn_file* file, const char* out_path,
                        rvn_handle partition_holder, rvn_extract_callback scan_func,
                        rvn_copy_outcome* outcome);
};

// Allocates a zeroed table with every operation filled in. Free it with free().
scan_service* scan_service_new();

// "%.1f Byte" / "KB" / "MB" / "GB" of a byte count, heap-owned.
char* rvn_size_text(uint64_t bytes);

// The operations, also reachable through the table.
// A scan for the kinds of the type flags' groups (kEveryKind: every kind).
void rvn_scan(scan_service* table, rvn_node* partition, int type_flags, rvn_scan_callback callback,
              void* user, rvn_scan_outcome* outcome);
rvn_node* rvn_open_image(rvn_node* parent, const char* path);
int rvn_recover_file(scan_service* table, rvn_file* file, const char* out_path,
                     rvn_handle partition_holder, rvn_extract_callback scan_func,
                     rvn_copy_outcome* outcome);
// rvn_recover_file into a file the caller made and opened for writing: the
// copy writes from its current position and leaves it open, so the caller
// names, times, closes or removes it through its own handles.
int rvn_recover_to_fd(rvn_file* file, int fd, rvn_handle partition_holder,
                      rvn_extract_callback scan_func, rvn_copy_outcome* outcome);
// The devices present and their partitions. A disk whose opening may ask
// the user (through the system's disk service) is listed without opening it:
// its nodes hold no handle until rvn_open_device.
rvn_node* rvn_enum_devices(scan_service* table);
// Opens the disk of a listed device, or of the partition or category `node`
// lies on, when the listing left it closed, and gives both handles to the
// device and its partitions. True when they are open (already, or now);
// false with *refusal (an rvn_disk_refusal; RVN_DISKS_OPEN when the failure
// was no refusal) when the disk could not be opened. Each call after a
// failure asks the system again.
bool rvn_open_device(scan_service* table, rvn_node* node, int* refusal);
// Where the diagnostics of the service and the engine go: by default to
// standard output and standard error; a program whose standard output carries
// its own data sends them all to `to`, or nowhere with null. Set before a scan.
void rvn_route_diagnostics(std::FILE* to);
// A scan for the engine's type names as the command line gives them
// (comma-separated; null, empty or only unknown names for every type).
void rvn_scan_types(rvn_node* partition, const char* types, rvn_scan_callback callback, void* user,
                    rvn_scan_outcome* outcome);

// Why the system refused this user the raw reading of a present disk: an
// rvn_disk_refusal (RVN_DISKS_OPEN when none was). Asks the system afresh at
// each call. The disk walk of enum_devices leaves a disk it could not open
// out; a user's disks reached through the disk service are listed unopened,
// and this tells the refusal met since the listing (rvn_open_device).
int rvn_disks_refusal();

#endif
