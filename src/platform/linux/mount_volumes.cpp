// Mounted volumes: the mount points of block devices and their free space.
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/statvfs.h>
#include <utility>

#include "platform/linux/linux_disks.h"

namespace rvn_linux {

namespace {

// mountinfo writes space, tab, newline and backslash in paths as \ooo.
std::string unescape(const std::string& field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // A backslash needs three more characters after it; shorter tails are copied as they are.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const char* d = field.c_str() + i + 1;
            if (d[0] >= '0' && d[0] <= '3' && d[1] >= '0' && d[1] <= '7' && d[2] >= '0' &&
                d[2] <= '7') {
                // The first digit is limited to 0-3 so the value fits a byte: \040 gives 0*64 +
                // 4*8 + 0 = 32, a space.
                out += (char)((d[0] - '0') * 64 + (d[1] - '0') * 8 + (d[2] - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

}  // namespace

std::vector<mount_entry> parse_mountinfo(const std::string& text)
{
    std::vector<mount_entry> mounts;
    std::set<std::pair<unsigned, unsigned>> seen;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // mount-id parent-id major:minor root mount-point options ...
        std::istringstream fields(line);
        std::string id, parent, numbers, root, point;
        // Lines with fewer than five fields are skipped.
        if (!(fields >> id >> parent >> numbers >> root >> point)) continue;
        unsigned major = 0, minor = 0;
        char tail = 0;
        // The trailing %c makes any text after the minor a third match: "8:1x" gives 3 and is
        // skipped, "8:1" gives 2.
        if (std::sscanf(numbers.c_str(), "%u:%u%c", &major, &minor, &tail) != 2) continue;
        if (major == 0) continue;                           // no block device behind it
        // Bind mounts repeat a device; its first mount point is the one kept.
        if (!seen.insert({major, minor}).second) continue;  // a later mount of the same device
        mount_entry entry;
        entry.major = major;
        entry.minor = minor;
        entry.mount_point = unescape(point);
        mounts.push_back(entry);
    }
    return mounts;
}

bool read_mounts(std::vector<mount_entry>* mounts, int* error_code)
{
    // The mount list is the one this process sees in its own mount namespace.
    std::ifstream in("/proc/self/mountinfo");
    if (!in) {
        *error_code = errno;
        return false;
    }
    std::stringstream all;
    all << in.rdbuf();
    *mounts = parse_mountinfo(all.str());
    return true;
}

bool free_bytes_at(const std::string& mount_point, uint64_t* bytes)
{
    struct statvfs st {};
    if (::statvfs(mount_point.c_str(), &st) != 0) return false;
    *bytes = (uint64_t)st.f_bavail * (uint64_t)st.f_frsize;
    return true;
}

}  // namespace rvn_linux
