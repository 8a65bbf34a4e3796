// Names, folders and dates the file system still holds for the scanned region.
//
// The carve finds files by their content; where the region also holds a file
// system whose directories survive (live files, and deleted FAT/exFAT entries
// that are only marked deleted), each entry's first data sector says which
// found file it names, and where the file system records the rest of its
// data, that record lays out a file in pieces (fs_assemble). The walk reads
// through the source layer only, never
// writes, and is bounded in time and entries: a damaged file system gives
// fewer names, never a slower or stopped carve.
#ifndef REVENNA_SERVICE_FS_NAMES_H
#define REVENNA_SERVICE_FS_NAMES_H

#include <cstdint>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/integrity_mark.h"
#include "media/media_tree.h"
#include "media/read_around.h"
#include "media/source.h"

struct FsEntry {
    std::string folder;     // parent path inside the file system, "DCIM/100TEST" ("" at the root)
    std::string name;       // the entry's name as the file system gives it
    uint64_t size = 0;      // the size the entry records
    std::time_t mtime = 0;  // modified, created, accessed (UTC seconds; 0 when unknown)
    std::time_t crtime = 0;
    std::time_t atime = 0;
    bool deleted = false;  // the name or its metadata is unallocated
    // Where its data lies, run by run in absolute offsets, cut to `size`;
    // empty when the file system does not record it wholly on the medium
    // (resident, sparse, compressed or encrypted data, a lost run, more
    // runs than the walk keeps, or a deleted FAT/exFAT entry).
    std::vector<rvn_piece> pieces;
    // A deleted FAT/exFAT entry: its cluster chain is cleared, so only its
    // first cluster (the index's key) and its size are known.
    bool chain_cleared = false;
    // One of the file system's own metadata files (NTFS's $MFT, $LogFile,
    // ...): named when the carve finds it, never added as a file of the card.
    bool system = false;
};

struct FsIndex {
    std::string
        fs_type;  // libtsk's name of the file system ("fat32", "ext4", ...); empty: none found
    uint64_t entries = 0;                             // file entries seen by the walk
    bool cut_short = false;                           // the time or entry budget ran out
    double seconds = 0;                               // time the walk took
    std::unordered_map<uint64_t, FsEntry> by_offset;  // absolute first data byte -> entry
    uint64_t pieces_kept = 0;                         // pieces held by all entries
    // On FAT and exFAT, with deleted entries: the clusters unallocated now,
    // as absolute byte runs in order (empty when the walk ran out of time).
    std::vector<rvn_byte_run> free_runs;
};

struct FsWalkLimits {
    double seconds = 5.0;           // wall time the whole walk may take
    uint64_t max_entries = 500000;  // a few hundred bytes of index each
    // Of that, what finding orphans may take (not on FAT/exFAT): it reads
    // every metadata slot while the directory tree reads little.
    double orphan_seconds = 0.25;
    // Data runs kept per file and in all: a file in more pieces keeps none,
    // and once the total is reached later files keep none.
    uint64_t max_file_pieces = 1u << 16;
    uint64_t max_pieces = 1u << 22;  // 16 bytes each
    // Unallocated runs kept for rebuilding deleted FAT/exFAT files.
    uint64_t max_free_runs = 1u << 20;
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

// What the file system says of a found file, and its layout taken from it:
// the entry whose data starts where the file does (null when none), after
// giving the file what that entry records of its layout.
// - An entry whose data the file system records in more than one piece
//   gives the file those pieces and the entry's size.
// - A deleted FAT/exFAT entry (chain cleared) keeps the contiguous run when
//   it passes its kind's integrity check; when it fails, the clusters free
//   now, in order from the first one and skipping allocated ones, up to the
//   entry's size (where a FAT driver's first-fit allocation put them) are
//   tried, and kept when they pass.
// Either way the file's `assembly` becomes RVN_ASSEMBLY_FILE_SYSTEM. A file
// the file system holds in one run, or that nothing passes, stays as the
// carve found it. `holder` is the partition's extraction handle the checks
// read through (RVN_NO_HANDLE: none is made, and a deleted FAT file keeps the
// carve's layout); *checked (may be null) receives the verdict of a check
// made of the file's final layout (Unchecked when none was made).
const FsEntry* fs_assemble(rvn_file* file, const FsIndex& index, rvn_handle holder,
                           Integrity* checked = nullptr);

// Found-file records for the files the file system holds as allocated and
// maps to the medium whose data no found file starts at (a kind without a
// rule, a file whose start the carve did not take), and for deleted FAT/exFAT
// entries no found file starts at whose free clusters from the first on
// (see fs_assemble) pass their kind's check (read through the partition's
// extraction handle): each is appended to the
// partition's category named by its extension ("png", made when missing; "fs"
// for a name without one), so a kind with an integrity check is checked as
// the carve's files of that kind are. It is named "<sector>.<ext>", laid out
// as the file system maps it (assembly RVN_ASSEMBLY_FILE_SYSTEM), then
// handed to `callback` as the scan hands found files (end and position 0);
// -2 from it stops. Returns how many were made.
uint64_t fs_add_unfound(rvn_node* partition, const FsIndex& index, rvn_scan_callback callback,
                        void* user);

// The folder of files the file system maps, that the carve did not find,
// whose name has no extension.
constexpr const char* kFsCategory = "fs";

// The extension of a name as a folder name: lower case, letters and digits
// only, at most 8; "" when it has none such.
std::string fs_name_extension(const std::string& name);

#endif
