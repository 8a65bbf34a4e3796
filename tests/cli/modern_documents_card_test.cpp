// A FAT32 card holding what cameras, phones and laptops write today beside
// photos: TIFF and camera raw files, office documents, e-books and packages
// stored as ZIP, SQLite databases, 7z, gzip, xz and bzip2 files and Linux
// programs. Besides the small committed fixtures, two files of every kind
// larger than 4 MiB are made at test time by the real programs, so that each
// crosses the engine's 4 MiB read chunks. revenna-carve reads the card image
// without the file system's help; every file of these kinds, deleted or not,
// must come back whole and byte-exact, and nothing of these kinds may be
// carved out of the card's old noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <set>

#include "card_helpers.h"
#include "xml_check.h"

namespace {

using card::Bytes;

// Size in bytes of the card image; all of it is filled with seeded noise before mkfs.vfat runs, so
// every cluster that no file takes still holds random bytes for the carver to ignore.
constexpr size_t kCardSize = 352 * 1048576;
// A file counts as big at 4 MiB plus one 4096-byte block or more (4194304 + 4096 = 4198400 bytes),
// so it runs past the first 4 MiB read chunk.
constexpr size_t kBigMin = 4 * 1048576 + 4096;

// The kinds of this card by the extension of the file's name.
std::string kind_of(const std::string& name)
{
    // Only extensions whose kind differs from the extension need an entry: "lib.so" gives "elf",
    // while "d1.docx" falls through to "docx". A name with no dot gives rfind npos, npos + 1 wraps
    // to 0, and the whole name becomes the kind.
    static const std::map<std::string, std::string> by_ext = {
        {"so", "elf"}, {"sqlite", "sqlite"}, {"jar", "jar"}};
    std::string ext = name.substr(name.rfind('.') + 1);
    auto it = by_ext.find(ext);
    return it == by_ext.end() ? ext : it->second;
}

// The kinds that the photos,documents selection must bring back, together with kDocuments; the
// other kinds are checked only when everything is selected.
const std::set<std::string> kPhotos = {"tif", "dng", "cr2", "nef", "arw",
                                       "orf", "rw2", "pef", "srw"};
const std::set<std::string> kDocuments = {"docx", "xlsx", "pptx", "odt", "ods", "odp", "epub"};

// Big files of every kind, made in `dir` by the fixture scripts and the real
// programs; the names tell the kind. Returns the shell's status.
int make_big_files(const std::string& dir, const std::string& log)
{
    // Incompressible content, different in every file: two noise files.
    Bytes a(4700000), b(5300000);
    // Different seeds make the two noise files differ, and both sizes (4700000 and 5300000) are
    // over 4 MiB, so each file that embeds or compresses one of them is big.
    card::fill_random(a, 101);
    card::fill_random(b, 102);
    if (!WriteBytes(dir + "/noise-a.bin", a) || !WriteBytes(dir + "/noise-b.bin", b)) return 1;
    const std::string fx = card::kFixtures;
    // FX and DIR are set in single quotes ahead of the raw script; set -e makes bash stop at the
    // first failing command, so any failing tool shows up as a nonzero status.
    const std::string script = "FX='" + fx + "'\nDIR='" + dir + "'\n" + R"SH(set -e
cd "$DIR"
mkdir -p big
# TIFF and camera raw: the fixture script at two sizes of more than 4 MiB.
for run in "1300x1100 41 t1" "1400x1150 42 t2"; do
  set -- $run
  mkdir -p "$3"
  TIFF_OUT="$PWD/$3" TIFF_SIZE="$1" TIFF_SEED="$2" "$FX"/make_tiff.sh >/dev/null
  for f in "$3"/*; do mv "$f" "big/$3-$(basename "$f")"; done
done
# The committed documents and packages with a big stored part added by zip,
# as an embedded photo or clip would be.
add_part() {  # source, target, path inside
  cp "$1" "$2"
  mkdir -p "part/$(dirname "$3")"
  cp "$4" "part/$3"
  (cd part && zip -q -0 -X "../$2" "$3")
  rm -rf part
}
n=0
for noise in noise-a.bin noise-b.bin; do
  n=$((n + 1))
  add_part "$FX"/office/letter.docx big/d$n.docx word/media/image$n.bin $noise
  add_part "$FX"/office/sites.xlsx big/d$n.xlsx xl/media/image$n.bin $noise
  add_part "$FX"/office/slides.pptx big/d$n.pptx ppt/media/image$n.bin $noise
  add_part "$FX"/office/letter.odt big/d$n.odt Pictures/image$n.bin $noise
  add_part "$FX"/office/sites.ods big/d$n.ods Pictures/image$n.bin $noise
  add_part "$FX"/office/slides.odp big/d$n.odp Pictures/image$n.bin $noise
  add_part "$FX"/office/book.epub big/d$n.epub OEBPS/image$n.bin $noise
  add_part "$FX"/office/app.apk big/d$n.apk res/raw/clip$n.bin $noise
  add_part "$FX"/archive/app.jar big/d$n.jar org/trail/data$n.bin $noise
done
# SQLite databases of 4 KiB and 64 KiB pages.
for run in "4096 1200" "65536 1400"; do
  set -- $run
  sqlite3 "big/db-$1.sqlite" "PRAGMA page_size = $1; CREATE TABLE clip (id INTEGER PRIMARY KEY, data BLOB);
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $2)
    INSERT INTO clip (data) SELECT randomblob(4000) FROM n;"
done
# 7z, gzip (a tarball; two members), xz (one block; several blocks made by
# two threads), bzip2 (900 kB and 100 kB blocks).
7z a -bd -bso0 -mx1 big/a.7z noise-a.bin
7z a -bd -bso0 -mx0 big/b.7z noise-b.bin
tar -cf big.tar noise-a.bin "$FX"/packed/notes.tar.gz
gzip -1 -c big.tar >big/a.tar.gz
gzip -c noise-b.bin >m1.gz && gzip -c noise-a.bin >m2.gz && cat m1.gz m2.gz >big/b.gz
xz -0 -c noise-a.bin >big/a.xz
xz -0 -T2 --block-size=1MiB -c noise-b.bin >big/b.xz
bzip2 -9 -c noise-a.bin >big/a.bz2
bzip2 -1 -c noise-b.bin >big/b.bz2
# ELF programs carrying a big table, 64- and 32-bit.
printf 'const unsigned char table[4800000] = {1, 2, 3};\nint main(void) { return table[0]; }\n' >big.c
gcc -O0 -o big/big64.elf big.c
gcc -m32 -O0 -o big/big32.elf big.c
)SH";
    // The script is written next to the files and run by bash with its output in the log; 1 is
    // returned if any file cannot be written.
    const std::string path = dir + "/make-big.sh";
    if (!WriteBytes(path, Bytes(script.begin(), script.end()))) return 1;
    return card::shell("bash " + path, log);
}

// One file on the card.
struct CardFile {
    card::Original original;
    std::string card_path;
    // Byte offset of the file's first cluster in the image, found by locate_clusters.
    uint64_t offset = 0;
    // Set after mdel has removed the file's directory entry; its bytes are still checked at
    // offset.
    bool deleted = false;
};

// Little-endian reads of boot sector fields; le32 joins two 16-bit halves, the low half first.
uint16_t le16(const Bytes& b, size_t at) { return (uint16_t)(b[at] | b[at + 1] << 8); }
uint32_t le32(const Bytes& b, size_t at)
{
    return (uint32_t)le16(b, at) | (uint32_t)le16(b, at + 2) << 16;
}

class DocumentsCard : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        // DocumentsCardCarve derives from DocumentsCard and runs as a separate suite with the same
        // statics, so the card is built only once; it is removed by the global environment at the
        // end, not per suite.
        if (!files_.empty()) return;
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        dir_ = MakeTempDir("revenna-documents-card");
        ASSERT_FALSE(dir_.empty());
        log_ = dir_ + "/tools.log";
        ASSERT_EQ(make_big_files(dir_, log_), 0) << ReadAll(log_);

        std::vector<card::Original> originals;
        // Big files come first, then the committed fixtures; this order sets each file's serial
        // and whether it is deleted.
        add_folder(dir_ + "/big", &originals);
        for (const char* family : {"tiff", "office", "packed"})
            add_folder(card::kFixtures + "/" + family, &originals);
        originals.push_back({"app.jar", "jar", ReadBytes(card::kFixtures + "/archive/app.jar")});

        Bytes noise(kCardSize);
        card::fill_random(noise, 77);
        image_ = dir_ + "/card.img";
        ASSERT_TRUE(WriteBytes(image_, noise));
        // FAT32 with one sector per cluster, so files are placed on sector-sized clusters.
        ASSERT_EQ(card::shell("mkfs.vfat -F 32 -s 1 -n REVENNA " + image_, log_), 0)
            << ReadAll(log_);
        ASSERT_EQ(card::shell("mmd -i " + image_ + " ::/FILES", log_), 0) << ReadAll(log_);
        int serial = 0;
        for (card::Original& o : originals) {
            CardFile f;
            // The serial prefix keeps card names distinct even if two folders hold a file of the
            // same name.
            f.card_path = "::/FILES/" + std::to_string(serial++) + "-" + o.name;
            // One local file is reused for every copy; only the card path names the file on the
            // card.
            const std::string local = dir_ + "/copy.bin";
            ASSERT_TRUE(WriteBytes(local, o.bytes));
            ASSERT_EQ(
                card::shell("mcopy -i " + image_ + " " + local + " '" + f.card_path + "'", log_), 0)
                << ReadAll(log_);
            f.original = std::move(o);
            files_.push_back(std::move(f));
        }
        // Offsets must be found while every file is still listed, because mshowfat looks files up
        // by path.
        locate_clusters();
        // Indices 1, 3, 5 and so on are deleted, so deleted and kept files alternate; of 10 files,
        // 5 would be deleted.
        for (size_t i = 1; i < files_.size(); i += 2) {
            ASSERT_EQ(card::shell("mdel -i " + image_ + " '" + files_[i].card_path + "'", log_), 0);
            files_[i].deleted = true;
        }
    }

    // Names are sorted so the order, and with it the serials and deletions, is the same on every
    // run. A failed ASSERT here returns only from this function.
    static void add_folder(const std::string& folder, std::vector<card::Original>* out)
    {
        DIR* d = opendir(folder.c_str());
        ASSERT_NE(d, nullptr) << folder;
        std::vector<std::string> names;
        while (dirent* e = readdir(d)) names.push_back(e->d_name);
        closedir(d);
        std::sort(names.begin(), names.end());
        for (std::string name : names) {
            if (name[0] == '.') continue;
            Bytes bytes;
            // Committed databases stored as ".sqlite.gz" are unpacked into dir_ and lose ".gz", so
            // "notes.sqlite.gz" becomes "notes.sqlite" of kind "sqlite". The length test leaves a
            // non-empty stem.
            if (name.size() > 10 && name.compare(name.size() - 10, 10, ".sqlite.gz") == 0) {
                const std::string plain = dir_ + "/" + name.substr(0, name.size() - 3);
                ASSERT_EQ(card::shell("gzip -dc '" + folder + "/" + name + "' >" + plain, log_), 0);
                name = name.substr(0, name.size() - 3);
                bytes = ReadBytes(plain);
            } else {
                bytes = ReadBytes(folder + "/" + name);
            }
            // Every file placed on the card must have content; an empty one stops the setup.
            ASSERT_FALSE(bytes.empty()) << name;
            out->push_back({name, kind_of(name), bytes});
        }
    }

    // Each file's first cluster from mshowfat and the boot sector; every
    // file lies in one run of clusters on this fresh card.
    static void locate_clusters()
    {
        const Bytes image = ReadBytes(image_);
        // FAT32 boot sector: bytes per sector at 11, sectors per cluster at 13, reserved sectors
        // at 14, FAT count at 16, sectors per FAT at 36. The data area starts after the reserved
        // sectors and all FATs, e.g. (32 + 2 * 2800) * 512 = 2883584.
        const uint64_t sector = le16(image, 11);
        const uint64_t cluster = sector * image[13];
        const uint64_t data_start =
            (le16(image, 14) + (uint64_t)image[16] * le32(image, 36)) * sector;
        for (CardFile& f : files_) {
            const std::string out = dir_ + "/showfat.txt";
            ASSERT_EQ(card::shell("mshowfat -i " + image_ + " '" + f.card_path + "'", out), 0);
            const std::string text = ReadAll(out);
            // mshowfat prints each run of clusters in angle brackets; the number after the first
            // '<' is the first cluster, and a second '<' would mean a second run.
            const size_t open = text.find('<');
            ASSERT_NE(open, std::string::npos) << text;
            ASSERT_EQ(text.find('<', open + 1), std::string::npos)
                << f.card_path << " is fragmented";
            // Cluster numbers start at 2, so first cluster 2 lies at data_start and cluster 5 lies
            // three clusters after it.
            f.offset =
                data_start + (std::strtoull(text.c_str() + open + 1, nullptr, 10) - 2) * cluster;
            // Comparing the image bytes at the offset with the original confirms the offset before
            // any carving.
            ASSERT_TRUE(std::equal(f.original.bytes.begin(), f.original.bytes.end(),
                                   image.begin() + (long)f.offset))
                << f.card_path;
        }
    }

    static void remove_card()
    {
        // An empty dir_ means the setup never made a folder, so there is nothing to remove.
        if (dir_.empty()) return;
        if (std::getenv("REVENNA_KEEP_CARD"))
            std::printf("card kept in %s\n", dir_.c_str());
        else
            std::system(("rm -rf " + dir_).c_str());
    }

    static std::string dir_, image_, log_;
    static std::vector<CardFile> files_;
};

std::string DocumentsCard::dir_, DocumentsCard::image_, DocumentsCard::log_;
std::vector<CardFile> DocumentsCard::files_;

// A global environment tears down after every suite, so both suites that share the card can use it
// first.
struct RemoveDocumentsCard : ::testing::Environment {
    void TearDown() override { DocumentsCard::remove_card(); }
};
::testing::Environment* const g_remove_documents_card =
    ::testing::AddGlobalTestEnvironment(new RemoveDocumentsCard);

TEST_F(DocumentsCard, EveryKindHasSeveralFilesOverFourMebibytes)
{
    std::map<std::string, int> big;
    for (const CardFile& f : files_)
        if (f.original.bytes.size() >= kBigMin) big[f.original.type]++;
    std::set<std::string> kinds = kPhotos;
    kinds.insert(kDocuments.begin(), kDocuments.end());
    // Together with the photo and document kinds, these are all the kinds make_big_files produces.
    for (const char* k : {"jar", "apk", "sqlite", "7z", "gz", "xz", "bz2", "elf"}) kinds.insert(k);
    for (const std::string& k : kinds) EXPECT_GE(big[k], 2) << k;
}

// -t and the kinds it must bring back exactly.
struct Selection {
    // Used as the test name suffix and in the output folder's name.
    const char* name;
    // Passed as is to revenna-carve -t.
    const char* types;
    bool everything;  // all kinds of this card; else photos and documents only
};

// Shares DocumentsCard's statics and setup, so each selection carves the same card image.
class DocumentsCardCarve : public DocumentsCard, public ::testing::WithParamInterface<Selection> {};

TEST_P(DocumentsCardCarve, EveryFileComesBackWholeAndExact)
{
    const Selection& sel = GetParam();
    const std::string out = dir_ + "/out-" + sel.name;
    const std::string carve_log = dir_ + "/carve.log";
    // Each selection writes its own report next to its own output folder.
    const std::string report = out + ".xml";
    ASSERT_EQ(card::shell(card::kCarve + " -q -t " + sel.types + " -o " + out + " --report " +
                              report + " " + image_,
                          carve_log),
              0)
        << ReadAll(carve_log);
    EXPECT_TRUE(WellFormedXmlFile(report));
    card::RecoveredIndex found(out, report);

    struct Row {
        int placed = 0, exact = 0, whole = 0;
    };
    std::map<std::string, Row> table;
    std::set<uint64_t> placed_sectors;
    for (const CardFile& f : files_) {
        const std::string& kind = f.original.type;
        // With a narrower selection, files of other kinds are neither expected nor counted.
        const bool expected = sel.everything || kPhotos.count(kind) || kDocuments.count(kind);
        if (!expected) continue;
        // First sectors of the expected files, for the noise check below: offset 1024 gives sector
        // 2.
        placed_sectors.insert(f.offset / 512);
        const card::Outcome o = found.find(f.original.bytes, f.offset);
        Row& row = table[kind];
        row.placed++;
        row.exact += o.exact;
        row.whole += o.envelope;
        // Deleted files must come back exactly like listed ones.
        EXPECT_TRUE(o.exact) << f.card_path << (f.deleted ? " (deleted)" : "") << " at " << f.offset
                             << ", " << f.original.bytes.size() << " bytes: best match "
                             << (o.where.empty() ? "none" : o.where);
    }
    // Nothing of these kinds out of the noise: every such file starts where
    // a placed file does.
    for (const card::Recovered& r : found.files) {
        // Only files of a counted kind, and files filed as zip, must start at a placed file;
        // carves of any other category are not checked here.
        if (!table.count(r.category) && r.category != "zip") continue;
        EXPECT_TRUE(placed_sectors.count(r.sector)) << r.path << " is not a placed file";
    }
    std::printf("carved with -t %s: %zu files written\n", sel.types, found.files.size());
    std::printf("  %-7s %6s %6s %6s\n", "kind", "placed", "exact", "whole");
    for (const auto& [kind, row] : table)
        std::printf("  %-7s %6d %6d %6d\n", kind.c_str(), row.placed, row.exact, row.whole);
    std::fflush(stdout);
}

// Runs the carve test once per selection and names each run by its selection, e.g. .../AllTypes.
INSTANTIATE_TEST_SUITE_P(
    Selections, DocumentsCardCarve,
    ::testing::Values(Selection{"AllTypes", "all", true},
                      Selection{"PhotosAndDocuments", "photos,documents", false}),
    [](const ::testing::TestParamInfo<Selection>& info) { return std::string(info.param.name); });

}  // namespace
