/*
 * Covers five helpers around the rvn tree: the size text formatter, the type lists chosen by flag
 * bits, the search argument vector, the slots of a new rvn_info table, and node trees. For trees
 * it covers appending, clearing results and freeing. The tree tests build nodes with rvn_node_new
 * and attach files with add_file. Handles come from a source whose close op sets a bool, so each
 * test can see which handles rvn_clear_results and rvn_free_tree closed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>
#include <unistd.h>

#include "rvn/rvn_info.h"

namespace {

// Copies the heap string from rvn_size_text into a std::string and frees the original, so each
// comparison leaks nothing.
std::string size_text(uint64_t bytes)
{
    char* text = rvn_size_text(bytes);
    std::string out = text;
    free(text);
    return out;
}

// Appends at the tail of the category's doubly linked file list: the old last file links forward
// to the new one, and an empty list also gets it as first_file.
rvn_file* add_file(rvn_node* category, const char* name)
{
    // calloc leaves next and the other fields zero, so the new file is a valid tail with no stray
    // links.
    auto* f = static_cast<rvn_file*>(calloc(1, sizeof(rvn_file)));
    f->category = category;
    f->name = rvn_strdup(name);
    f->prev = category->last_file;
    if (category->last_file)
        category->last_file->next = f;
    else
        category->first_file = f;
    category->last_file = f;
    return f;
}

}  // namespace

TEST(SizeText, Units)
{
    struct Case {
        uint64_t bytes;
        const char* text;
    };
    // Boundary values: 1023 still prints in bytes while 1024 switches to KB; 1048575 / 1024 =
    // 1023.999, which rounds to 1024.0 KB at one decimal. GB is the largest unit, so 5 TiB prints
    // as 5120.0 GB.
    const Case cases[] = {
        {0, "0.0 Byte"},
        {1023, "1023.0 Byte"},
        {1024, "1.0 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {1073741824, "1.0 GB"},
        {5ULL * 1024 * 1024 * 1024 * 1024, "5120.0 GB"},
    };
    for (const Case& c : cases) EXPECT_EQ(size_text(c.bytes), c.text) << c.bytes;
}

TEST(TypeList, FlagsToNames)
{
    // No flag bits gives a null pointer, not an empty list.
    EXPECT_EQ(rvn_type_list(0), nullptr);
    // Each group lists the original types first, in their original order,
    // then the later kinds of that group.
    struct Case {
        int flags;
        const char* seed;
        std::vector<std::string> later;  // some of the kinds that follow
    };
    const Case cases[] = {
        {1, "jpg,png,gif,bmp,", {"heic", "heif", "avif", "cr3", "webp", "tif", "dng", "cr2", "nef",
                                 "arw", "orf", "rw2", "pef", "srw"}},
        {2, "mpg,avi,wmv,mov,wav,vjpeg,rif,", {"mp4", "m4v", "m4a", "qt", "3gp", "mkv", "webm",
                                               "mp3", "flac", "ogg", "opus"}},
        {6, "mpg,avi,wmv,mov,wav,vjpeg,rif,", {"mp4", "pdf", "doc", "wpd", "docx", "xlsx", "pptx",
                                               "odt", "ods", "odp", "epub"}},
        {7, "jpg,png,gif,bmp,", {"heic", "tif", "mpg", "mp4", "pdf", "sxi", "wpd", "docx"}},
    };
    for (const Case& c : cases) {
        char* list = rvn_type_list(c.flags);
        ASSERT_NE(list, nullptr);
        // Wrapping the list in commas lets a search for ",name," match whole entries only, so a
        // name that is the prefix of another cannot pass by accident.
        const std::string text = std::string(",") + list + ",";
        // rfind with position 0 returns 0 only when the list begins with the seed, which checks
        // both the names and the order of the seed types.
        EXPECT_EQ(std::string(list).rfind(c.seed, 0), 0u) << list;
        for (const std::string& name : c.later)
            EXPECT_NE(text.find("," + name + ","), std::string::npos) << name << " in " << list;
        free(list);
    }
    // Photos, media and documents are disjoint: all three list every
    // type of each once.
    char* all = rvn_type_list(7);
    std::string joined;
    // The lists for flags 1, 2 and 4, joined with commas, must equal the list for 7 exactly. This
    // proves the combined list is the three groups in that order, with nothing repeated or added.
    for (int flag : {1, 2, 4}) {
        char* one = rvn_type_list(flag);
        joined += (joined.empty() ? "" : ",") + std::string(one);
        free(one);
    }
    EXPECT_EQ(joined, all);
    free(all);
    // Types found only by the all set are in no group.
    char* grouped = rvn_type_list(7);
    const std::string text = std::string(",") + grouped + ",";
    for (const char* name : {"zip", "jar", "apk", "sqlite", "7z", "gz", "xz", "bz2", "elf"})
        EXPECT_EQ(text.find(std::string(",") + name + ","), std::string::npos) << name;
    free(grouped);
}

TEST(ArgumentVector, WithAndWithoutTypeList)
{
    // Without a type flag the vector is search, -q, -i, path; with flag 1, -t and the photo list
    // go in before -i, giving 6 entries.
    char** argv = nullptr;
    int argc = rvn_build_argv(0, "/dev/sdb", &argv);
    ASSERT_EQ(argc, 4);
    EXPECT_STREQ(argv[0], "search");
    EXPECT_STREQ(argv[1], "-q");
    EXPECT_STREQ(argv[2], "-i");
    EXPECT_STREQ(argv[3], "/dev/sdb");
    rvn_free_argv(argc, argv);

    argc = rvn_build_argv(1, "/img", &argv);
    ASSERT_EQ(argc, 6);
    EXPECT_STREQ(argv[2], "-t");
    EXPECT_STREQ(argv[3], "jpg,png,gif,bmp,heic,heif,avif,cr3,webp,tif,dng,cr2,nef,arw,orf,rw2,pef,srw");
    EXPECT_STREQ(argv[4], "-i");
    EXPECT_STREQ(argv[5], "/img");
    rvn_free_argv(argc, argv);
}

TEST(Table, SlotsFilled)
{
    rvn_info* t = rvn_info_new();
    ASSERT_NE(t, nullptr);
    // Reserved slots stay null while every function slot is set; init answers 1. The table is
    // released with plain free.
    EXPECT_EQ(t->reserved1, nullptr);
    EXPECT_EQ(t->reserved4, nullptr);
    EXPECT_EQ(t->init(), 1);
    EXPECT_NE(t->release, nullptr);
    EXPECT_NE(t->enum_devices, nullptr);
    EXPECT_NE(t->open_image, nullptr);
    EXPECT_NE(t->free_tree, nullptr);
    EXPECT_NE(t->clear_results, nullptr);
    EXPECT_NE(t->scan, nullptr);
    EXPECT_NE(t->recover_file, nullptr);
    EXPECT_NE(t->nop, nullptr);
    free(t);
}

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
    EXPECT_EQ(b->scan_handle, RVN_NO_HANDLE);
    rvn_free_tree(root);
}

// A source that only notes that it was closed.
long long no_read(rvn_source*, uint64_t, void*, size_t) { return -1; }
// The backend pointer is the bool given to rvn_source_new, so closing the source sets that flag.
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
    // The handles are taken off the partition first, so rvn_free_tree leaves them open and the
    // explicit rvn_close calls below close each one exactly once.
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
    rvn_node* part = rvn_node_new(with, "image");
    part->scan_handle = a;
    part->extract_handle = b;
    rvn_node* cat = rvn_node_new(part, "jpg");
    add_file(cat, "1.jpg");
    // a and b sit on both the device and its partition; the test does not close them itself after
    // the free.
    rvn_free_tree(root);
    EXPECT_FALSE(kept_closed);
    EXPECT_TRUE(a_closed);
    EXPECT_TRUE(b_closed);
    rvn_close(kept);
}
