/*
 * Asks the disk layer whether and why this user may not read drives, and turns a refusal code into
 * the translated note the drive list shows above the drives.
 */
#include "domain/drive_access.h"

#include "common/texts.h"
#include "service/scan_service.h"

// True only when rvn_disks_refusal reports RVN_DISKS_OPEN; any refusal code makes it false.
bool DrivesReadable() { return rvn_disks_refusal() == RVN_DISKS_OPEN; }

// Passes the disk layer's code through unchanged, for RefusalNote to turn into text.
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
    case RVN_DISK_AUTH_REFUSED:
        return Tr("The system's policy does not let you read this drive. Ask the computer's "
                  "administrator to allow it. Disk images can still be imported.");
    // This note and the busy one below name no image fallback: both ask the user to choose the
    // drive again.
    case RVN_DISK_AUTH_CANCELLED:
        return Tr("Reading the drive was cancelled at the password prompt. Choose the drive "
                  "again and enter your password to read it.");
    case RVN_DISK_SERVICE_DOWN:
        return Tr("The system's disk service (udisks2) is not running, so drives cannot be "
                  "read without root rights. Start udisks2 or ask the computer's administrator. "
                  "Disk images can still be imported.");
    case RVN_DISK_BUSY:
        return Tr("The drive is in use by another program. Unmount it (eject its volumes in "
                  "the file manager) and close programs using it, then choose it again.");
    // A code without a case, RVN_DISKS_OPEN among them, gives an empty note, so no line is shown.
    default:
        return std::string();
    }
}
