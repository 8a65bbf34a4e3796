// A memory card as a camera and a computer leave it: a FAT32 file system made
// by mkfs.vfat over a card full of old noise, photos, clips, documents and
// archives copied in with mtools, some of them deleted again. revenna-carve
// reads the card image without any help from the file system; every file that
// lies in one piece and whose rule sizes it from its own content must come
// back byte for byte, deleted or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <dirent.h>
#include <set>

#include "card_helpers.h"

namespace {

using card::Bytes;

constexpr size_t kCardSize = 64 * 1048576;

// One file on the card.
struct CardFile {
    card::Original original;
    std::string card_path;    // "::/DCIM/100TEST/q92.jpg"
    uint64_t offset = 0;      // absolute offset of its first cluster
    bool contiguous = false;  // one run of clusters
    bool deleted = false;
};

// The kind of a file by its extension, as the table groups them.
std::string kind_of(const std::string& name)
{
    std::string ext = name.substr(name.rfind('.') + 1);
    if (ext == "html") return "htm";
    if (ext == "c") return "cpp";
    return ext;
}

// Where a kind goes on the card.
std::string folder_of(const std::string& kind)
{
    static const std::set<std::string> photos = {"jpg", "png", "gif", "bmp"};
    static const std::set<std::string> media = {"avi", "wav", "mpg", "wmv", "mov"};
    static const std::set<std::string> archives = {"zip", "jar", "sxw", "sxc",
                                                   "sxi", "rar", "exe", "dll"};
    if (photos.count(kind)) return "DCIM/100TEST";
    if (media.count(kind)) return "MEDIA";
    if (archives.count(kind)) return "ARCHIVE";
    return "DOCS";
}

// Kinds whose rule takes the size from the file's own content (an end marker
// or a length field) and so must come back exactly, for each selection the
// test carves with. Left out, each for a reason of its format:
//  - mov: the file ends at the first atom that is not a known QuickTime atom,
//    so it depends on what follows the file on the card;
//  - doc, xls, ppt: a compound document's size is estimated from its
//    directory and rounded to whole sectors;
//  - htm, cpp: text has no length; the HTML rule stops at "</html>" and the
//    source text rule one byte before the end of the text;
//  - odt: an OpenDocument file is a ZIP archive, found as one only by the
//    all-types set.
const std::map<std::string, std::set<std::string>> kExactKinds = {
    {"all",
     {"jpg", "png", "gif", "bmp", "avi", "wav", "wmv", "pdf", "zip", "jar", "sxw", "sxc", "odt",
      "exe", "dll", "rar", "mpg"}},
    {"photos,media,documents",
     {"jpg", "png", "gif", "bmp", "avi", "wav", "wmv", "pdf", "sxw", "sxc", "mpg"}},
};

bool sized_by_content(const card::Original& o, const std::set<std::string>& exact_kinds)
{
    return exact_kinds.count(o.type) > 0;
}

uint16_t le16(const Bytes& b, size_t at) { return (uint16_t)(b[at] | b[at + 1] << 8); }
uint32_t le32(const Bytes& b, size_t at)
{
    return (uint32_t)le16(b, at) | (uint32_t)le16(b, at + 2) << 16;
}

class FatCard : public ::testing::Test {
public:
    // Both suites share one card, made once.
    static void SetUpTestSuite()
    {
        if (!files_.empty()) return;
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        dir_ = MakeTempDir("revenna-card");
        ASSERT_FALSE(dir_.empty());
        log_ = dir_ + "/tools.log";

        std::vector<card::Original> originals = card::make_photos(dir_);
        ASSERT_FALSE(originals.empty()) << ReadAll(dir_ + "/convert.log");
        for (card::Original& o : originals) o.type = kind_of(o.name);
        add_fixtures(&originals);

        // The card: noise, then a fresh FAT32 over it. mkfs writes only the
        // boot sectors, the tables and the root folder; free clusters keep
        // the noise. 512-byte clusters give the 65525 clusters FAT32 needs.
        Bytes noise(kCardSize);
        card::fill_random(noise, 64);
        image_ = dir_ + "/card.img";
        ASSERT_TRUE(WriteBytes(image_, noise));
        ASSERT_EQ(card::shell("mkfs.vfat -F 32 -s 1 -n REVENNA " + image_, log_), 0)
            << ReadAll(log_);
        ASSERT_EQ(card::shell("mmd -i " + image_ +
                                  " ::/DCIM ::/DCIM/100TEST ::/MEDIA ::/DOCS "
                                  "::/ARCHIVE",
                              log_),
                  0)
            << ReadAll(log_);

        for (card::Original& o : originals) {
            CardFile f;
            f.card_path = "::/" + folder_of(o.type) + "/" + o.name;
            std::string local = dir_ + "/copy-" + o.name;
            ASSERT_TRUE(WriteBytes(local, o.bytes));
            ASSERT_EQ(
                card::shell("mcopy -i " + image_ + " " + local + " '" + f.card_path + "'", log_), 0)
                << ReadAll(log_);
            f.original = std::move(o);
            files_.push_back(std::move(f));
        }
        Bytes boot = ReadBytes(image_);
        ASSERT_GE(boot.size(), kCardSize);
        locate_clusters(boot);

        // Delete every other file: its directory entry and its clusters are
        // freed, its data stays where it was.
        for (size_t i = 1; i < files_.size(); i += 2) {
            ASSERT_EQ(card::shell("mdel -i " + image_ + " '" + files_[i].card_path + "'", log_), 0)
                << ReadAll(log_);
            files_[i].deleted = true;
        }
    }
    static void remove_card()
    {
        if (dir_.empty()) return;
        if (std::getenv("REVENNA_KEEP_CARD"))  // to look at a failure
            std::printf("card kept in %s\n", dir_.c_str());
        else
            std::system(("rm -rf " + dir_).c_str());
    }

    // The committed fixtures of the media, document and archive rules.
    static void add_fixtures(std::vector<card::Original>* out)
    {
        for (const char* family : {"media", "documents", "archive"}) {
            std::string folder = card::kFixtures + "/" + family;
            DIR* d = opendir(folder.c_str());
            if (!d) continue;
            std::vector<std::string> names;
            while (dirent* e = readdir(d)) names.push_back(e->d_name);
            closedir(d);
            std::sort(names.begin(), names.end());
            for (std::string name : names) {
                if (name[0] == '.' || name.find('.') == std::string::npos) continue;
                std::string ext = name.substr(name.rfind('.') + 1);
                if (ext == "sh" || ext == "py" || ext == "md" || ext == "txt") continue;
                Bytes bytes;
                if (ext == "gz") {
                    // Kept compressed in the tree; the card holds the file.
                    name = name.substr(0, name.size() - 3);
                    std::string plain = dir_ + "/fixture-" + name;
                    if (card::shell("gzip -dc '" + folder + "/" + name + ".gz' >" + plain, log_) !=
                        0)
                        continue;
                    bytes = ReadBytes(plain);
                } else {
                    bytes = ReadBytes(folder + "/" + name);
                }
                if (bytes.empty()) continue;
                out->push_back({name, kind_of(name), bytes});
            }
        }
    }

    // Finds each file's clusters with mshowfat and turns the first into an
    // offset with the boot sector's geometry.
    static void locate_clusters(const Bytes& image)
    {
        const uint64_t bytes_per_sector = le16(image, 11);
        const uint64_t cluster = bytes_per_sector * image[13];
        const uint64_t reserved = le16(image, 14);
        const uint64_t fats = image[16];
        const uint64_t fat_sectors = le32(image, 36);
        const uint64_t data_start = (reserved + fats * fat_sectors) * bytes_per_sector;
        for (CardFile& f : files_) {
            std::string out = dir_ + "/showfat.txt";
            ASSERT_EQ(card::shell("mshowfat -i " + image_ + " '" + f.card_path + "'", out), 0)
                << ReadAll(out);
            std::string text = ReadAll(out);
            size_t open = text.find('<');
            ASSERT_NE(open, std::string::npos) << text;
            uint64_t first = std::strtoull(text.c_str() + open + 1, nullptr, 10);
            f.contiguous = text.find('<', open + 1) == std::string::npos;
            f.offset = data_start + (first - 2) * cluster;
            // The test's own arithmetic: the file's bytes are where it says.
            ASSERT_TRUE(std::equal(f.original.bytes.begin(), f.original.bytes.end(),
                                   image.begin() + (long)f.offset))
                << f.card_path << " is not at " << f.offset;
        }
    }

    static std::string dir_, image_, log_;
    static std::vector<CardFile> files_;
};

std::string FatCard::dir_, FatCard::image_, FatCard::log_;
std::vector<CardFile> FatCard::files_;

struct RemoveCard : ::testing::Environment {
    void TearDown() override { FatCard::remove_card(); }
};
::testing::Environment* const g_remove_card = ::testing::AddGlobalTestEnvironment(new RemoveCard);

TEST_F(FatCard, CardHoldsLiveAndDeletedFiles)
{
    ASSERT_GE(files_.size(), 13u);
    std::string listing = dir_ + "/mdir.txt";
    ASSERT_EQ(card::shell("mdir -/ -b -i " + image_ + " ::/", listing), 0);
    std::string text = ReadAll(listing);
    for (const CardFile& f : files_) {
        bool listed = text.find(f.card_path + "\n") != std::string::npos;
        EXPECT_EQ(listed, !f.deleted) << f.card_path << "\n" << text;
    }
    // The data of deleted files is still on the card, and on a fresh card
    // every file lies in one piece.
    Bytes image = ReadBytes(image_);
    for (const CardFile& f : files_) {
        EXPECT_TRUE(f.contiguous) << f.card_path;
        if (!f.deleted) continue;
        EXPECT_TRUE(std::equal(f.original.bytes.begin(), f.original.bytes.end(),
                               image.begin() + (long)f.offset))
            << f.card_path;
    }
}

class FatCardCarve : public FatCard, public ::testing::WithParamInterface<const char*> {};

TEST_P(FatCardCarve, ContiguousFilesComeBackExactly)
{
    const std::string types = GetParam();
    const std::string out = dir_ + "/out-" + std::to_string(std::hash<std::string>()(types));
    const std::string carve_log = dir_ + "/carve.log";
    ASSERT_EQ(
        card::shell(card::kCarve + " -q -t " + types + " -o " + out + " " + image_, carve_log), 0)
        << ReadAll(carve_log);
    card::RecoveredIndex found(out);
    const std::set<std::string>& exact_kinds = kExactKinds.at(types);

    struct Row {
        int files = 0, envelope = 0, exact = 0;
    };
    std::map<std::string, Row> table;
    for (const CardFile& f : files_) {
        card::Outcome o = found.find(f.original.bytes, f.offset);
        Row& row = table[f.original.type];
        row.files++;
        row.envelope += o.envelope;
        row.exact += o.exact;
        if (f.contiguous && sized_by_content(f.original, exact_kinds)) {
            EXPECT_TRUE(o.exact) << f.card_path << (f.deleted ? " (deleted)" : "") << " at "
                                 << f.offset << ": best match "
                                 << (o.where.empty() ? "none" : o.where);
        }
    }
    std::printf("carved with -t %s: %zu files written\n", types.c_str(), found.files.size());
    std::printf("  %-5s %6s %9s %6s\n", "type", "files", "envelope", "exact");
    for (const auto& [kind, row] : table)
        std::printf("  %-5s %6d %9d %6d\n", kind.c_str(), row.files, row.envelope, row.exact);
    std::fflush(stdout);
}

INSTANTIATE_TEST_SUITE_P(Selections, FatCardCarve,
                         ::testing::Values("all", "photos,media,documents"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.index == 0 ? "AllTypes" : "EveryGroup");
                         });

}  // namespace
