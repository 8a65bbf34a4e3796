#include "domain/drive_access.h"

#include "common/texts.h"
#include "service/scan_service.h"

bool DrivesReadable() { return rvn_disks_refusal() == RVN_DISKS_OPEN; }

int DrivesRefusal() { return rvn_disks_refusal(); }

std::string RefusalNote(int refusal)
{
    // Each text one literal, so that the template check finds it whole.
    switch (refusal) {
    case RVN_DISK_NEEDS_RIGHTS:
        return Tr("Reading drives needs root rights or membership of the 'disk' "
                  "group. Disk images can still be imported.");
    case RVN_DISK_POLICY:
        return Tr("The system does not let this program read some drives, even with "
                  "root rights. Disk images can still be imported.");
    default:
        return std::string();
    }
}
