// The result model: mirroring media-tree records and clearing them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <wx/datetime.h>

#include "domain/result_model.h"
#include "found_file.h"
#include "service/scan_service.h"

namespace {

// Counts by walking the next links, so tests can compare the real list length with the stored
// file_count.
size_t count_files(const FolderRecord* f)
{
    size_t n = 0;
    for (FileRecord* r = f->first_file; r; r = r->next) ++n;
    return n;
}

size_t count_children(const FolderRecord* f)
{
    size_t n = 0;
    for (FolderRecord* c = f->first_child; c; c = c->next) ++n;
    return n;
}

// A node name, its info text, and the folder name FillFolder must build from them.
struct NameCase {
    const char* name;
    const char* info;
    const char* expected;
};

class FolderNameTest : public ::testing::TestWithParam<NameCase> {};

// Non-empty info is appended as " [info]"; empty or null info leaves the name alone. A name whose
// bytes are no UTF-8 gives an empty name.
TEST_P(FolderNameTest, NameCarriesInfoInBrackets)
{
    const NameCase& c = GetParam();
    rvn_node* node = rvn_node_new(nullptr, c.name);
    node->info = rvn_strdup(c.info);
    FolderRecord record;
    FillFolder(&record, node);
    EXPECT_EQ(record.name, std::string(c.expected));
    rvn_free_tree(node);
}

INSTANTIATE_TEST_SUITE_P(Names, FolderNameTest,
                         ::testing::Values(NameCase{"Data (E:)", "NTFS", "Data (E:) [NTFS]"},
                                           NameCase{"Data (E:)", "", "Data (E:)"},
                                           NameCase{"Data (E:)", nullptr, "Data (E:)"},
                                           NameCase{"Fotos \xc3\xa9t\xc3\xa9", "7.5 GB",
                                                    "Fotos \xc3\xa9t\xc3\xa9 [7.5 GB]"},
                                           // Latin-1 bytes are no UTF-8: left out.
                                           NameCase{"Fotos \xe9t\xe9", nullptr, ""}));

// FillFolder copies the node's texts and sizes, keeps a pointer to the node, stamps created and
// modified with today's ISO date, and starts the record unticked.
TEST(ResultModel, FillFolderCopiesFieldsAndDatesToday)
{
    rvn_node* node = rvn_node_new(nullptr, "PARTITION-1");
    node->label = rvn_strdup("/media/card");
    node->path = rvn_strdup("/dev/sdb");
    node->size = 123456789;
    node->free_size = 4242;
    node->removable = 1;
    FolderRecord record;
    FillFolder(&record, node);
    EXPECT_EQ(record.label, "/media/card");
    EXPECT_EQ(record.path, "/dev/sdb");
    EXPECT_EQ(record.node, node);
    EXPECT_EQ(record.size, 123456789u);
    EXPECT_EQ(record.free_size, 4242u);
    EXPECT_EQ(record.removable, 1);
    EXPECT_EQ(record.created, std::string(wxDateTime::Now().FormatISODate().utf8_str()));
    EXPECT_EQ(record.modified, record.created);
    EXPECT_EQ(record.ticked, 0);
    EXPECT_FALSE(record.tick_new_files);
    rvn_free_tree(node);
}

TEST(ResultModel, AbsentTextsGiveEmptyTextsAndTodaysDate)
{
    // A zero-filled node has no name, label or path, so each text must come out empty rather than
    // fail.
    rvn_node* node = static_cast<rvn_node*>(calloc(1, sizeof(rvn_node)));
    rvn_file* file = add_found_file(node, "x", 1, 0);
    free(file->name);
    file->name = nullptr;
    FolderRecord record;
    FillFolder(&record, node);
    BuildFolder(&record, node);
    EXPECT_TRUE(record.name.empty());
    EXPECT_TRUE(record.label.empty());
    EXPECT_TRUE(record.path.empty());
    EXPECT_EQ(record.created, std::string(wxDateTime::Now().FormatISODate().utf8_str()));
    ASSERT_NE(record.first_file, nullptr);
    EXPECT_TRUE(record.first_file->name.empty());
    // A found file carries no date of its own: none is shown, not the day
    // of the scan.
    EXPECT_TRUE(record.first_file->date.empty());
    // The record is cleared before the node's results are freed, because the records point at
    // them. The node came from calloc, so it is released with free.
    ClearFolder(&record);
    rvn_clear_results(node);
    free(node);
}

// A file system entry whose name or folder is no UTF-8 (an old card's
// Latin-1) names nothing: the found name stands in, shown and written.
TEST(ResultModel, EntryNamesThatAreNoUtf8AreLeftOut)
{
    rvn_node* node = rvn_node_new(nullptr, "jpg");
    rvn_file* file = add_found_file(node, "1052672.jpg", 100, 1052672);
    // Three cases: everything UTF-8 is kept; a folder that is no UTF-8 drops both folder and name;
    // a UTF-8 folder with a name that is no UTF-8 keeps the folder only.
    struct Case {
        const char* folder;
        const char* name;
        const char* kept_folder;
        const char* kept_name;
    };
    const Case cases[] = {
        {"DCIM/F\xc3\xb6to", "B\xc3\xa4r.JPG", "DCIM/F\xc3\xb6to", "B\xc3\xa4r.JPG"},
        {"DCIM/F\xf6to", "B\xe4r.JPG", "", ""},
        {"DCIM", "B\xe4r.JPG", "DCIM", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept_name);
        FileRecord record;
        FillFile(&record, file);
        FsEntry entry;
        entry.folder = c.folder;
        entry.name = c.name;
        entry.mtime = 1700000000;
        NameFile(&record, &entry);
        EXPECT_EQ(record.original_folder, c.kept_folder);
        EXPECT_EQ(record.original_name, c.kept_name);
        // The time is kept even when both texts are dropped.
        EXPECT_EQ(record.modified, 1700000000);
        // With no kept name, RecoveryName falls back to the found name, 1052672.jpg.
        EXPECT_EQ(RecoveryName(&record), *c.kept_name ? c.kept_name : "1052672.jpg");
    }
    rvn_free_tree(node);
}

// Mirrors root, disk, two partitions and one category holding three found files, then checks
// parent links, sibling order, prev and next ends, and the link back to each rvn_file.
TEST(ResultModel, BuildMirrorsTreeShapeOrderAndLinks)
{
    rvn_node* root = rvn_node_new(nullptr, "root");
    rvn_node* disk = rvn_node_new(root, "Card Reader");
    rvn_node* part1 = rvn_node_new(disk, "PARTITION-1");
    rvn_node* part2 = rvn_node_new(disk, "PARTITION-2");
    rvn_node* jpg = rvn_node_new(part2, "jpg");
    add_found_file(jpg, "10.jpg", 100, 5120);
    add_found_file(jpg, "20.jpg", 200, 10240);
    rvn_file* third = add_found_file(jpg, "30.jpg", 300, 15360);

    FolderRecord* record = new FolderRecord;
    FillFolder(record, root);
    BuildFolder(record, root);

    ASSERT_EQ(count_children(record), 1u);
    FolderRecord* d = record->first_child;
    EXPECT_EQ(d->parent, record);
    EXPECT_EQ(d->name, "Card Reader");
    ASSERT_EQ(count_children(d), 2u);
    FolderRecord* p1 = d->first_child;
    FolderRecord* p2 = d->last_child;
    EXPECT_EQ(p1->node, part1);
    EXPECT_EQ(p2->node, part2);
    EXPECT_EQ(p1->next, p2);
    EXPECT_EQ(p2->prev, p1);
    EXPECT_EQ(p1->prev, nullptr);
    EXPECT_EQ(p2->next, nullptr);
    ASSERT_EQ(count_children(p2), 1u);
    FolderRecord* cat = p2->first_child;
    ASSERT_EQ(count_files(cat), 3u);
    EXPECT_EQ(cat->file_count, 3u);
    // file_count counts only files held directly: the partition's files lie in its child, so it
    // stays 0.
    EXPECT_EQ(p2->file_count, 0u);
    EXPECT_EQ(cat->first_file->name, "10.jpg");
    EXPECT_EQ(cat->first_file->next->name, "20.jpg");
    EXPECT_EQ(cat->last_file->name, "30.jpg");
    EXPECT_EQ(cat->last_file->prev, cat->first_file->next);
    EXPECT_EQ(cat->last_file->file, third);
    EXPECT_EQ(cat->last_file->size, 300u);
    EXPECT_EQ(cat->last_file->parent, cat);

    // Records point at the nodes, so the record tree is destroyed before the node tree.
    DestroyFolder(record);
    rvn_free_tree(root);
}

TEST(ResultModel, BuildOfNullNodeBuildsNothing)
{
    FolderRecord record;
    BuildFolder(&record, nullptr);
    EXPECT_EQ(record.first_child, nullptr);
    EXPECT_EQ(record.first_file, nullptr);
}

// Builds three categories of 100 files each, then clears one category and, after that, the
// partition itself.
TEST(ResultModel, ClearFolderEmptiesPartitionButKeepsItInPlace)
{
    rvn_node* root = rvn_node_new(nullptr, "root");
    rvn_node* disk = rvn_node_new(root, "disk");
    rvn_node* part = rvn_node_new(disk, "PARTITION-1");
    rvn_node* after = rvn_node_new(disk, "PARTITION-2");
    part->info = rvn_strdup("FAT32");
    const char* types[] = {"jpg", "png", "bmp"};
    for (const char* t : types) {
        rvn_node* cat = rvn_node_new(part, t);
        for (int i = 0; i < 100; ++i) {
            char name[32];
            snprintf(name, sizeof name, "%d.%s", i, t);
            add_found_file(cat, name, 512, (uint64_t)i * 512);
        }
    }
    FolderRecord* tree = new FolderRecord;
    FillFolder(tree, root);
    BuildFolder(tree, root);
    FolderRecord* p = tree->first_child->first_child;
    ASSERT_EQ(count_children(p), 3u);
    ASSERT_EQ(count_files(p->first_child), 100u);
    // The count follows the list: emptied with it.
    FolderRecord* jpg = p->first_child;
    EXPECT_EQ(jpg->file_count, 100u);
    // Clearing a folder empties its file list and sets file_count back to 0 with it.
    ClearFolder(jpg);
    EXPECT_EQ(jpg->file_count, 0u);
    EXPECT_EQ(jpg->first_file, nullptr);

    // Clearing the partition drops its children and files but keeps its name, node, parent, next
    // sibling and place in the parent's list, so the view can refill it where it stands.
    ClearFolder(p);
    EXPECT_EQ(p->first_child, nullptr);
    EXPECT_EQ(p->last_child, nullptr);
    EXPECT_EQ(p->first_file, nullptr);
    EXPECT_EQ(p->name, "PARTITION-1 [FAT32]");
    EXPECT_EQ(p->node, part);
    EXPECT_EQ(p->parent, tree->first_child);
    EXPECT_EQ(p->next->node, after);
    EXPECT_EQ(tree->first_child->first_child, p);

    DestroyFolder(tree);
    rvn_free_tree(root);
}

}  // namespace
