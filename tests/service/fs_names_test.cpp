// Names from the file system: FAT32, FAT16, ext4, exFAT and NTFS images made
// by their own tools, with photos made by ImageMagick copied into folders
// with known modified times, some deleted again. Each entry is looked up at
// the offset where the photo's bytes really lie on the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "service/fs_names.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

int shell(const std::string& command)
{
    std::string full = "{ " + command + " ; } >/dev/null 2>&1";
    int status = std::system(full.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

bool have(const char* tool) { return shell(std::string("command -v ") + tool) == 0; }

// Where the file's first bytes lie in the image (the photos are noise, so
// their first 2 KiB occur once).
uint64_t offset_in(const Bytes& image, const Bytes& file)
{
    size_t n = std::min<size_t>(file.size(), 2048);
    auto it = std::search(image.begin(), image.end(), file.begin(), file.begin() + (long)n);
    return it == image.end() ? UINT64_MAX : (uint64_t)(it - image.begin());
}

struct Placed {
    std::string folder;  // inside the file system
    std::string name;    // as written
    std::string stamp;   // touch -d, UTC
    std::time_t mtime;
    bool deleted;
    std::string expected_name;  // what the file system still knows
};

class FsNamesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/rvn-fsnames-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_EQ(shell("mkdir -p " + dir_ + "/tree/DCIM/100TEST " + dir_ + "/tree/Holiday"), 0);
        int seed = 40;
        for (Placed& p : files_) {
            std::string path = dir_ + "/tree/" + (p.folder.empty() ? "" : p.folder + "/") + p.name;
            ASSERT_EQ(shell("convert -seed " + std::to_string(seed++) +
                            " -size 160x120 plasma:fractal -quality 90 '" + path + "'" +
                            " && TZ=UTC touch -d '" + p.stamp + "' '" + path + "'"),
                      0);
            bytes_.push_back(read_file(path));
        }
    }
    void TearDown() override
    {
        if (!dir_.empty()) shell("rm -rf " + dir_);
    }

    // Copies the tree onto a FAT image with mtools, keeping the times, then
    // deletes the files marked deleted.
    void fill_fat(const std::string& image)
    {
        ASSERT_EQ(shell("mmd -i " + image + " ::/DCIM ::/DCIM/100TEST ::/Holiday"), 0);
        for (const Placed& p : files_) {
            std::string rel = (p.folder.empty() ? "" : p.folder + "/") + p.name;
            ASSERT_EQ(shell("TZ=UTC mcopy -m -i " + image + " '" + dir_ + "/tree/" + rel +
                            "' '::/" + rel + "'"),
                      0);
        }
        for (const Placed& p : files_) {
            if (p.deleted) {
                ASSERT_EQ(shell("mdel -i " + image + " '::/" + p.folder + "/" + p.name + "'"), 0);
            }
        }
    }

    // Every file found at its real offset with its name, folder, time and state.
    // With fat_short_names, a deleted 8.3 name has lost its first character.
    void expect_named(const std::string& image, const char* fs_type, bool deletions,
                      bool fat_short_names = true)
    {
        Bytes disk = read_file(image);
        rvn_handle h = rvn_open_read(image.c_str());
        ASSERT_NE(h, RVN_NO_HANDLE);
        FsIndex index = fs_names_build(h, 0, h->size);
        rvn_close(h);
        EXPECT_EQ(index.fs_type, fs_type);
        EXPECT_FALSE(index.cut_short);
        for (size_t i = 0; i < files_.size(); ++i) {
            const Placed& p = files_[i];
            SCOPED_TRACE(p.name);
            uint64_t offset = offset_in(disk, bytes_[i]);
            ASSERT_NE(offset, UINT64_MAX);
            const FsEntry* e = fs_names_find(index, offset);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->name, deletions && fat_short_names ? p.expected_name : p.name);
            EXPECT_EQ(e->folder, p.folder);
            EXPECT_EQ(e->mtime, p.mtime);
            EXPECT_EQ(e->size, bytes_[i].size());
            EXPECT_EQ(e->deleted, deletions && p.deleted);
            // A few bytes further on no entry starts.
            EXPECT_EQ(fs_names_find(index, offset + 512), nullptr);
        }
    }

    std::string dir_;
    // 1700000000 = 2023-11-14 22:13:20 UTC; FAT keeps even seconds.
    std::vector<Placed> files_ = {
        {"DCIM/100TEST", "IMG_0001.JPG", "2023-11-14 22:13:20", 1700000000, false, "IMG_0001.JPG"},
        {"DCIM/100TEST", "IMG_0002.JPG", "2023-11-14 22:13:40", 1700000020, true, "_MG_0002.JPG"},
        {"Holiday", "Sunset over the bay.jpg", "2021-06-01 08:00:00", 1622534400, false,
         "Sunset over the bay.jpg"},
        {"Holiday", "Dinner with friends.jpg", "2021-06-02 20:30:10", 1622665810, true,
         "Dinner with friends.jpg"},
        {"", "cover.jpg", "2020-01-01 00:00:00", 1577836800, false, "cover.jpg"},
    };
    std::vector<Bytes> bytes_;
};

TEST_F(FsNamesTest, Fat32LiveAndDeletedEntries)
{
    std::string image = dir_ + "/fat32.img";
    ASSERT_EQ(shell("truncate -s 40M " + image + " && mkfs.vfat -F 32 -s 1 " + image), 0);
    fill_fat(image);
    expect_named(image, "fat32", true);
}

TEST_F(FsNamesTest, Fat16LiveAndDeletedEntries)
{
    std::string image = dir_ + "/fat16.img";
    ASSERT_EQ(shell("truncate -s 16M " + image + " && mkfs.vfat -F 16 " + image), 0);
    fill_fat(image);
    expect_named(image, "fat16", true);
}

TEST_F(FsNamesTest, Ext4FromFolder)
{
    std::string image = dir_ + "/ext4.img";
    ASSERT_EQ(shell("truncate -s 16M " + image + " && mkfs.ext4 -q -d " + dir_ + "/tree " + image),
              0);
    expect_named(image, "ext4", false);
}

// exFAT through a loop device and exfat-fuse (the kernel here has no exFAT);
// deleted entries keep their whole names.
TEST_F(FsNamesTest, ExfatLiveAndDeletedEntries)
{
    if (!have("mkfs.exfat") || !have("mount.exfat-fuse") || !have("losetup"))
        GTEST_SKIP() << "exfatprogs or exfat-fuse is not installed";
    std::string image = dir_ + "/exfat.img", mnt = dir_ + "/mnt";
    ASSERT_EQ(shell("truncate -s 16M " + image + " && mkfs.exfat " + image + " && mkdir " + mnt),
              0);
    std::string loop;
    {
        FILE* p = popen(("losetup -f --show " + image).c_str(), "r");
        ASSERT_NE(p, nullptr);
        char line[64] = {};
        if (fgets(line, sizeof line, p)) loop = line;
        pclose(p);
        while (!loop.empty() && loop.back() == '\n') loop.pop_back();
    }
    if (loop.empty()) GTEST_SKIP() << "no loop device";
    bool mounted = shell("mount.exfat-fuse " + loop + " " + mnt) == 0;
    bool copied = mounted && shell("cp -a " + dir_ + "/tree/. " + mnt + "/") == 0;
    for (const Placed& p : files_) {
        if (copied && p.deleted)
            copied = shell("rm '" + mnt + "/" + p.folder + "/" + p.name + "'") == 0;
    }
    if (mounted) {
        EXPECT_EQ(shell("umount " + mnt), 0);
    }
    shell("losetup -d " + loop);
    if (!mounted) GTEST_SKIP() << "exfat-fuse could not mount here";
    ASSERT_TRUE(copied);
    expect_named(image, "exfat", true, false);
}

TEST_F(FsNamesTest, NtfsWithNtfscp)
{
    if (!have("mkntfs") || !have("ntfscp")) GTEST_SKIP() << "ntfs-3g is not installed";
    std::string image = dir_ + "/ntfs.img";
    ASSERT_EQ(shell("truncate -s 16M " + image + " && mkntfs -q -F -f " + image), 0);
    // ntfscp copies into existing folders only and sets no times: the files
    // go to the root, and only names and places are compared.
    Bytes disk;
    for (const Placed& p : files_) {
        std::string rel = (p.folder.empty() ? "" : p.folder + "/") + p.name;
        ASSERT_EQ(shell("ntfscp -q " + image + " '" + dir_ + "/tree/" + rel + "' '" + p.name + "'"),
                  0);
    }
    disk = read_file(image);
    rvn_handle h = rvn_open_read(image.c_str());
    ASSERT_NE(h, RVN_NO_HANDLE);
    FsIndex index = fs_names_build(h, 0, h->size);
    rvn_close(h);
    EXPECT_EQ(index.fs_type, "ntfs");
    for (size_t i = 0; i < files_.size(); ++i) {
        SCOPED_TRACE(files_[i].name);
        const FsEntry* e = fs_names_find(index, offset_in(disk, bytes_[i]));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->name, files_[i].name);
        EXPECT_EQ(e->folder, "");
        EXPECT_FALSE(e->deleted);
    }
}

// A region that starts inside the image: offsets stay absolute.
TEST_F(FsNamesTest, RegionAtAnOffset)
{
    std::string fat = dir_ + "/fat16.img";
    ASSERT_EQ(shell("truncate -s 16M " + fat + " && mkfs.vfat -F 16 " + fat), 0);
    fill_fat(fat);
    std::string image = dir_ + "/disk.img";
    ASSERT_EQ(shell("truncate -s 1M " + image + " && cat " + fat + " >> " + image), 0);
    Bytes disk = read_file(image);
    rvn_handle h = rvn_open_read(image.c_str());
    ASSERT_NE(h, RVN_NO_HANDLE);
    FsIndex index = fs_names_build(h, 1048576, h->size - 1048576);
    rvn_close(h);
    EXPECT_EQ(index.fs_type, "fat16");
    const FsEntry* e = fs_names_find(index, offset_in(disk, bytes_[2]));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(fs_entry_path(*e), "Holiday/Sunset over the bay.jpg");
}

// A whole disk with a partition table: the file system of its partition is
// found through the volume system, offsets counted from the disk's start.
TEST_F(FsNamesTest, PartitionOfAWholeDisk)
{
    std::string fat = dir_ + "/fat16.img";
    ASSERT_EQ(shell("truncate -s 16M " + fat + " && mkfs.vfat -F 16 " + fat), 0);
    fill_fat(fat);
    std::string image = dir_ + "/disk.img";
    ASSERT_EQ(shell("truncate -s 20M " + image + " && echo 'start=2048, type=6' | sfdisk -q " +
                    image + " && dd if=" + fat + " of=" + image +
                    " bs=512 seek=2048 conv=notrunc status=none"),
              0);
    Bytes disk = read_file(image);
    rvn_handle h = rvn_open_read(image.c_str());
    ASSERT_NE(h, RVN_NO_HANDLE);
    FsIndex index = fs_names_build(h, 0, h->size);
    rvn_close(h);
    EXPECT_EQ(index.fs_type, "fat16");
    for (size_t i = 0; i < files_.size(); ++i) {
        const FsEntry* e = fs_names_find(index, offset_in(disk, bytes_[i]));
        ASSERT_NE(e, nullptr) << files_[i].name;
        EXPECT_EQ(e->folder, files_[i].folder);
    }
}

// The budget holds: past the entry cap or the deadline the walk stops and
// says so; what it indexed stays correct.
TEST_F(FsNamesTest, BudgetCutsTheWalkShort)
{
    std::string image = dir_ + "/fat16.img";
    ASSERT_EQ(shell("truncate -s 16M " + image + " && mkfs.vfat -F 16 " + image), 0);
    fill_fat(image);
    rvn_handle h = rvn_open_read(image.c_str());
    ASSERT_NE(h, RVN_NO_HANDLE);
    FsWalkLimits few;
    few.max_entries = 2;
    FsIndex index = fs_names_build(h, 0, h->size, few);
    EXPECT_TRUE(index.cut_short);
    EXPECT_EQ(index.entries, 2u);
    EXPECT_LE(index.by_offset.size(), 2u);
    FsWalkLimits none;
    none.seconds = 0;
    index = fs_names_build(h, 0, h->size, none);
    EXPECT_TRUE(index.cut_short);
    EXPECT_TRUE(index.by_offset.empty());
    rvn_close(h);
}

// Noise holds no file system: an empty index, quickly.
TEST(FsNames, NoFileSystem)
{
    std::vector<uint8_t> noise(4 << 20);
    uint64_t x = 88172645463325252ull;
    for (auto& b : noise) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = (uint8_t)x;
    }
    rvn_handle h = rvn_open_memory(noise.data(), noise.size(), 0);
    FsIndex index = fs_names_build(h, 0, noise.size());
    rvn_close(h);
    EXPECT_TRUE(index.fs_type.empty());
    EXPECT_TRUE(index.by_offset.empty());
}

}  // namespace

namespace {

// Names come from the medium: nothing they hold may leave the output folder
// or put control bytes into a file name.
TEST(FsNames, SafeNamesAndFolders)
{
    struct Case {
        const char* in;
        const char* name;    // fs_safe_name
        const char* folder;  // fs_safe_folder
    };
    const Case cases[] = {
        {"IMG_0001.JPG", "IMG_0001.JPG", "IMG_0001.JPG"},
        {"..", "", ""},
        {".", "", ""},
        {"../../etc/passwd", ".._.._etc_passwd", "etc/passwd"},
        {"/abs/path", "_abs_path", "abs/path"},
        {"a\nb\tc\x7f", "a_b_c_", "a_b_c_"},
        {"DCIM//100TEST/", "DCIM__100TEST_", "DCIM/100TEST"},
        {"$OrphanFiles/..\\..\\x", "$OrphanFiles_..\\..\\x", "$OrphanFiles/x"},
        {"Fotos \xc3\xa9t\xc3\xa9", "Fotos \xc3\xa9t\xc3\xa9", "Fotos \xc3\xa9t\xc3\xa9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(fs_safe_name(c.in), c.name);
        EXPECT_EQ(fs_safe_folder(c.in), c.folder);
    }
    // Over-long names keep their extension and stay whole UTF-8.
    std::string longname;
    for (int i = 0; i < 200; ++i) longname += "\xc3\xa9";
    std::string safe = fs_safe_name(longname + ".jpg");
    EXPECT_LE(safe.size(), 255u);
    EXPECT_EQ(safe.substr(safe.size() - 4), ".jpg");
    EXPECT_EQ(safe.size() % 2, 0u);  // 2-byte characters plus ".jpg"
}

}  // namespace
