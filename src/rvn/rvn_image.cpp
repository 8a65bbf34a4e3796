// Disk image sources and copying a found file out of its source.
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "rvn/rvn_info.h"

namespace {

constexpr uint64_t kSector = 512;
constexpr size_t kExtractChunk = 1048576;

// One copy at a time: the buffer is process-wide and every copy from a device
// moves the same extract handle.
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
    rvn_node* partition = rvn_node_new(device, name);
    if (!partition) return device;
    device->path = rvn_strdup(path);
    partition->path = rvn_strdup(path);
    device->removable = 1;
    partition->removable = 1;

    rvn_handle a = rvn_open_read(path);
    uint64_t size = ~0ULL;
    if (!rvn_source_size(a, &size)) size = ~0ULL;
    rvn_handle b = a ? rvn_open_read(path) : RVN_NO_HANDLE;

    device->scan_handle = partition->scan_handle = a;
    device->extract_handle = partition->extract_handle = b;
    device->size = partition->size = size;
    partition->label = rvn_strdup(path);
    partition->info = rvn_size_text(size);
    partition->free_size = 0;
    partition->start_offset = 0;
    return device;
}

namespace {

// Writes one chunk; false when the write fails or comes up short.
bool write_chunk(FILE* out, const char* data, size_t len)
{
    return std::fwrite(data, 1, len, out) == len;
}

// The copy itself; the caller holds the extraction lock. Reads only the
// sectors the file covers, at most one buffer at a time. Returns 1 when the
// file was written whole, 0 when it was stopped or failed.
int copy_file(rvn_file* file, FILE* out, rvn_handle holder, rvn_extract_callback scan_func)
{
    const uint64_t size = file->size;
    // Every read of the holder starts on a sector boundary and asks for whole
    // sectors; the bytes before the file in its first sector are skipped.
    uint64_t skip = file->offset % kSector;
    uint64_t at = file->offset - skip;
    uint64_t done = 0;
    while (done < size) {
        uint64_t want = skip + (size - done);
        want = (want + kSector - 1) / kSector * kSector;
        if (want > kExtractChunk) want = kExtractChunk;
        long long got = rvn_read_at(holder, at, g_extract_buffer, (size_t)want);
        if (got <= 0 || (uint64_t)got <= skip) return 0;
        uint64_t take = (uint64_t)got - skip;
        if (take > size - done) take = size - done;
        done += take;
        if (scan_func(size, done, file, nullptr) == -2) return 0;
        if (!write_chunk(out, g_extract_buffer + skip, (size_t)take)) return 0;
        at += (uint64_t)got;
        skip = 0;
        if ((uint64_t)got < want && done < size) return 0;  // the source ended early
    }
    return 1;
}

}  // namespace

int rvn_recover_file(rvn_info* /*table*/, rvn_file* file, const char* out_path,
                     rvn_handle partition_holder, rvn_extract_callback scan_func,
                     void* /*unused*/)
{
    assert(scan_func && "scan_func");
    assert(partition_holder != RVN_NO_HANDLE && "partition_holder");
    if (!file || !out_path || !scan_func || partition_holder == RVN_NO_HANDLE) return 0;

    std::lock_guard<std::mutex> guard(g_extract_lock);
    if (!g_extract_buffer) {
        g_extract_buffer = static_cast<char*>(malloc(kExtractChunk + 1));
        if (!g_extract_buffer) return 0;
        g_extract_buffer[kExtractChunk] = 0;
    }

    FILE* out = std::fopen(out_path, "wb");
    if (!out) return 0;
    int ok = copy_file(file, out, partition_holder, scan_func);
    if (std::fclose(out) != 0) ok = 0;
    return ok;
}
