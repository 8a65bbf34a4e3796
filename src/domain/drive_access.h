// What the drive list needs to know about the rights of this user.
#ifndef REVENNA_DOMAIN_DRIVE_ACCESS_H
#define REVENNA_DOMAIN_DRIVE_ACCESS_H

// False when the system refuses this user the raw reading of any of its
// drives: ListDrives then leaves those drives out, while the others and disk
// images can still be used. GUI thread; asks the system afresh at each call.
bool DrivesReadable();

#endif
