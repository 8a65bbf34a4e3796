#include "service/recovery_writer.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "media/source.h"

namespace {

constexpr const char kPartial[] = ".partial";
constexpr size_t kPartialLen = sizeof kPartial - 1;
// Names tried for one file before giving up; the stop is asked every so many.
constexpr unsigned kMaxTries = 1000000;
constexpr unsigned kStopEvery = 64;

int keep_going(uint64_t, uint64_t, rvn_file*, void*) { return 0; }

std::string join(const std::string& folder, const std::string& name)
{
    return folder.empty() ? name : folder + "/" + name;
}

// Errors every later write would meet as well; a missing folder only when
// it is the output folder itself (removed while the recovery ran).
bool loses_output(int error, bool root_gone)
{
    return error == EROFS || error == ENOSPC || error == EDQUOT || error == EACCES ||
           (root_gone && error == ENOENT);
}

// "<digits>.<ext>", the carve's own name for a file found at a sector.
bool looks_like_sector_name(const std::string& name)
{
    const size_t dot = name.find('.');
    if (dot == 0 || dot == std::string::npos || dot + 1 == name.size()) return false;
    for (size_t i = 0; i < dot; ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    for (size_t i = dot + 1; i < name.size(); ++i) {
        const unsigned char c = (unsigned char)name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    return true;
}

// The stem cut so that stem + tail + ".partial" fits in name_max bytes,
// never inside a UTF-8 character.
std::string fit(const std::string& stem, const std::string& tail, long name_max)
{
    const long room = name_max - (long)tail.size() - (long)kPartialLen;
    if (room >= (long)stem.size()) return stem + tail;
    size_t keep = room > 1 ? (size_t)room : 1;
    while (keep > 0 && ((unsigned char)stem[keep] & 0xC0) == 0x80) --keep;
    return stem.substr(0, keep) + tail;
}

long name_max_of(int dir)
{
    const long max = ::fpathconf(dir, _PC_NAME_MAX);
    return max > 0 ? max : 255;
}

bool folder_is_empty(int dir, int* error)
{
    const int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    DIR* d = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!d) {
        *error = errno;
        if (copy >= 0) ::close(copy);
        return false;
    }
    bool empty = true;
    while (struct dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) {
            empty = false;
            break;
        }
    }
    ::closedir(d);
    return empty;
}

// A group holding only the owner (a user's private group, the usual way
// a umask of 002 is safe) does not let others write.
bool private_group(uid_t owner, gid_t group)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? (size_t)size : 16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(owner, &pw, buf.data(), buf.size(), &found) != 0 || !found ||
        pw.pw_gid != group)
        return false;
    size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> gbuf(size > 0 ? (size_t)size : 16384);
    struct group gr {};
    struct group* gfound = nullptr;
    if (::getgrgid_r(group, &gr, gbuf.data(), gbuf.size(), &gfound) != 0 || !gfound) return false;
    for (char** member = gr.gr_mem; member && *member; ++member)
        if (std::strcmp(*member, pw.pw_name) != 0) return false;
    return true;
}

// Others may put names into the folder that are not removable by its owner.
// In a sticky folder (/tmp, a fresh tmpfs) they may add names but never
// remove or rename the writer's: what they add is refused as any folder of
// theirs is, and files are made only where no name is.
bool others_may_write(const struct stat& st)
{
    if (st.st_mode & S_ISVTX) return false;
    if (st.st_mode & S_IWOTH) return true;
    return (st.st_mode & S_IWGRP) && !private_group(st.st_uid, st.st_gid);
}

// Makes the missing folders of `path` one by one; 0 or errno. `made` is set
// when the last one was made here; with `give`, each one made goes to uid:gid.
int make_path(const std::string& path, bool* made, uid_t uid, gid_t gid, bool give)
{
    *made = false;
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i != path.size() && path[i] != '/') continue;
        if (path[i - 1] == '/') continue;
        const std::string prefix = path.substr(0, i);
        if (::mkdir(prefix.c_str(), 0755) == 0) {
            if (give) ::lchown(prefix.c_str(), uid, gid);
            *made = i == path.size();
            continue;
        }
        if (errno != EEXIST) return errno;
        struct stat st {};
        if (::stat(prefix.c_str(), &st) != 0) return errno;
        if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    }
    return 0;
}

}  // namespace

std::string output_refusal_text(output_refusal why, int error)
{
    switch (why) {
    case output_refusal::none:
        return "";
    case output_refusal::cannot_make:
        return std::string("cannot be made or opened: ") + std::strerror(error ? error : EIO);
    case output_refusal::not_a_folder:
        return "exists and is not a folder";
    case output_refusal::other_owner:
        return "belongs to another user: choose a folder of your own";
    case output_refusal::others_write:
        return "can be written by other users, who could redirect the files written there: "
               "choose a folder only you can write to";
    case output_refusal::not_empty:
        return "is not empty: choose a new or empty folder";
    }
    return "";
}

recovery_writer::~recovery_writer()
{
    forget_cached_folder();
    if (root_ >= 0) ::close(root_);
}

output_refusal recovery_writer::open(const std::string& output, bool must_be_empty, int* error)
{
    int ignored = 0;
    if (!error) error = &ignored;
    *error = 0;
    forget_cached_folder();
    if (root_ >= 0) ::close(root_);
    root_ = -1;
    folders_.clear();
    files_.clear();
    next_.clear();
    root_path_ = output;
    while (root_path_.size() > 1 && root_path_.back() == '/') root_path_.pop_back();
    if (root_path_.empty()) {
        *error = ENOENT;
        return output_refusal::cannot_make;
    }

    const uid_t self = ::geteuid();
    chown_ = false;
    if (self == 0) {
        const char* uid = std::getenv("SUDO_UID");
        const char* gid = std::getenv("SUDO_GID");
        char* end = nullptr;
        const unsigned long u = uid ? std::strtoul(uid, &end, 10) : 0;
        if (uid && *uid && !*end && u != 0) {
            owner_uid_ = (uid_t)u;
            const unsigned long g = gid ? std::strtoul(gid, &end, 10) : 0;
            owner_gid_ = gid && *gid && !*end ? (gid_t)g : (gid_t)-1;
            chown_ = true;
        }
    }
    bool made = false;
    struct stat st {};
    if (::stat(root_path_.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            *error = errno;
            return output_refusal::cannot_make;
        }
        *error = make_path(root_path_, &made, owner_uid_, owner_gid_, chown_);
        if (*error) return output_refusal::cannot_make;
    } else if (!S_ISDIR(st.st_mode)) {
        return output_refusal::not_a_folder;
    }
    // A link naming the folder is followed only when it is the user's own:
    // another user's link could be turned to any folder at any time.
    std::string target = root_path_;
    struct stat link {};
    if (::lstat(root_path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (!trusted(link.st_uid)) return output_refusal::other_owner;
        char resolved[PATH_MAX];
        if (!::realpath(root_path_.c_str(), resolved)) {
            *error = errno;
            return output_refusal::cannot_make;
        }
        target = resolved;
    }
    const int fd = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return errno == ENOTDIR ? output_refusal::not_a_folder : output_refusal::cannot_make;
    }
    output_refusal refusal = output_refusal::none;
    if (::fstat(fd, &st) != 0) {
        *error = errno;
        refusal = output_refusal::cannot_make;
    } else if (!trusted(st.st_uid)) {
        refusal = output_refusal::other_owner;
    } else if (others_may_write(st)) {
        refusal = output_refusal::others_write;
    } else if (must_be_empty && !made && !folder_is_empty(fd, error)) {
        refusal = *error ? output_refusal::cannot_make : output_refusal::not_empty;
    }
    if (refusal != output_refusal::none) {
        ::close(fd);
        return refusal;
    }
    root_ = fd;
    return output_refusal::none;
}

bool recovery_writer::trusted(uid_t uid) const
{
    return uid == ::geteuid() || (chown_ && uid == owner_uid_);
}

void recovery_writer::give_to_user(int fd) const
{
    if (chown_ && ::fchown(fd, owner_uid_, owner_gid_) != 0) {
        // Left to root: the file is whole all the same.
    }
}

void recovery_writer::forget_cached_folder()
{
    if (cached_fd_ >= 0 && cached_fd_ != root_) ::close(cached_fd_);
    cached_fd_ = -1;
    cached_name_max_ = 0;
    cached_folder_.clear();
}

recovery_writer::folder_handle recovery_writer::open_folder(const std::string& folder)
{
    folder_handle result;
    if (root_ < 0) {
        result.error = EBADF;
        result.at_root = true;
        return result;
    }
    if (cached_fd_ >= 0 && folder == cached_folder_) {
        result.fd = cached_fd_;
        auto it = folders_.find(folder);
        result.path = it != folders_.end() ? it->second : "";
        return result;
    }
    forget_cached_folder();

    std::vector<std::string> parts;
    std::string part;
    for (size_t i = 0; i <= folder.size(); ++i) {
        if (i < folder.size() && folder[i] != '/') {
            part += folder[i];
            continue;
        }
        if (part == "..") {
            result.error = EINVAL;
            return result;
        }
        if (!part.empty() && part != ".") parts.push_back(part);
        part.clear();
    }

    int dir = root_;
    std::string asked, made_path;
    for (const std::string& name_asked : parts) {
        asked = join(asked, name_asked);
        auto known = folders_.find(asked);
        std::string name = known != folders_.end()
                               ? known->second.substr(known->second.rfind('/') + 1)
                               : name_asked;
        int sub = -1;
        for (unsigned tries = 0;; ++tries) {
            const bool made = ::mkdirat(dir, name.c_str(), 0755) == 0;
            if (!made && errno != EEXIST) break;
            sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                if (made) {
                    give_to_user(sub);
                    break;
                }
                // A folder found, not made: it must be as safe as the output.
                struct stat st {};
                if (::fstat(sub, &st) == 0 && trusted(st.st_uid) && !others_may_write(st)) break;
                ::close(sub);
                sub = -1;
                errno = EPERM;
                break;
            }
            // A file this recovery wrote stands where the folder goes: the
            // folder takes a number as a file would. Anything else is an error.
            if (errno != ENOTDIR || !files_.count(join(made_path, name)) || tries >= kMaxTries)
                break;
            unsigned& next = next_[join(made_path, name_asked) + "\n"];
            if (next < 2) next = 2;
            name = fit(name_asked, "_" + std::to_string(next++), name_max_of(dir));
        }
        if (sub < 0) {
            result.error = errno;
            result.at_root = dir == root_ && errno == ENOENT;
            if (dir != root_) ::close(dir);
            return result;
        }
        if (dir != root_) ::close(dir);
        dir = sub;
        made_path = join(made_path, name);
        folders_[asked] = made_path;
    }
    cached_fd_ = dir;
    cached_folder_ = folder;
    folders_[folder] = made_path;
    result.fd = dir;
    result.path = made_path;
    return result;
}

int recovery_writer::create_file(int dir, const std::string& dir_path, const std::string& name,
                                 const recovery_request& request, std::string* chosen,
                                 bool* stopped)
{
    // One file system per folder: its limit is asked once per folder opened.
    if (cached_name_max_ <= 0 || dir != cached_fd_) cached_name_max_ = name_max_of(dir);
    const long name_max = cached_name_max_;
    const size_t dot = name.rfind('.');
    std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::string ext = stem.size() == name.size() ? "" : name.substr(dot);
    // An extension that leaves no room for a stem is kept as part of it.
    if ((long)(ext.size() + 12 + kPartialLen) >= name_max) {
        stem = name;
        ext.clear();
    }
    // A file system's "<digits>.<ext>" leaves the carve's sector names alone.
    const bool carved = request.file && request.file->name && name == request.file->name;
    const bool gives_way = !carved && looks_like_sector_name(name);
    // Names that give way count on their own, so the carve's name stays free.
    unsigned& next = next_[join(dir_path, stem) + "\n" + ext + (gives_way ? "\n" : "")];
    unsigned n = next ? next : gives_way ? 2 : 1;
    for (unsigned tries = 0;; ++tries, ++n) {
        if (tries >= kMaxTries) {
            errno = EEXIST;
            return -1;
        }
        if (tries % kStopEvery == kStopEvery - 1 && request.progress &&
            request.progress(request.file->size, 0, request.file, nullptr) == -2) {
            *stopped = true;
            return -1;
        }
        const std::string candidate =
            fit(stem, n <= 1 ? ext : "_" + std::to_string(n) + ext, name_max);
        if (files_.count(join(dir_path, candidate))) continue;
        ++names_tried_;
        struct stat st {};
        if (::fstatat(dir, (candidate + kPartial).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
        if (errno != ENOENT) return -1;
        const int fd = ::openat(dir, candidate.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            next = n + 1;
            files_.insert(join(dir_path, candidate));
            *chosen = candidate;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
}

int recovery_writer::make_folder(const std::string& folder) { return open_folder(folder).error; }

recovery_result recovery_writer::write(const recovery_request& request)
{
    recovery_result result;
    if (!request.file || request.holder == RVN_NO_HANDLE) {
        result.error = EINVAL;
        return result;
    }
    folder_handle folder = open_folder(request.folder);
    std::string chosen;
    bool stopped = false;
    int fd = -1;
    int error = 0;
    // A folder that went away since it was last written into is made again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (folder.fd < 0) break;
        fd = create_file(folder.fd, folder.path, request.name, request, &chosen, &stopped);
        error = errno;
        if (fd >= 0 || stopped || error != ENOENT || attempt == 1) break;
        forget_cached_folder();
        folder = open_folder(request.folder);
    }
    if (folder.fd < 0) {
        result.error = folder.error;
        result.output_lost = loses_output(folder.error, folder.at_root);
        return result;
    }
    const std::string shown = root_path_ + "/" + join(folder.path, chosen);
    if (fd < 0) {
        result.relative = join(folder.path, request.name);
        result.path = root_path_ + "/" + result.relative;
        if (stopped) {
            result.copy.stopped = true;
            return result;
        }
        result.error = error;
        result.output_lost = loses_output(error, folder.fd == root_);
        return result;
    }
    result.path = shown;
    result.relative = join(folder.path, chosen);
    give_to_user(fd);
    result.whole =
        rvn_recover_to_fd(request.file, fd, request.holder,
                          request.progress ? request.progress : keep_going, &result.copy) == 1;
    if (result.whole && request.modified) rvn_set_fd_times(fd, request.modified, request.accessed);
    if (::close(fd) != 0 && !result.copy.write_failed) {
        result.copy.write_failed = true;
        result.copy.write_error = errno;
        result.whole = false;
    }
    if (result.whole) return result;
    if (result.copy.write_failed) {
        result.error = result.copy.write_error ? result.copy.write_error : EIO;
        result.output_lost = loses_output(result.error, false);
    }
    // A stopped copy, an empty one or one the output could not take (a full
    // disk) holds no trustworthy part.
    if (!result.copy.stopped && !result.copy.write_failed && result.copy.written > 0) {
        const std::string part = chosen + kPartial;
        int renamed =
            ::renameat2(folder.fd, chosen.c_str(), folder.fd, part.c_str(), RENAME_NOREPLACE);
        if (renamed != 0 && errno == EINVAL) {
            // A file system without the no-replace rename: the name was
            // checked free when the file was made.
            struct stat st {};
            if (::fstatat(folder.fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
                errno == ENOENT)
                renamed = ::renameat(folder.fd, chosen.c_str(), folder.fd, part.c_str());
        }
        if (renamed == 0) {
            result.partial = shown + kPartial;
            return result;
        }
    }
    ::unlinkat(folder.fd, chosen.c_str(), 0);
    return result;
}
