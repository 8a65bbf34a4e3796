// QEMU copy-on-write disks (QCOW version 1, 2 and 3) through libqcow. Only
// the clusters written are stored, possibly compressed; the others read as
// zeros. An encrypted disk, and an overlay whose data partly lies in a
// backing file, are refused.
#include <climits>
#include <mutex>
#include <new>

#include <libqcow.h>

#include "media/image/image_backends.h"

namespace {

// Room for the library's error backtrace, of which library_cause keeps only the first line.
constexpr size_t kCauseText = 2048;

// The backend behind a source made by open_qcow_source; qcow_close frees it and the library file
// it holds.
struct qcow_source {
    std::mutex lock;  // one read through the library handle at a time
    libqcow_file_t* file = nullptr;
};

// Consumes error: it is freed here whether or not text is taken from it, so callers must not use
// it afterwards. A null error gives an empty cause.
std::string cause_of(libqcow_error_t* error)
{
    if (!error) return std::string();
    char text[kCauseText] = {0};
    libqcow_error_backtrace_sprint(error, text, sizeof text);
    libqcow_error_free(&error);
    return library_cause(text);
}

// Clamps the request to the media's end before reading: with a size of 1000, offset 900 and len
// 512, it reads 100 bytes. An offset at or past the end gives 0, and a library failure gives -1.
long long qcow_read_at(rvn_source* source, uint64_t offset, void* buf, size_t len)
{
    qcow_source* qcow = static_cast<qcow_source*>(source->backend);
    if (offset >= source->size) return 0;
    if (len > source->size - offset) len = (size_t)(source->size - offset);
    // The library returns ssize_t, so a count above SSIZE_MAX could not be returned.
    if (len > (size_t)SSIZE_MAX) len = (size_t)SSIZE_MAX;
    // Reads through the one library file are serialized.
    std::lock_guard<std::mutex> guard(qcow->lock);
    libqcow_error_t* error = nullptr;
    ssize_t got = libqcow_file_read_buffer_at_offset(qcow->file, buf, len, (off64_t)offset, &error);
    if (got < 0) {
        libqcow_error_free(&error);
        return -1;
    }
    return (long long)got;
}

// Also frees a backend that open_qcow_source only partly built: a null backend or a null file is
// skipped.
void qcow_close(rvn_source* source)
{
    qcow_source* qcow = static_cast<qcow_source*>(source->backend);
    if (!qcow) return;
    if (qcow->file) {
        libqcow_file_close(qcow->file, nullptr);
        libqcow_file_free(&qcow->file, nullptr);
    }
    delete qcow;
}

// One name for every QCOW version; the read and close are the ones above.
const rvn_source_ops kQcowOps = {"QCOW2", qcow_read_at, qcow_close};

}  // namespace

rvn_handle open_qcow_source(const std::string& path, std::string* reason)
{
    libqcow_error_t* error = nullptr;
    qcow_source* qcow = new (std::nothrow) qcow_source;
    if (!qcow || libqcow_file_initialize(&qcow->file, &error) != 1) {
        delete qcow;
        libqcow_error_free(&error);
        *reason = "out of memory";
        return RVN_NO_HANDLE;
    }
    uint32_t encryption = LIBQCOW_ENCRYPTION_METHOD_NONE;
    size_t backing = 0;
    size64_t media_size = 0;
    if (libqcow_file_open(qcow->file, path.c_str(), libqcow_get_access_flags_read(), &error) != 1) {
        *reason = "not a readable QCOW disk (" + cause_of(error) + ")";
    } else if (libqcow_file_get_encryption_method(qcow->file, &encryption, &error) != 1 ||
               libqcow_file_get_media_size(qcow->file, &media_size, &error) != 1) {
        *reason = "its header cannot be read (" + cause_of(error) + ")";
    } else if (encryption != LIBQCOW_ENCRYPTION_METHOD_NONE) {
        *reason = encryption == LIBQCOW_ENCRYPTION_METHOD_LUKS
                      ? "the disk is encrypted (LUKS); decrypt it with qemu-img convert first"
                      : "the disk is encrypted (AES); decrypt it with qemu-img convert first";
    } else if (libqcow_file_get_utf8_backing_filename_size(qcow->file, &backing, &error) == 1 &&
               backing > 1) {
        *reason = "an overlay disk: part of its data lies in its backing file; "
                  "merge them with qemu-img convert first";
    } else if (media_size == 0) {
        // Frees any error left by a failed backing-name query; that failure lets the checks fall
        // through as if there were no backing file.
        libqcow_error_free(&error);
        *reason = "the disk states no media size";
    } else {
        libqcow_error_free(&error);
        // On success the new source owns qcow and frees it through kQcowOps.
        rvn_handle source = rvn_source_new(&kQcowOps, qcow, media_size);
        if (!source) *reason = "out of memory";
        return source;
    }
    // Every refusal above ends here: a temporary source wraps qcow only so that qcow_close closes
    // the file and frees both.
    rvn_source stand_in{&kQcowOps, 0, 512, qcow, nullptr};
    qcow_close(&stand_in);
    return RVN_NO_HANDLE;
}
