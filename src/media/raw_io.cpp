// Read-only access to files and block devices through file descriptors:
// the raw backend of the source table.
#include "media/source.h"
#include "media/image/image_backends.h"
#include "media/read_around.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

struct raw_file {
    int fd;
    bool through_door;  // opened by the device opener: closed by its closer
};

rvn_device_opener g_device_opener = nullptr;
rvn_device_closer g_device_closer = nullptr;

long long raw_read_at(rvn_source* source, uint64_t offset, void* buf, size_t len)
{
    const raw_file* raw = static_cast<const raw_file*>(source->backend);
    if (offset > (uint64_t)INT64_MAX) return -1;
    ssize_t got;
    do {
        got = ::pread(raw->fd, buf, len, (off_t)offset);
    } while (got < 0 && errno == EINTR);
    return got < 0 ? -1 : (long long)got;
}

void raw_close(rvn_source* source)
{
    raw_file* raw = static_cast<raw_file*>(source->backend);
    if (raw && raw->through_door && g_device_closer)
        g_device_closer(raw->fd);
    else if (raw)
        ::close(raw->fd);
    free(raw);
}

const rvn_source_ops kRawOps = {"raw", raw_read_at, raw_close};

// Bytes in a regular file or a block device (block devices answer a seek to
// their end); false when neither tells.
bool media_size(int fd, uint64_t* size)
{
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        *size = (uint64_t)st.st_size;
        return true;
    }
    off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) return false;
    *size = (uint64_t)end;
    return true;
}

}  // namespace

void rvn_set_device_opener(rvn_device_opener opener, rvn_device_closer closer)
{
    g_device_opener = opener;
    g_device_closer = closer;
}

rvn_handle rvn_open_raw(const char* path)
{
    if (!path) return RVN_NO_HANDLE;
    int fd;
    bool through_door = false;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC | O_LARGEFILE);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && (errno == EACCES || errno == EPERM) && g_device_opener) {
        // Only a device node goes through the door: a refused image file is
        // the user's own matter.
        const int refused = errno;
        struct stat st {};
        if (::stat(path, &st) == 0 && S_ISBLK(st.st_mode)) {
            fd = g_device_opener(path);
            through_door = fd >= 0;
        } else
            errno = refused;
    }
    if (fd < 0) return RVN_NO_HANDLE;
    uint64_t size = 0;
    auto give_back = [&] {
        if (through_door && g_device_closer)
            g_device_closer(fd);
        else
            ::close(fd);
    };
    if (!media_size(fd, &size)) {
        int saved = errno;
        give_back();
        errno = saved;
        return RVN_NO_HANDLE;
    }
    raw_file* raw = static_cast<raw_file*>(calloc(1, sizeof(raw_file)));
    if (!raw) {
        give_back();
        return RVN_NO_HANDLE;
    }
    raw->fd = fd;
    raw->through_door = through_door;
    return rvn_source_new(&kRawOps, raw, size);
}

bool rvn_source_present(rvn_handle handle, uint64_t* size_now)
{
    if (handle == RVN_NO_HANDLE) return false;
    *size_now = handle->size;
    // A file's pieces are there while the media they lie on is.
    if (rvn_handle parent = rvn_pieces_parent(handle)) {
        uint64_t parent_size = 0;
        return rvn_source_present(parent, &parent_size);
    }
    if (handle->ops != &kRawOps) return true;
    const raw_file* raw = static_cast<const raw_file*>(handle->backend);
    struct stat st {};
    if (::fstat(raw->fd, &st) != 0) return false;
    if (S_ISREG(st.st_mode)) {
        // A deleted image still reads through the open descriptor, but it is
        // no longer the file the user chose.
        if (st.st_nlink == 0) return false;
        *size_now = (uint64_t)st.st_size;
        return true;
    }
    if (S_ISBLK(st.st_mode)) {
        // A pulled card leaves its disk with no capacity.
        uint64_t bytes = 0;
        if (::ioctl(raw->fd, BLKGETSIZE64, &bytes) != 0) return false;
        if (bytes == 0 && handle->size != 0) return false;
        *size_now = bytes;
    }
    return true;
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

const char* rvn_last_error_text() { return std::strerror(errno); }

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

std::string sysfs_of(dev_t dev)
{
    return "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
}

// The whole disk a block device belongs to, as its device number.
dev_t whole_disk_of(dev_t dev)
{
    std::string sys = sysfs_of(dev);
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

// A sysfs attribute's first line; empty when it cannot be read.
std::string sysfs_line(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string();
    char text[PATH_MAX + 64];
    ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return std::string();
    std::string line(text, (size_t)got);
    return line.substr(0, line.find('\n'));
}

// The /dev node of the block device whose sysfs folder is `sys`; empty
// when its uevent names none.
std::string device_node(const std::string& sys)
{
    int fd = ::open((sys + "/uevent").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string();
    char text[1024];
    ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    const std::string all(text, got > 0 ? (size_t)got : 0);
    size_t at = all.find("DEVNAME=");
    if (at == std::string::npos) return std::string();
    at += 8;
    return "/dev/" + all.substr(at, all.find('\n', at) - at);
}

// The file a loop device (or a partition of one) reads and writes, as the
// device and inode number of that file. False for any other device, or a
// loop device with no file attached.
bool loop_backing(dev_t dev, dev_t* file_dev, ino_t* file_ino)
{
    const std::string sys = sysfs_of(whole_disk_of(dev));
    struct stat st {};
    if (::stat((sys + "/loop").c_str(), &st) != 0) return false;
    // The device itself knows the file even when its path is gone or was
    // replaced; the node is only opened for reading, to ask.
    const std::string node = device_node(sys);
    if (!node.empty()) {
        int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            struct loop_info64 info {};
            const bool known = ::ioctl(fd, LOOP_GET_STATUS64, &info) == 0;
            ::close(fd);
            if (known) {
                // The kernel hands the device number over in its portable
                // encoding: minor's low byte, major, then minor's high bits.
                const uint64_t d = info.lo_device;
                *file_dev = makedev((unsigned)((d >> 8) & 0xfff),
                                    (unsigned)((d & 0xff) | ((d >> 12) & 0xfff00)));
                *file_ino = (ino_t)info.lo_inode;
                return true;
            }
        }
    }
    // Without the node, the file's path as the kernel shows it; a deleted
    // file cannot be matched by path.
    const std::string path = sysfs_line(sys + "/loop/backing_file");
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
    *file_dev = st.st_dev;
    *file_ino = st.st_ino;
    return true;
}

}  // namespace

bool rvn_folder_on_device(const char* folder, const char* device)
{
    if (!folder || !device) return false;
    struct stat src {};
    if (::stat(device, &src) != 0) return false;
    const bool block = S_ISBLK(src.st_mode);
    if (!block && !S_ISREG(src.st_mode)) return false;
    // The file whose bytes the source is: an image file, or the file a
    // loop device reads.
    dev_t file_dev = 0;
    ino_t file_ino = 0;
    bool file_known = !block;
    if (block) {
        file_known = loop_backing(src.st_rdev, &file_dev, &file_ino);
    } else {
        file_dev = src.st_dev;
        file_ino = src.st_ino;
    }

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
    // Writes into the folder land on its file system's device; on a loop
    // device they land in the device's file, and so on the device that file
    // lives on, and so on down (an image mounted from inside a mounted image).
    dev_t target = dst.st_dev;
    for (int depth = 0; depth < 16; ++depth) {
        if (block && (target == src.st_rdev || whole_disk_of(target) == whole_disk_of(src.st_rdev)))
            return true;
        dev_t next_dev = 0;
        ino_t next_ino = 0;
        if (!loop_backing(target, &next_dev, &next_ino)) return false;
        if (file_known && next_dev == file_dev && next_ino == file_ino) return true;
        target = next_dev;
    }
    return false;
}

bool rvn_set_file_times(const char* path, long long modified, long long accessed)
{
    if (!path) return false;
    struct timespec times[2] = {{(time_t)(accessed ? accessed : modified), 0},
                                {(time_t)modified, 0}};
    return ::utimensat(AT_FDCWD, path, times, 0) == 0;
}

bool rvn_set_fd_times(int fd, long long modified, long long accessed)
{
    struct timespec times[2] = {{(time_t)(accessed ? accessed : modified), 0},
                                {(time_t)modified, 0}};
    return ::futimens(fd, times) == 0;
}
