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
    rvn_handle b = rvn_open_read(path);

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

// The copy itself; the caller holds the extraction lock. Returns 1 when the
// file was written whole, 0 when it was stopped or failed.
int copy_file(rvn_file* file, FILE* out, rvn_handle holder, rvn_extract_callback scan_func)
{
    const uint64_t off = file->offset;
    const uint64_t size = file->size;
    uint64_t done = 0;

    const char* chunk = nullptr;
    uint64_t chunk_len = 0;
    char sector[kSector];

    const uint64_t r = off % kSector;
    if (r != 0) {
        // Every read of the holder starts on a sector boundary.
        if (!rvn_seek(holder, off - r)) return 0;
        long long got = rvn_read(holder, sector, kSector);
        if (got <= 0 || (uint64_t)got < r) return 0;
        chunk = sector + r;
        chunk_len = (uint64_t)got - r;
        if (chunk_len > size) chunk_len = size;
    } else {
        if (!rvn_seek(holder, off)) return 0;
    }

    for (;;) {
        if (!chunk) {
            if (done >= size) break;
            long long got = rvn_read(holder, g_extract_buffer, kExtractChunk);
            if (got <= 0) break;
            chunk = g_extract_buffer;
            chunk_len = (uint64_t)got;
            if (chunk_len > size - done) chunk_len = size - done;
        }
        if (chunk_len == 0) break;
        done += chunk_len;
        if (scan_func(size, done, file, nullptr) == -2) return 0;
        if (!write_chunk(out, chunk, (size_t)chunk_len)) return 0;
        chunk = nullptr;
    }
    return done == size ? 1 : 0;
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
