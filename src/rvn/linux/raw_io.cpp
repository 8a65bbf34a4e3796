// Read-only access to files and block devices through file descriptors.
#include "rvn/rvn_handle.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

rvn_handle rvn_open_read(const char* path)
{
    if (!path) return RVN_NO_HANDLE;
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC | O_LARGEFILE);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? RVN_NO_HANDLE : fd;
}

void rvn_close(rvn_handle handle)
{
    if (handle != RVN_NO_HANDLE) ::close(handle);
}

bool rvn_seek(rvn_handle handle, uint64_t offset)
{
    if (handle == RVN_NO_HANDLE || offset > (uint64_t)INT64_MAX) return false;
    return ::lseek(handle, (off_t)offset, SEEK_SET) == (off_t)offset;
}

bool rvn_tell(rvn_handle handle, uint64_t* offset)
{
    if (handle == RVN_NO_HANDLE) return false;
    off_t at = ::lseek(handle, 0, SEEK_CUR);
    if (at < 0) return false;
    *offset = (uint64_t)at;
    return true;
}

bool rvn_source_size(rvn_handle handle, uint64_t* size)
{
    if (handle == RVN_NO_HANDLE) return false;
    off_t end = ::lseek(handle, 0, SEEK_END);  // block devices answer this too
    if (end < 0) return false;
    *size = (uint64_t)end;
    return ::lseek(handle, 0, SEEK_SET) == 0;
}

long long rvn_read(rvn_handle handle, void* buf, size_t len)
{
    if (handle == RVN_NO_HANDLE) return -1;
    char* out = static_cast<char*>(buf);
    size_t done = 0;
    while (done < len) {
        ssize_t got = ::read(handle, out + done, len - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            return done == 0 ? -1 : (long long)done;
        }
        if (got == 0) break;
        done += (size_t)got;
    }
    return (long long)done;
}

void* rvn_alloc_read_buffer(size_t size, bool zeroed)
{
    constexpr size_t kLargePage = 2 * 1024 * 1024;
    if (size == 0) return nullptr;
    // Smaller buffers gain nothing from large pages and would only waste
    // address space on the alignment.
    if (size < kLargePage) return zeroed ? calloc(1, size) : malloc(size);
    void* p = nullptr;
    if (posix_memalign(&p, kLargePage, size) != 0) return nullptr;
    // Only whole large pages can be backed by one; the advice is a hint.
    ::madvise(p, size / kLargePage * kLargePage, MADV_HUGEPAGE);
    if (zeroed) std::memset(p, 0, size);
    return p;
}

const char* rvn_last_error_text()
{
    return std::strerror(errno);
}

bool rvn_full_path(const char* path, char* out, size_t max_len)
{
    if (!path || !out || max_len == 0) return false;
    char resolved[PATH_MAX];
    if (!::realpath(path, resolved)) return false;
    size_t n = std::strlen(resolved);
    if (n + 1 > max_len) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(out, resolved, n + 1);
    return true;
}

namespace {

// The whole disk a block device belongs to, as its device number.
dev_t whole_disk_of(dev_t dev)
{
    std::string sys = "/sys/dev/block/" + std::to_string(major(dev)) + ":" +
                      std::to_string(minor(dev));
    struct stat st {};
    // A partition's sysfs folder has a "partition" file; its parent is the disk.
    if (::stat((sys + "/partition").c_str(), &st) != 0) return dev;
    char real[PATH_MAX];
    if (!::realpath(sys.c_str(), real)) return dev;
    std::string parent(real);
    parent = parent.substr(0, parent.rfind('/')) + "/dev";
    int fd = ::open(parent.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return dev;
    char text[32] = {0};
    ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    unsigned maj = 0, min = 0;
    if (got <= 0 || std::sscanf(text, "%u:%u", &maj, &min) != 2) return dev;
    return makedev(maj, min);
}

}  // namespace

bool rvn_folder_on_device(const char* folder, const char* device)
{
    if (!folder || !device) return false;
    struct stat src {};
    if (::stat(device, &src) != 0 || !S_ISBLK(src.st_mode)) return false;

    // Judge a folder that does not exist yet by its nearest existing parent.
    std::string probe(folder);
    struct stat dst {};
    while (::stat(probe.c_str(), &dst) != 0) {
        size_t cut = probe.find_last_of('/');
        if (cut == std::string::npos) {
            probe = ".";
        } else if (cut == 0) {
            probe = "/";
        } else {
            probe.resize(cut);
        }
        if (probe == "." || probe == "/") {
            if (::stat(probe.c_str(), &dst) != 0) return false;
            break;
        }
    }
    dev_t target = dst.st_dev;
    if (target == src.st_rdev) return true;
    return whole_disk_of(target) == whole_disk_of(src.st_rdev);
}
