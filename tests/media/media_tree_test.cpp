// The media tree: appending, clearing a partition's results, freeing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>
#include <unistd.h>

#include "media/media_tree.h"

namespace {

// Appends a zeroed file record at the tail of the category's doubly linked file list, so its next
// starts null. The record is not freed here: rvn_free_tree on the root takes it with the tree.
rvn_file* add_file(rvn_node* category, const char* name)
{
    auto* f = static_cast<rvn_file*>(calloc(1, sizeof(rvn_file)));
    f->category = category;
    f->name = rvn_strdup(name);
    // The old tail becomes the new record's prev. When the category has no files yet, the record
    // also becomes first_file.
    f->prev = category->last_file;
    if (category->last_file)
        category->last_file->next = f;
    else
        category->first_file = f;
    category->last_file = f;
    return f;
}

}  // namespace

TEST(Tree, AppendKeepsBothLinksAndEnds)
{
    rvn_node* root = rvn_node_new(nullptr, "root");
    rvn_node* a = rvn_node_new(root, "a");
    rvn_node* b = rvn_node_new(root, "b");
    rvn_node* c = rvn_node_new(root, "c");
    EXPECT_EQ(root->first_child, a);
    EXPECT_EQ(root->last_child, c);
    EXPECT_EQ(a->prev, nullptr);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->prev, a);
    EXPECT_EQ(c->prev, b);
    EXPECT_EQ(c->next, nullptr);
    EXPECT_EQ(b->parent, root);
    // A new node starts with no scan handle, which is what lets rvn_free_tree pass over it.
    EXPECT_EQ(b->scan_handle, RVN_NO_HANDLE);
    rvn_free_tree(root);
}

// A source that only notes that it was closed.
long long no_read(rvn_source*, uint64_t, void*, size_t) { return -1; }
// The backend is the bool pointer given to rvn_source_new, so closing the source sets the caller's
// flag.
void note_closed(rvn_source* source) { *static_cast<bool*>(source->backend) = true; }
const rvn_source_ops kNotingOps = {"test", no_read, note_closed};
rvn_handle noting_source(bool* closed) { return rvn_source_new(&kNotingOps, closed, 0); }

TEST(Tree, ClearResultsEmptiesAPartitionAndKeepsTheRest)
{
    bool scan_closed = false, extract_closed = false;
    rvn_handle scan = noting_source(&scan_closed);
    rvn_handle extract = noting_source(&extract_closed);
    rvn_node* root = rvn_node_new(nullptr, "root");
    rvn_node* device = rvn_node_new(root, "disk");
    rvn_node* partition = rvn_node_new(device, "PARTITION-1");
    partition->path = rvn_strdup("/dev/sdz");
    partition->scan_handle = scan;
    partition->extract_handle = extract;
    for (const char* type : {"jpg", "png"}) {
        rvn_node* cat = rvn_node_new(partition, type);
        for (const char* name : {"1.x", "2.x", "3.x"}) add_file(cat, name);
    }
    // Only the partition's category children and its files go. Its name, path, handles and place
    // under the device stay, and neither source is closed.
    rvn_clear_results(partition);
    EXPECT_EQ(partition->first_child, nullptr);
    EXPECT_EQ(partition->last_child, nullptr);
    EXPECT_EQ(partition->first_file, nullptr);
    EXPECT_STREQ(partition->name, "PARTITION-1");
    EXPECT_STREQ(partition->path, "/dev/sdz");
    EXPECT_EQ(partition->scan_handle, scan);
    EXPECT_EQ(partition->extract_handle, extract);
    EXPECT_FALSE(scan_closed || extract_closed);
    EXPECT_EQ(partition->parent, device);
    EXPECT_EQ(device->first_child, partition);
    // rvn_free_tree closes a node's handles when it has a scan handle, as the next test shows.
    // Clearing them first leaves the closing to the two rvn_close calls below.
    partition->scan_handle = partition->extract_handle = RVN_NO_HANDLE;
    rvn_free_tree(root);
    rvn_close(scan);
    rvn_close(extract);
}

TEST(Tree, FreeTreeClosesOnlyTheHandlesOfDevicesThatHaveThem)
{
    bool kept_closed = false, a_closed = false, b_closed = false;
    rvn_handle kept = noting_source(&kept_closed);
    rvn_handle a = noting_source(&a_closed);
    rvn_handle b = noting_source(&b_closed);
    rvn_node* root = rvn_node_new(nullptr, "root");
    rvn_node* without = rvn_node_new(root, "no scan handle");
    without->extract_handle = kept;  // closed only together with a scan handle
    rvn_node* with = rvn_node_new(root, "image");
    with->scan_handle = a;
    with->extract_handle = b;
    // The partition holds the same two handles as its device, and both flags must end up set after
    // the free.
    rvn_node* part = rvn_node_new(with, "image");
    part->scan_handle = a;
    part->extract_handle = b;
    rvn_node* cat = rvn_node_new(part, "jpg");
    add_file(cat, "1.jpg");
    rvn_free_tree(root);
    // A node without a scan handle keeps its extract handle open through the free, so the test
    // closes it itself.
    EXPECT_FALSE(kept_closed);
    EXPECT_TRUE(a_closed);
    EXPECT_TRUE(b_closed);
    rvn_close(kept);
}
