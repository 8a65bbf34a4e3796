// Where a file lies relative to the search's chunk borders must not change
// whether it is found or the size it is found with. Real files of every rule
// family are laid inside a chunk (the reference) and across one or more
// borders of smaller chunks; every placement must give the reference's
// answer. A second test reads a card of such files through a counting source:
// every byte of the source is read exactly once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "chunk_search.h"
#include "engine/engine.h"
#include "engine/rule_api.h"
#include "search_harness.h"
#include "media/test_sources.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Real photos made by ImageMagick at test time, once per test program.
const std::map<std::string, Bytes>& photos()
{
    static std::map<std::string, Bytes> made;
    static bool tried = false;
    if (tried) return made;
    tried = true;
    char dir[] = "/tmp/revenna-placement-XXXXXX";
    if (!mkdtemp(dir)) return made;
    const std::string d = dir;
    const std::string cmd =
        "cd " + d +
        " && convert -seed 21 -size 320x240 plasma:fractal -quality 85 photo.jpg"
        " && convert -seed 22 -size 400x300 plasma:fractal -interlace Plane -quality 80 "
        "progressive.jpg"
        " && convert -seed 23 -size 200x150 plasma:fractal shot.png"
        " && convert -seed 24 -size 160x120 plasma:fractal -colors 64 icon.gif"
        " && convert -seed 25 -size 120x90 plasma:fractal BMP3:scan.bmp";
    if (std::system(cmd.c_str()) == 0) {
        for (const char* name :
             {"photo.jpg", "progressive.jpg", "shot.png", "icon.gif", "scan.bmp"}) {
            std::ifstream in(d + "/" + name, std::ios::binary);
            made[name] =
                Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    std::system(("rm -rf " + d).c_str());
    return made;
}

struct PlacedKind {
    const char* name;
    const char* file;  // "photo:NAME" for a made photo, else under tests/fixtures
    const char* ext;   // the found file's extension
    bool exact;        // found with the file's own size
};

Bytes load(const PlacedKind& k)
{
    const std::string f = k.file;
    if (f.rfind("photo:", 0) == 0) {
        auto it = photos().find(f.substr(6));
        return it == photos().end() ? Bytes() : it->second;
    }
    return ReadFixture(f);
}

const PlacedKind kKinds[] = {
    {"Jpeg", "photo:photo.jpg", "jpg", true},
    {"ProgressiveJpeg", "photo:progressive.jpg", "jpg", true},
    {"Png", "photo:shot.png", "png", true},
    {"Gif", "photo:icon.gif", "gif", true},
    {"Bmp", "photo:scan.bmp", "bmp", true},
    {"Avi", "media/clip-mjpeg-pcm.avi", "avi", true},
    {"Wav", "media/tone.wav", "wav", true},
    {"Wmv", "media/clip.wmv", "wmv", true},
    {"Mov", "media/clip-moov-first.mov", "mov", false},
    {"Mpeg", "media/clip.mpg", "mpg", true},
    {"Pdf", "documents/letter.pdf", "pdf", false},
    {"Doc", "documents/letter.doc", "doc", false},
    {"Zip", "archive/deflated.zip", "zip", true},
    {"Odt", "archive/notes.odt", "odt", true},
    {"Rar", "archive/three.rar", "rar", true},
    {"Exe", "archive/hello64.exe", "exe", true},
    {"Dll", "archive/photos32.dll", "dll", true},
    // Today's kinds.
    {"MpfJpeg", "modern/photo-mpf.jpg", "jpg", true},
    {"TableFirstJpeg", "modern/table-first.jpg", "jpg", true},
    {"AnimatedGif", "modern/animated.gif", "gif", true},
    {"WidePng", "modern/wide.png", "png", true},
    {"Webp", "modern/animated.webp", "webp", true},
    {"Heic", "modern/photo.heic", "heic", true},
    {"Avif", "modern/photo.avif", "avif", true},
    {"Cr3", "modern/photo.cr3", "cr3", true},
    {"Mp4", "modern/clip-faststart.mp4", "mp4", true},
    {"Mp4MediaFirst", "modern/clip-mdat-first.mp4", "mp4", true},
    {"QuickTimeFtyp", "modern/clip-qt.mov", "mov", true},
    {"ThreeGp", "modern/clip.3gp", "3gp", true},
    {"M4a", "modern/tone.m4a", "m4a", true},
    {"Mkv", "modern/clip.mkv", "mkv", true},
    {"Webm", "modern/clip.webm", "webm", true},
    {"Mp3", "modern/tone-id3.mp3", "mp3", true},
    {"Flac", "modern/tone.flac", "flac", true},
    {"Ogg", "modern/tone.ogg", "ogg", true},
    {"Opus", "modern/tone.opus", "opus", true},
    {"MpegWithoutEndCode", "modern/clip-no-end-code.mpg", "mpg", true},
    {"Tiff", "tiff/tiles-le.tif", "tif", true},
    {"Dng", "tiff/camera.dng", "dng", true},
    {"Cr2", "tiff/camera.cr2", "cr2", true},
    {"Docx", "office/letter.docx", "docx", true},
    {"Xlsx", "office/sites.xlsx", "xlsx", true},
    {"Odp", "office/slides.odp", "odp", true},
    {"Epub", "office/book.epub", "epub", true},
    {"Sqlite", "packed/photos.sqlite", "sqlite", true},
    {"SevenZip", "packed/notes.7z", "7z", true},
    {"TarGz", "packed/notes.tar.gz", "gz", true},
    {"Xz", "packed/notes.tar.xz", "xz", true},
    {"Bzip2", "packed/blocks.bz2", "bz2", true},
    {"Elf", "packed/hello64.elf", "elf", true},
};

struct Found {
    uint64_t offset;
    uint64_t size;
    std::string name;
};

// Searches `image` for every type with chunks of `chunk` bytes.
std::vector<Found> search_all(const Bytes& image, uint64_t chunk)
{
    set_search_chunk_bytes(chunk);
    SearchHarness h(image);
    h.run("all");
    set_search_chunk_bytes(0);
    std::vector<Found> out;
    for (rvn_file* f : h.files()) out.push_back({f->offset, f->size, f->name});
    return out;
}

// The file laid at `at` amid seeded random filler, with 64 KiB after it.
Bytes laid_at(const Bytes& file, size_t at)
{
    return lay_in_filler(file, at, at + file.size() + 65536, 29);
}

class Placement : public ::testing::TestWithParam<PlacedKind> {};

TEST_P(Placement, SameSizeAtEveryPlaceAcrossChunkBorders)
{
    const PlacedKind& k = GetParam();
    const Bytes file = load(k);
    ASSERT_GT(file.size(), 0u) << k.file << " could not be made or read";

    // Reference: inside a 4 MiB chunk.
    const size_t inside = 1048576 + 7 * 512;
    std::vector<Found> reference = search_all(laid_at(file, inside), 4 * kMiB);
    ASSERT_EQ(reference.size(), 1u) << k.name;
    EXPECT_EQ(reference[0].offset, inside);
    if (k.exact) {
        EXPECT_EQ(reference[0].size, file.size());
    }
    EXPECT_EQ(reference[0].name, std::to_string(inside / 512) + "." + k.ext);

    // Across borders of smaller chunks: the file starts 1 sector, 8 sectors,
    // half a chunk and all but one sector before a border, so it crosses one
    // or (when larger than a chunk) several borders.
    for (uint64_t chunk : {16384u, 4096u}) {
        const uint64_t sectors = chunk / 512;
        for (uint64_t before : {(uint64_t)1, (uint64_t)8, sectors / 2, sectors - 1}) {
            if (before >= sectors) continue;
            const size_t at = 64 * chunk - before * 512;
            std::vector<Found> found = search_all(laid_at(file, at), chunk);
            const std::string where = std::string(k.name) + ", chunk " + std::to_string(chunk) +
                                      ", " + std::to_string(before) + " sectors before a border";
            ASSERT_EQ(found.size(), 1u) << where;
            EXPECT_EQ(found[0].offset, at) << where;
            EXPECT_EQ(found[0].size, reference[0].size) << where;
            EXPECT_EQ(found[0].name, std::to_string(at / 512) + "." + k.ext) << where;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Placement, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<PlacedKind>& i) {
                             return std::string(i.param.name);
                         });

TEST(ReadOnce, EveryByteOfACardIsReadOnceWhileFilesCrossChunkBorders)
{
    // Every kind twice, one after another on sector boundaries with a little
    // filler between, over 64 KiB chunks: most files cross a border.
    Bytes image = random_filler(65536, 31);
    std::vector<std::pair<uint64_t, const PlacedKind*>> placed;
    for (int round = 0; round < 2; ++round) {
        for (const PlacedKind& k : kKinds) {
            const Bytes file = load(k);
            ASSERT_GT(file.size(), 0u) << k.file;
            const size_t at = (image.size() + 511) / 512 * 512 + 512 * (size_t)(1 + round);
            Bytes filler = random_filler(at - image.size(), 37 + (uint32_t)at);
            image.insert(image.end(), filler.begin(), filler.end());
            placed.push_back({at, &k});
            image.insert(image.end(), file.begin(), file.end());
        }
    }
    Bytes tail = random_filler(100000, 41);
    image.insert(image.end(), tail.begin(), tail.end());

    set_search_chunk_bytes(65536);
    SearchHarness h(image);
    CountingSource counting(h.partition->scan_handle);
    rvn_handle real = h.partition->scan_handle;
    h.partition->scan_handle = counting.handle();
    h.run("all");
    h.partition->scan_handle = real;
    set_search_chunk_bytes(0);

    std::vector<uint32_t> times = counting.times_read(image.size());
    size_t unread = 0, twice = 0;
    for (uint32_t t : times) {
        unread += t == 0;
        twice += t > 1;
    }
    EXPECT_EQ(unread, 0u);
    EXPECT_EQ(twice, 0u);
    EXPECT_EQ(counting.bytes(), image.size());
    for (const auto& r : counting.reads()) EXPECT_EQ(r.first % 512, 0u) << r.first;

    std::map<uint64_t, rvn_file*> by_offset;
    for (rvn_file* f : h.files()) by_offset[f->offset] = f;
    for (const auto& p : placed) {
        auto it = by_offset.find(p.first);
        ASSERT_NE(it, by_offset.end()) << p.second->name << " at " << p.first;
        if (p.second->exact) {
            EXPECT_EQ(it->second->size, load(*p.second).size()) << p.second->name;
        }
    }
    EXPECT_EQ(by_offset.size(), placed.size());
}

}  // namespace

namespace {

// PNG chunk length of the first chunk after the signature and IHDR.
constexpr size_t kPngFirstChunkAfterHeader = 8 + 25;

TEST(Neighbours, FilesAfterADamagedFileLateInAChunkAreAllFound)
{
    const Bytes png = photos().count("shot.png") ? photos().at("shot.png") : Bytes();
    const Bytes jpeg = photos().count("photo.jpg") ? photos().at("photo.jpg") : Bytes();
    const Bytes rar = ReadFixture("archive/three.rar");
    ASSERT_FALSE(png.empty() || jpeg.empty() || rar.empty());

    // A PNG whose second chunk claims 8 MiB and a RAR whose first file block
    // claims 48 MiB more than it holds: both ask for more than the chunk
    // holds, and are given up once they have all there is.
    Bytes bad_png = png;
    bad_png[kPngFirstChunkAfterHeader] = 0x00;
    bad_png[kPngFirstChunkAfterHeader + 1] = 0x80;
    bad_png[kPngFirstChunkAfterHeader + 2] = 0x00;
    bad_png[kPngFirstChunkAfterHeader + 3] = 0x00;
    Bytes bad_rar = rar;
    const size_t kRarFirstFilePackSize = 20 + 7;
    bad_rar[kRarFirstFilePackSize + 3] = 0x03;  // 0x03000000 + the real size

    const uint64_t chunk = kMiB;
    const size_t damaged_png_at = 3 * chunk - 512 * 1024;
    const size_t damaged_rar_at = 5 * chunk - 128 * 1024;
    struct Good {
        size_t at;
        const Bytes* file;
    };
    const std::vector<Good> good = {
        {3 * chunk - 320 * 1024, &png}, {3 * chunk - 64 * 1024, &jpeg}, {4 * chunk + 4096, &png},
        {5 * chunk - 64 * 1024, &rar},  {5 * chunk + 8192, &jpeg},
    };
    Bytes image = random_filler(7 * chunk, 43);
    auto lay = [&image](size_t at, const Bytes& file) {
        if (image.size() < at + file.size()) image.resize(at + file.size(), 0);
        std::memcpy(image.data() + at, file.data(), file.size());
    };
    lay(damaged_png_at, bad_png);
    lay(damaged_rar_at, bad_rar);
    for (const Good& g : good) lay(g.at, *g.file);

    std::vector<Found> found = search_all(image, chunk);
    for (const Good& g : good) {
        bool seen = false;
        for (const Found& f : found) seen |= f.offset == g.at && f.size == g.file->size();
        EXPECT_TRUE(seen) << "the file at " << g.at << " was not found whole";
    }
}

TEST(RegionBounds, OnlyHeadersInsideThePartitionAreTested)
{
    const Bytes jpeg = photos().count("photo.jpg") ? photos().at("photo.jpg") : Bytes();
    ASSERT_FALSE(jpeg.empty());
    // Partition [1 MiB, 2 MiB) of a 3 MiB disk: one photo before it, one
    // inside, one that starts inside and runs past its end, one after it.
    const size_t start = 1048576, size = 1048576;
    Bytes image = random_filler(3 * 1048576, 47);
    const size_t before = start - 65536, inside = start + 4096, across = start + size - 4096,
                 after = start + size + 65536;
    for (size_t at : {before, inside, across, after})
        std::memcpy(image.data() + at, jpeg.data(), jpeg.size());

    set_search_chunk_bytes(65536);
    SearchHarness h(image);
    h.partition->start_offset = start;
    h.partition->size = size;
    h.run("jpg,png");
    set_search_chunk_bytes(0);

    std::vector<rvn_file*> files = h.files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0]->offset, inside);
    EXPECT_EQ(files[1]->offset, across);
    EXPECT_EQ(files[1]->size, jpeg.size());  // sized from the bytes after the end
    for (const CallbackRecord& c : h.calls) {
        EXPECT_EQ(c.end, start + size);
        EXPECT_LE(c.pos, start + size);
    }
    EXPECT_EQ(h.calls.back().pos, start + size);
}

}  // namespace
