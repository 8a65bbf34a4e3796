#include "domain/drive_access.h"

#include "rvn/disk_access.h"

bool DrivesReadable()
{
    return rvn_raw_disks_readable();
}
