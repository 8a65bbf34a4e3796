// What the drive list needs to know about the rights of this user.
#ifndef REVENNA_DOMAIN_DRIVE_ACCESS_H
#define REVENNA_DOMAIN_DRIVE_ACCESS_H

// False when the system refuses this user the raw reading of its drives:
// ListDrives then lists none of them (or only those before the first refused
// one), while disk images can still be imported. GUI thread; asks the
// system afresh at each call.
bool DrivesReadable();

#endif
