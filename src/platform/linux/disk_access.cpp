// Raw read rights on Linux: a disk node is typically root:disk with mode 660,
// so a user who is neither root nor in the 'disk' group cannot open it.
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/disk_access.h"
#include "platform/linux/linux_disks.h"

int rvn_raw_disk_refusal()
{
    std::vector<std::string> names;
    if (!rvn_linux::present_disks("/sys", &names)) return RVN_DISKS_OPEN;
    for (const std::string& name : names) {
        // Opened the way the disk walk opens it: O_NONBLOCK, so that an empty
        // card reader slot opens instead of failing for want of a medium.
        const std::string node = rvn_linux::device_node(name);
        int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            continue;
        }
        // A refusal for want of rights: EACCES from the file's permissions,
        // EPERM from device policies (a container's device rules, security
        // modules). Either leaves that disk out of the list, so the user is
        // told even when other disks were listed.
        if (errno == EACCES) return RVN_DISK_NEEDS_RIGHTS;
        if (errno == EPERM) return RVN_DISK_POLICY;
    }
    return RVN_DISKS_OPEN;
}

bool rvn_raw_disks_readable() { return rvn_raw_disk_refusal() == RVN_DISKS_OPEN; }
