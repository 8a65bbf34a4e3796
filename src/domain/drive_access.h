// What the drive list needs to know about the rights of this user.
#ifndef REVENNA_DOMAIN_DRIVE_ACCESS_H
#define REVENNA_DOMAIN_DRIVE_ACCESS_H

#include <string>

// False when the system refuses this user the raw reading of any of its
// drives: ListDrives then leaves those drives out (or, listed through the
// disk service, OpenDrive was refused one since), while the others and disk
// images can still be used. GUI thread; asks the system afresh at each call.
bool DrivesReadable();

// Why the system refused to open a present drive: 0 when none was refused,
// else an rvn_disk_refusal. GUI thread; asks the system afresh at each call.
int DrivesRefusal();
// The line the drive list shows above the drives for that refusal, in the
// current language: lacking rights (not root, not in the 'disk' group) or a
// device policy that refuses even root. Empty for 0.
std::string RefusalNote(int refusal);

#endif
