// A card kept as a forensic or virtual-disk image. The card is made as a
// computer leaves one (an MBR with one FAT16 partition over old noise, photos
// copied in with mtools, some deleted again) and converted by the real tools
// into each container: ewfacquirestream for E01, qemu-img for VHD, VHDX, VMDK
// and QCOW2, split for split raw. Read through any of them, the card must give
// exactly what the raw card gives: the same files at the same offsets, byte
// for byte, through revenna-carve and through the scan service the GUI uses.
// A damaged container must be refused with its name and the reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "card_helpers.h"
#include "service/scan_service.h"
#include "tool_run.h"
#include "xml_check.h"

namespace {

using card::Bytes;

constexpr uint64_t kCardSize = 24 * 1048576;
constexpr uint64_t kPartitionStart = 1048576;  // sector 2048, as partitioning tools place it
constexpr uint64_t kPartitionSize = kCardSize - kPartitionStart;

// One way of keeping the card: the command that makes it from card.img in
// the work folder, and the file a user opens.
struct Container {
    const char* name;
    const char* format;  // what the source layer calls it
    const char* file;
    const char* make;
    bool stores_sha1;  // the acquisition stored a SHA-1 besides the MD5
};

const Container kContainers[] = {
    {"SplitRaw", "split raw", "split/card.001",
     "mkdir -p split && split -b 5000000 -d -a 3 --numeric-suffixes=1 card.img split/card.", false},
    {"E01", "EWF", "e01/card.E01",
     "mkdir -p e01 && ewfacquirestream -q -c deflate:fast -d sha1 -t e01/card <card.img", true},
    {"E01InSegments", "EWF", "e01s/card.E01",
     "mkdir -p e01s && ewfacquirestream -q -c deflate:best -S 4194304 -t e01s/card <card.img"
     " && test -f e01s/card.E03",
     false},
    {"VhdDynamic", "VHD", "dynamic.vhd",
     "qemu-img convert -O vpc -o force_size=on card.img dynamic.vhd", false},
    {"VhdFixed", "VHD", "fixed.vhd",
     "qemu-img convert -O vpc -o subformat=fixed,force_size=on card.img fixed.vhd", false},
    {"Vhdx", "VHDX", "card.vhdx", "qemu-img convert -O vhdx card.img card.vhdx", false},
    {"VmdkSparse", "VMDK", "sparse.vmdk", "qemu-img convert -O vmdk card.img sparse.vmdk", false},
    {"VmdkSparseRenamed", "VMDK", "renamed.vmdk",
     "qemu-img convert -O vmdk card.img named.vmdk && mv named.vmdk renamed.vmdk", false},
    {"VmdkSplitExtents", "VMDK", "twogb.vmdk",
     "qemu-img convert -O vmdk -o subformat=twoGbMaxExtentSparse card.img twogb.vmdk"
     " && test -f twogb-s001.vmdk",
     false},
    {"VmdkFlat", "VMDK", "flat.vmdk",
     "qemu-img convert -O vmdk -o subformat=monolithicFlat card.img flat.vmdk"
     " && test -f flat-flat.vmdk",
     false},
    {"Qcow2", "QCOW2", "card.qcow2", "qemu-img convert -O qcow2 card.img card.qcow2", false},
    {"Qcow2Compressed", "QCOW2", "packed.qcow2",
     "qemu-img convert -c -O qcow2 card.img packed.qcow2", false},
};

// A found file as the service reports it.
struct Found {
    std::string category;
    uint64_t offset;
    uint64_t size;
    bool operator==(const Found& o) const
    {
        return category == o.category && offset == o.offset && size == o.size;
    }
};

std::vector<Found>* g_found = nullptr;

int collect(uint64_t, uint64_t, rvn_file* file, void*)
{
    if (file && g_found) g_found->push_back({file->category->name, file->offset, file->size});
    return 0;
}

int no_stop(uint64_t, uint64_t, rvn_file*, void*) { return 0; }

ToolRun carve(const std::vector<std::string>& args, const std::string& dir)
{
    std::vector<std::string> full{card::kCarve};
    full.insert(full.end(), args.begin(), args.end());
    return run_tool(full, dir);
}

// The card and what the raw card gives, made once for every suite below.
class ImageCard : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        if (!dir_.empty()) return;
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        dir_ = MakeTempDir("revenna-images");
        ASSERT_FALSE(dir_.empty());
        std::atexit(remove_card);
        const std::string log = dir_ + "/tools.log";
        originals_ = card::make_photos(dir_);
        ASSERT_FALSE(originals_.empty()) << ReadAll(dir_ + "/convert.log");

        // Old noise, a partition table, a fresh FAT16 in the partition.
        Bytes noise(kCardSize);
        card::fill_random(noise, 16);
        raw_ = dir_ + "/card.img";
        ASSERT_TRUE(WriteBytes(raw_, noise));
        const std::string fat = raw_ + "@@" + std::to_string(kPartitionStart);
        ASSERT_EQ(card::shell("printf 'label: dos\\nstart=2048, type=e\\n' | sfdisk -q " + raw_ +
                                  " && mkfs.vfat -F 16 --offset 2048 -n CARD " + raw_ + " " +
                                  std::to_string(kPartitionSize / 1024) + " && mmd -i " + fat +
                                  " ::/DCIM",
                              log),
                  0)
            << ReadAll(log);
        for (size_t i = 0; i < originals_.size(); ++i) {
            const std::string local = dir_ + "/copy-" + originals_[i].name;
            ASSERT_TRUE(WriteBytes(local, originals_[i].bytes));
            const std::string on_card = "::/DCIM/" + originals_[i].name;
            ASSERT_EQ(card::shell("mcopy -i " + fat + " " + local + " " + on_card, log), 0)
                << ReadAll(log);
        }
        // Deleted photos keep their data where it was.
        for (size_t i = 0; i < originals_.size(); i += 3)
            ASSERT_EQ(card::shell("mdel -i " + fat + " ::/DCIM/" + originals_[i].name, log), 0);
        raw_bytes_ = ReadBytes(raw_);
        ASSERT_EQ(raw_bytes_.size(), kCardSize);

        // What the raw card gives: the command line's list and files, and
        // the service's finds in the partition.
        ToolRun whole = carve({"--list", "-q", "-o", dir_ + "/out-raw", raw_}, dir_);
        ASSERT_EQ(whole.status, 0) << whole.err;
        raw_list_ = whole.out;
        ToolRun part = carve({"--list", "-q", "--partition", "0", raw_}, dir_);
        ASSERT_EQ(part.status, 0) << part.err;
        raw_partition_list_ = part.out;
        raw_found_ = scan_partition(raw_, nullptr);
    }
    static void remove_card()
    {
        if (!dir_.empty() && !std::getenv("REVENNA_KEEP_CARD"))
            card::shell("rm -rf " + dir_, "/dev/null");
    }

protected:
    // Scans the image's first partition through the service; with `root_out`
    // the tree stays open and is returned (the caller frees it).
    static std::vector<Found> scan_partition(const std::string& path, rvn_node** root_out)
    {
        rvn_node* root = rvn_node_new(nullptr, "root");
        rvn_node* device = rvn_open_image(root, path.c_str());
        std::vector<Found> found;
        rvn_node* partition = device && device->first_child ? device->first_child->next : nullptr;
        if (partition) {
            g_found = &found;
            rvn_scan(nullptr, partition, kEveryKind, collect, nullptr, nullptr);
            g_found = nullptr;
        }
        if (root_out)
            *root_out = root;
        else
            rvn_free_tree(root);
        return found;
    }

    static std::string dir_, raw_, raw_list_, raw_partition_list_;
    static Bytes raw_bytes_;
    static std::vector<card::Original> originals_;
    static std::vector<Found> raw_found_;
};

std::string ImageCard::dir_, ImageCard::raw_, ImageCard::raw_list_, ImageCard::raw_partition_list_;
Bytes ImageCard::raw_bytes_;
std::vector<card::Original> ImageCard::originals_;
std::vector<Found> ImageCard::raw_found_;

class ImageFormats : public ImageCard, public ::testing::WithParamInterface<Container> {};

TEST_F(ImageCard, RawCardGivesBackEveryPhoto)
{
    card::RecoveredIndex index(dir_ + "/out-raw");
    for (const card::Original& o : originals_)
        EXPECT_TRUE(index.find(o.bytes, 0).exact) << o.name << " not found whole on the raw card";
    EXPECT_GE(raw_found_.size(), originals_.size());
}

TEST_P(ImageFormats, SameFilesAsTheRawCard)
{
    const Container& c = GetParam();
    const std::string work = dir_ + "/" + c.name;
    ASSERT_EQ(::mkdir(work.c_str(), 0755), 0);
    ASSERT_EQ(card::shell("cd " + work + " && ln -sf ../card.img card.img && " + c.make,
                          work + "/make.log"),
              0)
        << ReadAll(work + "/make.log");
    const std::string image = work + "/" + c.file;

    // The command line, whole media: the same list, the same bytes, and a
    // report that names the container and its media.
    const std::string out = work + "/out", report = work + "/report.xml";
    ToolRun whole = carve({"--list", "-q", "-o", out, "--report", report, image}, work);
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.out, raw_list_);
    card::RecoveredIndex mine(out), raw(dir_ + "/out-raw");
    ASSERT_EQ(mine.files.size(), raw.files.size());
    for (const card::Recovered& r : raw.files) {
        const Bytes copy = ReadBytes(out + "/" + r.path);
        EXPECT_TRUE(copy == r.bytes) << r.path << " differs from the raw card's";
    }
    EXPECT_TRUE(WellFormedXmlFile(report));
    const std::string xml = ReadAll(report);
    EXPECT_NE(xml.find(std::string("<container_format>") + c.format + "</container_format>"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<media_size>" + std::to_string(kCardSize) + "</media_size>"),
              std::string::npos);
    if (std::string(c.format) == "EWF") {
        // The acquisition's MD5 (and SHA-1 when it made one) against the
        // bytes the scan read.
        EXPECT_NE(xml.find("<hash_check type='md5'>matched</hash_check>"), std::string::npos)
            << xml;
        EXPECT_EQ(xml.find("<hash_check type='sha1'>matched</hash_check>") != std::string::npos,
                  c.stores_sha1)
            << xml;
        EXPECT_NE(whole.err.find("matches the media read"), std::string::npos) << whole.err;
    } else {
        EXPECT_EQ(xml.find("hash_check"), std::string::npos);
    }

    // The partition, from the table on the media inside the container.
    ToolRun part = carve({"--list", "-q", "--partition", "0", "--report", report, image}, work);
    ASSERT_EQ(part.status, 0) << part.err;
    EXPECT_EQ(part.out, raw_partition_list_);
    EXPECT_TRUE(WellFormedXmlFile(report));
    if (std::string(c.format) == "EWF") {
        EXPECT_NE(ReadAll(report).find("<hash_check type='md5'>not checked</hash_check>"),
                  std::string::npos);
    }

    // The service, as the GUI drives it: media size, the partition, the
    // same finds, and each copy byte for byte.
    rvn_node* root = nullptr;
    std::vector<Found> found = scan_partition(image, &root);
    rvn_node* device = root->first_child;
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->size, kCardSize);
    EXPECT_STREQ(rvn_source_format(device->scan_handle), c.format);
    ASSERT_NE(device->first_child, nullptr);
    EXPECT_EQ(device->first_child->size, kCardSize);
    rvn_node* partition = device->first_child->next;
    ASSERT_NE(partition, nullptr);
    EXPECT_STREQ(partition->name, "PARTITION-0");
    EXPECT_EQ(partition->start_offset, kPartitionStart);
    EXPECT_EQ(partition->size, kPartitionSize);
    EXPECT_EQ(partition->next, nullptr);
    EXPECT_TRUE(found == raw_found_)
        << found.size() << " found, " << raw_found_.size() << " on the raw card";
    int copied = 0;
    const std::string copy = work + "/copy.bin";
    for (rvn_node* category = partition->first_child; category; category = category->next) {
        for (rvn_file* f = category->first_file; f; f = f->next) {
            ASSERT_EQ(rvn_recover_file(nullptr, f, copy.c_str(), partition->extract_handle, no_stop,
                                       nullptr),
                      1)
                << f->name;
            const Bytes expected(raw_bytes_.begin() + (long)f->offset,
                                 raw_bytes_.begin() + (long)(f->offset + f->size));
            EXPECT_TRUE(ReadBytes(copy) == expected) << category->name << "/" << f->name;
            ++copied;
        }
    }
    EXPECT_EQ((size_t)copied, raw_found_.size());
    rvn_free_tree(root);
}

INSTANTIATE_TEST_SUITE_P(Containers, ImageFormats, ::testing::ValuesIn(kContainers),
                         [](const ::testing::TestParamInfo<Container>& i) {
                             return std::string(i.param.name);
                         });

// A damaged container: made from a good one by the command, refused with
// the file's name and the reason, by the command line (exit 3, nothing
// found) and by the service (no handles; the reason for the GUI's message).
struct Damage {
    const char* name;
    const char* file;
    const char* make;
    const char* reason;  // a piece of the reason the user is given
};

const Damage kDamages[] = {
    {"E01SegmentCutShort", "e01/card.E01",
     "mkdir e01 && ewfacquirestream -q -S 4194304 -t e01/card <card.img && truncate -s 1000000 "
     "e01/card.E02",
     "segment files are incomplete or damaged"},
    {"E01SegmentMissing", "e01/card.E01",
     "mkdir e01 && ewfacquirestream -q -S 4194304 -t e01/card <card.img && rm e01/card.E03",
     "segment files are incomplete or damaged"},
    {"E01HeaderCorrupt", "card.E01",
     "ewfacquirestream -q -t card <card.img && printf 'XXXXXXXXXXXXXXXX' | "
     "dd of=card.E01 bs=1 seek=100 conv=notrunc",
     "not a readable EWF image"},
    {"VhdCutShort", "card.vhd",
     "qemu-img convert -O vpc card.img card.vhd && truncate -s 4000000 card.vhd",
     "the file is cut short"},
    {"VhdxCutShort", "card.vhdx",
     "qemu-img convert -O vhdx card.img card.vhdx && truncate -s 4000000 card.vhdx",
     "the file is cut short"},
    {"VhdxHeaderCorrupt", "card.vhdx",
     "qemu-img convert -O vhdx card.img card.vhdx && head -c 262144 /dev/zero | "
     "dd of=card.vhdx bs=1 seek=65536 conv=notrunc",
     "not a readable VHD or VHDX disk"},
    {"VmdkExtentMissing", "twogb.vmdk",
     "qemu-img convert -O vmdk -o subformat=twoGbMaxExtentSparse card.img twogb.vmdk && rm "
     "twogb-s001.vmdk",
     "an extent file is missing"},
    {"VmdkHeaderCorrupt", "card.vmdk",
     "qemu-img convert -O vmdk card.img card.vmdk && head -c 2048 /dev/urandom | "
     "dd of=card.vmdk bs=1 seek=4 conv=notrunc",
     "not a readable VMDK disk"},
    {"Qcow2CutShort", "card.qcow2",
     "qemu-img convert -O qcow2 card.img card.qcow2 && truncate -s 4000000 card.qcow2",
     "the file is cut short"},
    // qemu-img times its key derivation by the CPU it gets and now and then
    // gives up on a busy machine ("Unable to get accurate CPU usage"): the
    // image is made again then.
    {"Qcow2Encrypted", "card.qcow2",
     "(for try in 1 2 3 4 5; do qemu-img convert -O qcow2 --object secret,id=key,data=secret "
     "-o encrypt.format=luks,encrypt.key-secret=key,encrypt.iter-time=10 card.img card.qcow2 "
     "&& exit 0; sleep 1; done; exit 1)",
     "encrypted (LUKS)"},
    {"SplitRawPieceCutShort", "split/card.001",
     "mkdir split && split -b 5000000 -d -a 3 --numeric-suffixes=1 card.img split/card. && "
     "truncate -s 100000 split/card.002",
     "segment card.002 is 100000 bytes where the first is 5000000: it was cut short"},
};

class DamagedImages : public ImageCard, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedImages, RefusedWithTheFileAndTheReason)
{
    const Damage& d = GetParam();
    const std::string work = dir_ + "/damaged-" + d.name;
    ASSERT_EQ(::mkdir(work.c_str(), 0755), 0);
    ASSERT_EQ(card::shell("cd " + work + " && ln -sf ../card.img card.img && " + d.make,
                          work + "/make.log"),
              0)
        << ReadAll(work + "/make.log");
    const std::string image = work + "/" + d.file;

    ToolRun r = carve({"--list", "-q", image}, work);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(image + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(d.reason), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Found"), std::string::npos) << "a scan ran: " << r.err;

    rvn_node* root = rvn_node_new(nullptr, "root");
    rvn_node* device = rvn_open_image(root, image.c_str());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->scan_handle, RVN_NO_HANDLE);
    EXPECT_EQ(device->extract_handle, RVN_NO_HANDLE);
    ASSERT_NE(device->info, nullptr);
    EXPECT_NE(std::string(device->info).find(d.reason), std::string::npos) << device->info;
    rvn_free_tree(root);
}

INSTANTIATE_TEST_SUITE_P(Containers, DamagedImages, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace
