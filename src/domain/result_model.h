// The screens' mirror of the media tree: one FolderRecord per rvn_node (root,
// device, partition, category) and one FileRecord per found file, holding the
// user's ticks.
//
// Threads: while a scan runs, the scan thread appends folders and files under
// the scanned partition's record with the ScanContext's results_mutex held, and the
// recovery thread walks them under the same mutex. Code that reads those lists
// or writes ticks while a scan or recovery may run holds that mutex too
// (ResultsLock in scan_context.h). Everything else runs on the GUI thread while
// no worker uses the records.
#ifndef REVENNA_DOMAIN_RESULT_MODEL_H
#define REVENNA_DOMAIN_RESULT_MODEL_H

#include <cstdint>
#include <ctime>
#include <string>
#include <unordered_map>

#include "common/texts.h"
#include "service/fs_names.h"
#include "service/integrity.h"
#include "service/scan_service.h"

struct FolderRecord;
struct FileRecord;

// Child folders by category name; entries do not own.
using FolderRecordMap = std::unordered_map<std::string, FolderRecord*>;

struct FolderRecord {
    FolderRecord* parent = nullptr;  // owning folder; null for the drive tree root
    FolderRecord* prev = nullptr;    // neighbours among the parent's children
    FolderRecord* next = nullptr;
    FolderRecord* first_child = nullptr;  // ends of the owned child list
    FolderRecord* last_child = nullptr;
    FileRecord* first_file = nullptr;  // ends of the owned file list
    FileRecord* last_file = nullptr;
    unsigned long file_count = 0;  // files in the owned file list (AppendFile counts them)
    std::string name;              // node name, plus " [info]" when info is set
    std::string label;
    std::string path;
    rvn_node* node = nullptr;  // the mirrored node; not owned
    uint64_t size = 0;
    uint64_t free_size = 0;
    std::string created;  // ISO date on which the record was filled
    std::string modified;
    FolderRecordMap folders;      // child folders by category name
    int ticked = 0;               // 0 or 1: some file below is ticked (the recovery's gate)
    bool tick_new_files = false;  // the user last ticked it whole: files (and, for
                                  // the partition, kinds) added from now on start ticked
    int removable = 0;
    bool image = false;        // device: a disk image the user imported
    int refusal = 0;           // device: why the system refused to open it when it was
                               // chosen (an rvn_disk_refusal); 0 when it did not
    std::string fs_name;       // drive list partition: its file system, when recognised
    bool usage_known = false;  // drive list partition: used_size was read from it
    uint64_t used_size = 0;    // bytes its file system has in use
};

struct FileRecord {
    FolderRecord* parent = nullptr;  // the folder that holds it
    FileRecord* prev = nullptr;      // neighbours in the folder's file list
    FileRecord* next = nullptr;
    std::string name;  // e.g. 1052672.jpg
    uint64_t size = 0;
    std::string date;          // the file's own ISO date; empty when not known
    rvn_file* file = nullptr;  // the mirrored found file; not owned
    int ticked = 0;            // 0 or 1: the row's tick in the results list
    bool damaged = false;      // it overlaps bytes the scan could not read
    // What the scanned file system still says of the file (NameFile); empty
    // and 0 when it names none.
    std::string original_name;    // e.g. IMG_0001.JPG
    std::string original_folder;  // e.g. DCIM/100CANON ("" at the root)
    std::time_t modified = 0;     // modified time (UTC); 0 when unknown
    bool deleted = false;         // the file system's entry is deleted
    // Whether the file holds together (IntegrityWorker writes both, under the
    // context's results_mutex): `checked` once a check ran, `integrity` its answer.
    Integrity integrity = Integrity::Unchecked;
    bool checked = false;
};

// Copies the node's texts and numbers into the record and sets `node`;
// `date` (today's ISO date) dates the folder record. TodayIsoDate asks the
// clock and the time zone: callers that fill many records take it once and
// pass it on.
void FillFolder(FolderRecord* record, rvn_node* node, const std::string& date);
void FillFolder(FolderRecord* record, rvn_node* node);
// Mirrors the node's found files, then, recursively, its child nodes below
// the record, the folders dated `date` (files carry no date of their own). A
// null node builds nothing.
void BuildFolder(FolderRecord* record, rvn_node* node, const std::string& date);
void BuildFolder(FolderRecord* record, rvn_node* node);
// Copies the found file's name and size, sets `file`. A found file carries
// no date of its own, so the record's date stays empty (never the day of
// the scan).
void FillFile(FileRecord* record, rvn_file* file);
// Takes the file system's name, folder, modified time and state for the
// record; a null entry leaves it as it is.
void NameFile(FileRecord* record, const FsEntry* entry);
// The name a recovered copy of the record gets: the file system's name made
// safe for a folder when known, else the found name.
std::string RecoveryName(const FileRecord* record);
// Destroys every file and child folder below the record; the record itself,
// its fields and its `folders` map stay.
void ClearFolder(FolderRecord* record);
// ClearFolder, then destroys the record (and its map).
void DestroyFolder(FolderRecord* record);

// Appends to the end of the owner's lists and sets the parent link.
void AppendFile(FolderRecord* folder, FileRecord* file);
void AppendFolder(FolderRecord* parent, FolderRecord* child);

#endif
