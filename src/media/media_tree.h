// The media tree: devices, partitions, categories and found files as plain
// records, and what a scan tells of them.
//
// Every text is a heap-owned NUL-terminated UTF-8 copy; records are
// allocated zeroed and freed only by the service. Lists are doubly linked and
// new elements are always appended at the end. The engine appends categories
// and found files here; the scan service (service/scan_service.h) makes and frees the
// rest.
#ifndef REVENNA_MEDIA_MEDIA_TREE_H
#define REVENNA_MEDIA_MEDIA_TREE_H

#include <cstdint>
#include <vector>

#include "media/source.h"
#include "media/read_around.h"

struct rvn_file;

struct rvn_node {
    rvn_node* parent;  // owning node; null for the root
    rvn_node* prev;    // neighbours in the parent's child list
    rvn_node* next;
    rvn_node* first_child;  // ends of this node's child list
    rvn_node* last_child;
    rvn_file* first_file;  // ends of the found-file list (categories only)
    rvn_file* last_file;
    char* name;          // display name
    char* label;         // partition: mount point, or the image path
    char* path;          // device path; partitions hold a copy of their device's
    uint64_t size;       // device: sum of partitions or the image's media size; partition: length
    uint64_t free_size;  // partition: free bytes of its mounted volume
    uint64_t start_offset;      // partition: absolute offset of its first byte on the device
    char* info;                 // partition: size text, or the file system name; image device:
                                // why the image cannot be read (null when it can)
    int32_t removable;          // 0 or 1
    rvn_handle scan_handle;     // device owns it; partitions hold a copy
    rvn_handle extract_handle;  // device owns it; partitions hold a copy
};

// How a found file's bytes were put together.
enum rvn_assembly {
    RVN_ASSEMBLY_CONTIGUOUS = 0,   // one run from its first byte, as the carve found it
    RVN_ASSEMBLY_FILE_SYSTEM = 1,  // the pieces the file system records (or its free clusters)
    RVN_ASSEMBLY_REJOINED = 2,     // pieces joined by their content
};

// "contiguous", "file-system", "rejoined": the words the command line's list
// and report use.
const char* rvn_assembly_name(int assembly);

struct rvn_file {
    rvn_node* category;  // the category node holding the file
    rvn_file* prev;      // neighbours in the category's file list
    rvn_file* next;
    char* name;           // "%llu.%s": offset / 512 and the extension
    uint64_t size;        // bytes
    uint64_t offset;      // absolute offset in the device or image of its first byte
    uint32_t block_size;  // always 512
    int32_t damaged;      // 1 when its bytes overlap bytes the scan could not read
    // Where its bytes lie when they are not one run: the file is the first
    // `size` bytes of these pieces one after the other (the first starts at
    // `offset`). Null with a count of 0: the run [offset, offset + size).
    // A heap array (rvn_file_set_pieces), freed with the record.
    rvn_piece* pieces;
    size_t piece_count;
    int32_t assembly;  // an rvn_assembly
};

// How a scan ended.
enum rvn_scan_end {
    RVN_SCAN_WHOLE = 0,      // read to the region's end (unreadable bytes searched as zeros)
    RVN_SCAN_STOPPED = 1,    // the callback stopped it
    RVN_SCAN_SHRANK = 2,     // the source ended before the region did
    RVN_SCAN_VANISHED = 3,   // the source went away (a deleted image, a pulled card)
    RVN_SCAN_NO_SOURCE = 4,  // the source could not be read at all
};

// What a scan tells when it ends; filled by the engine.
struct rvn_scan_outcome {
    int end = RVN_SCAN_WHOLE;              // an rvn_scan_end
    uint64_t read_end = 0;                 // absolute offset up to which the region was read
    uint64_t unreadable_bytes = 0;         // bytes of the region that could not be read
    std::vector<rvn_byte_run> unreadable;  // those bytes as runs, in order
};

// Scan callback: (end of region, position, new file or null, user data).
// Returning -2 stops the scan.
typedef int (*rvn_scan_callback)(uint64_t end, uint64_t pos, rvn_file* file, void* user);

// Tree helpers shared by the service and the engine; only the service frees
// a tree its callers hold.
rvn_node* rvn_node_new(rvn_node* parent, const char* name);  // appended as last child
char* rvn_strdup(const char* text);                          // null stays null
void rvn_free_tree(rvn_node* root);
void rvn_clear_results(rvn_node* node);
// Gives the file a copy of these pieces in place of the ones it had (none:
// one contiguous run again); its offset becomes the first piece's. False,
// leaving the file as it was, when memory is short.
bool rvn_file_set_pieces(rvn_file* file, const rvn_piece* pieces, size_t count);
// The handle its bytes are read through, from byte `*start` of it: a source
// over its pieces when it has them (*owned set: close it after use), else
// `holder` itself at the file's offset. RVN_NO_HANDLE when the pieces
// source could not be made.
rvn_handle rvn_file_reader(const rvn_file* file, rvn_handle holder, uint64_t* start, bool* owned);

#endif
