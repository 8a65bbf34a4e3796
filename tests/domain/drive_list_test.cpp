// Listing drives and importing disk images into the drive tree.
#include "domain_test_support.h"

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
    EXPECT_EQ(events[0].type, EVT_DRIVES_LISTED);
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
    EXPECT_EQ(events[1].type, EVT_IMAGE_IMPORTED);
    EXPECT_EQ(events[1].data, device);

    // A second image goes after the first.
    FolderRecord* second = h.Import(image);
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
    DomainDr::DiscardDrives(&h.ctx);
    EXPECT_EQ(h.ctx.drive_tree, nullptr);
    EXPECT_EQ(h.ctx.partition_record, nullptr);
    DomainDr::ListDrives(&h.ctx);
    EXPECT_EQ(listed_images(), (std::vector<wxString>{"first.img", "second.img"}));
    ASSERT_NE(h.ctx.drive_tree->last_child->first_child, nullptr) << "listed with its partition";
    EXPECT_EQ(h.ctx.drive_tree->last_child->first_child->name, "second.img [3.0 MB]");

    fs::remove(first);
    DomainDr::DiscardDrives(&h.ctx);
    DomainDr::ListDrives(&h.ctx);
    EXPECT_EQ(listed_images(), std::vector<wxString>{"second.img"});
    EXPECT_EQ(h.ctx.imported_images, std::vector<wxString>{wxString::FromUTF8(second.string())});
    // The list was announced each time, the re-listed images not one by one.
    EXPECT_EQ(h.drives.Count(EVT_DRIVES_LISTED), 3u);
    EXPECT_EQ(h.drives.Count(EVT_IMAGE_IMPORTED), 3u);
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
    const std::string make = "printf 'label: dos\\nstart=2048, type=e\\n' | sfdisk -q '" + raw.string() +
                             "' && qemu-img convert -O qcow2 '" + raw.string() + "' '" + image.string() +
                             "' >/dev/null 2>&1";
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
    wxString error;
    DomainDr::ImportImage(&h.ctx, wxString::FromUTF8(image.string()), &error);
    EXPECT_EQ(h.ctx.drive_tree->last_child, last_record);
    EXPECT_EQ(h.drives.Events().size(), events_before);
    EXPECT_TRUE(error.StartsWith(wxString::FromUTF8(image.string()) + ": ")) << error;
    EXPECT_NE(error.Find("cut short"), wxNOT_FOUND) << error;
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

    DomainDr::ImportImage(&h.ctx, wxString::FromUTF8((dir.path() / "gone.img").string()));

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
