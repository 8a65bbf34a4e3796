// Names, folders and dates the file system still holds for the scanned region.
//
// The carve finds files by their content; where the region also holds a file
// system whose directories survive (live files, and deleted FAT/exFAT entries
// that are only marked deleted), each entry's first data sector says which
// found file it names. The walk reads through the source layer only, never
// writes, and is bounded in time and entries: a damaged file system gives
// fewer names, never a slower or stopped carve.
#ifndef REVENNA_SERVICE_FS_NAMES_H
#define REVENNA_SERVICE_FS_NAMES_H

#include <cstdint>
#include <ctime>
#include <string>
#include <unordered_map>

#include "media/source.h"

struct FsEntry {
    std::string folder;     // parent path inside the file system, "DCIM/100TEST" ("" at the root)
    std::string name;       // the entry's name as the file system gives it
    uint64_t size = 0;      // the size the entry records
    std::time_t mtime = 0;  // modified, created, accessed (UTC seconds; 0 when unknown)
    std::time_t crtime = 0;
    std::time_t atime = 0;
    bool deleted = false;  // the name or its metadata is unallocated
};

struct FsIndex {
    std::string
        fs_type;  // libtsk's name of the file system ("fat32", "ext4", ...); empty: none found
    uint64_t entries = 0;                             // file entries seen by the walk
    bool cut_short = false;                           // the time or entry budget ran out
    double seconds = 0;                               // time the walk took
    std::unordered_map<uint64_t, FsEntry> by_offset;  // absolute first data byte -> entry
};

struct FsWalkLimits {
    double seconds = 5.0;           // wall time the whole walk may take
    uint64_t max_entries = 500000;  // a few hundred bytes of index each
    // Of that, what finding orphans may take (not on FAT/exFAT): it reads
    // every metadata slot while the directory tree reads little.
    double orphan_seconds = 0.25;
};

// Opens [start, start + length) of the source as a file system (or as a
// volume system whose partitions hold file systems) and indexes every regular
// file's first data byte. Returns the index; empty when no file system was
// found or nothing could be read.
FsIndex fs_names_build(rvn_handle source, uint64_t start, uint64_t length,
                       const FsWalkLimits& limits = FsWalkLimits());

// The entry whose data starts at this absolute offset, or null.
const FsEntry* fs_names_find(const FsIndex& index, uint64_t offset);

// The entry's path inside the file system: folder and name.
std::string fs_entry_path(const FsEntry& entry);

// Names on the medium are untrusted: a name safe to create inside a folder
// (no '/', no control characters, not "." or "..", at most 255 bytes); empty
// when nothing usable is left.
std::string fs_safe_name(const std::string& name);
// A folder path made of safe names only, relative ("" when none is left).
std::string fs_safe_folder(const std::string& folder);

// "2023-11-14T22:13:20Z"; "" for 0.
std::string fs_iso_time(std::time_t t);

#endif
