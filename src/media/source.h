// Read handles of sources: disks, partitions, raw image files and the
// containers that hold a disk's media (forensic and virtual-disk images).
//
// The service and the engine only read through these functions; the raw
// backend (media/raw_io.cpp) and the container backends under src/media/image
// answer them. Nothing here ever opens a source for writing.
#ifndef REVENNA_MEDIA_SOURCE_H
#define REVENNA_MEDIA_SOURCE_H

#include <cstddef>
#include <cstdint>

// A source is a small table of operations chosen by one opener: the raw
// file/device backend of the platform layer, an in-memory source for tests
// and fuzzing, and one backend per container format behind the same table.
// Every read carries its offset; there is no shared read position, so the
// scan and a copy never disturb each other. Reads are in media bytes: a
// container's own layout (compression, sparse blocks, segments) never shows.
struct rvn_source;
struct rvn_media_check;

struct rvn_source_ops {
    // The container's name as users know it: "raw", "split raw", "EWF",
    // "VHD", "VHDX", "VMDK", "QCOW2", "memory", ...
    const char* format;
    // Reads up to len bytes at offset. Returns the count read (less than len
    // only where the source ends) or -1 when the read failed.
    long long (*read_at)(rvn_source* source, uint64_t offset, void* buf, size_t len);
    // Releases the backend's state (not the rvn_source itself).
    void (*close)(rvn_source* source);
};

struct rvn_source {
    const rvn_source_ops* ops;  // set by the backend's opener, never changed
    uint64_t size;              // bytes of media the source holds
    uint32_t sector_size;       // the unit reads are aligned to (512)
    void* backend;              // the backend's own state
    // Hashes of the media the container stores, checked against the bytes
    // read through rvn_read_at and rvn_read_around; null when the container
    // stores none. Owned by the source; set by the opener before the source
    // is shared, then fed and asked from any thread under its own lock.
    rvn_media_check* check;
};

typedef rvn_source* rvn_handle;
constexpr rvn_handle RVN_NO_HANDLE = nullptr;

// Opens a file or block device read-only as its media: a regular file is
// taken for a container when its content says so (EWF/E01, VHD, VHDX, VMDK,
// QCOW2, or the first of a set of split raw segments) and read through that
// format; anything else, and every block device, is read raw. RVN_NO_HANDLE
// on failure, with *error_out (when given) set to a heap-owned text naming
// the file and the reason; free it with free().
rvn_handle rvn_open_source(const char* path, char** error_out);
// rvn_open_source without the text; errno tells why when no container was involved.
rvn_handle rvn_open_read(const char* path);

// Opens a device node this process may not open itself (EACCES, EPERM)
// through a door the system keeps for users: a read-only descriptor, or -1
// with errno set. A descriptor from the door goes back through its closer,
// which may hold the device for other sources of the same node. Installed
// once at start-up, before any thread opens a source.
typedef int (*rvn_device_opener)(const char* path);
typedef void (*rvn_device_closer)(int fd);
void rvn_set_device_opener(rvn_device_opener opener, rvn_device_closer closer);
void rvn_close(rvn_handle handle);

// The container format of a source ("raw" for a file or device read as it
// is); "" for no source.
const char* rvn_source_format(rvn_handle handle);

// A hash of the media that the container stores, and whether the bytes read
// matched it.
enum rvn_hash_state {
    RVN_HASH_NOT_CHECKED = 0,  // the media was not read whole, front to back
    RVN_HASH_MATCHED = 1,
    RVN_HASH_MISMATCHED = 2,
};
struct rvn_stored_hash {
    const char* type;   // "md5" or "sha1"
    char stored[41];    // the stored value in lower-case hex
    char computed[41];  // the value of the bytes read; "" unless checked
    rvn_hash_state state;
};
// The stored hashes of a source, at most `max` of them, in the order md5,
// sha1. Returns how many were filled in (0 when the container stores none).
// A hash is checked when the source's reads covered the media from its first
// to its last byte in order, as a scan of the whole media reads it.
int rvn_source_hashes(rvn_handle handle, rvn_stored_hash* out, int max);
// Gives a source the hashes its container stores (hex texts; null or "" for
// none). Called by a backend's opener; false when memory is short.
bool rvn_source_set_stored_hashes(rvn_handle handle, const char* md5_hex, const char* sha1_hex);
// Bytes a reader got straight from the backend (not through rvn_read_at),
// for the stored-hash check: readers that go around bad sectors call it.
void rvn_source_note_read(rvn_handle handle, uint64_t offset, const void* buf, uint64_t got);

// Reads up to len bytes at offset, retrying short reads until len bytes are
// read, the source ends or it fails. Returns the count read, or -1 when the
// first read failed.
long long rvn_read_at(rvn_handle handle, uint64_t offset, void* buf, size_t len);
// rvn_read_at for a few bytes out of the scan's order, from the search thread
// while the scan's reader reads on: it leaves the stored-hash check alone.
long long rvn_peek_at(rvn_handle handle, uint64_t offset, void* buf, size_t len);
// Size of the source's media; false when there is no source.
bool rvn_source_size(rvn_handle handle, uint64_t* size);

// Wraps a source around a backend's operations and state; null when memory
// is short (the backend's close is then called).
rvn_handle rvn_source_new(const rvn_source_ops* ops, void* backend, uint64_t size);

// A source over bytes in memory that stand at absolute offset `base`: reads
// before base fail, reads past base + size come up short, and its size is
// base + size. The bytes are not copied and must outlive the source.
rvn_handle rvn_open_memory(const uint8_t* data, uint64_t size, uint64_t base);

// One stretch of a file that lies in several: [offset, offset + length) in
// absolute offsets of the device or image.
struct rvn_piece {
    uint64_t offset;
    uint64_t length;
};

// A source whose media is the pieces of `parent` one after the other: byte 0
// is the first piece's first byte, and its size is the pieces' lengths added
// up. A read that crosses from one piece into the next is split into reads of
// the parent; a read the parent fails fails here the same way, and where the
// parent ends (a piece past its end) this source ends too. The pieces are
// copied; zero-length ones are dropped. Closing it leaves the parent open,
// and the parent must outlive it. RVN_NO_HANDLE when there is no parent,
// the pieces overflow 64-bit offsets, or memory is short.
rvn_handle rvn_open_pieces(rvn_handle parent, const rvn_piece* pieces, size_t count);
// The parent of a source over pieces; RVN_NO_HANDLE for any other source.
rvn_handle rvn_pieces_parent(rvn_handle handle);

// A buffer for large reads, aligned so that the system can back it with large
// pages: copying from the page cache into a 4 MiB buffer of small pages costs
// several times as much. Zeroed when asked. Free it with free(); null when
// memory is short.
void* rvn_alloc_read_buffer(size_t size, bool zeroed);

// The system's text for the last error of this thread.
const char* rvn_last_error_text();

// Resolves a path to its absolute form (at most max_len bytes with the NUL);
// false when it cannot be resolved.
bool rvn_full_path(const char* path, char* out, size_t max_len);

// True when writing into `folder` would write onto the source `device`: a
// block device (the device itself, the disk it belongs to, or one of its
// partitions) or an image file. Writes reach an image file through a loop
// device that has it attached (a mounted image), also when that file system
// sits in turn on the device or in the image through another loop device.
// A folder beside an image file, on the file system that holds it, never
// conflicts. A folder that does not exist yet is judged by its nearest
// existing parent.
bool rvn_folder_on_device(const char* folder, const char* device);

// Gives a written file the times its original had (UTC seconds; an accessed
// time of 0 takes the modified one). False when they could not be set.
bool rvn_set_file_times(const char* path, long long modified, long long accessed);
// The same for a file open for writing.
bool rvn_set_fd_times(int fd, long long modified, long long accessed);

#endif
