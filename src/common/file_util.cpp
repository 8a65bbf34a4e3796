/*
 * Opens or makes folders that are real directories owned by the effective user, and replaces files
 * inside them through a temporary file and a rename. Each ownership check runs on the already
 * opened descriptor (fstat), so it applies to what was actually opened, not to a path that could
 * change in between. ReplaceFileAt takes a folder descriptor that the openers return. Alongside
 * these are fopen for UTF-8 paths and 1024-based size text.
 */
#include "common/file_util.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/intl.h>

namespace {

bool IsOwnFolder(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

int KeepOwnFolder(int fd)
{
    // A failed open (-1) passes straight through. Any other descriptor is closed when it is not an
    // own folder, so a caller never holds a foreign one.
    if (fd >= 0 && !IsOwnFolder(fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int OpenOwnFolderAt(int parent, const char* name)
{
    if (parent < 0 || name == nullptr || *name == '\0') return -1;
    // EEXIST is accepted because an existing entry still has to pass O_NOFOLLOW and the ownership
    // check.
    if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return -1;
    return KeepOwnFolder(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

int OpenOwnFolder(const char* path)
{
    if (path == nullptr || *path == '\0') return -1;
    return KeepOwnFolder(open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool ReplaceFileAt(int folder, const char* name, const std::string& bytes)
{
    if (folder < 0 || name == nullptr || *name == '\0') return false;
    // A fresh name each try: O_EXCL never opens what is already there.
    std::string temporary;
    int fd = -1;
    // With pid 4242 and name "cfg", the tries are ".cfg.4242.0.tmp" up to ".cfg.4242.15.tmp". Any
    // error other than EEXIST ends at once.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = std::string(".") + name + "." + std::to_string(getpid()) + "." +
                    std::to_string(attempt) + ".tmp";
        fd = openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0644);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    bool ok = true;
    for (size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write counts as failure, so the loop cannot spin forever.
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    // close runs even after a failed write, so the descriptor is never leaked.
    ok = close(fd) == 0 && ok;
    ok = ok && renameat(folder, temporary.c_str(), folder, name) == 0;
    if (!ok) {
        // Removes the temporary file, so a failure leaves the old file as it was.
        unlinkat(folder, temporary.c_str(), 0);
        return false;
    }
    fsync(folder);  // the rename itself reaches the disk
    return true;
}

FILE* OpenFileUtf8(const char* path, const char* mode)
{
    if (path == nullptr || mode == nullptr) return nullptr;
    // The file functions of this platform take UTF-8 paths as they are.
    return std::fopen(path, mode);
}

wxString FormatSize(uint64_t bytes)
{
    const double n = static_cast<double>(bytes);
    const double kib = 1024.0;
    // Whole bytes are counted, not measured: "0 bytes", "211 bytes".
    if (n / kib < 1) {
        return wxString::Format(wxPLURAL("%llu byte", "%llu bytes", static_cast<unsigned>(bytes)),
                                static_cast<unsigned long long>(bytes));
    }
    // 1536 gives "1.5 KB" and 1048576 gives "1.0 MB". GB has no ceiling: 5 TiB gives "5120.0 GB".
    if (n / (kib * kib) < 1) return wxString::Format(wxS("%.1f KB"), n / kib);
    if (n / (kib * kib * kib) < 1) return wxString::Format(wxS("%.1f MB"), n / (kib * kib));
    return wxString::Format(wxS("%.1f GB"), n / (kib * kib * kib));
}
