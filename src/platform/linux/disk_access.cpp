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
        const int refused = errno;
        if (refused != EACCES && refused != EPERM) continue;
        // A user is let in through udisks2: what it answers is the
        // refusal, and a user without it has no door at all.
        if (::geteuid() != 0) {
            if (!rvn_linux::udisks_answers()) return RVN_DISK_SERVICE_DOWN;
            const int refusal = rvn_linux::last_listing_refusal();
            if (refusal != RVN_DISKS_OPEN) return refusal;
            continue;
        }
        return refused == EACCES ? RVN_DISK_NEEDS_RIGHTS : RVN_DISK_POLICY;
    }
    return RVN_DISKS_OPEN;
}

bool rvn_raw_disks_readable() { return rvn_raw_disk_refusal() == RVN_DISKS_OPEN; }
