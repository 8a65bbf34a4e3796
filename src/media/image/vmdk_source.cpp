// VMware virtual disks through libvmdk: a descriptor names the disk's
// extents, which are flat (raw) or sparse (only the grains written are
// stored) and may be split over several files ("-s001.vmdk", "-f001.vmdk").
// A monolithic sparse disk is one file whose descriptor sits inside it.
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <sys/stat.h>

#include <libbfio.h>
#include <libvmdk.h>

#include "media/image/image_backends.h"

namespace {

constexpr size_t kCauseText = 2048;
// The parent content id of a disk that has no parent.
constexpr uint32_t kNoParent = 0xFFFFFFFFu;

struct vmdk_source {
    std::mutex lock;  // one read through the library handle at a time
    libvmdk_handle_t* handle = nullptr;
    libbfio_pool_t* pool = nullptr;  // the extent files when opened by us; owned
};

std::string cause_of(libvmdk_error_t* error)
{
    if (!error) return std::string();
    char text[kCauseText] = {0};
    libvmdk_error_backtrace_sprint(error, text, sizeof text);
    libvmdk_error_free(&error);
    return library_cause(text);
}

long long vmdk_read_at(rvn_source* source, uint64_t offset, void* buf, size_t len)
{
    vmdk_source* vmdk = static_cast<vmdk_source*>(source->backend);
    if (offset >= source->size) return 0;
    if (len > source->size - offset) len = (size_t)(source->size - offset);
    if (len > (size_t)SSIZE_MAX) len = (size_t)SSIZE_MAX;
    std::lock_guard<std::mutex> guard(vmdk->lock);
    libvmdk_error_t* error = nullptr;
    ssize_t got =
        libvmdk_handle_read_buffer_at_offset(vmdk->handle, buf, len, (off64_t)offset, &error);
    if (got < 0) {
        libvmdk_error_free(&error);
        return -1;
    }
    return (long long)got;
}

void vmdk_close(rvn_source* source)
{
    vmdk_source* vmdk = static_cast<vmdk_source*>(source->backend);
    if (!vmdk) return;
    if (vmdk->handle) {
        libvmdk_handle_close(vmdk->handle, nullptr);
        libvmdk_handle_free(&vmdk->handle, nullptr);
    }
    if (vmdk->pool) libbfio_pool_free(&vmdk->pool, nullptr);
    delete vmdk;
}

const rvn_source_ops kVmdkOps = {"VMDK", vmdk_read_at, vmdk_close};

// True when the file starts with a sparse extent header ("KDMV"): its
// descriptor is embedded in the extent, not a text file of its own.
bool is_sparse_extent_file(const std::string& path)
{
    char magic[4] = {0};
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    const bool read = std::fread(magic, 1, sizeof magic, f) == sizeof magic;
    std::fclose(f);
    return read && std::memcmp(magic, "KDMV", 4) == 0;
}

// True for a one-file sparse disk: its only extent is the file itself, which
// its embedded descriptor names by the file's name at creation. The file is
// then given to the library directly, so that a renamed disk still opens.
bool is_single_sparse_file(libvmdk_handle_t* handle, const std::string& path)
{
    if (!is_sparse_extent_file(path)) return false;
    int extents = 0;
    libvmdk_error_t* error = nullptr;
    if (libvmdk_handle_get_number_of_extents(handle, &extents, &error) != 1 || extents != 1) {
        libvmdk_error_free(&error);
        return false;
    }
    libvmdk_extent_descriptor_t* extent = nullptr;
    int type = 0;
    bool sparse = libvmdk_handle_get_extent_descriptor(handle, 0, &extent, &error) == 1 &&
                  libvmdk_extent_descriptor_get_type(extent, &type, &error) == 1 &&
                  type == LIBVMDK_EXTENT_TYPE_SPARSE;
    libvmdk_error_free(&error);
    if (extent) libvmdk_extent_descriptor_free(&extent, nullptr);
    return sparse;
}

// A pool holding the file itself as the disk's one extent file.
bool open_self_as_extent(vmdk_source* vmdk, const std::string& path, std::string* reason)
{
    libbfio_error_t* error = nullptr;
    libbfio_handle_t* file = nullptr;
    int entry = 0;
    bool ok = libbfio_pool_initialize(&vmdk->pool, 0, LIBBFIO_POOL_UNLIMITED_NUMBER_OF_OPEN_HANDLES,
                                      &error) == 1 &&
              libbfio_file_initialize(&file, &error) == 1 &&
              libbfio_file_set_name(file, path.c_str(), path.size() + 1, &error) == 1 &&
              libbfio_pool_append_handle(vmdk->pool, &entry, file, LIBBFIO_OPEN_READ, &error) == 1;
    if (!ok) {
        // Once appended, the pool owns the file handle.
        if (file && entry == 0 && vmdk->pool) libbfio_handle_free(&file, nullptr);
        libbfio_error_free(&error);
        *reason = "its extent cannot be opened";
        return false;
    }
    libvmdk_error_t* vmdk_error = nullptr;
    if (libvmdk_handle_open_extent_data_files_file_io_pool(vmdk->handle, vmdk->pool, &vmdk_error) !=
        1) {
        *reason = "its extent cannot be read (" + cause_of(vmdk_error) + ")";
        return false;
    }
    return true;
}

// The extent files the descriptor names are found beside it. Each must be
// a file of its own in that folder: a name with a folder in it, or a link,
// could lead the library to any file on the machine (another user's, read
// with our rights and written out as ours). False with *reason set.
bool extent_files_stay_beside(libvmdk_handle_t* handle, const std::string& path,
                              std::string* reason)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    int extents = 0;
    libvmdk_error_t* error = nullptr;
    if (libvmdk_handle_get_number_of_extents(handle, &extents, &error) != 1) {
        *reason = "its extents cannot be listed (" + cause_of(error) + ")";
        return false;
    }
    for (int i = 0; i < extents; ++i) {
        libvmdk_extent_descriptor_t* extent = nullptr;
        size_t size = 0;
        std::string name;
        int has_name = 0;
        if (libvmdk_handle_get_extent_descriptor(handle, i, &extent, &error) == 1) {
            has_name = libvmdk_extent_descriptor_get_utf8_filename_size(extent, &size, &error);
            if (has_name == 1 && size > 1) {
                name.assign(size, '\0');
                has_name = libvmdk_extent_descriptor_get_utf8_filename(
                    extent, reinterpret_cast<uint8_t*>(&name[0]), size, &error);
                name.resize(std::strlen(name.c_str()));
            }
        } else {
            has_name = -1;
        }
        if (extent) libvmdk_extent_descriptor_free(&extent, nullptr);
        if (has_name < 0) {
            *reason = "its extents cannot be listed (" + cause_of(error) + ")";
            return false;
        }
        libvmdk_error_free(&error);
        if (name.empty()) continue;  // an extent of zeros has no file
        if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
            name == "." || name == "..") {
            *reason = "its extent \"" + name + "\" names a file outside its folder";
            return false;
        }
        struct stat st {};
        const std::string file = folder + "/" + name;
        if (::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            *reason = "its extent " + name +
                      (S_ISLNK(st.st_mode) ? " is a symbolic link" : " is not a regular file") +
                      ": the extents must be files of their own beside the descriptor";
            return false;
        }
    }
    return true;
}

// Opens the files of the disk's extents; false with *reason set.
bool open_extents(vmdk_source* vmdk, const std::string& path, std::string* reason)
{
    if (is_single_sparse_file(vmdk->handle, path)) return open_self_as_extent(vmdk, path, reason);
    if (!extent_files_stay_beside(vmdk->handle, path, reason)) return false;
    // The library looks for the extent files beside the descriptor.
    libvmdk_error_t* error = nullptr;
    if (libvmdk_handle_open_extent_data_files(vmdk->handle, &error) == 1) return true;
    *reason = "an extent file is missing or unreadable (" + cause_of(error) + ")";
    return false;
}

}  // namespace

rvn_handle open_vmdk_source(const std::string& path, std::string* reason)
{
    libvmdk_error_t* error = nullptr;
    vmdk_source* vmdk = new (std::nothrow) vmdk_source;
    if (!vmdk || libvmdk_handle_initialize(&vmdk->handle, &error) != 1) {
        delete vmdk;
        libvmdk_error_free(&error);
        *reason = "out of memory";
        return RVN_NO_HANDLE;
    }
    auto fail = [&](const std::string& why) {
        *reason = why;
        rvn_source stand_in{&kVmdkOps, 0, 512, vmdk, nullptr};
        vmdk_close(&stand_in);
        return RVN_NO_HANDLE;
    };
    if (libvmdk_handle_open(vmdk->handle, path.c_str(), libvmdk_get_access_flags_read(), &error) !=
        1)
        return fail("not a readable VMDK disk (" + cause_of(error) + ")");
    uint32_t parent = kNoParent;
    const bool has_parent =
        libvmdk_handle_get_parent_content_identifier(vmdk->handle, &parent, &error) == 1 &&
        parent != kNoParent;
    libvmdk_error_free(&error);
    if (has_parent)
        return fail("a delta disk: it holds only the changes to its parent disk; "
                    "open the parent disk instead");
    std::string why;
    if (!open_extents(vmdk, path, &why)) return fail(why);
    size64_t media_size = 0;
    if (libvmdk_handle_get_media_size(vmdk->handle, &media_size, &error) != 1 || media_size == 0)
        return fail("the disk states no media size (" + cause_of(error) + ")");
    rvn_handle source = rvn_source_new(&kVmdkOps, vmdk, media_size);
    if (!source) *reason = "out of memory";
    return source;
}
