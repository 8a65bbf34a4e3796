// Partition tables read from a source's media agree with the system's own
// reading (libblkid, as the drive list uses it) on tables made by sfdisk.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/disk_queries.h"
#include "service/partition_table.h"

namespace {

struct TableCase {
    const char* name;
    // Recipe that writes the table onto the image; every recipe has exactly one IMG, and only the
    // first IMG is replaced below.
    const char* make;   // shell command that lays the table onto IMG (64 MiB of zeros)
    // Counts only entries with a nonzero length, so an empty MBR slot kept in place does not add
    // to it.
    size_t partitions;  // non-empty entries expected
};

// CardWithoutTable formats the whole image as FAT32 with no table, so the reader must report none
// found and an empty list.
const TableCase kTables[] = {
    {"MbrPrimary",
     "printf 'label: dos\\nstart=2048, size=20480, type=c\\nstart=30720, type=83\\n' | sfdisk -q "
     "IMG",
     2},
    {"MbrWithLogicalPartitions",
     "printf 'label: dos\\nstart=2048, size=8192, type=c\\nstart=12288, type=5\\n"
     "start=14336, size=8192, type=83\\nstart=24576, size=8192, type=7\\nstart=34816, type=b\\n' | "
     "sfdisk -q IMG",
     5},
    {"MbrEmptySlotKeepsItsPlace",
     "printf 'label: dos\\n1 : start=2048, size=8192, type=c\\n3 : start=20480, size=8192, "
     "type=83\\n' | sfdisk -q IMG",
     2},
    {"Gpt",
     "printf 'label: gpt\\nstart=2048, size=20480, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\\n"
     "start=40960, size=40960\\n' | sfdisk -q IMG",
     2},
    {"GptWithAGap",
     "printf 'label: gpt\\n2 : start=2048, size=8192\\n5 : start=20480, size=8192\\n' | sfdisk -q "
     "IMG",
     2},
    {"CardWithoutTable", "mkfs.vfat -F 32 -s 1 IMG", 0},
};

class PartitionTables : public ::testing::TestWithParam<TableCase> {};

TEST_P(PartitionTables, SameAsTheSystemReadsThem)
{
    const TableCase& t = GetParam();
    // mkstemp replaces the trailing XXXXXX in place, so name then holds the real path used by the
    // command and both readers.
    char name[] = "/tmp/revenna-table-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    // 64 * 1048576 bytes of zeros, which is enough for every start and size the recipes use.
    ASSERT_EQ(ftruncate(fd, 64 * 1048576), 0);
    close(fd);
    std::string cmd = t.make;
    cmd.replace(cmd.find("IMG"), 3, name);
    // Output is discarded; a nonzero status, such as a missing sfdisk, fails the case and prints
    // the command.
    ASSERT_EQ(std::system((cmd + " >/dev/null 2>&1").c_str()), 0) << cmd;

    rvn_handle source = rvn_open_read(name);
    ASSERT_NE(source, RVN_NO_HANDLE);
    std::vector<disk_layout_entry> mine, system;
    const bool found = rvn_read_partition_table(source, &mine);
    rvn_close(source);
    // The image is removed only after both readings; the handle is closed before the system reads
    // the same file.
    rvn_platform_disk_queries()->partition_layout(name, &system);
    unlink(name);

    EXPECT_EQ(found, t.partitions > 0);
    size_t used = 0;
    for (const disk_layout_entry& e : mine) used += e.length != 0;
    EXPECT_EQ(used, t.partitions);
    // Entries are compared by index, so an empty slot must appear in both lists for the later
    // starts to line up.
    ASSERT_EQ(mine.size(), system.size());
    for (size_t i = 0; i < mine.size(); ++i) {
        EXPECT_EQ(mine[i].start, system[i].start) << "entry " << i;
        EXPECT_EQ(mine[i].length, system[i].length) << "entry " << i;
    }
}

// Each case's name becomes its test suffix, for example Gpt.
INSTANTIATE_TEST_SUITE_P(Tables, PartitionTables, ::testing::ValuesIn(kTables),
                         [](const ::testing::TestParamInfo<TableCase>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace
