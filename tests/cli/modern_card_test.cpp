// A FAT32 card holding what phones, cameras and computers write today:
// videos, songs and photos over 4 MiB (made at test time from noise by
// tests/fixtures/make_big_media.sh) and the small committed ones of
// tests/fixtures/modern, copied onto a card full of old noise with mtools.
// revenna-carve reads the card image without the file system's help: every
// file must come back whole and byte for byte, and nothing may be found that
// starts outside the files (in the noise or the file system's own sectors).
#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <map>
#include <set>

#include "card_helpers.h"
#include "xml_check.h"

namespace {

using card::Bytes;

struct Placed {
    card::Original original;
    std::string card_path;
    uint64_t offset = 0;
    bool contiguous = false;
};

// The kind of a file by its name: the folder revenna-carve files it under.
std::string kind_of(const std::string& name) { return name.substr(name.rfind('.') + 1); }

std::vector<std::string> files_in(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n[0] == '.' || n.find('.') == std::string::npos) continue;
        std::string ext = kind_of(n);
        if (ext == "sh" || ext == "txt" || ext == "log") continue;
        names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

uint16_t le16(const Bytes& b, size_t at) { return (uint16_t)(b[at] | b[at + 1] << 8); }
uint32_t le32(const Bytes& b, size_t at)
{
    return (uint32_t)le16(b, at) | (uint32_t)le16(b, at + 2) << 16;
}

class ModernCard : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        dir_ = MakeTempDir("revenna-modern-card");
        ASSERT_FALSE(dir_.empty());
        log_ = dir_ + "/tools.log";
        // REVENNA_BIG_MEDIA names a folder the script filled before (making
        // the files takes minutes); without it they are made here.
        std::string big = dir_ + "/big";
        if (const char* made = std::getenv("REVENNA_BIG_MEDIA"))
            big = made;
        else
            ASSERT_EQ(card::shell("bash " + card::kFixtures + "/make_big_media.sh " + big, log_), 0)
                << ReadAll(log_);

        // Small ones first, then the big ones (sorted, so kinds alternate).
        std::vector<card::Original> originals;
        for (const std::string& n : files_in(card::kFixtures + "/modern"))
            originals.push_back({n, kind_of(n), ReadBytes(card::kFixtures + "/modern/" + n)});
        for (const std::string& n : files_in(big))
            originals.push_back({n, kind_of(n), ReadBytes(big + "/" + n)});
        uint64_t total = 0;
        for (const card::Original& o : originals) total += o.bytes.size() + 4096;

        // Noise, then a fresh FAT32 with 4 KiB clusters over it.
        const uint64_t card_size = std::max<uint64_t>(total + 48 * 1048576ull, 300 * 1048576ull);
        Bytes noise(card_size);
        card::fill_random(noise, 2024);
        image_ = dir_ + "/card.img";
        ASSERT_TRUE(WriteBytes(image_, noise));
        ASSERT_EQ(card::shell("mkfs.vfat -F 32 -s 8 -n TODAY " + image_, log_), 0) << ReadAll(log_);
        ASSERT_EQ(card::shell("mmd -i " + image_ + " ::/DCIM ::/DCIM/100PHONE", log_), 0);
        for (card::Original& o : originals) {
            Placed p;
            p.card_path = "::/DCIM/100PHONE/" + o.name;
            const std::string local = dir_ + "/copy." + o.type;
            ASSERT_TRUE(WriteBytes(local, o.bytes));
            ASSERT_EQ(
                card::shell("mcopy -i " + image_ + " " + local + " '" + p.card_path + "'", log_), 0)
                << ReadAll(log_);
            p.original = std::move(o);
            placed_.push_back(std::move(p));
        }
        locate();
    }
    static void TearDownTestSuite()
    {
        if (std::getenv("REVENNA_KEEP_CARD"))
            std::printf("card kept in %s\n", dir_.c_str());
        else if (!dir_.empty())
            std::system(("rm -rf " + dir_).c_str());
    }

    static void locate()
    {
        Bytes image = ReadBytes(image_);
        const uint64_t sector = le16(image, 11);
        const uint64_t cluster = sector * image[13];
        const uint64_t data_start =
            (le16(image, 14) + image[16] * (uint64_t)le32(image, 36)) * sector;
        for (Placed& p : placed_) {
            const std::string out = dir_ + "/showfat.txt";
            ASSERT_EQ(card::shell("mshowfat -i " + image_ + " '" + p.card_path + "'", out), 0);
            const std::string text = ReadAll(out);
            const size_t open = text.find('<');
            ASSERT_NE(open, std::string::npos) << text;
            p.contiguous = text.find('<', open + 1) == std::string::npos;
            p.offset =
                data_start + (std::strtoull(text.c_str() + open + 1, nullptr, 10) - 2) * cluster;
            ASSERT_TRUE(std::equal(p.original.bytes.begin(), p.original.bytes.end(),
                                   image.begin() + (long)p.offset))
                << p.card_path;
        }
    }

    static std::string dir_, image_, log_;
    static std::vector<Placed> placed_;
};

std::string ModernCard::dir_, ModernCard::image_, ModernCard::log_;
std::vector<Placed> ModernCard::placed_;

TEST_F(ModernCard, EveryFileWholeAndNothingInTheNoise)
{
    ASSERT_FALSE(placed_.empty());
    int big = 0;
    for (const Placed& p : placed_) {
        EXPECT_TRUE(p.contiguous) << p.card_path;
        big += p.original.bytes.size() > 4 * 1048576u;
    }
    EXPECT_GE(big, 40);

    const std::string out = dir_ + "/out";
    const std::string carve_log = dir_ + "/carve.log";
    // The card's file system names what it still lists: the report says
    // where each written file came from.
    const std::string report = dir_ + "/carve.xml";
    ASSERT_EQ(card::shell(card::kCarve + " -q -t photos,media -o " + out + " --report " + report +
                              " " + image_,
                          carve_log),
              0)
        << ReadAll(carve_log);
    EXPECT_TRUE(WellFormedXmlFile(report));
    card::RecoveredIndex found(out, report);

    struct Row {
        int files = 0, exact = 0, whole = 0, big = 0;
    };
    std::map<std::string, Row> table;
    for (const Placed& p : placed_) {
        const card::Outcome o = found.find(p.original.bytes, p.offset);
        Row& row = table[p.original.type];
        row.files++;
        row.big += p.original.bytes.size() > 4 * 1048576u;
        row.exact += o.exact;
        row.whole += o.envelope;
        EXPECT_TRUE(o.exact) << p.original.name << " (" << p.original.bytes.size() << " bytes at "
                             << p.offset << "): best match "
                             << (o.where.empty() ? "none" : o.where);
    }
    // Every recovered file starts inside one of the files put on the card.
    for (const card::Recovered& r : found.files) {
        const uint64_t at = r.sector * 512;
        bool inside = false;
        for (const Placed& p : placed_)
            inside = inside || (at >= p.offset && at < p.offset + p.original.bytes.size());
        EXPECT_TRUE(inside) << r.path << " (" << r.bytes.size() << " bytes) starts in no file";
    }
    std::printf("carved with -t photos,media: %zu files written\n", found.files.size());
    std::printf("  %-5s %6s %5s %6s %6s\n", "kind", "placed", ">4MiB", "exact", "whole");
    for (const auto& [kind, row] : table)
        std::printf("  %-5s %6d %5d %6d %6d\n", kind.c_str(), row.files, row.big, row.exact,
                    row.whole);
    std::fflush(stdout);
}

}  // namespace
