// Virtual hard disks of Virtual PC and Hyper-V (VHD: fixed and dynamic;
// VHDX) through libvhdi. A dynamic disk stores only the blocks written; the
// others read as zeros. A differencing disk holds only the changes to its
// parent disk and is refused.
#include <climits>
#include <mutex>
#include <new>

#include <libvhdi.h>

#include "media/image/image_backends.h"

namespace {

// Room for the library's error backtrace; library_cause keeps its first line only.
constexpr size_t kCauseText = 2048;

// The backend of a VHD or VHDX source; vhdi_close frees it and the library file it holds.
struct vhdi_source {
    std::mutex lock;  // one read through the library handle at a time
    libvhdi_file_t* file = nullptr;
};

// Frees error as it reads it. A null error gives an empty cause, which shows as empty parentheses
// in the reason.
std::string cause_of(libvhdi_error_t* error)
{
    if (!error) return std::string();
    char text[kCauseText] = {0};
    libvhdi_error_backtrace_sprint(error, text, sizeof text);
    libvhdi_error_free(&error);
    return library_cause(text);
}

// Clamps len so the read stops at the media's end: offset 900, len 512 and size 1000 read 100
// bytes. At or past the end it gives 0, and a library failure gives -1.
long long vhdi_read_at(rvn_source* source, uint64_t offset, void* buf, size_t len)
{
    vhdi_source* vhdi = static_cast<vhdi_source*>(source->backend);
    if (offset >= source->size) return 0;
    if (len > source->size - offset) len = (size_t)(source->size - offset);
    if (len > (size_t)SSIZE_MAX) len = (size_t)SSIZE_MAX;
    // Reads through the one library file are serialized.
    std::lock_guard<std::mutex> guard(vhdi->lock);
    libvhdi_error_t* error = nullptr;
    ssize_t got = libvhdi_file_read_buffer_at_offset(vhdi->file, buf, len, (off64_t)offset, &error);
    if (got < 0) {
        libvhdi_error_free(&error);
        return -1;
    }
    return (long long)got;
}

// Tolerates a partly built backend: a null backend or a null file is skipped.
void vhdi_close(rvn_source* source)
{
    vhdi_source* vhdi = static_cast<vhdi_source*>(source->backend);
    if (!vhdi) return;
    if (vhdi->file) {
        libvhdi_file_close(vhdi->file, nullptr);
        libvhdi_file_free(&vhdi->file, nullptr);
    }
    delete vhdi;
}

// Both formats share the read and close; only the name differs, chosen by the file type the
// library reports.
const rvn_source_ops kVhdOps = {"VHD", vhdi_read_at, vhdi_close};
const rvn_source_ops kVhdxOps = {"VHDX", vhdi_read_at, vhdi_close};

}  // namespace

rvn_handle open_vhdi_source(const std::string& path, std::string* reason)
{
    libvhdi_error_t* error = nullptr;
    vhdi_source* vhdi = new (std::nothrow) vhdi_source;
    if (!vhdi || libvhdi_file_initialize(&vhdi->file, &error) != 1) {
        delete vhdi;
        libvhdi_error_free(&error);
        *reason = "out of memory";
        return RVN_NO_HANDLE;
    }
    int file_type = LIBVHDI_FILE_TYPE_UNKNOWN;
    uint32_t disk_type = 0;
    size64_t media_size = 0;
    uint32_t sector = 0;
    const rvn_source_ops* ops = &kVhdOps;
    if (libvhdi_file_open(vhdi->file, path.c_str(), libvhdi_get_access_flags_read(), &error) != 1) {
        *reason = "not a readable VHD or VHDX disk (" + cause_of(error) + ")";
    } else if (libvhdi_file_get_file_type(vhdi->file, &file_type, &error) != 1 ||
               libvhdi_file_get_disk_type(vhdi->file, &disk_type, &error) != 1 ||
               libvhdi_file_get_media_size(vhdi->file, &media_size, &error) != 1) {
        *reason = "its header cannot be read (" + cause_of(error) + ")";
    } else if (disk_type == LIBVHDI_DISK_TYPE_DIFFERENTIAL) {
        *reason = "a differencing disk: it holds only the changes to its parent disk; "
                  "open the parent disk instead";
    } else if (media_size == 0) {
        *reason = "the disk states no media size";
    } else {
        if (file_type == LIBVHDI_FILE_TYPE_VHDX) ops = &kVhdxOps;
        // A sector size the library cannot give falls back to 512, and its error is freed.
        if (libvhdi_file_get_bytes_per_sector(vhdi->file, &sector, &error) != 1) {
            libvhdi_error_free(&error);
            sector = 512;
        }
        rvn_handle source = rvn_source_new(ops, vhdi, media_size);
        if (!source) {
            *reason = "out of memory";
            return RVN_NO_HANDLE;
        }
        // Only sizes of 512 or more replace the source's sector size: 4096 is kept, while 0 or 256
        // leaves it unchanged.
        if (sector >= 512) source->sector_size = sector;
        return source;
    }
    // Every refusal above ends here: a temporary source wraps vhdi only so that vhdi_close closes
    // the file and frees both.
    rvn_source stand_in{ops, 0, 512, vhdi, nullptr};
    vhdi_close(&stand_in);
    return RVN_NO_HANDLE;
}
