// Whether this process may read the present disks raw.
#ifndef REVENNA_RVN_DISK_ACCESS_H
#define REVENNA_RVN_DISK_ACCESS_H

// False when the system refuses to open any present disk for reading for
// want of rights (EACCES: not root, not in the disk's group; EPERM: a device
// policy). The disk walk of enum_devices skips such a disk, so the drive list
// then misses it. True when every present disk opens, and when the disks
// cannot be listed at all (nothing is known to be refused).
bool rvn_raw_disks_readable();

#endif
