// Whether this process may read the present disks raw.
#ifndef REVENNA_PLATFORM_DISK_ACCESS_H
#define REVENNA_PLATFORM_DISK_ACCESS_H

#include <string>

// False when the system refuses to open any present disk for reading for
// want of rights (EACCES: not root, not in the disk's group; EPERM: a device
// policy) and, for a user reaching disks through the disk service, when the
// service refused one since the disks were listed through it. The disk walk
// of enum_devices skips a disk it cannot open, so the drive list then misses
// it (the service's disks are listed unopened). True when every present disk
// opens, and when the disks cannot be listed at all (nothing is known to be
// refused).
bool rvn_raw_disks_readable();

// What kept a present disk from being opened, for the explanation.
enum rvn_disk_refusal {
    RVN_DISKS_OPEN = 0,         // none was refused
    RVN_DISK_NEEDS_RIGHTS = 1,  // EACCES: the disk's permissions (not root, not in its group)
    RVN_DISK_POLICY = 2,        // EPERM: a device policy, which refuses even root
    // Refusals of the system's disk service (udisks2), met when a user who
    // may not open a disk asks the service to open it for reading.
    RVN_DISK_AUTH_REFUSED = 3,    // the authorization policy said no
    RVN_DISK_AUTH_CANCELLED = 4,  // the user dismissed the password dialog
    RVN_DISK_SERVICE_DOWN = 5,    // no disk service answers on the system bus
    RVN_DISK_BUSY = 6,            // the disk is in use (mounted, held by another program)
};
// The first refusal met, as rvn_raw_disks_readable walks the disks.
int rvn_raw_disk_refusal();

// Opens a disk node read-only through the system's disk service, as this
// user: the service asks the authorization policy, which may show the
// desktop's password dialog. A descriptor the caller owns, or -1 with
// *refusal (one of rvn_disk_refusal; RVN_DISKS_OPEN when the service does not
// know the node) and *detail (the service's own text).
int rvn_open_disk_as_user(const std::string& node, int* refusal, std::string* detail);

// Lets the raw source open, through the disk service, a disk node this
// process may not open itself. Does nothing for root, which opens disks
// directly. Call once at start-up, before any source is opened.
void rvn_use_disk_service();

// Why the last open through the disk service on this thread failed;
// RVN_DISKS_OPEN when it did not or none was tried.
int rvn_last_disk_service_refusal();

#endif
