// Partition tables read from a source's media through the source table, so
// that a disk inside a container (an E01, a VHD, ...) shows its own
// partitions, not the container's bytes.
#ifndef REVENNA_SERVICE_PARTITION_TABLE_H
#define REVENNA_SERVICE_PARTITION_TABLE_H

#include <vector>

#include "platform/disk_queries.h"
#include "media/source.h"

// The media's partition table in table order, numbered as the system numbers
// a disk's partitions: entry i is partition number i + 1; an MBR's logical
// partitions are numbers 5 and up; a GPT entry keeps its slot. Empty slots
// stay in place with length 0. False when the media holds no MBR or GPT (a
// card formatted without a table, a volume boot sector) or cannot be read.
bool rvn_read_partition_table(rvn_handle source, std::vector<disk_layout_entry>* entries);

#endif
