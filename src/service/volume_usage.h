// What a partition's file system says about itself: its kind and how much of
// it is in use. Read with The Sleuth Kit through the source table, so that a
// partition inside a container (an E01, a VHD, ...) is read as its media.
#ifndef REVENNA_SERVICE_VOLUME_USAGE_H
#define REVENNA_SERVICE_VOLUME_USAGE_H

#include <cstdint>
#include <string>

#include "media/source.h"

struct rvn_volume_usage {
    std::string fs_name;       // "FAT16", "FAT32", "exFAT", "NTFS", "ext4", ...; empty: none found
    bool usage_known = false;  // true when the free space below was counted
    uint64_t total_bytes = 0;  // bytes the file system spans
    uint64_t free_bytes = 0;   // bytes of its unallocated blocks
};

// Reads the file system of the `length` bytes at `start` of the source. Only
// reads. False when no file system could be recognised there. The free space
// is counted from the file system's allocation map only when that map is
// small enough to walk at once (usage_known tells); a larger volume keeps
// its name without usage.
bool rvn_read_volume_usage(rvn_handle source, uint64_t start, uint64_t length,
                           rvn_volume_usage* out);

#endif
