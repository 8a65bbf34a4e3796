// Disk image sources and copying a found file out of its source.
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "service/partition_table.h"
#include "service/scan_service.h"
#include "media/read_around.h"

namespace {

constexpr uint64_t kSector = 512;
constexpr size_t kExtractChunk = 1048576;

// One copy at a time: the buffer is process-wide.
std::mutex g_extract_lock;
char* g_extract_buffer = nullptr;  // kExtractChunk bytes plus a trailing 0

const char* base_name(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

}  // namespace

rvn_node* rvn_open_image(rvn_node* parent, const char* path)
{
    if (!path) return nullptr;
    const char* name = base_name(path);
    rvn_node* device = rvn_node_new(parent, name);
    if (!device) return nullptr;
    rvn_node* whole = rvn_node_new(device, name);
    if (!whole) return device;
    device->path = rvn_strdup(path);
    whole->path = rvn_strdup(path);
    device->removable = 1;
    whole->removable = 1;

    // The image is read as the media it holds: a container's format is
    // undone here, and every size below is the media's, not the file's.
    char* error = nullptr;
    rvn_handle a = rvn_open_source(path, &error);
    uint64_t size = ~0ULL;
    if (!rvn_source_size(a, &size)) size = ~0ULL;
    rvn_handle b = RVN_NO_HANDLE;
    if (a != RVN_NO_HANDLE) {
        b = rvn_open_source(path, &error);
        if (b == RVN_NO_HANDLE) {
            rvn_close(a);
            a = RVN_NO_HANDLE;
            size = ~0ULL;
        }
    }
    device->info = error;  // why the image cannot be read; null when it can

    device->scan_handle = whole->scan_handle = a;
    device->extract_handle = whole->extract_handle = b;
    device->size = whole->size = size;
    whole->label = rvn_strdup(path);
    whole->info = rvn_size_text(size);
    whole->free_size = 0;
    whole->start_offset = 0;

    // The partitions of the media follow the whole image, named as the
    // command line's --partition numbers them.
    std::vector<disk_layout_entry> layout;
    if (a != RVN_NO_HANDLE && rvn_read_partition_table(a, &layout)) {
        for (size_t index = 0; index < layout.size(); ++index) {
            const disk_layout_entry& entry = layout[index];
            if (entry.length == 0) continue;
            const std::string label = "PARTITION-" + std::to_string(index);
            rvn_node* partition = rvn_node_new(device, label.c_str());
            if (!partition) break;
            partition->path = rvn_strdup(path);
            partition->label = rvn_strdup(path);
            partition->removable = 1;
            partition->scan_handle = a;
            partition->extract_handle = b;
            partition->start_offset = entry.start;
            partition->size = entry.length;
            partition->info = rvn_size_text(entry.length);
        }
    }
    return device;
}

namespace {

// Writes one chunk whole; false with errno set when the output cannot take
// it. A signal handler without SA_RESTART may interrupt a write.
bool write_chunk(int out, const char* data, size_t len)
{
    while (len > 0) {
        const ssize_t put = ::write(out, data, len);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = EIO;
            return false;
        }
        data += put;
        len -= (size_t)put;
    }
    return true;
}

// The copy itself; the caller holds the extraction lock. Reads only the
// sectors the file covers, at most one buffer at a time, around what cannot
// be read: such sectors are written as zeros and counted in the outcome.
// The file's bytes start at `start` in `holder` (a source over its pieces
// when it has several, where it starts at 0).
void copy_file(rvn_file* file, uint64_t start, int out, rvn_handle holder,
               rvn_extract_callback scan_func, rvn_copy_outcome* outcome)
{
    const uint64_t size = file->size;
    rvn_rescue_state rescue{};
    rvn_unreadable_list unreadable;
    // Every read of the holder starts on a sector boundary and asks for whole
    // sectors; the bytes before the file in its first sector are skipped.
    uint64_t skip = start % kSector;
    uint64_t at = start - skip;
    uint64_t done = 0;
    while (done < size) {
        uint64_t want = skip + (size - done);
        want = (want + kSector - 1) / kSector * kSector;
        if (want > kExtractChunk) want = kExtractChunk;
        long long got = rvn_read_around(holder, at, g_extract_buffer, (size_t)want, (size_t)want,
                                        &rescue, &unreadable);
        if (got <= 0 || (uint64_t)got <= skip) {
            outcome->source_ended = true;
            break;
        }
        uint64_t take = (uint64_t)got - skip;
        if (take > size - done) take = size - done;
        if (scan_func(size, done + take, file, nullptr) == -2) {
            outcome->stopped = true;
            break;
        }
        if (!write_chunk(out, g_extract_buffer + skip, (size_t)take)) {
            outcome->write_failed = true;
            outcome->write_error = errno;
            break;
        }
        done += take;
        outcome->written = done;
        at += (uint64_t)got;
        skip = 0;
        if ((uint64_t)got < want && done < size) {
            outcome->source_ended = true;
            break;
        }
    }
    outcome->unreadable_bytes = unreadable.total_within(start, start + done);
}

}  // namespace

int rvn_recover_to_fd(rvn_file* file, int out, rvn_handle partition_holder,
                      rvn_extract_callback scan_func, rvn_copy_outcome* outcome)
{
    assert(scan_func && "scan_func");
    assert(partition_holder != RVN_NO_HANDLE && "partition_holder");
    rvn_copy_outcome ignored;
    if (!outcome) outcome = &ignored;
    *outcome = rvn_copy_outcome{};
    if (!file || out < 0 || !scan_func || partition_holder == RVN_NO_HANDLE) return 0;
    outcome->created = true;  // the caller made it

    std::lock_guard<std::mutex> guard(g_extract_lock);
    if (!g_extract_buffer) {
        g_extract_buffer = static_cast<char*>(malloc(kExtractChunk + 1));
        if (!g_extract_buffer) {
            outcome->write_failed = true;
            outcome->write_error = ENOMEM;
            errno = ENOMEM;
            return 0;
        }
        g_extract_buffer[kExtractChunk] = 0;
    }
    // A file in pieces is read through a source over them.
    uint64_t start = 0;
    bool owned = false;
    rvn_handle reader = rvn_file_reader(file, partition_holder, &start, &owned);
    if (reader == RVN_NO_HANDLE) {
        outcome->write_failed = true;
        outcome->write_error = ENOMEM;
        errno = ENOMEM;
        return 0;
    }
    copy_file(file, start, out, reader, scan_func, outcome);
    if (owned) rvn_close(reader);
    if (outcome->write_failed) errno = outcome->write_error;
    // Whole only when every byte was read and written.
    return outcome->written == file->size && outcome->unreadable_bytes == 0 && !outcome->stopped &&
                   !outcome->source_ended && !outcome->write_failed
               ? 1
               : 0;
}

int rvn_recover_file(scan_service* /*table*/, rvn_file* file, const char* out_path,
                     rvn_handle partition_holder, rvn_extract_callback scan_func,
                     rvn_copy_outcome* outcome)
{
    assert(scan_func && "scan_func");
    assert(partition_holder != RVN_NO_HANDLE && "partition_holder");
    rvn_copy_outcome ignored;
    if (!outcome) outcome = &ignored;
    *outcome = rvn_copy_outcome{};
    if (!file || !out_path || !scan_func || partition_holder == RVN_NO_HANDLE) return 0;

    const int out = ::open(out_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) return 0;
    int whole = rvn_recover_to_fd(file, out, partition_holder, scan_func, outcome);
    const int copy_errno = errno;
    if (::close(out) != 0 && !outcome->write_failed) {
        outcome->write_failed = true;
        outcome->write_error = errno;
        whole = 0;
    } else {
        errno = copy_errno;
    }
    return whole;
}
