// EnCase evidence files (E01, Ex01 and their segments E02, E03, ...) through
// libewf. The media is stored in compressed chunks, each with a checksum; a
// segment set is found from its first file with libewf_glob.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include <libewf.h>

#include "media/image/image_backends.h"

namespace {

constexpr size_t kMd5Size = 16;
constexpr size_t kSha1Size = 20;
constexpr size_t kCauseText = 2048;

struct ewf_source {
    std::mutex lock;  // one read through the library handle at a time
    libewf_handle_t* handle = nullptr;
    uint32_t sector_size = 512;  // the unit of the library's checksum error list
};

std::string cause_of(libewf_error_t* error)
{
    if (!error) return std::string();
    char text[kCauseText] = {0};
    libewf_error_backtrace_sprint(error, text, sizeof text);
    libewf_error_free(&error);
    return library_cause(text);
}

// True when [offset, offset + len) touches a chunk whose checksum failed on
// this handle. The library keeps those chunks as sector ranges, merged, and
// notes a chunk only on the read that decoded it: a later read of the same
// chunk comes from its cache with no new error, so every read is checked
// against the whole list, not against a count that changed. A list that
// cannot be asked counts as touched.
bool touches_bad_chunk(ewf_source* ewf, uint64_t offset, uint64_t len)
{
    libewf_error_t* error = nullptr;
    uint32_t count = 0;
    if (libewf_handle_get_number_of_checksum_errors(ewf->handle, &count, &error) != 1) {
        libewf_error_free(&error);
        return true;
    }
    const uint64_t first = offset / ewf->sector_size;
    const uint64_t last = (offset + len - 1) / ewf->sector_size;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t start = 0, sectors = 0;
        if (libewf_handle_get_checksum_error(ewf->handle, i, &start, &sectors, &error) != 1) {
            libewf_error_free(&error);
            return true;
        }
        if (sectors > 0 && start <= last && first < start + sectors) return true;
    }
    return false;
}

long long ewf_read_at(rvn_source* source, uint64_t offset, void* buf, size_t len)
{
    ewf_source* ewf = static_cast<ewf_source*>(source->backend);
    if (offset >= source->size) return 0;
    if (len > source->size - offset) len = (size_t)(source->size - offset);
    if (len > (size_t)SSIZE_MAX) len = (size_t)SSIZE_MAX;
    std::lock_guard<std::mutex> guard(ewf->lock);
    libewf_error_t* error = nullptr;
    ssize_t got = libewf_handle_read_random(ewf->handle, buf, len, (off64_t)offset, &error);
    if (got < 0) {
        libewf_error_free(&error);
        return -1;
    }
    // A chunk whose checksum fails comes back as zeros (or as its damaged
    // bytes): no data of the media, so the read fails and the reader goes
    // around the chunk sector by sector.
    if (got > 0 && touches_bad_chunk(ewf, offset, (uint64_t)got)) return -1;
    return (long long)got;
}

void ewf_close(rvn_source* source)
{
    ewf_source* ewf = static_cast<ewf_source*>(source->backend);
    if (!ewf) return;
    if (ewf->handle) {
        libewf_handle_close(ewf->handle, nullptr);
        libewf_handle_free(&ewf->handle, nullptr);
    }
    delete ewf;
}

const rvn_source_ops kEwfOps = {"EWF", ewf_read_at, ewf_close};

void to_hex(const uint8_t* bytes, size_t n, char* out)
{
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    out[2 * n] = '\0';
}

// A hash the acquisition stored, in hex; "" when there is none. The binary
// hash section is asked first, the header's text value after it.
std::string stored_hash(libewf_handle_t* handle, const char* name, size_t size)
{
    uint8_t digest[kSha1Size];
    char hex[2 * kSha1Size + 1] = {0};
    libewf_error_t* error = nullptr;
    int found = size == kMd5Size ? libewf_handle_get_md5_hash(handle, digest, size, &error)
                                 : libewf_handle_get_sha1_hash(handle, digest, size, &error);
    libewf_error_free(&error);
    if (found == 1) {
        to_hex(digest, size, hex);
        return hex;
    }
    uint8_t value[2 * kSha1Size + 1] = {0};
    found = libewf_handle_get_utf8_hash_value(handle, reinterpret_cast<const uint8_t*>(name),
                                              std::strlen(name), value, sizeof value, &error);
    libewf_error_free(&error);
    return found == 1 ? std::string(reinterpret_cast<char*>(value)) : std::string();
}

}  // namespace

rvn_handle open_ewf_source(const std::string& path, std::string* reason)
{
    libewf_error_t* error = nullptr;
    char** names = nullptr;
    int count = 0;
    if (libewf_glob(path.c_str(), path.size(), LIBEWF_FORMAT_UNKNOWN, &names, &count, &error) !=
            1 ||
        count < 1) {
        *reason = "its segment files cannot be found (" + cause_of(error) + ")";
        return RVN_NO_HANDLE;
    }
    ewf_source* ewf = new (std::nothrow) ewf_source;
    if (!ewf || libewf_handle_initialize(&ewf->handle, &error) != 1) {
        libewf_glob_free(names, count, nullptr);
        delete ewf;
        *reason = "out of memory";
        libewf_error_free(&error);
        return RVN_NO_HANDLE;
    }
    const int opened = libewf_handle_open(ewf->handle, names, count, LIBEWF_OPEN_READ, &error);
    libewf_glob_free(names, count, nullptr);
    size64_t media_size = 0;
    uint32_t sector = 0;
    if (opened != 1) {
        *reason = "not a readable EWF image (" + cause_of(error) + ")";
    } else if (libewf_handle_segment_files_corrupted(ewf->handle, &error) != 0) {
        // libewf opens an incomplete set and reads zeros where segments are
        // missing; that would be a scan of invented bytes.
        libewf_error_free(&error);
        *reason = "its segment files are incomplete or damaged: a segment is missing or cut short";
    } else if (libewf_handle_get_media_size(ewf->handle, &media_size, &error) != 1 ||
               media_size == 0) {
        *reason = "the image states no media size (" + cause_of(error) + ")";
    } else {
        if (libewf_handle_get_bytes_per_sector(ewf->handle, &sector, &error) != 1 || sector == 0) {
            libewf_error_free(&error);
            sector = 512;
        }
        ewf->sector_size = sector;
        const std::string md5 = stored_hash(ewf->handle, "MD5", kMd5Size);
        const std::string sha1 = stored_hash(ewf->handle, "SHA1", kSha1Size);
        rvn_handle source = rvn_source_new(&kEwfOps, ewf, media_size);
        if (!source) {
            *reason = "out of memory";
            return RVN_NO_HANDLE;
        }
        if (sector >= 512) source->sector_size = sector;
        if (!rvn_source_set_stored_hashes(source, md5.c_str(), sha1.c_str())) {
            rvn_close(source);
            *reason = "out of memory";
            return RVN_NO_HANDLE;
        }
        return source;
    }
    rvn_source stand_in{&kEwfOps, 0, 512, ewf, nullptr};
    ewf_close(&stand_in);
    return RVN_NO_HANDLE;
}
