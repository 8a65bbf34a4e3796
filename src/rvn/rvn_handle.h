// Read handles of raw sources (disks, partitions, image files).
//
// The service and the engine only read through these functions; the platform
// layer under src/rvn/linux answers them. Nothing here ever opens a source
// for writing.
#ifndef REVENNA_RVN_RVN_HANDLE_H
#define REVENNA_RVN_RVN_HANDLE_H

#include <cstddef>
#include <cstdint>

typedef int rvn_handle;             // a file descriptor on Linux
constexpr rvn_handle RVN_NO_HANDLE = -1;

// Opens a file or block device read-only; RVN_NO_HANDLE on failure.
rvn_handle rvn_open_read(const char* path);
void rvn_close(rvn_handle handle);

// Moves the read position; false on failure.
bool rvn_seek(rvn_handle handle, uint64_t offset);
// The current read position; false on failure.
bool rvn_tell(rvn_handle handle, uint64_t* offset);
// Size of the file or device (seeks to the end and back); false on failure.
bool rvn_source_size(rvn_handle handle, uint64_t* size);
// Reads up to len bytes at the current position, retrying short reads until
// len bytes are read, the source ends or it fails. Returns the count read,
// or -1 when the first read failed.
long long rvn_read(rvn_handle handle, void* buf, size_t len);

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
