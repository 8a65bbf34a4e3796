/*
 * Gives each request a path no earlier write or existing file holds, makes its folder, copies
 * through rvn_recover_file, then stamps the times on a whole copy, or renames a failed one to
 * ".partial" or deletes it. The folder and path sets persist across calls, so one writer should
 * serve one whole recovery.
 */
#include "rvn/recovery_writer.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "rvn/rvn_handle.h"

namespace {

namespace fs = std::filesystem;

// Never returns -2, so a request without a progress callback is never stopped.
int keep_going(uint64_t, uint64_t, rvn_file*, void*) { return 0; }

bool taken_on_disk(const std::string& path)
{
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link still counts as taken; a leftover
    // ".partial" also blocks the name, so a later rename cannot overwrite it.
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found ||
           fs::symlink_status(path + ".partial", ec).type() != fs::file_type::not_found;
}

void remove_if_file(const std::string& path)
{
    std::error_code ec;
    // Only a regular file is removed, never a link or folder found at that path.
    if (fs::is_regular_file(fs::symlink_status(path, ec))) fs::remove(path, ec);
}

}  // namespace

std::string recovery_writer::unique_path(const std::string& folder, const std::string& name)
{
    std::string path = folder + "/" + name;
    if (!taken_on_disk(path) && used_.insert(path).second) return path;
    const size_t dot = name.rfind('.');
    // Example: "photo.jpg" gives "photo_2.jpg"; ".bashrc" (dot at 0) and "notes" keep the whole
    // name, giving ".bashrc_2" and "notes_2".
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string ext = stem.size() == name.size() ? "" : name.substr(dot);
    for (unsigned n = 2;; ++n) {
        path = folder + "/" + stem + "_" + std::to_string(n) + ext;
        if (!taken_on_disk(path) && used_.insert(path).second) return path;
    }
}

recovery_result recovery_writer::write(const recovery_request& request)
{
    recovery_result result;
    if (!request.file || request.holder == RVN_NO_HANDLE) {
        result.error = EINVAL;
        return result;
    }
    // Each folder is made once; one that went away since is made again.
    if (!made_folders_.count(request.folder)) {
        std::error_code ec;
        fs::create_directories(request.folder, ec);
        // Checked by result rather than ec, so an existing folder passes; a non-folder there with
        // no error code reports ENOTDIR.
        if (!fs::is_directory(request.folder)) {
            result.error = ec ? ec.value() : ENOTDIR;
            return result;
        }
        made_folders_.insert(request.folder);
    }
    result.path = unique_path(request.folder, request.name);
    // Cleared so a failure that sets no errno reports EIO below.
    errno = 0;
    result.whole =
        rvn_recover_file(nullptr, request.file, result.path.c_str(), request.holder,
                         request.progress ? request.progress : keep_going, &result.copy) == 1;
    if (result.whole) {
        if (request.modified)
            rvn_set_file_times(result.path.c_str(), request.modified, request.accessed);
        return result;
    }
    if (!result.copy.created || result.copy.write_failed) result.error = errno ? errno : EIO;
    // The folder vanished after it was made; forgetting it lets the next write make it again.
    if (!result.copy.created && result.error == ENOENT) made_folders_.erase(request.folder);
    if (!result.copy.created) return result;
    // A stopped copy, an empty one or one the output could not take (a full
    // disk) holds no trustworthy part.
    if (!result.copy.stopped && !result.copy.write_failed && result.copy.written > 0) {
        std::error_code ec;
        fs::rename(result.path, result.path + ".partial", ec);
        if (!ec) {
            result.partial = result.path + ".partial";
            return result;
        }
    }
    remove_if_file(result.path);
    return result;
}
