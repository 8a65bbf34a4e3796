// Disks and partitions on a real partitioned disk: an image with an MBR of
// three partitions (slot 3 left empty), the first holding a FAT32 file system
// with real photos. The image is scanned by partition as a file, and, when
// the machine allows it, attached as a loop device and found by the disk
// enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "cli/carve.h"
#include "platform/disk_queries.h"
#include "service/scan_service.h"
#include "tool_run.h"

namespace {

const std::string kCarve = std::string(REVENNA_BINARY_DIR) + "/bin/revenna-carve";

constexpr uint64_t kSector = 512;
// The MBR the test disk gets, in sectors: FAT32 photos, a Linux partition
// holding a stray photo, an empty slot 3, and a small last partition.
constexpr uint64_t kPhotosStart = 2048, kPhotosSectors = 69632;
constexpr uint64_t kStrayStart = 71680, kStraySectors = 12288;
constexpr uint64_t kLastStart = 83968, kLastSectors = 8192;
// The stray photo sits 3 MiB into partition 2, beyond the last chunk a scan
// of partition 1 reads.
constexpr uint64_t kStraySector = kStrayStart + 6144;
constexpr uint64_t kDiskBytes = 48 * 1048576;

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// `as_user` runs the tool as that user.
ToolRun run_carve(std::vector<std::string> args, const std::string& dir,
                  const std::string& as_user = "")
{
    args.insert(args.begin(), kCarve);
    if (!as_user.empty()) args.insert(args.begin(), {"/usr/sbin/runuser", "-u", as_user, "--"});
    return run_tool(args, dir);
}

std::string shell_output(const std::string& cmd)
{
    std::string text;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return text;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) text += buf;
    pclose(p);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// Contents of every file in a folder.
std::multiset<std::vector<uint8_t>> folder_contents(const std::string& folder)
{
    std::multiset<std::vector<uint8_t>> all;
    std::string list = shell_output("ls -1 '" + folder + "' 2>/dev/null");
    size_t start = 0;
    while (start < list.size()) {
        size_t nl = list.find('\n', start);
        if (nl == std::string::npos) nl = list.size();
        std::string name = list.substr(start, nl - start);
        if (!name.empty()) all.insert(ReadBytes(folder + "/" + name));
        start = nl + 1;
    }
    return all;
}

// Detaches the loop device however the test ends.
struct LoopGuard {
    std::string device;
    ~LoopGuard()
    {
        if (!device.empty()) std::system(("losetup -d " + device + " 2>/dev/null").c_str());
    }
};

class PartitionedDisk : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char name[] = "/tmp/revenna-devices-XXXXXX";
        dir_ = mkdtemp(name);
        image_ = dir_ + "/card.img";
        std::string d = dir_;
        // Real photos from a real encoder; a FAT32 file system made and filled
        // by the file system's own tools, then laid into partition 1.
        std::string cmd = "cd " + d +
                          " && convert -seed 7 -size 320x240 plasma:fractal -quality 88 sunset.jpg"
                          " && convert logo: -quality 80 logo.jpg"
                          " && convert -size 400x300 gradient:navy-orange -quality 92 sky.jpg"
                          " && convert -seed 3 -size 200x200 plasma:fractal -quality 70 stray.jpg"
                          " && truncate -s " +
                          std::to_string(kPhotosSectors * kSector) +
                          " fat.img"
                          " && mkfs.vfat -F 32 -s 1 -n PHOTOS fat.img >/dev/null"
                          " && mmd -i fat.img ::/DCIM"
                          " && mcopy -i fat.img sunset.jpg logo.jpg sky.jpg ::/DCIM/"
                          " && truncate -s " +
                          std::to_string(kDiskBytes) +
                          " card.img"
                          " && printf 'label: dos\\n"
                          "card.img1 : start=" +
                          std::to_string(kPhotosStart) +
                          ", size=" + std::to_string(kPhotosSectors) +
                          ", type=c\\n"
                          "card.img2 : start=" +
                          std::to_string(kStrayStart) + ", size=" + std::to_string(kStraySectors) +
                          ", type=83\\n"
                          "card.img4 : start=" +
                          std::to_string(kLastStart) + ", size=" + std::to_string(kLastSectors) +
                          ", type=83\\n' | sfdisk -q card.img"
                          " && dd if=fat.img of=card.img bs=512 seek=" +
                          std::to_string(kPhotosStart) +
                          " conv=notrunc status=none"
                          " && dd if=stray.jpg of=card.img bs=512 seek=" +
                          std::to_string(kStraySector) + " conv=notrunc status=none";
        built_ = std::system(cmd.c_str()) == 0;
        if (!built_) return;
        for (const char* photo : {"sunset.jpg", "logo.jpg", "sky.jpg"})
            photos_.insert(ReadBytes(d + "/" + photo));

        loop_.reset(new LoopGuard);
        if (::geteuid() == 0)
            loop_->device = shell_output("losetup -fP --show '" + image_ + "' 2>/dev/null");
    }
    static void TearDownTestSuite()
    {
        loop_.reset();  // detaches
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    void SetUp() override { ASSERT_TRUE(built_) << "could not build the test disk image"; }

    // The loop device, or a skip with the reason.
    static bool have_loop() { return loop_ && !loop_->device.empty(); }

    static std::string dir_, image_;
    static bool built_;
    static std::multiset<std::vector<uint8_t>> photos_;
    static std::unique_ptr<LoopGuard> loop_;
};

std::string PartitionedDisk::dir_, PartitionedDisk::image_;
bool PartitionedDisk::built_ = false;
std::multiset<std::vector<uint8_t>> PartitionedDisk::photos_;
std::unique_ptr<LoopGuard> PartitionedDisk::loop_;

#define SKIP_WITHOUT_LOOP()                                                                        \
    if (!have_loop())                                                                              \
    GTEST_SKIP() << "this machine does not let the test attach a loop device (losetup -fP "        \
                    "failed or not root): the enumeration of a real disk is not checked here"

int collect(uint64_t, uint64_t, rvn_file*, void*) { return 0; }
int extract_progress(uint64_t, uint64_t, rvn_file*, void*) { return 0; }

}  // namespace

TEST_F(PartitionedDisk, ImagePartitionByNumberIsCarvedByteExact)
{
    std::string out = dir_ + "/by-number";
    ToolRun r =
        run_carve({"-q", "-t", "jpg", "-o", out, "--list", image_, "--partition", "0"}, dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(folder_contents(out + "/jpg"), photos_);
    // Names are sectors of the disk, not of the partition.
    // One line per file: type, name, offset, size (then the file system's
    // columns). The offsets are on the disk, not in the partition.
    int listed = 0;
    std::istringstream lines(r.out);
    std::string line, type, name, state;
    unsigned long long offset = 0, size = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        if (!(fields >> type >> name >> offset >> size >> state)) break;
        EXPECT_EQ(type, "jpg");
        EXPECT_EQ(state, "ok");
        EXPECT_EQ(name, std::to_string(offset / kSector) + ".jpg");
        EXPECT_GE(offset, kPhotosStart * kSector);
        EXPECT_LT(offset, (kPhotosStart + kPhotosSectors) * kSector);
        ++listed;
    }
    EXPECT_EQ(listed, 3);
}

TEST_F(PartitionedDisk, PartitionNumbersFollowTheTable)
{
    struct Case {
        const char* number;
        int status;
        const char* says;
    } cases[] = {
        {"2", 2, "has no partition 2 (its partitions: 0, 1, 3, 4)"},
        {"9", 2, "has no partition 9 (its partitions: 0, 1, 3, 4)"},
    };
    for (const Case& c : cases) {
        ToolRun r = run_carve({"-q", "-t", "jpg", image_, "--partition", c.number}, dir_);
        EXPECT_EQ(r.status, c.status) << c.number;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // The stray photo lies in partition 1 only.
    ToolRun r = run_carve({"-q", "-t", "jpg", "--list", image_, "--partition", "1"}, dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("jpg\t" + std::to_string(kStraySector) + ".jpg\t"), std::string::npos)
        << r.out;
}

TEST_F(PartitionedDisk, WholeDiskReachesPastTheTable)
{
    // The last entry is the whole surface: the stray photo in partition 1
    // and the photos of partition 0 are all found through it.
    std::string out = dir_ + "/whole";
    ToolRun r = run_carve({"-q", "-t", "jpg", "-o", out, image_, "--partition", "4"}, dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    std::multiset<std::vector<uint8_t>> expected = photos_;
    expected.insert(ReadBytes(dir_ + "/stray.jpg"));
    EXPECT_EQ(folder_contents(out + "/jpg"), expected);
}

TEST_F(PartitionedDisk, FileWithoutPartitionTableIsOnePartition)
{
    // A file system without a table (a superfloppy): partition 0 covers it
    // whole, as does the whole disk after it; nothing else is there.
    const std::string plain = dir_ + "/fat.img";
    for (const char* number : {"0", "1"}) {
        std::string out = dir_ + "/plain-" + number;
        ToolRun r = run_carve({"-q", "-t", "jpg", "-o", out, plain, "--partition", number}, dir_);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(folder_contents(out + "/jpg"), photos_) << number;
    }
    ToolRun r = run_carve({"-q", plain, "--partition", "2"}, dir_);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("has no partition 2 (its partitions: 0, 1)"), std::string::npos) << r.err;
}

TEST_F(PartitionedDisk, EnumerationFindsTheLoopDisk)
{
    SKIP_WITHOUT_LOOP();
    std::unique_ptr<disk_queries> queries = rvn_platform_disk_queries();
    rvn_enum_notes notes;
    rvn_node* root = rvn_enum_devices_with(*queries, &notes);
    ASSERT_NE(root, nullptr);
    rvn_node* device = nullptr;
    for (rvn_node* d = root->first_child; d; d = d->next)
        if (d->path && loop_->device == d->path) device = d;
    if (!device) {
        rvn_free_tree(root);
        FAIL() << loop_->device << " is not listed";
    }
    EXPECT_EQ(std::string("/dev/") + device->name, loop_->device);
    EXPECT_EQ(device->removable, 0);
    EXPECT_EQ(device->size, (kPhotosSectors + kStraySectors + kLastSectors) * kSector);
    EXPECT_NE(device->scan_handle, RVN_NO_HANDLE);

    struct Expect {
        const char* name;
        uint64_t start, sectors;
        int index;
    } expected[] = {
        {"PARTITION-0", kPhotosStart, kPhotosSectors, 0},
        {"PARTITION-1", kStrayStart, kStraySectors, 1},
        {"PARTITION-3", kLastStart, kLastSectors, 3},
        {"Whole disk", 0, kDiskBytes / kSector, 4},
    };
    rvn_node* p = device->first_child;
    for (const Expect& e : expected) {
        ASSERT_NE(p, nullptr) << e.name;
        EXPECT_STREQ(p->name, e.name);
        EXPECT_EQ(p->start_offset, e.start * kSector) << e.name;
        EXPECT_EQ(p->size, e.sectors * kSector) << e.name;
        EXPECT_STREQ(p->path, device->path);
        EXPECT_EQ(p->scan_handle, device->scan_handle);
        EXPECT_EQ(notes.layout_index.at(p), e.index);
        p = p->next;
    }
    EXPECT_EQ(p, nullptr);

    // Carve the photo partition through the enumerated node, as the program
    // does: scan, then copy every found file out through the extract handle.
    rvn_node* photos = device->first_child;
    scan_service* table = scan_service_new();
    table->scan(table, photos, kGroupPhotos, collect, nullptr, nullptr);
    std::multiset<std::vector<uint8_t>> carved;
    int n = 0;
    for (rvn_node* category = photos->first_child; category; category = category->next) {
        for (rvn_file* f = category->first_file; f; f = f->next) {
            std::string out = dir_ + "/enum-" + std::to_string(n++);
            EXPECT_EQ(table->recover_file(table, f, out.c_str(), photos->extract_handle,
                                          extract_progress, nullptr),
                      1);
            EXPECT_GE(f->offset, kPhotosStart * kSector);
            carved.insert(ReadBytes(out));
        }
    }
    EXPECT_EQ(carved, photos_);
    table->free_tree(root);
    free(table);
}

TEST_F(PartitionedDisk, DevicesListingAndCarvingTheLoopDisk)
{
    SKIP_WITHOUT_LOOP();
    ToolRun list = run_carve({"--devices"}, dir_);
    std::string head = loop_->device + "  name \"" + loop_->device.substr(5) + "\"  size " +
                       std::to_string((kPhotosSectors + kStraySectors + kLastSectors) * kSector) +
                       "  removable 0\n";
    size_t at = list.out.find(head);
    ASSERT_NE(at, std::string::npos) << list.out << list.err;
    std::string expected =
        head + "  partition 0  name \"PARTITION-0\"  info \"34.0 MB\"  size 35651584  free 0  "
               "removable 0  start 1048576\n"
               "  partition 1  name \"PARTITION-1\"  info \"6.0 MB\"  size 6291456  free 0  "
               "removable 0  start 36700160\n"
               "  partition 3  name \"PARTITION-3\"  info \"4.0 MB\"  size 4194304  free 0  "
               "removable 0  start 42991616\n"
               "  partition 4  name \"Whole disk\"  info \"48.0 MB\"  size 50331648  free 0  "
               "removable 0  start 0\n";
    EXPECT_EQ(list.out.substr(at, expected.size()), expected);

    std::string out = dir_ + "/loop-out";
    ToolRun r = run_carve({"-q", "-t", "jpg", "-o", out, loop_->device, "--partition", "0"}, dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(folder_contents(out + "/jpg"), photos_);
}

TEST_F(PartitionedDisk, SuperfloppyLoopDiskIsOnePartitionOverItsWholeSurface)
{
    SKIP_WITHOUT_LOOP();
    // A FAT32 file system without a partition table, as sticks are often
    // formatted, attached as a disk of its own.
    LoopGuard stick;
    stick.device = shell_output("losetup -f --show '" + dir_ + "/fat.img' 2>/dev/null");
    ASSERT_FALSE(stick.device.empty()) << "losetup failed";
    const uint64_t bytes = kPhotosSectors * kSector;

    std::unique_ptr<disk_queries> queries = rvn_platform_disk_queries();
    rvn_enum_notes notes;
    rvn_node* root = rvn_enum_devices_with(*queries, &notes);
    ASSERT_NE(root, nullptr);
    rvn_node* device = nullptr;
    for (rvn_node* d = root->first_child; d; d = d->next)
        if (d->path && stick.device == d->path) device = d;
    ASSERT_NE(device, nullptr) << stick.device << " is not listed";
    EXPECT_EQ(device->size, bytes);
    rvn_node* whole = device->first_child;
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(whole->next, nullptr);
    EXPECT_STREQ(whole->name, "PARTITION-0");
    EXPECT_EQ(whole->start_offset, 0u);
    EXPECT_EQ(whole->size, bytes);
    EXPECT_EQ(notes.layout_index.at(whole), 0);
    EXPECT_STREQ(whole->next->name, "Whole disk");
    EXPECT_EQ(notes.layout_index.at(whole->next), 1);
    EXPECT_EQ(whole->next->next, nullptr);

    // Carved through the partition as the program does: byte-exact.
    scan_service* table = scan_service_new();
    table->scan(table, whole, kGroupPhotos, collect, nullptr, nullptr);
    std::multiset<std::vector<uint8_t>> carved;
    int n = 0;
    for (rvn_node* category = whole->first_child; category; category = category->next) {
        for (rvn_file* f = category->first_file; f; f = f->next) {
            std::string out = dir_ + "/stick-" + std::to_string(n++);
            EXPECT_EQ(table->recover_file(table, f, out.c_str(), whole->extract_handle,
                                          extract_progress, nullptr),
                      1);
            carved.insert(ReadBytes(out));
        }
    }
    EXPECT_EQ(carved, photos_);
    table->free_tree(root);
    free(table);

    // The command line lists both and reaches the partition by its number.
    ToolRun list = run_carve({"--devices"}, dir_);
    const std::string expected =
        stick.device + "  name \"" + stick.device.substr(5) + "\"  size " + std::to_string(bytes) +
        "  removable 0\n"
        "  partition 0  name \"PARTITION-0\"  info \"34.0 MB\"  size 35651584  free 0  "
        "removable 0  start 0\n"
        "  partition 1  name \"Whole disk\"  info \"34.0 MB\"  size 35651584  free 0  "
        "removable 0  start 0\n";
    EXPECT_NE(list.out.find(expected), std::string::npos) << list.out;
    std::string out = dir_ + "/stick-out";
    ToolRun r = run_carve({"-q", "-t", "jpg", "-o", out, stick.device, "--partition", "0"}, dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(folder_contents(out + "/jpg"), photos_);
}

TEST_F(PartitionedDisk, WithoutRightsTheListingSaysSo)
{
    SKIP_WITHOUT_LOOP();
    struct stat st {};
    if (::stat("/usr/sbin/runuser", &st) != 0) GTEST_SKIP() << "runuser is not installed";
    // The build folder may lie under one that only root may enter (a clone
    // made in a `mktemp -d` folder, a home folder of mode 0700): the
    // unprivileged user runs a copy of the program from a folder of its own
    // that anybody may enter.
    char name[] = "/tmp/revenna-nobody-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string folder = name;
    const std::string program = folder + "/revenna-carve";
    ASSERT_EQ(std::system(("cp '" + kCarve + "' '" + program + "' && chmod 0755 '" + folder +
                           "' '" + program + "'")
                              .c_str()),
              0);
    // An unprivileged user cannot open the disks: each is listed with the
    // reason, with a plain hint, never a silent empty list. The system's disk
    // service is kept out of reach (it may run on this machine, or another
    // test may have started it): this is the machine without it.
    ToolRun r =
        run_tool({"/usr/sbin/runuser", "-u", "nobody", "--", "/usr/bin/env",
                  "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/bus", program, "--devices"},
                 folder);
    std::system(("rm -rf '" + folder + "'").c_str());
    if (r.status == 126 || r.status == 127)
        GTEST_SKIP() << "the tool cannot be run as nobody here: " << r.err;
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_NE(r.out.find(loop_->device + "  cannot open: Permission denied\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("Reading raw disks needs root or membership of the 'disk' group"),
              std::string::npos)
        << r.err;
}

TEST_F(PartitionedDisk, OutputIsGuardedOnTheWholeDisk)
{
    CarveOptions options;
    options.source = image_;
    options.partition = 0;
    // An image file is no device: nothing to guard.
    EXPECT_EQ(cli_source_device(options), "");
    SKIP_WITHOUT_LOOP();
    options.source = loop_->device;
    EXPECT_EQ(cli_source_device(options), loop_->device);
}
