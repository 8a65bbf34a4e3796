#include "common/cache_folder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/paths.h"
#include "common/product.h"

namespace {

wxString& CachePath()
{
    static wxString path;
    return path;
}

// Empties the directory open as dir_fd (which this function closes). Every
// entry is examined without following links: a link is unlinked itself, a
// sub-directory is opened with O_NOFOLLOW relative to its parent, so a link
// swapped in meanwhile is never entered.
bool EmptyDirectory(int dir_fd)
{
    DIR* dir = fdopendir(dir_fd);
    if (dir == nullptr) {
        close(dir_fd);
        return false;
    }
    std::vector<std::string> names;
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    bool ok = true;
    int fd = dirfd(dir);
    for (const std::string& name : names) {
        struct stat st;
        if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            int child = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0 || !EmptyDirectory(child)) ok = false;
            if (unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) ok = false;
        } else if (unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) {
            ok = false;
        }
    }
    closedir(dir);
    return ok;
}

}  // namespace

bool CreateCacheFolder(const wxString& parent_dir)
{
    if (!CachePath().empty()) return true;
    wxString parent = parent_dir.empty() ? GetTempFolder() : parent_dir;
    if (parent.empty()) return false;
    // mkdtemp makes a new directory of mode 0700 under a name nobody held
    // before, so nothing planted in the shared folder is ever used.
    std::string pattern =
        std::string(parent.utf8_str()) + "/" + std::string(GetProductId().utf8_str()) + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) return false;
    CachePath() = wxString::FromUTF8(buffer.data());
    return true;
}

wxString GetCacheFolder() { return CachePath(); }

bool RemoveCacheFolder()
{
    if (CachePath().empty()) return true;
    bool ok = RemoveTreeNoFollow(CachePath());
    if (ok) CachePath().clear();
    return ok;
}

bool RemoveTreeNoFollow(const wxString& path)
{
    if (path.empty()) return false;
    std::string p(path.utf8_str());
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return unlink(p.c_str()) == 0 || errno == ENOENT;
    int fd = open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = EmptyDirectory(fd);
    if (rmdir(p.c_str()) != 0 && errno != ENOENT) ok = false;
    return ok && lstat(p.c_str(), &st) != 0;
}
