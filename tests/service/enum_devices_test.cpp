// Disk and partition enumeration driven through a fake set of platform answers.
#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/disk_queries.h"
#include "service/scan_service.h"

namespace {

// 1024 * 1024 bytes; kGiB is 1024 of these.
constexpr uint64_t kMiB = 1048576;
constexpr uint64_t kGiB = 1024 * kMiB;

// One disk's answers to the per-disk queries. Each *_ok flag set to false makes that query fail,
// leaving its output untouched.
struct FakeDisk {
    std::string interface;  // empty: the path could not be obtained
    int number = 0;
    bool opens = true;  // false: cannot be opened (no rights)
    bool removable = false;
    bool removable_ok = true;
    std::string name;
    bool name_ok = true;
    bool layout_ok = true;
    // Entries give start and size; a {0, 0} entry is an empty slot that still takes up a layout
    // number.
    std::vector<disk_layout_entry> layout;
    uint64_t bytes = 0;  // > 0: opens raw as a source of this size
};

// One volume's answers. Its disk number and start offset are matched against the disk layouts, and
// its facts are what volume_facts returns.
struct FakeVolume {
    std::string drive;
    disk_extent_answer answer = EXTENT_FOUND;
    int disk = 0;
    uint64_t start = 0;
    bool facts_ok = true;
    disk_volume_facts facts;
};

// Answers every disk_queries call from the disks and volumes vectors. Disks are found by interface
// string or raw path, volumes by drive name. extent_asked and opened record calls so tests can
// check what enumeration asked for.
class FakeQueries : public disk_queries {
public:
    bool list_ok = true;
    std::vector<FakeDisk> disks;
    bool drives_ok = true;
    int drives_error = 0;
    std::vector<FakeVolume> volumes;
    bool real_handles = false;  // open /dev/null instead of giving none
    std::vector<std::string> extent_asked;
    bool listing_opens = true;        // false: the disks are listed unopened
    std::vector<std::string> opened;  // raw paths open_raw was asked for

    bool list_disks(std::vector<std::string>* interfaces) override
    {
        // Lists every disk's interface in vector order, empty ones included, so the code under
        // test must cope with an unusable entry.
        if (!list_ok) return false;
        for (const FakeDisk& d : disks) interfaces->push_back(d.interface);
        return true;
    }
    bool disk_number(const std::string& interface, int* number) override
    {
        const FakeDisk* d = find(interface);
        // An unknown interface or opens == false fails here; this is how a disk refused for lack
        // of rights is simulated.
        if (!d || !d->opens) return false;
        *number = d->number;
        return true;
    }
    bool removable_media(const std::string& interface, bool* removable) override
    {
        const FakeDisk* d = find(interface);
        if (!d || !d->removable_ok) return false;
        *removable = d->removable;
        return true;
    }
    bool friendly_name(const std::string& interface, std::string* name) override
    {
        const FakeDisk* d = find(interface);
        if (!d || !d->name_ok) return false;
        *name = d->name;
        return true;
    }
    // Raw paths are "disk" plus the number, e.g. disk 0 gives "disk0", which then shows up as the
    // node path.
    std::string raw_path(int number) override { return "disk" + std::to_string(number); }
    // Disks with bytes > 0 get a sized source of that many bytes. Any other path gets a /dev/null
    // handle when real_handles is set, or no handle.
    rvn_handle open_raw(const std::string& raw_path) override
    {
        opened.push_back(raw_path);
        for (const FakeDisk& d : disks)
            if (d.bytes > 0 && raw_path == "disk" + std::to_string(d.number))
                return rvn_source_new(&kSizedOps, nullptr, d.bytes);
        return real_handles ? rvn_open_read("/dev/null") : RVN_NO_HANDLE;
    }
    // The first disk whose raw path matches answers; a path matching no disk fails.
    bool partition_layout(const std::string& raw_path,
                          std::vector<disk_layout_entry>* entries) override
    {
        for (const FakeDisk& d : disks) {
            if (raw_path != "disk" + std::to_string(d.number)) continue;
            if (!d.layout_ok) return false;
            *entries = d.layout;
            return true;
        }
        return false;
    }
    bool drive_letters(std::vector<std::string>* drives, int* error_code) override
    {
        if (!drives_ok) {
            *error_code = drives_error;
            return false;
        }
        for (const FakeVolume& v : volumes) drives->push_back(v.drive);
        return true;
    }
    const char* drive_letters_query() const override { return "drive list"; }
    // Records the drive before looking it up, so calls are logged whatever the answer. disk and
    // start are written only for EXTENT_FOUND; the drive is expected to be one from volumes.
    disk_extent_answer volume_extent(const std::string& drive, int* disk, uint64_t* start) override
    {
        extent_asked.push_back(drive);
        const FakeVolume* v = volume(drive);
        if (v->answer == EXTENT_FOUND) {
            *disk = v->disk;
            *start = v->start;
        }
        return v->answer;
    }
    bool volume_facts(const std::string& drive, disk_volume_facts* facts) override
    {
        const FakeVolume* v = volume(drive);
        if (!v->facts_ok) return false;
        *facts = v->facts;
        return true;
    }
    // A fixed text, which enumeration stores as a refused disk's reason.
    std::string last_error() const override { return "Permission denied"; }
    // false stands for a platform where opening may prompt the user, so disks must be listed
    // without opening them.
    bool opens_at_listing() const override { return listing_opens; }
    bool disk_size(const std::string& interface, uint64_t* bytes) override
    {
        const FakeDisk* d = find(interface);
        // Only disks given bytes report a size; the rest fail.
        if (!d || d->bytes == 0) return false;
        *bytes = d->bytes;
        return true;
    }

private:
    // A disk of some size whose bytes are never read here.
    static long long no_read(rvn_source*, uint64_t, void*, size_t) { return -1; }
    static void no_close(rvn_source*) {}
    // The source's backend is null and no_close does nothing, so freeing a tree holding it touches
    // no real resource.
    static constexpr rvn_source_ops kSizedOps = {"sized", no_read, no_close};

    const FakeDisk* find(const std::string& interface) const
    {
        for (const FakeDisk& d : disks)
            if (d.interface == interface) return &d;
        return nullptr;
    }
    const FakeVolume* volume(const std::string& drive) const
    {
        for (const FakeVolume& v : volumes)
            if (v.drive == drive) return &v;
        return nullptr;
    }
};

// Builds a volume whose extent lookup answers EXTENT_FOUND, with known free bytes and facts that
// can be read.
FakeVolume make_volume(const std::string& drive, int disk, uint64_t start, const std::string& label,
                       const std::string& fs, uint64_t free_bytes, int type)
{
    FakeVolume v;
    v.drive = drive;
    v.disk = disk;
    v.start = start;
    v.facts.label = label;
    v.facts.fs_name = fs;
    v.facts.free_known = true;
    v.facts.free_bytes = free_bytes;
    v.facts.drive_type = type;
    return v;
}

std::vector<rvn_node*> children(const rvn_node* node)
{
    std::vector<rvn_node*> out;
    for (rvn_node* c = node->first_child; c; c = c->next) out.push_back(c);
    return out;
}

std::vector<std::string> names(const rvn_node* node)
{
    std::vector<std::string> out;
    // A null name is shown as "(null)" so comparisons never build a std::string from a null
    // pointer.
    for (rvn_node* c : children(node)) out.push_back(c->name ? c->name : "(null)");
    return out;
}

// Both directions of the child list agree and the ends are named.
void expect_linked(const rvn_node* parent)
{
    std::vector<rvn_node*> forward = children(parent);
    std::vector<rvn_node*> backward;
    // Inserting at the front while walking back from last_child rebuilds the forward order, so the
    // two vectors can be compared directly.
    for (rvn_node* c = parent->last_child; c; c = c->prev) backward.insert(backward.begin(), c);
    EXPECT_EQ(forward, backward);
    if (forward.empty()) {
        EXPECT_EQ(parent->first_child, nullptr);
        EXPECT_EQ(parent->last_child, nullptr);
    } else {
        EXPECT_EQ(forward.front()->prev, nullptr);
        EXPECT_EQ(forward.back()->next, nullptr);
    }
    for (rvn_node* c : forward) EXPECT_EQ(c->parent, parent);
}

// A disk that opens, with every query succeeding, named "Disk N" and with no known size.
FakeDisk disk(const std::string& interface, int number, std::vector<disk_layout_entry> layout)
{
    FakeDisk d;
    d.interface = interface;
    d.number = number;
    d.name = "Disk " + std::to_string(number);
    d.layout = std::move(layout);
    return d;
}

// Frees the tree even when an ASSERT leaves the test early.
struct TreeGuard {
    rvn_node* root;
    ~TreeGuard() { rvn_free_tree(root); }
};

}  // namespace

TEST(EnumDevices, EmptyLayoutEntriesKeepTheirIndex)
{
    FakeQueries q;
    q.disks.push_back(
        disk("if0", 0, {{0, 0}, {kMiB, 500 * kMiB}, {0, 0}, {501 * kMiB, 10 * kGiB}}));
    rvn_enum_notes notes;
    TreeGuard tree{rvn_enum_devices_with(q, &notes)};
    ASSERT_NE(tree.root, nullptr);
    EXPECT_STREQ(tree.root->name, "root");
    ASSERT_EQ(names(tree.root), std::vector<std::string>({"Disk 0"}));
    rvn_node* device = tree.root->first_child;
    EXPECT_STREQ(device->path, "disk0");
    // With no size from the disk, the device size is the sum of its partitions: 500 MiB + 10 GiB.
    EXPECT_EQ(device->size, 10 * kGiB + 500 * kMiB);
    ASSERT_EQ(names(device), std::vector<std::string>({"PARTITION-1", "PARTITION-3"}));
    rvn_node* p1 = device->first_child;
    rvn_node* p3 = device->last_child;
    EXPECT_EQ(p1->start_offset, kMiB);
    EXPECT_EQ(p1->size, 500 * kMiB);
    // A partition without a volume shows its size text as info.
    EXPECT_STREQ(p1->info, "500.0 MB");
    EXPECT_EQ(p3->start_offset, 501 * kMiB);
    EXPECT_EQ(p3->size, 10 * kGiB);
    EXPECT_STREQ(p3->info, "10.0 GB");
    for (rvn_node* p : {p1, p3}) {
        EXPECT_STREQ(p->path, "disk0");
        EXPECT_EQ(p->label, nullptr);
        EXPECT_EQ(p->free_size, 0u);
        EXPECT_EQ(p->removable, 0);
    }
    EXPECT_EQ(notes.layout_index.at(p1), 1);
    EXPECT_EQ(notes.layout_index.at(p3), 3);
    EXPECT_TRUE(notes.refused.empty());
    expect_linked(device);
}

// Volumes matched by disk number and start offset become "label (drive)" partitions ahead of the
// unmatched ones. The expected order puts C: before D:, although drive_letters answers D: first.
TEST(EnumDevices, NamedVolumesComeFirstInDriveOrder)
{
    FakeQueries q;
    q.disks.push_back(disk("if0", 0,
                           {{kMiB, 100 * kMiB},
                            {101 * kMiB, 200 * kMiB},
                            {301 * kMiB, 300 * kMiB},
                            {601 * kMiB, 50 * kMiB}}));
    // D: is the second partition, C: the third; listed by drive order D, C.
    q.volumes.push_back(make_volume("D:", 0, 101 * kMiB, "Data", "NTFS", 7, DRIVE_TYPE_FIXED));
    q.volumes.push_back(make_volume("C:", 0, 301 * kMiB, "System", "NTFS", 9, DRIVE_TYPE_FIXED));
    TreeGuard tree{rvn_enum_devices_with(q, nullptr)};
    ASSERT_NE(tree.root, nullptr);
    rvn_node* device = tree.root->first_child;
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(names(device),
              std::vector<std::string>({"System (C:)", "Data (D:)", "PARTITION-0", "PARTITION-3"}));
    std::vector<rvn_node*> parts = children(device);
    EXPECT_STREQ(parts[0]->label, "C:");
    EXPECT_STREQ(parts[0]->info, "NTFS");
    EXPECT_EQ(parts[0]->free_size, 9u);
    EXPECT_EQ(parts[0]->start_offset, 301 * kMiB);
    EXPECT_STREQ(parts[1]->label, "D:");
    EXPECT_EQ(parts[1]->free_size, 7u);
    EXPECT_EQ(parts[2]->start_offset, kMiB);
    EXPECT_STREQ(parts[3]->info, "50.0 MB");
    expect_linked(device);
}

// The volume's disk number (1) picks the stick over the fixed disk. The stick's removable flag
// reaches both the device node and the matched partition, and its friendly name names the device.
TEST(EnumDevices, UsbStickVolumeIsRemovable)
{
    FakeQueries q;
    FakeDisk fixed = disk("if0", 0, {{kMiB, 20 * kGiB}});
    FakeDisk stick = disk("if1", 1, {{kMiB, 8 * kGiB}});
    stick.removable = true;
    stick.name = "SanDisk Cruzer";
    q.disks = {fixed, stick};
    // Same start offset on both disks: only the disk number tells them apart.
    q.volumes.push_back(
        make_volume("E:", 1, kMiB, "STICK", "FAT32", 3 * kGiB, DRIVE_TYPE_REMOVABLE));
    TreeGuard tree{rvn_enum_devices_with(q, nullptr)};
    ASSERT_EQ(names(tree.root), std::vector<std::string>({"Disk 0", "SanDisk Cruzer"}));
    rvn_node* on_fixed = tree.root->first_child->first_child;
    rvn_node* usb = tree.root->last_child;
    EXPECT_EQ(usb->removable, 1);
    EXPECT_EQ(tree.root->first_child->removable, 0);
    ASSERT_NE(usb->first_child, nullptr);
    EXPECT_STREQ(usb->first_child->name, "STICK (E:)");
    EXPECT_STREQ(usb->first_child->info, "FAT32");
    EXPECT_EQ(usb->first_child->removable, 1);
    EXPECT_EQ(usb->first_child->free_size, 3 * kGiB);
    EXPECT_STREQ(on_fixed->name, "PARTITION-0");
    EXPECT_EQ(on_fixed->label, nullptr);
}

// An empty label still yields the " (C:)" form, with a leading space. The two unmatched slots keep
// their layout numbers 0 and 1, and the reserved one shows its size as info.
TEST(EnumDevices, ReservedPartitionWithoutVolumeKeepsItsNumber)
{
    FakeQueries q;
    // A GPT system disk: EFI system, Microsoft reserved (no volume), Windows.
    q.disks.push_back(
        disk("if0", 0, {{kMiB, 100 * kMiB}, {101 * kMiB, 16 * kMiB}, {117 * kMiB, 60 * kGiB}}));
    q.volumes.push_back(make_volume("C:", 0, 117 * kMiB, "", "NTFS", 1, DRIVE_TYPE_FIXED));
    TreeGuard tree{rvn_enum_devices_with(q, nullptr)};
    rvn_node* device = tree.root->first_child;
    EXPECT_EQ(names(device), std::vector<std::string>({" (C:)", "PARTITION-0", "PARTITION-1"}));
    rvn_node* reserved = device->last_child;
    EXPECT_STREQ(reserved->info, "16.0 MB");
    EXPECT_EQ(reserved->size, 16 * kMiB);
    EXPECT_EQ(reserved->label, nullptr);
    EXPECT_EQ(reserved->free_size, 0u);
}

// The disk with an empty interface is skipped without a note, so refused holds only if1, the disk
// whose number query fails; its reason is last_error's text.
TEST(EnumDevices, DiskThatCannotBeOpenedIsSkippedAndTheWalkGoesOn)
{
    FakeQueries q;
    q.disks.push_back(disk("if0", 0, {{kMiB, kGiB}}));
    q.disks.push_back(disk("", 9, {}));  // no interface path: skipped
    q.disks.push_back(disk("if1", 1, {{kMiB, kGiB}}));
    q.disks.back().opens = false;
    q.disks.push_back(disk("if2", 2, {{kMiB, kGiB}}));
    q.disks.push_back(disk("if3", 3, {{kMiB, 2 * kGiB}}));
    rvn_enum_notes notes;
    TreeGuard tree{rvn_enum_devices_with(q, &notes)};
    ASSERT_NE(tree.root, nullptr);
    // The disks after the refused one are listed, in order.
    EXPECT_EQ(names(tree.root), std::vector<std::string>({"Disk 0", "Disk 2", "Disk 3"}));
    EXPECT_EQ(tree.root->last_child->size, 2 * kGiB);
    ASSERT_EQ(notes.refused.size(), 1u);
    EXPECT_EQ(notes.refused[0].interface, "if1");
    EXPECT_EQ(notes.refused[0].reason, "Permission denied");
    expect_linked(tree.root);
}

// What a disk of a known size offers, with and without a readable table.
struct SurfaceCase {
    const char* name;
    bool layout_ok;
    std::vector<disk_layout_entry> layout;
    std::vector<std::string> partitions;  // in list order
    std::vector<int> numbers;             // their numbers for --partition
    std::vector<uint64_t> starts;
    // The expected device size: the full 8 GiB when there are no partitions, otherwise their sum,
    // e.g. 1 GiB + 1 GiB in MbrWithAGap.
    uint64_t device_size;
};

class DiskSurface : public ::testing::TestWithParam<SurfaceCase> {};

// Each disk with a known size (bytes > 0) ends with a "Whole disk" entry covering all 8 GiB. Its
// partitions share the device's scan handle.
TEST_P(DiskSurface, EveryDiskEndsWithItsWholeSurface)
{
    const SurfaceCase& c = GetParam();
    constexpr uint64_t kDisk = 8 * kGiB;
    FakeQueries q;
    q.disks.push_back(disk("if0", 0, c.layout));
    q.disks[0].layout_ok = c.layout_ok;
    q.disks[0].bytes = kDisk;
    rvn_enum_notes notes;
    TreeGuard tree{rvn_enum_devices_with(q, &notes)};
    rvn_node* device = tree.root->first_child;
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(names(device), c.partitions);
    std::vector<int> numbers;
    std::vector<uint64_t> starts;
    for (rvn_node* p : children(device)) {
        // layout_index gives each partition node its slot number. In these cases the whole disk
        // takes one past the highest partition number: 0 then 1, or 2 then 3.
        numbers.push_back(notes.layout_index.at(p));
        starts.push_back(p->start_offset);
        EXPECT_EQ(p->scan_handle, device->scan_handle);
    }
    EXPECT_EQ(numbers, c.numbers);
    EXPECT_EQ(starts, c.starts);
    EXPECT_EQ(device->last_child->size, kDisk);
    EXPECT_STREQ(device->last_child->info, "8.0 GB");
    EXPECT_EQ(device->size, c.device_size);
    // The same numbers as the command line's --partition uses.
    std::vector<int> listed;
    // rvn_disk_entries, given the same layout (empty when unreadable) and disk size, must number
    // the entries exactly as the tree does.
    for (const disk_entry& e :
         rvn_disk_entries(c.layout_ok ? c.layout : std::vector<disk_layout_entry>{}, kDisk))
        listed.push_back(e.index);
    EXPECT_EQ(listed, c.numbers);
}

// The name callback gives each instance its case name.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiskSurface,
    ::testing::Values(
        SurfaceCase{"NoTable", false, {}, {"PARTITION-0", "Whole disk"}, {0, 1}, {0, 0}, 8 * kGiB},
        SurfaceCase{"TableWithoutPartitions",
                    true,
                    {{0, 0}},
                    {"PARTITION-0", "Whole disk"},
                    {0, 1},
                    {0, 0},
                    8 * kGiB},
        SurfaceCase{"MbrWithAGap",
                    true,
                    {{kMiB, kGiB}, {0, 0}, {2 * kGiB, kGiB}},
                    {"PARTITION-0", "PARTITION-2", "Whole disk"},
                    {0, 2, 3},
                    {kMiB, 2 * kGiB, 0},
                    2 * kGiB}),
    [](const ::testing::TestParamInfo<SurfaceCase>& i) { return std::string(i.param.name); });

// With no readable table, the volume at start 0 on disk 0 names the partition at offset 0. That
// partition takes its 4 GiB size from disk_size.
TEST(EnumDevices, StickWithoutTableIsNamedAfterItsVolume)
{
    FakeQueries q;
    q.disks.push_back(disk("if0", 0, {}));
    q.disks[0].layout_ok = false;
    q.disks[0].bytes = 4 * kGiB;
    q.disks[0].removable = true;
    q.volumes.push_back(
        make_volume("/media/stick", 0, 0, "STICK", "FAT32", kGiB, DRIVE_TYPE_REMOVABLE));
    TreeGuard tree{rvn_enum_devices_with(q, nullptr)};
    rvn_node* device = tree.root->first_child;
    EXPECT_EQ(names(device), std::vector<std::string>({"STICK (/media/stick)", "Whole disk"}));
    EXPECT_EQ(device->first_child->size, 4 * kGiB);
    EXPECT_STREQ(device->first_child->info, "FAT32");
    EXPECT_EQ(device->last_child->label, nullptr);
}

// Failed name and removable queries give an empty name and removable 0, whatever the fake holds. A
// disk with an unreadable layout and no known size has no children and size 0; the next disk is
// still listed.
TEST(EnumDevices, UnreadableLayoutGivesNoPartitions)
{
    FakeQueries q;
    q.disks.push_back(disk("if0", 0, {{kMiB, kGiB}}));
    q.disks[0].layout_ok = false;
    q.disks[0].name_ok = false;
    q.disks[0].removable_ok = false;
    q.disks[0].removable = true;  // not to be used: the query failed
    q.disks.push_back(disk("if1", 1, {{kMiB, kGiB}}));
    TreeGuard tree{rvn_enum_devices_with(q, nullptr)};
    ASSERT_EQ(names(tree.root), std::vector<std::string>({"", "Disk 1"}));
    rvn_node* bare = tree.root->first_child;
    EXPECT_EQ(bare->first_child, nullptr);
    EXPECT_EQ(bare->size, 0u);
    EXPECT_EQ(bare->removable, 0);
    EXPECT_EQ(tree.root->last_child->size, kGiB);
}

// A failed disk list yields no root at all.
TEST(EnumDevices, NoDiskListGivesNoTree)
{
    FakeQueries q;
    q.list_ok = false;
    EXPECT_EQ(rvn_enum_devices_with(q, nullptr), nullptr);
}

// A failed drive list prints a blank line, then the query's name and error code. Partitions then
// keep their generic names and their size text as info.
TEST(EnumDevices, DriveListFailureIsReportedAndNamesStay)
{
    FakeQueries q;
    q.disks.push_back(disk("if0", 0, {{kMiB, kGiB}}));
    q.volumes.push_back(make_volume("E:", 0, kMiB, "X", "FAT32", 1, DRIVE_TYPE_REMOVABLE));
    q.drives_ok = false;
    q.drives_error = 5;
    testing::internal::CaptureStdout();
    TreeGuard tree{rvn_enum_devices_with(q, nullptr)};
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "\ndrive list failed with failure code: 5\n");
    EXPECT_STREQ(tree.root->first_child->first_child->name, "PARTITION-0");
    EXPECT_STREQ(tree.root->first_child->first_child->info, "1.0 GB");
}

// Volumes, in order: A: answers EXTENT_NONE and is skipped; B: starts at 3 GiB, where no slot
// starts; C: matches slot 1 but its facts fail, so the slot stays PARTITION-1; D: matches slot 2.
// E: cannot be opened, which stops the matching, so slot 4 stays PARTITION-4.
TEST(EnumDevices, VolumeMatchingSkipsAndStopsAsTold)
{
    FakeQueries q;
    q.disks.push_back(disk(
        "if0", 0,
        {{kMiB, kGiB}, {2 * kGiB, kGiB}, {4 * kGiB, kGiB}, {6 * kGiB, kGiB}, {8 * kGiB, kGiB}}));
    FakeVolume no_extent = make_volume("A:", 0, kMiB, "no", "x", 0, DRIVE_TYPE_FIXED);
    no_extent.answer = EXTENT_NONE;
    FakeVolume elsewhere = make_volume("B:", 0, 3 * kGiB, "off", "x", 0, DRIVE_TYPE_FIXED);
    FakeVolume no_facts = make_volume("C:", 0, 2 * kGiB, "nofacts", "x", 0, DRIVE_TYPE_FIXED);
    no_facts.facts_ok = false;
    FakeVolume other = make_volume("D:", 0, 4 * kGiB, "CD", "UDF", 0, DRIVE_TYPE_OTHER);
    other.facts.free_known = false;
    other.facts.free_bytes = 99;  // not to be used: the query failed
    FakeVolume closed = make_volume("E:", 0, 6 * kGiB, "closed", "x", 0, DRIVE_TYPE_FIXED);
    closed.answer = EXTENT_CANNOT_OPEN;
    FakeVolume after = make_volume("F:", 0, 8 * kGiB, "late", "x", 0, DRIVE_TYPE_FIXED);
    q.volumes = {no_extent, elsewhere, no_facts, other, closed, after};
    TreeGuard tree{rvn_enum_devices_with(q, nullptr)};
    rvn_node* device = tree.root->first_child;
    EXPECT_EQ(names(device), std::vector<std::string>({"CD (D:)", "PARTITION-0", "PARTITION-1",
                                                       "PARTITION-3", "PARTITION-4"}));
    rvn_node* cd = device->first_child;
    // free_known is false for D:, so free_size stays 0 rather than 99; DRIVE_TYPE_OTHER leaves
    // removable at 0.
    EXPECT_EQ(cd->free_size, 0u);
    EXPECT_EQ(cd->removable, 0);
    EXPECT_STREQ(cd->info, "UDF");
    // The volume that could not be opened ended the matching: F: was never asked.
    EXPECT_EQ(q.extent_asked, std::vector<std::string>({"A:", "B:", "C:", "D:", "E:"}));
    expect_linked(device);
}

// Descriptors open in this process.
size_t open_descriptors()
{
    size_t n = 0;
    // The count includes "." and ".." and the descriptor opendir itself holds, but these are the
    // same on every call, so differences between two counts are exact. An unreadable directory
    // counts as 0.
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir)) ++n;
        ::closedir(dir);
    }
    return n;
}

// With real_handles, open_raw returns /dev/null handles. The device holds two distinct handles,
// scan and extract, and its partitions hold the same two. The descriptor count rises by exactly 2
// and falls back after the free, so the shared handles are closed once each.
TEST(EnumDevices, DeviceOwnsHandlesItsPartitionsShare)
{
    FakeQueries q;
    q.real_handles = true;
    // Counted before enumeration, so the later counts measure only the descriptors the tree opens.
    const size_t before = open_descriptors();
    q.disks.push_back(disk("if0", 0, {{kMiB, kGiB}, {2 * kGiB, kGiB}}));
    rvn_node* root = rvn_enum_devices_with(q, nullptr);
    ASSERT_NE(root, nullptr);
    rvn_node* device = root->first_child;
    ASSERT_NE(device->scan_handle, RVN_NO_HANDLE);
    ASSERT_NE(device->extract_handle, RVN_NO_HANDLE);
    EXPECT_NE(device->scan_handle, device->extract_handle);
    for (rvn_node* p : children(device)) {
        EXPECT_EQ(p->scan_handle, device->scan_handle);
        EXPECT_EQ(p->extract_handle, device->extract_handle);
    }
    EXPECT_EQ(open_descriptors(), before + 2);
    rvn_free_tree(root);
    // Freeing the tree closed both of the device's handles.
    EXPECT_EQ(open_descriptors(), before);
}

TEST(EnumDevices, TableEntryUsesThePlatform)
{
    // Runs against the real platform queries. The table is allocated by scan_service_new and
    // released with free once its tree is freed.
    scan_service* table = scan_service_new();
    ASSERT_NE(table, nullptr);
    rvn_node* root = table->enum_devices(table);
    // This machine's disk list is readable: a root always comes back, and
    // every device it lists is a whole disk with its raw path.
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->name, "root");
    for (rvn_node* d = root->first_child; d; d = d->next) {
        ASSERT_NE(d->path, nullptr);
        EXPECT_EQ(std::strncmp(d->path, "/dev/", 5), 0) << d->path;
        // The partitions sum up to the device; the whole disk is no partition.
        uint64_t sum = 0;
        for (rvn_node* p = d->first_child; p; p = p->next)
            if (std::strcmp(p->name, kRvnWholeDiskName) != 0) sum += p->size;
        EXPECT_EQ(d->size, sum);
    }
    table->free_tree(root);
    free(table);
}

// Listed where an open may ask the user: no disk is opened, the whole disk's
// size is the system's, and a partition whose file system the system knows
// goes by its label and type.
TEST(EnumDevices, DisksListedUnopenedAreNamedByWhatTheSystemKnows)
{
    FakeQueries q;
    q.listing_opens = false;
    // A layout entry can carry a label and a file system name. CARD has both and is named by its
    // label; the empty label falls back to PARTITION-1 with ext4 as info; the entry with neither
    // shows its size text.
    disk_layout_entry card{kMiB, 20 * kMiB, "CARD", "FAT32"};
    disk_layout_entry unnamed{21 * kMiB, 10 * kMiB, "", "ext4"};
    disk_layout_entry unknown{31 * kMiB, 8 * kMiB};
    q.disks.push_back(disk("if0", 0, {card, unnamed, unknown}));
    q.disks.back().bytes = 64 * kMiB;
    TreeGuard tree{rvn_enum_devices_with(q, nullptr)};
    ASSERT_NE(tree.root, nullptr);
    // opened records every open_raw call, so an empty list proves the listing opened no disk; the
    // device and partitions therefore hold no handles.
    EXPECT_TRUE(q.opened.empty()) << q.opened.size() << " disks opened by the listing";
    rvn_node* device = tree.root->first_child;
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->scan_handle, RVN_NO_HANDLE);
    EXPECT_EQ(device->extract_handle, RVN_NO_HANDLE);
    std::vector<std::string> seen;
    for (rvn_node* p : children(device)) {
        seen.push_back(std::string(p->name) + " [" + p->info + "] " +
                       std::to_string(p->start_offset / kMiB) + "+" +
                       std::to_string(p->size / kMiB));
        EXPECT_EQ(p->scan_handle, RVN_NO_HANDLE) << p->name;
    }
    EXPECT_EQ(seen,
              std::vector<std::string>({"CARD [FAT32] 1+20", "PARTITION-1 [ext4] 21+10",
                                        "PARTITION-2 [8.0 MB] 31+8", "Whole disk [64.0 MB] 0+64"}));
}
