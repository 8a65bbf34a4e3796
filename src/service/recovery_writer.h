// Copying found files out into a folder: the one step every recovery repeats,
// for the command line and the desktop program alike.
//
// The output folder is opened once and everything under it is made through
// directory handles, never by path: a link planted in it by someone else
// (a folder another user can write to) cannot send files elsewhere, and a
// name is never followed. So the output folder itself must be the user's
// own: one owned by another user, one others may write to, or a symbolic
// link owned by another user is refused. A sticky folder others may write
// to (/tmp, a fresh tmpfs) is taken: they cannot move or remove what is made
// there, and a folder of theirs found in it is refused like the output
// folder would be. Folders are made 0755 and files 0666, both less the
// process's umask; running as root under sudo, what the recovery makes is
// given to the invoking user (SUDO_UID/SUDO_GID).
//
// Names: a file is written under the name asked for, or "<stem>_2.<ext>" and
// so on when that is taken on disk (also by "<name>.partial") or earlier in
// the same recovery, so nothing is overwritten. The next number is
// remembered per name, so many files of one name cost one try each. A stem
// is cut, on a UTF-8 character boundary, so that the name with its number
// and ".partial" fits the folder's NAME_MAX. The carve names files it found
// without a file system name "<sector>.<ext>"; a name from the file system
// of that form (digits, one dot, an extension) never takes such a name: it
// is numbered from "_2" on, so "1236.jpg" of the card becomes "1236_2.jpg"
// and the file found at sector 1236 keeps "1236.jpg". A folder asked for
// where this recovery already wrote a file of that name (a file "x" beside
// a folder "x/" on the card) is numbered like a file: "x_2/".
//
// A copy that could not be made whole keeps what it read as "<name>.partial"
// (unreadable sectors as zeros) when it was not stopped, wrote something and
// the output took every byte; otherwise it leaves nothing that could look
// recovered. An error that every later file would meet too (a read-only or
// full output, one without permission, an output folder gone) is flagged as
// `output_lost`, so the caller stops instead of failing file by file.
//
// Threads: one writer serves one recovery on one thread; copies of all
// writers take the service's one extraction lock (rvn_recover_to_fd).
#ifndef REVENNA_SERVICE_RECOVERY_WRITER_H
#define REVENNA_SERVICE_RECOVERY_WRITER_H

#include <cstdint>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <sys/types.h>
#include <unordered_map>

#include "service/scan_service.h"

struct recovery_request {
    rvn_file* file = nullptr;
    rvn_handle holder = RVN_NO_HANDLE;        // the found file's partition's extraction handle
    std::string folder;                       // under the output folder ("jpg", "jpg/DCIM"); made
    std::string name;                         // the name wished for in it
    std::time_t modified = 0;                 // set on a whole copy when not 0
    std::time_t accessed = 0;                 // 0: the modified time
    rvn_extract_callback progress = nullptr;  // returns -2 to stop; null: never stops
};

struct recovery_result {
    bool whole = false;        // written whole at `path`
    std::string path;          // the file written or tried; empty when its folder could not be made
    std::string relative;      // `path` under the output folder ("jpg/IMG_0001.JPG")
    std::string partial;       // "<path>.partial" when the readable part was kept
    int error = 0;             // errno of the folder, open, write or close that failed; 0 if none
    bool output_lost = false;  // `error` will stop every later write too
    rvn_copy_outcome copy;     // what the copy did
};

// Why an output folder was refused.
enum class output_refusal {
    none,
    cannot_make,   // it or a parent could not be made or opened (see the errno)
    not_a_folder,  // it exists and is not a folder
    other_owner,   // it, or the link naming it, belongs to another user
    others_write,  // users other than its owner may write into it
    not_empty,     // it holds something, and an empty one was asked for
};

// The refusal as a sentence for the command line: "is not empty", ...
std::string output_refusal_text(output_refusal why, int error);

class recovery_writer {
public:
    recovery_writer() = default;
    ~recovery_writer();
    recovery_writer(const recovery_writer&) = delete;
    recovery_writer& operator=(const recovery_writer&) = delete;

    // Opens the folder every later write goes under, making it and its
    // missing parents first. Refused (see output_refusal; `error` gets the
    // errno where there is one) when it is not safe to write into.
    output_refusal open(const std::string& output, bool must_be_empty, int* error = nullptr);
    // Makes a folder under the output folder, as write() would; 0 or errno.
    int make_folder(const std::string& folder);
    recovery_result write(const recovery_request& request);
    // Names tried on disk by this writer so far: what a recovery costs the
    // file system beyond the copies themselves.
    uint64_t names_tried() const { return names_tried_; }

private:
    struct folder_handle {
        int fd = -1;
        std::string path;  // relative to the output folder, "" for it
        int error = 0;
        bool at_root = false;  // the output folder itself is gone
    };
    folder_handle open_folder(const std::string& folder);
    int create_file(int dir, const std::string& dir_path, const std::string& name,
                    const recovery_request& request, std::string* chosen, bool* stopped);
    bool trusted(uid_t uid) const;
    void give_to_user(int fd) const;
    void forget_cached_folder();

    int root_ = -1;
    std::string root_path_;  // as the caller named it, for the paths it is shown
    bool chown_ = false;     // run by root under sudo: what is made goes to the invoking user
    uid_t owner_uid_ = 0;
    gid_t owner_gid_ = 0;
    std::map<std::string, std::string> folders_;      // folder asked for -> the one made for it
    std::set<std::string> files_;                     // relative paths given out to files
    std::unordered_map<std::string, unsigned> next_;  // "<folder>/<stem>\n<ext>" -> next number
    std::string cached_folder_;                       // the folder last written into
    int cached_fd_ = -1;
    long cached_name_max_ = 0;  // NAME_MAX of the cached folder; 0: not asked yet
    uint64_t names_tried_ = 0;
};

#endif
