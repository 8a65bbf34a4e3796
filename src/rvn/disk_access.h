// Whether this process may read the present disks raw.
#ifndef REVENNA_RVN_DISK_ACCESS_H
#define REVENNA_RVN_DISK_ACCESS_H

// False when the system refuses to open a present disk for reading because
// this user lacks the rights (EACCES: not root, not in the disk's group). The disk walk of enum_devices ends at such a disk, so the drive
// list then misses it and every disk after it. True when every present disk
// opens, and when the disks cannot be listed at all (nothing is known to be
// refused).
bool rvn_raw_disks_readable();

#endif
