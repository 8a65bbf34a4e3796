// Listing drives and importing disk images into the drive tree.
#include "domain_test_support.h"

#include "common/file_util.h"
#include "common/texts.h"

namespace {

using namespace domain_test;

TEST(DriveList, ListingMirrorsTheTreeAndTellsTheDriveScreenOnce)
{
    ScanHarness h;
    ASSERT_NE(h.ctx.drive_tree, nullptr);
    ASSERT_NE(h.ctx.drive_tree->node, nullptr);
    EXPECT_EQ(h.ctx.drive_tree->name, "root");
    size_t devices = 0;
    for (rvn_node* n = h.ctx.drive_tree->node->first_child; n; n = n->next) ++devices;
    size_t records = 0;
    for (FolderRecord* r = h.ctx.drive_tree->first_child; r; r = r->next) ++records;
    EXPECT_EQ(records, devices);
    const std::vector<Recorded> events = h.drives.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].call, Call::DrivesListed);
}

TEST(DriveList, ImportedImageIsAppendedWithItsPartitionAndAnnounced)
{
    TempDir dir("drive_list");
    const fs::path image = dir.path() / "camera card.img";
    LayOut(image, 3 * 1048576, 4096, {});
    ScanHarness h;
    FolderRecord* before = h.ctx.drive_tree->last_child;
    FolderRecord* device = h.Import(image);
    ASSERT_NE(device, before);
    EXPECT_EQ(device->parent, h.ctx.drive_tree);
    EXPECT_EQ(device->prev, before);
    EXPECT_EQ(device->name, "camera card.img");
    EXPECT_EQ(device->size, 3u * 1048576);
    ASSERT_NE(device->first_child, nullptr);
    EXPECT_EQ(device->first_child, device->last_child);
    EXPECT_EQ(device->first_child->name, "camera card.img [3.0 MB]");
    EXPECT_EQ(device->first_child->removable, 1);

    const std::vector<Recorded> events = h.drives.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].call, Call::ImageImported);
    EXPECT_EQ(events[1].image, device);
    EXPECT_FALSE(events[1].already_listed);

    // A second image goes after the first.
    const fs::path other = dir.path() / "second card.img";
    fs::copy_file(image, other);
    FolderRecord* second = h.Import(other);
    EXPECT_EQ(second->prev, device);
    EXPECT_EQ(h.ctx.drive_tree->last_child, second);
}

// Back to the first screen and Next again: the drive list is made anew,
// and the images imported in this session are in it again, in import order;
// one that has been deleted since is dropped.
TEST(DriveList, ImportedImagesStayListedAfterTheDrivesWereDiscarded)
{
    TempDir dir("drive_list_session");
    const fs::path first = dir.path() / "first.img";
    const fs::path second = dir.path() / "second.img";
    LayOut(first, 2 * 1048576, 4096, {});
    LayOut(second, 3 * 1048576, 4096, {});
    ScanHarness h;
    h.Import(first);
    h.Import(second);
    h.Import(first);  // listed twice, remembered once
    EXPECT_EQ(h.ctx.imported_images.size(), 2u);

    auto listed_images = [&h] {
        std::vector<wxString> names;
        for (FolderRecord* r = h.ctx.drive_tree->first_child; r; r = r->next)
            if (r->name == "first.img" || r->name == "second.img") names.push_back(r->name);
        return names;
    };
    RecoveryController::DiscardDrives(&h.ctx);
    EXPECT_EQ(h.ctx.drive_tree, nullptr);
    EXPECT_EQ(h.ctx.partition_record, nullptr);
    RecoveryController::ListDrives(&h.ctx);
    EXPECT_EQ(listed_images(), (std::vector<wxString>{"first.img", "second.img"}));
    ASSERT_NE(h.ctx.drive_tree->last_child->first_child, nullptr) << "listed with its partition";
    EXPECT_EQ(h.ctx.drive_tree->last_child->first_child->name, "second.img [3.0 MB]");

    fs::remove(first);
    RecoveryController::DiscardDrives(&h.ctx);
    RecoveryController::ListDrives(&h.ctx);
    EXPECT_EQ(listed_images(), std::vector<wxString>{"second.img"});
    EXPECT_EQ(h.ctx.imported_images, std::vector<std::string>{second.string()});
    // The list was announced each time, the re-listed images not one by one.
    EXPECT_EQ(h.drives.Count(Call::DrivesListed), 3u);
    EXPECT_EQ(h.drives.Count(Call::ImageImported), 3u);
}

// A virtual disk made by qemu-img from a card with a partition table: the
// drive screen lists the media's size (not the container file's) and the
// partition read from the media.
TEST(DriveList, ContainerShowsItsMediaAndItsPartitions)
{
    TempDir dir("drive_list_container");
    const fs::path raw = dir.path() / "card.img";
    LayOut(raw, 4 * 1048576, 4096, {});
    const fs::path image = dir.path() / "card.qcow2";
    const std::string make = "printf 'label: dos\\nstart=2048, type=e\\n' | sfdisk -q '" +
                             raw.string() + "' && qemu-img convert -O qcow2 '" + raw.string() +
                             "' '" + image.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);
    ASSERT_LT(fs::file_size(image), 4u * 1048576);  // the container is smaller than its media
    ScanHarness h;
    FolderRecord* device = h.Import(image);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->size, 4u * 1048576);
    ASSERT_NE(device->first_child, nullptr);
    EXPECT_EQ(device->first_child->name, "card.qcow2 [4.0 MB]");
    FolderRecord* partition = device->first_child->next;
    ASSERT_NE(partition, nullptr);
    EXPECT_EQ(partition->name, "PARTITION-0 [3.0 MB]");
    EXPECT_EQ(partition->node->start_offset, 1048576u);
    EXPECT_EQ(partition->next, nullptr);
}

// A container that cannot be read adds nothing, and the caller learns the
// file and the reason for its message.
TEST(DriveList, DamagedContainerTellsWhy)
{
    TempDir dir("drive_list_damaged");
    const fs::path raw = dir.path() / "card.img";
    LayOut(raw, 4 * 1048576, 4096, {});
    const fs::path image = dir.path() / "card.vhd";
    const std::string make = "qemu-img convert -O vpc '" + raw.string() + "' '" + image.string() +
                             "' && truncate -s 100000 '" + image.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    ScanHarness h;
    FolderRecord* last_record = h.ctx.drive_tree->last_child;
    const size_t events_before = h.drives.Events().size();
    std::string error;
    RecoveryController::ImportImage(&h.ctx, image.string(), &error);
    EXPECT_EQ(h.ctx.drive_tree->last_child, last_record);
    EXPECT_EQ(h.drives.Events().size(), events_before);
    EXPECT_EQ(error.rfind(image.string() + ": ", 0), 0u) << error;
    EXPECT_NE(error.find("cut short"), std::string::npos) << error;
}

}  // namespace

namespace {

TEST(DriveList, ImageThatCannotBeOpenedAddsNothing)
{
    TempDir dir("drive_list_missing");
    ScanHarness h;
    rvn_node* root = h.ctx.drive_tree->node;
    rvn_node* last_node = root->last_child;
    FolderRecord* last_record = h.ctx.drive_tree->last_child;
    const size_t events_before = h.drives.Events().size();

    RecoveryController::ImportImage(&h.ctx, (dir.path() / "gone.img").string());

    EXPECT_EQ(root->last_child, last_node);
    if (last_node) {
        EXPECT_EQ(last_node->next, nullptr);
    } else {
        EXPECT_EQ(root->first_child, nullptr);
    }
    EXPECT_EQ(h.ctx.drive_tree->last_child, last_record);
    EXPECT_EQ(h.drives.Events().size(), events_before);
}

}  // namespace

namespace {

using namespace domain_test;

// Runs a shell command; true when it succeeded.
bool RunTool(const std::string& command) { return std::system(command.c_str()) == 0; }

// The first number after `key` in the output of a command; -1 when missing.
long long NumberAfter(const std::string& command, const std::string& key)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    std::string text;
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, got);
    pclose(pipe);
    const size_t at = text.find(key);
    if (at == std::string::npos) return -1;
    return std::atoll(text.c_str() + at + key.size());
}

// A card as a computer partitions it, made by the real tools: an MBR with
// a FAT16 partition holding two photos (12 MiB at 1 MiB), an ext4 partition
// (12 MiB at 13 MiB) and a partition without a file system (25 to 32 MiB).
struct PartitionedCard {
    fs::path image;
    fs::path fat;  // the FAT16 volume as made, before it was copied in
    fs::path ext;  // the ext4 volume as made
    uint64_t photo_bytes = 0;
    bool built = false;
};

PartitionedCard MakePartitionedCard(const fs::path& dir)
{
    PartitionedCard card;
    card.image = dir / "card.img";
    card.fat = dir / "fat.img";
    card.ext = dir / "ext.img";
    const std::string a = MakePhoto(dir, "-size 640x480 plasma:", "a.jpg");
    const std::string b = MakePhoto(dir, "-size 800x600 gradient:red-blue", "b.jpg");
    if (a.empty() || b.empty()) return card;
    card.photo_bytes = a.size() + b.size();
    const std::string d = "'" + dir.string() + "/";
    card.built = RunTool("mkfs.vfat -C -F 16 -n PHOTOS " + d + "fat.img' 12288 >/dev/null") &&
                 RunTool("mcopy -i " + d + "fat.img' " + d + "a.jpg' " + d + "b.jpg' ::") &&
                 RunTool("mkfs.ext4 -q -F -L notes " + d + "ext.img' 12M >/dev/null 2>&1") &&
                 RunTool("truncate -s 32M " + d + "card.img'") &&
                 RunTool("printf 'label: dos\\nstart=2048, size=24576, type=e\\nstart=26624, "
                         "size=24576, type=83\\n"
                         "start=51200, type=83\\n' | sfdisk -q " +
                         d + "card.img'") &&
                 RunTool("dd if=" + d + "fat.img' of=" + d +
                         "card.img' bs=512 seek=2048 conv=notrunc status=none") &&
                 RunTool("dd if=" + d + "ext.img' of=" + d +
                         "card.img' bs=512 seek=26624 conv=notrunc status=none");
    return card;
}

// Partitions of a device record, in list order.
std::vector<FolderRecord*> Entries(FolderRecord* device)
{
    std::vector<FolderRecord*> entries;
    for (FolderRecord* p = device->first_child; p; p = p->next) entries.push_back(p);
    return entries;
}

size_t NodeCount(rvn_node* root)
{
    size_t n = 0;
    for (rvn_node* c = root->first_child; c; c = c->next) ++n;
    return n;
}

// The drive list offers the whole image and each partition of its table,
// and tells for each what its file system holds: the free space the file
// system's own tools count, or a neutral bar when there is none.
TEST(DriveList, PartitionedImageListsItsPartitionsWithTheirUsage)
{
    TempDir dir("drive_list_partitioned");
    const PartitionedCard card = MakePartitionedCard(dir.path());
    ASSERT_TRUE(card.built) << "could not make the card";
    ScanHarness h;
    FolderRecord* device = h.Import(card.image);
    ASSERT_TRUE(device->image);
    const std::vector<FolderRecord*> entries = Entries(device);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0]->name, "card.img [32.0 MB]");
    EXPECT_EQ(entries[0]->node->start_offset, 0u);
    const struct {
        const char* name;
        uint64_t start;
        const char* fs;
    } expected[] = {
        {"PARTITION-0 [12.0 MB]", 2048 * 512, "FAT16"},
        {"PARTITION-1 [12.0 MB]", 26624 * 512, "ext4"},
        {"PARTITION-2 [7.0 MB]", 51200 * 512, ""},
    };
    for (size_t i = 0; i < 3; ++i) {
        FolderRecord* p = entries[i + 1];
        EXPECT_EQ(p->name, expected[i].name);
        EXPECT_EQ(p->node->start_offset, expected[i].start) << expected[i].name;
        EXPECT_EQ(p->fs_name, expected[i].fs) << expected[i].name;
    }

    // FAT16: free is what mtools counts free; in use are the photos'
    // clusters with the reserved sectors, both FATs and the root folder.
    FolderRecord* fat = entries[1];
    const long long fat_free =
        NumberAfter("mdir -i '" + card.fat.string() + "' :: | grep 'bytes free' | tr -dc 0-9", "");
    ASSERT_GT(fat_free, 0);
    ASSERT_TRUE(fat->usage_known);
    EXPECT_EQ(fat->size - fat->used_size, (uint64_t)fat_free);
    EXPECT_GE(fat->used_size, card.photo_bytes);
    EXPECT_LT(fat->used_size, card.photo_bytes + 256 * 1024);

    // ext4: the free blocks its superblock counts, as dumpe2fs reads them.
    FolderRecord* ext = entries[2];
    const long long free_blocks =
        NumberAfter("dumpe2fs -h '" + card.ext.string() + "' 2>/dev/null", "Free blocks:");
    const long long block_size =
        NumberAfter("dumpe2fs -h '" + card.ext.string() + "' 2>/dev/null", "Block size:");
    ASSERT_GT(free_blocks, 0);
    ASSERT_GT(block_size, 0);
    ASSERT_TRUE(ext->usage_known);
    EXPECT_EQ(ext->size - ext->used_size, (uint64_t)(free_blocks * block_size));

    // No file system: usage unknown, nothing to write in the bar; the whole
    // image holds a partition table, not a file system.
    for (FolderRecord* unknown : {entries[0], entries[3]}) {
        EXPECT_FALSE(unknown->usage_known) << unknown->name;
        EXPECT_TRUE(RecoveryController::UsageCaption(unknown).empty()) << unknown->name;
    }
    EXPECT_EQ(RecoveryController::UsageCaption(ext),
              "ext4 - " + SizeText(ext->size - ext->used_size) + " free");

    // The same card inside a virtual disk: its file systems are read
    // through the container, with the same usage.
    const fs::path qcow = dir.path() / "card.qcow2";
    ASSERT_TRUE(RunTool("qemu-img convert -O qcow2 '" + card.image.string() + "' '" +
                        qcow.string() + "' >/dev/null 2>&1"));
    const std::vector<FolderRecord*> inside = Entries(h.Import(qcow));
    ASSERT_EQ(inside.size(), 4u);
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(inside[i]->fs_name, entries[i]->fs_name);
        EXPECT_TRUE(inside[i]->usage_known) << inside[i]->name;
        EXPECT_EQ(inside[i]->used_size, entries[i]->used_size) << inside[i]->name;
    }
}

TEST(DriveList, TheSameImageIsListedOnceWhateverItsPathSpelling)
{
    TempDir dir("drive_list_duplicate");
    const fs::path image = dir.path() / "card.img";
    LayOut(image, 2 * 1048576, 4096, {});
    fs::create_directory(dir.path() / "sub");
    fs::create_symlink(image, dir.path() / "link.img");
    const fs::path copy = dir.path() / "copy.img";
    fs::copy_file(image, copy);

    ScanHarness h;
    FolderRecord* device = h.Import(image);
    const size_t nodes = NodeCount(h.ctx.drive_tree->node);
    for (const fs::path& again :
         {image, dir.path() / "sub" / ".." / "card.img", dir.path() / "link.img"}) {
        const size_t events = h.drives.Events().size();
        RecoveryController::ImportImage(&h.ctx, again.string());
        EXPECT_EQ(h.ctx.drive_tree->last_child, device) << again;
        EXPECT_EQ(NodeCount(h.ctx.drive_tree->node), nodes) << again;
        const std::vector<Recorded> after = h.drives.Events();
        ASSERT_EQ(after.size(), events + 1) << again;
        EXPECT_EQ(after.back().call, Call::ImageImported);
        EXPECT_TRUE(after.back().already_listed);
        EXPECT_EQ(after.back().image, device);
    }
    // A copy is another file: listed as a second image.
    FolderRecord* second = h.Import(copy);
    EXPECT_NE(second, device);
    EXPECT_FALSE(h.drives.Events().back().already_listed);
    EXPECT_EQ(RecoveryController::ImportedImages(&h.ctx),
              (std::vector<FolderRecord*>{device, second}));
}

// Descriptors of this process open on `path`.
int OpenCount(const fs::path& path)
{
    int n = 0;
    std::error_code ec;
    for (const fs::directory_entry& fd : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code link_ec;
        const fs::path target = fs::read_symlink(fd.path(), link_ec);
        if (!link_ec && target == path) ++n;
    }
    return n;
}

TEST(DriveList, RemovedImageLeavesTheListAndItsFiles)
{
    TempDir dir("drive_list_remove");
    const fs::path first = fs::canonical(dir.path()) / "first.img";
    const fs::path second = fs::canonical(dir.path()) / "second.img";
    LayOut(first, 2 * 1048576, 4096, {});
    LayOut(second, 2 * 1048576, 4096, {});
    ScanHarness h;
    const size_t nodes = NodeCount(h.ctx.drive_tree->node);
    FolderRecord* a = h.Import(first);  // selects its whole image
    FolderRecord* b = h.Import(second);
    h.ctx.partition_record = a->first_child;
    h.ctx.partition = a->first_child->node;
    EXPECT_GT(OpenCount(first), 0);

    // Nothing but an imported image is taken off.
    if (h.ctx.drive_tree->first_child != a) {
        EXPECT_FALSE(RecoveryController::RemoveImage(&h.ctx, h.ctx.drive_tree->first_child));
    }
    EXPECT_FALSE(RecoveryController::RemoveImage(&h.ctx, a->first_child));
    EXPECT_FALSE(RecoveryController::RemoveImage(&h.ctx, h.ctx.drive_tree));
    // Not while a scan runs.
    h.ctx.scan_active = true;
    EXPECT_FALSE(RecoveryController::RemoveImage(&h.ctx, b));
    h.ctx.scan_active = false;

    ASSERT_TRUE(RecoveryController::RemoveImage(&h.ctx, a));
    EXPECT_EQ(RecoveryController::ImportedImages(&h.ctx), std::vector<FolderRecord*>{b});
    EXPECT_EQ(NodeCount(h.ctx.drive_tree->node), nodes + 1);
    EXPECT_EQ(h.ctx.drive_tree->last_child, b);
    EXPECT_EQ(h.ctx.drive_tree->node->last_child, b->node);
    EXPECT_EQ(h.ctx.partition_record, nullptr) << "the chosen partition went with its image";
    EXPECT_EQ(h.ctx.partition, nullptr);
    EXPECT_EQ(OpenCount(first), 0) << "the image's files are closed";
    EXPECT_EQ(RecoveryController::FindImage(&h.ctx, first.string()), nullptr);

    // It can be imported again, as a new entry after the other one.
    FolderRecord* again = h.Import(first);
    EXPECT_EQ(again->prev, b);
    EXPECT_FALSE(h.drives.Events().back().already_listed);
    ASSERT_TRUE(RecoveryController::RemoveImage(&h.ctx, b));
    ASSERT_TRUE(RecoveryController::RemoveImage(&h.ctx, again));
    EXPECT_TRUE(RecoveryController::ImportedImages(&h.ctx).empty());
    EXPECT_EQ(NodeCount(h.ctx.drive_tree->node), nodes);
    h.ctx.partition_record = nullptr;
    h.ctx.partition = nullptr;
}

}  // namespace
