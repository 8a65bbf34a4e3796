// Read handles of raw sources (disks, partitions, image files).
//
// The service and the engine only read through these functions; the platform
// layer under src/rvn/linux answers them. Nothing here ever opens a source
// for writing.
#ifndef REVENNA_RVN_RVN_HANDLE_H
#define REVENNA_RVN_RVN_HANDLE_H

#include <cstddef>
#include <cstdint>

// A source is a small table of operations chosen by one opener: the raw
// file/device backend of the platform layer, an in-memory source for tests
// and fuzzing, and further image formats behind the same table. Every read
// carries its offset; there is no shared read position, so the scan and a
// copy never disturb each other.
struct rvn_source;

struct rvn_source_ops {
    const char* format;  // the container's name: "raw", "memory", ...
    // Reads up to len bytes at offset. Returns the count read (less than len
    // only where the source ends) or -1 when the read failed.
    long long (*read_at)(rvn_source* source, uint64_t offset, void* buf, size_t len);
    // Releases the backend's state (not the rvn_source itself).
    void (*close)(rvn_source* source);
};

struct rvn_source {
    const rvn_source_ops* ops;   // set by the backend's opener, never changed
    uint64_t size;               // bytes of media the source holds
    uint32_t sector_size;        // the unit reads are aligned to (512)
    void* backend;               // the backend's own state
};

typedef rvn_source* rvn_handle;
constexpr rvn_handle RVN_NO_HANDLE = nullptr;

// Opens a file or block device read-only; RVN_NO_HANDLE on failure.
rvn_handle rvn_open_read(const char* path);
void rvn_close(rvn_handle handle);

// Reads up to len bytes at offset, retrying short reads until len bytes are
// read, the source ends or it fails. Returns the count read, or -1 when the
// first read failed.
long long rvn_read_at(rvn_handle handle, uint64_t offset, void* buf, size_t len);
// Size of the source's media; false when there is no source.
bool rvn_source_size(rvn_handle handle, uint64_t* size);

// Wraps a source around a backend's operations and state; null when memory
// is short (the backend's close is then called).
rvn_handle rvn_source_new(const rvn_source_ops* ops, void* backend, uint64_t size);

// A source over bytes in memory that stand at absolute offset `base`: reads
// before base fail, reads past base + size come up short, and its size is
// base + size. The bytes are not copied and must outlive the source.
rvn_handle rvn_open_memory(const uint8_t* data, uint64_t size, uint64_t base);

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

// True when writing into `folder` would write onto the block device `device`
// (the device itself, the disk it belongs to, or one of its partitions).
// A regular file as source never conflicts. A folder that does not exist yet
// is judged by its nearest existing parent.
bool rvn_folder_on_device(const char* folder, const char* device);

#endif
