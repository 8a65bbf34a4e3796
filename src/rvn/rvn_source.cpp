// The parts of the source table that do not depend on a backend: wrapping a
// backend, reading through it, closing it, and the in-memory source.
#include <cstdlib>
#include <cstring>

#include "rvn/rvn_handle.h"

rvn_handle rvn_source_new(const rvn_source_ops* ops, void* backend, uint64_t size)
{
    rvn_source* source = static_cast<rvn_source*>(calloc(1, sizeof(rvn_source)));
    if (!source) {
        // Allocation failed: the close callback still runs, on a temporary source, so that the
        // backend is released even though no handle is returned.
        rvn_source stand_in{ops, size, 512, backend};
        if (ops && ops->close) ops->close(&stand_in);
        return RVN_NO_HANDLE;
    }
    source->ops = ops;
    source->backend = backend;
    source->size = size;
    source->sector_size = 512;
    return source;
}

// Runs the backend's close callback, which releases the backend, and then frees the source record
// itself.
void rvn_close(rvn_handle handle)
{
    if (handle == RVN_NO_HANDLE) return;
    if (handle->ops && handle->ops->close) handle->ops->close(handle);
    free(handle);
}

long long rvn_read_at(rvn_handle handle, uint64_t offset, void* buf, size_t len)
{
    if (handle == RVN_NO_HANDLE || !handle->ops || !handle->ops->read_at) return -1;
    char* out = static_cast<char*>(buf);
    size_t done = 0;
    // Keeps calling the backend until len bytes arrive or it returns 0 at the end. An error after
    // some bytes returns the partial count, and -1 only when nothing was read. For example, 600
    // bytes followed by an error give 600.
    while (done < len) {
        long long got = handle->ops->read_at(handle, offset + done, out + done, len - done);
        if (got < 0) return done == 0 ? -1 : (long long)done;
        if (got == 0) break;
        done += (size_t)got;
    }
    return (long long)done;
}

bool rvn_source_size(rvn_handle handle, uint64_t* size)
{
    if (handle == RVN_NO_HANDLE) return false;
    *size = handle->size;
    return true;
}

namespace {

struct memory_source {
    const uint8_t* data;
    uint64_t base;
};

// Offsets are absolute: data[0] lies at base, and source->size is base plus the byte count. With
// base 100 and 200 bytes, offset 250 and len 100 copy 50 bytes from data+150.
long long memory_read_at(rvn_source* source, uint64_t offset, void* buf, size_t len)
{
    const memory_source* m = static_cast<const memory_source*>(source->backend);
    if (offset < m->base) return -1;
    if (offset >= source->size) return 0;
    const uint64_t at = offset - m->base;
    uint64_t n = source->size - offset;
    if (n > len) n = len;
    std::memcpy(buf, m->data + at, (size_t)n);
    return (long long)n;
}

// Frees only the memory_source record; the caller keeps ownership of the bytes it points at.
void memory_close(rvn_source* source) { free(source->backend); }

const rvn_source_ops kMemoryOps = {"memory", memory_read_at, memory_close};

}  // namespace

rvn_handle rvn_open_memory(const uint8_t* data, uint64_t size, uint64_t base)
{
    memory_source* m = static_cast<memory_source*>(calloc(1, sizeof(memory_source)));
    if (!m) return RVN_NO_HANDLE;
    m->data = data;
    m->base = base;
    // The source's size is where its bytes end.
    return rvn_source_new(&kMemoryOps, m, base + size);
}
