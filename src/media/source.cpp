// The parts of the source table that do not depend on a backend: wrapping a
// backend, reading through it, checking the media against the hashes its
// container stores, closing it, and the in-memory source.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <nettle/md5.h>
#include <nettle/sha1.h>

#include "media/source.h"

// The stored hashes of a source and the running hashes of the bytes read
// through it, front to back from byte 0. Reads that do not continue exactly
// where the hashed bytes end leave the hashes alone (a scan reads the media
// once in order; a copy's reads are elsewhere and are not counted).
//
// The scan's reader, a copy, an integrity check and the name walk may read
// one source at once: whether a read continues the hashed bytes and feeding
// it in must be one step, or two readers of the same bytes both feed them.
struct rvn_media_check {
    char md5[33] = "";  // stored, lower-case hex; "" for none
    char sha1[41] = "";
    std::mutex lock;      // guards the fields below
    uint64_t hashed = 0;  // bytes [0, hashed) went into the hashes
    md5_ctx md5_state;
    sha1_ctx sha1_state;
};

namespace {

void to_hex(const uint8_t* bytes, size_t n, char* out)
{
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    out[2 * n] = '\0';
}

// Copies a hex text of exactly `digits` hex digits in lower case; "" when it
// is not one.
void copy_hex(const char* text, size_t digits, char* out)
{
    out[0] = '\0';
    if (!text || std::strlen(text) != digits) return;
    for (size_t i = 0; i < digits; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'F') c = (char)(c - 'A' + 'a');
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            out[0] = '\0';
            return;
        }
        out[i] = c;
    }
    out[digits] = '\0';
}

void note_read(rvn_media_check* check, uint64_t offset, const void* buf, uint64_t got)
{
    std::lock_guard<std::mutex> guard(check->lock);
    if (offset > check->hashed || offset + got <= check->hashed) return;
    const uint64_t skip = check->hashed - offset;  // bytes already hashed by an overlapping read
    const uint8_t* from = static_cast<const uint8_t*>(buf) + skip;
    const size_t n = (size_t)(got - skip);
    md5_update(&check->md5_state, n, from);
    sha1_update(&check->sha1_state, n, from);
    check->hashed += n;
}

}  // namespace

rvn_handle rvn_source_new(const rvn_source_ops* ops, void* backend, uint64_t size)
{
    rvn_source* source = static_cast<rvn_source*>(calloc(1, sizeof(rvn_source)));
    if (!source) {
        rvn_source stand_in{ops, size, 512, backend, nullptr};
        if (ops && ops->close) ops->close(&stand_in);
        return RVN_NO_HANDLE;
    }
    source->ops = ops;
    source->backend = backend;
    source->size = size;
    source->sector_size = 512;
    return source;
}

void rvn_close(rvn_handle handle)
{
    if (handle == RVN_NO_HANDLE) return;
    if (handle->ops && handle->ops->close) handle->ops->close(handle);
    delete handle->check;
    free(handle);
}

void rvn_source_note_read(rvn_handle handle, uint64_t offset, const void* buf, uint64_t got)
{
    if (handle != RVN_NO_HANDLE && handle->check && got > 0)
        note_read(handle->check, offset, buf, got);
}

namespace {

long long read_fully(rvn_handle handle, uint64_t offset, void* buf, size_t len, bool check)
{
    if (handle == RVN_NO_HANDLE || !handle->ops || !handle->ops->read_at) return -1;
    char* out = static_cast<char*>(buf);
    size_t done = 0;
    while (done < len) {
        long long got = handle->ops->read_at(handle, offset + done, out + done, len - done);
        if (got < 0) return done == 0 ? -1 : (long long)done;
        if (got == 0) break;
        if (check && handle->check)
            note_read(handle->check, offset + done, out + done, (uint64_t)got);
        done += (size_t)got;
    }
    return (long long)done;
}

}  // namespace

long long rvn_read_at(rvn_handle handle, uint64_t offset, void* buf, size_t len)
{
    return read_fully(handle, offset, buf, len, true);
}

long long rvn_peek_at(rvn_handle handle, uint64_t offset, void* buf, size_t len)
{
    return read_fully(handle, offset, buf, len, false);
}

const char* rvn_source_format(rvn_handle handle)
{
    if (handle == RVN_NO_HANDLE || !handle->ops || !handle->ops->format) return "";
    return handle->ops->format;
}

bool rvn_source_set_stored_hashes(rvn_handle handle, const char* md5_hex, const char* sha1_hex)
{
    if (handle == RVN_NO_HANDLE) return false;
    char md5[33], sha1[41];
    copy_hex(md5_hex, 32, md5);
    copy_hex(sha1_hex, 40, sha1);
    if (!md5[0] && !sha1[0]) return true;
    rvn_media_check* check = new (std::nothrow) rvn_media_check;
    if (!check) return false;
    std::memcpy(check->md5, md5, sizeof md5);
    std::memcpy(check->sha1, sha1, sizeof sha1);
    md5_init(&check->md5_state);
    sha1_init(&check->sha1_state);
    delete handle->check;
    handle->check = check;
    return true;
}

int rvn_source_hashes(rvn_handle handle, rvn_stored_hash* out, int max)
{
    if (handle == RVN_NO_HANDLE || !handle->check || !out) return 0;
    rvn_media_check* check = handle->check;
    std::lock_guard<std::mutex> guard(check->lock);
    const bool whole = check->hashed == handle->size;
    int n = 0;
    if (check->md5[0] && n < max) {
        rvn_stored_hash& h = out[n++];
        h.type = "md5";
        std::memcpy(h.stored, check->md5, sizeof check->md5);
        h.computed[0] = '\0';
        h.state = RVN_HASH_NOT_CHECKED;
        if (whole) {
            // The digest functions reset their state: work on a copy.
            md5_ctx copy = check->md5_state;
            uint8_t digest[MD5_DIGEST_SIZE];
            md5_digest(&copy, sizeof digest, digest);
            to_hex(digest, sizeof digest, h.computed);
            h.state =
                std::strcmp(h.computed, h.stored) == 0 ? RVN_HASH_MATCHED : RVN_HASH_MISMATCHED;
        }
    }
    if (check->sha1[0] && n < max) {
        rvn_stored_hash& h = out[n++];
        h.type = "sha1";
        std::memcpy(h.stored, check->sha1, sizeof check->sha1);
        h.computed[0] = '\0';
        h.state = RVN_HASH_NOT_CHECKED;
        if (whole) {
            sha1_ctx copy = check->sha1_state;
            uint8_t digest[SHA1_DIGEST_SIZE];
            sha1_digest(&copy, sizeof digest, digest);
            to_hex(digest, sizeof digest, h.computed);
            h.state =
                std::strcmp(h.computed, h.stored) == 0 ? RVN_HASH_MATCHED : RVN_HASH_MISMATCHED;
        }
    }
    return n;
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
