// Whether this process may read the present disks raw.
#ifndef REVENNA_PLATFORM_DISK_ACCESS_H
#define REVENNA_PLATFORM_DISK_ACCESS_H

// False when the system refuses to open any present disk for reading for
// want of rights (EACCES: not root, not in the disk's group; EPERM: a device
// policy). The disk walk of enum_devices skips such a disk, so the drive list
// then misses it. True when every present disk opens, and when the disks
// cannot be listed at all (nothing is known to be refused).
bool rvn_raw_disks_readable();

// What kept a present disk from being opened, for the explanation.
enum rvn_disk_refusal {
    RVN_DISKS_OPEN = 0,         // none was refused
    RVN_DISK_NEEDS_RIGHTS = 1,  // EACCES: the disk's permissions (not root, not in its group)
    RVN_DISK_POLICY = 2,        // EPERM: a device policy, which refuses even root
};
// The first refusal met, as rvn_raw_disks_readable walks the disks.
int rvn_raw_disk_refusal();

#endif
