// Files read through the file system's map of their pieces: ext4 (debugfs)
// and NTFS (ntfscp) cards made at test time, with fillers deleted or
// truncated so that a photo written afterwards lands in several holes; the
// layout a found file takes from its entry (fs_assemble) and the files the
// file system maps that the carve did not find (fs_add_unfound).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "service/fs_names.h"
#include "service/integrity.h"
#include "test_files.h"

namespace {

int shell(const std::string& command, const std::string& log)
{
    const std::string full = "{ " + command + " ; } >>'" + log + "' 2>&1";
    const int status = std::system(full.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

FsIndex index_of(const std::string& image)
{
    rvn_handle h = rvn_open_read(image.c_str());
    if (h == RVN_NO_HANDLE) return FsIndex();
    FsIndex index = fs_names_build(h, 0, h->size);
    rvn_close(h);
    return index;
}

// The entry of that name and where its data starts; null when none.
const FsEntry* entry_named(const FsIndex& index, const std::string& name, uint64_t* start)
{
    for (const auto& [offset, e] : index.by_offset) {
        if (e.name != name) continue;
        *start = offset;
        return &e;
    }
    return nullptr;
}

// A found file as the engine makes one: zeroed, under a category.
struct FoundFile {
    rvn_node* root = rvn_node_new(nullptr, "root");
    rvn_node* device = rvn_node_new(root, "card");
    rvn_node* partition = rvn_node_new(device, "card");
    rvn_node* category;
    rvn_file* file;
    FoundFile(const char* kind, uint64_t offset, uint64_t size)
    {
        category = rvn_node_new(partition, kind);
        file = static_cast<rvn_file*>(calloc(1, sizeof(rvn_file)));
        file->category = category;
        file->name = rvn_strdup("found");
        file->offset = offset;
        file->size = size;
        category->first_file = category->last_file = file;
    }
    ~FoundFile() { rvn_free_tree(root); }
};

// The photo lies in more than one piece; the pieces read in order are the
// photo; a found file starting where it starts takes them, the entry's size
// and the file system's assembly, and passes its check read through them.
void ExpectReadThroughMap(const std::string& image, const std::string& name,
                          const std::string& bytes)
{
    SCOPED_TRACE(name);
    const FsIndex index = index_of(image);
    uint64_t start = 0;
    const FsEntry* e = entry_named(index, name, &start);
    ASSERT_NE(e, nullptr);
    ASSERT_GT(e->pieces.size(), 1u) << "the photo is not fragmented: the card proves nothing";
    EXPECT_EQ(e->pieces[0].offset, start);
    rvn_handle card = rvn_open_read(image.c_str());
    ASSERT_NE(card, RVN_NO_HANDLE);
    rvn_handle joined = rvn_open_pieces(card, e->pieces.data(), e->pieces.size());
    ASSERT_NE(joined, RVN_NO_HANDLE);
    std::string read(bytes.size(), '\0');
    EXPECT_EQ(rvn_read_at(joined, 0, read.data(), read.size()), (long long)bytes.size());
    EXPECT_TRUE(read == bytes);
    // Bytes where a contiguous run would have them are not the photo.
    std::string contiguous(bytes.size(), '\0');
    rvn_read_at(card, start, contiguous.data(), contiguous.size());
    EXPECT_FALSE(contiguous == bytes);
    rvn_close(joined);

    FoundFile found("jpg", start, 4096);
    EXPECT_EQ(fs_assemble(found.file, index, card), e);
    EXPECT_EQ(found.file->size, bytes.size());
    EXPECT_EQ(found.file->assembly, RVN_ASSEMBLY_FILE_SYSTEM);
    ASSERT_EQ(found.file->piece_count, e->pieces.size());
    EXPECT_EQ(check_found_file(card, found.file->pieces, found.file->piece_count,
                               found.file->offset, found.file->size, "jpg"),
              Integrity::Intact);
    rvn_close(card);
}

class FsMapTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
    std::string path(const std::string& name) const { return dir_ / name; }
    // An ImageMagick photo of about 250 KB.
    std::string make_photo(const std::string& name, int seed)
    {
        const std::string file = path(name);
        EXPECT_EQ(shell("convert -seed " + std::to_string(seed) +
                            " -size 1024x768 plasma:fractal -quality 90 '" + file + "'",
                        log()),
                  0);
        return ReadAll(file);
    }
    std::string log() const { return dir_ / "make.log"; }

    TempDir dir_{"rvn-fsmap"};
};

// ext4 by mkfs.ext4, nearly filled with 8 KiB files by debugfs, two of three
// removed, then two photos written by debugfs into the holes, the second
// removed again.
TEST_F(FsMapTest, Ext4PhotoInPiecesIsReadThroughItsExtents)
{
    const std::string image = path("ext4.img");
    ASSERT_EQ(shell("mkfs.ext4 -q -F -b 1024 -N 128 -O ^has_journal,^resize_inode -m 0 '" + image +
                        "' 3072 && head -c 8192 /dev/urandom >'" + path("fill") + "'",
                    log()),
              0)
        << ReadAll(log());
    std::string writes, removes;
    for (int i = 1; i <= 400; ++i) {
        writes += "write " + path("fill") + " F" + std::to_string(i) + "\n";
        if (i % 3 != 0) removes += "rm F" + std::to_string(i) + "\n";
    }
    ASSERT_TRUE(WriteAll(path("write.cmd"), writes));
    ASSERT_TRUE(WriteAll(path("rm.cmd"), removes));
    // Writing stops being possible once the inodes or blocks run out.
    shell("debugfs -w -f '" + path("write.cmd") + "' '" + image + "'", log());
    ASSERT_EQ(shell("debugfs -w -f '" + path("rm.cmd") + "' '" + image + "'", log()), 0);
    const std::string photo = make_photo("photo.jpg", 3);
    const std::string gone = make_photo("gone.jpg", 5);
    // The second photo is removed again: debugfs, like a deleted file's
    // inode that was not wiped, keeps its extents.
    ASSERT_TRUE(WriteAll(path("photos.cmd"), "write " + path("photo.jpg") + " P1.JPG\nwrite " +
                                                 path("gone.jpg") + " P2.JPG\nrm P2.JPG\n"));
    ASSERT_EQ(shell("debugfs -w -f '" + path("photos.cmd") + "' '" + image + "'", log()), 0);
    ExpectReadThroughMap(image, "P1.JPG", photo);
    ExpectReadThroughMap(image, "P2.JPG", gone);
}

// NTFS by mkntfs, filled with 160 KiB files by ntfscp until full; every
// other one in the order of the medium truncated to nothing by ntfstruncate
// (ntfs-3g has no remove without mounting), then the photo copied in.
TEST_F(FsMapTest, NtfsPhotoInPiecesIsReadThroughItsRuns)
{
    const std::string image = path("ntfs.img");
    ASSERT_EQ(shell("truncate -s 8M '" + image + "' && mkntfs -q -F -f -c 4096 '" + image +
                        "' && head -c 163840 /dev/urandom >'" + path("fill") + "'",
                    log()),
              0)
        << ReadAll(log());
    for (int i = 1; i <= 200; ++i)
        if (shell("ntfscp -q '" + image + "' '" + path("fill") + "' F" + std::to_string(i),
                  log()) != 0)
            break;
    // The fillers by where they lie; their MFT entries by name.
    std::vector<std::pair<uint64_t, std::string>> fillers;
    for (const auto& [offset, e] : index_of(image).by_offset)
        if (e.name.size() > 1 && e.name[0] == 'F') fillers.push_back({offset, e.name});
    std::sort(fillers.begin(), fillers.end());
    ASSERT_GT(fillers.size(), 10u);
    ASSERT_EQ(shell("ntfsls -i '" + image + "' >'" + path("entries") + "'", log()), 0);
    std::map<std::string, std::string> entry_of;
    std::istringstream entries(ReadAll(path("entries")));
    for (std::string number, name; entries >> number >> name;) entry_of[name] = number;
    for (size_t i = 0; i < fillers.size(); i += 2)
        ASSERT_EQ(
            shell("ntfstruncate '" + image + "' " + entry_of[fillers[i].second] + " 0", log()), 0);
    const std::string photo = make_photo("photo.jpg", 4);
    ASSERT_EQ(shell("ntfscp -q '" + image + "' '" + path("photo.jpg") + "' P1.JPG", log()), 0)
        << ReadAll(log());
    ExpectReadThroughMap(image, "P1.JPG", photo);

    // NTFS's own files are never offered as files of the card.
    FoundFile none("jpg", 0, 0);
    std::vector<std::string> added;
    fs_add_unfound(
        none.partition, index_of(image),
        [](uint64_t, uint64_t, rvn_file* f, void* u) {
            static_cast<std::vector<std::string>*>(u)->push_back(f->category->name);
            return 0;
        },
        &added);
    EXPECT_FALSE(added.empty());
    for (const std::string& folder : added)
        EXPECT_TRUE(folder == "fs" || folder == "jpg") << folder;
}

// A found file whose entry holds it in one run keeps the carve's layout:
// nothing of today's contiguous files changes.
TEST(FsAssemble, OneRunKeepsTheCarvesLayout)
{
    FsIndex index;
    FsEntry e;
    e.name = "IMG_0001.JPG";
    e.size = 9000;
    e.pieces = {{65536, 9000}};
    index.by_offset[65536] = e;
    FoundFile found("jpg", 65536, 8500);
    EXPECT_NE(fs_assemble(found.file, index, RVN_NO_HANDLE), nullptr);
    EXPECT_EQ(found.file->size, 8500u);
    EXPECT_EQ(found.file->piece_count, 0u);
    EXPECT_EQ(found.file->assembly, RVN_ASSEMBLY_CONTIGUOUS);
    FoundFile elsewhere("jpg", 70000, 100);
    EXPECT_EQ(fs_assemble(elsewhere.file, index, RVN_NO_HANDLE), nullptr);
    EXPECT_EQ(elsewhere.file->assembly, RVN_ASSEMBLY_CONTIGUOUS);
}

// Files the carve did not find go to the folder of their extension, named
// by their sector; found ones, deleted ones and NTFS's own are left out.
TEST(FsAddUnfound, AddsMappedFilesTheCarveMissed)
{
    FsIndex index;
    auto add = [&index](uint64_t at, const char* name, bool deleted, bool system) {
        FsEntry e;
        e.name = name;
        e.size = 1000;
        e.deleted = deleted;
        e.system = system;
        e.pieces = {{at, 500}, {at + 8192, 500}};
        index.by_offset[at] = e;
    };
    add(4096, "found.jpg", false, false);
    add(20480, "notes.TXT", false, false);
    add(40960, "README", false, false);
    add(61440, "gone.txt", true, false);
    add(81920, "$LogFile", false, true);
    FoundFile found("jpg", 4096, 1000);
    std::vector<rvn_file*> added;
    EXPECT_EQ(fs_add_unfound(
                  found.partition, index,
                  [](uint64_t, uint64_t, rvn_file* f, void* u) {
                      static_cast<std::vector<rvn_file*>*>(u)->push_back(f);
                      return 0;
                  },
                  &added),
              2u);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_STREQ(added[0]->category->name, "txt");
    EXPECT_STREQ(added[0]->name, "40.txt");
    EXPECT_EQ(added[0]->offset, 20480u);
    EXPECT_EQ(added[0]->size, 1000u);
    EXPECT_EQ(added[0]->piece_count, 2u);
    EXPECT_EQ(added[0]->assembly, RVN_ASSEMBLY_FILE_SYSTEM);
    EXPECT_STREQ(added[1]->category->name, "fs");
    EXPECT_STREQ(added[1]->name, "80");
    // A second call finds what the first made.
    EXPECT_EQ(fs_add_unfound(found.partition, index, nullptr, nullptr), 0u);
}

TEST(FsNameExtension, FolderNames)
{
    const std::pair<const char*, const char*> cases[] = {
        {"IMG_0001.JPG", "jpg"}, {"clip.Mp4", "mp4"},    {"README", ""},
        {".profile", ""},        {"a.b.tar", "tar"},     {"x.", ""},
        {"odd.t/x", ""},         {"long.abcdefghi", ""}, {"n.12345678", "12345678"},
    };
    for (const auto& [name, ext] : cases) EXPECT_EQ(fs_name_extension(name), ext) << name;
}

}  // namespace
