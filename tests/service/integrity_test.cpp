// Integrity marks of real files made by ImageMagick, zip, gzip, ffmpeg,
// LibreOffice, cwebp and heif-enc (made here or committed with the scripts
// that made them): whole files are intact, also read from a card at their
// offset; the same files cut short, with one byte of their data or structure
// changed, or with a sector that cannot be read are damaged. Kinds without a
// check are unchecked, and a large movie is checked a piece at a time.
#include <gtest/gtest.h>

#include <atomic>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "service/integrity.h"
#include "media/source.h"
#include "media/test_sources.h"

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

// Where a changed byte is caught. PNG, ZIP, gzip and Ogg carry CRCs over
// their data, FLAC a CRC-16 over each frame, and ffmpeg's Matroska (not its
// WebM) a CRC-32 element in each top-level element; GIF's LZW codes must
// decode to the image's pixel count: a byte in the middle of the file changes
// the mark. JPEG has no checksum: a changed byte in the entropy-coded data is
// caught when it breaks the Huffman decode or puts a marker there (checked
// with 0xFF). BMP and WAVE samples, MP3 frames, WebP bitstreams, ISO-BMFF and
// WebM media samples carry nothing to check them by; only their structure is,
// so a size, an offset, a chunk's name or a frame header is changed there; of
// a PDF only the trailer and the cross-reference offset are checked.
enum class Flip {
    Middle,         // the byte in the middle ^ 0xFF
    MiddleMarker,   // the byte in the middle becomes 0xFF
    BmpFileSize,    // bfSize
    MoovSize,       // a byte of the movie box's size
    MetaSize,       // a byte of an image's meta box size
    ChunkOffset,    // the first chunk offset of a track's stco table
    ItemBase,       // the base offset of the first item an image locates (iloc)
    RiffSize,       // a byte of the RIFF size
    DataChunkId,    // a letter of a WAVE file's "data" chunk id
    SegmentSize,    // the first byte of a Matroska Segment's size
    FrameBitrate,   // the bitrate of the first MP3 frame after any ID3v2 tag
    StartXref,      // a digit of the offset after "startxref"
    JxlBoxSize,     // a byte of the size of a JPEG XL container's codestream box
    JxlSizeHeader,  // the first byte of the codestream's size header
};

struct Made {
    const char* kind;  // the category the carve gives it
    const char* file;
    const char* command;  // run in the test's folder
    Flip flip;
};

#define FIXTURE(dir, name) "cp " REVENNA_SOURCE_DIR "/tests/fixtures/" dir "/" name " ."

const Made kFiles[] = {
    {"jpg", "photo.jpg", "convert -seed 3 -size 320x240 plasma:fractal -quality 90 photo.jpg",
     Flip::MiddleMarker},
    {"jpg", "progressive.jpg",
     "convert -seed 4 -size 320x240 plasma:fractal -interlace Plane -quality 85 progressive.jpg",
     Flip::MiddleMarker},
    // JPEGs from ImageMagick and exiftool, committed: CMYK, Exif before
    // JFIF, a comment or the tables first, an MPF pair of images.
    {"jpg", "cmyk.jpg", FIXTURE("modern", "cmyk.jpg"), Flip::MiddleMarker},
    {"jpg", "exif-first.jpg", FIXTURE("modern", "exif-first.jpg"), Flip::MiddleMarker},
    {"jpg", "comment-first.jpg", FIXTURE("modern", "comment-first.jpg"), Flip::MiddleMarker},
    {"jpg", "table-first.jpg", FIXTURE("modern", "table-first.jpg"), Flip::MiddleMarker},
    {"jpg", "photo-mpf.jpg", FIXTURE("modern", "photo-mpf.jpg"), Flip::MiddleMarker},
    {"png", "photo.png", "convert -seed 5 -size 200x150 plasma:fractal photo.png", Flip::Middle},
    {"gif", "photo.gif", "convert -seed 6 -size 120x90 plasma:fractal -colors 64 photo.gif",
     Flip::Middle},
    {"bmp", "photo.bmp", "convert -seed 7 -size 120x90 plasma:fractal BMP3:photo.bmp",
     Flip::BmpFileSize},
    {"zip", "archive.zip",
     "convert -seed 8 -size 120x90 plasma:fractal a.ppm && cp /etc/services b.txt && "
     "zip -q -0 archive.zip a.ppm && zip -q -9 archive.zip b.txt",
     Flip::Middle},
    {"mov", "clip.mp4",
     "ffmpeg -loglevel error -f lavfi -i testsrc=size=160x120:rate=10 -t 1 -c:v mpeg4 "
     "-pix_fmt yuv420p clip.mp4",
     Flip::MoovSize},
    // LibreOffice's PDFs, committed with the script that made them.
    {"pdf", "letter.pdf", FIXTURE("documents", "letter.pdf"), Flip::StartXref},
    {"pdf", "letter-linearized.pdf", FIXTURE("documents", "letter-linearized.pdf"),
     Flip::StartXref},
    // ZIP-based documents and packages (LibreOffice, zip), committed; one
    // archive with ZIP64 records forced, one with data descriptors.
    {"docx", "letter.docx", FIXTURE("office", "letter.docx"), Flip::Middle},
    {"xlsx", "sites.xlsx", FIXTURE("office", "sites.xlsx"), Flip::Middle},
    {"pptx", "slides.pptx", FIXTURE("office", "slides.pptx"), Flip::Middle},
    {"odt", "letter.odt", FIXTURE("office", "letter.odt"), Flip::Middle},
    {"ods", "sites.ods", FIXTURE("office", "sites.ods"), Flip::Middle},
    {"odp", "slides.odp", FIXTURE("office", "slides.odp"), Flip::Middle},
    {"epub", "book.epub", FIXTURE("office", "book.epub"), Flip::Middle},
    {"apk", "app.apk", FIXTURE("office", "app.apk"), Flip::Middle},
    {"jar", "app.jar", FIXTURE("archive", "app.jar"), Flip::Middle},
    {"sxw", "letter.sxw", FIXTURE("archive", "letter.sxw"), Flip::Middle},
    {"zip", "forced64.zip", FIXTURE("office", "forced64.zip"), Flip::Middle},
    {"zip", "streamed.zip", FIXTURE("archive", "streamed.zip"), Flip::Middle},
    // ISO base media files from ffmpeg, heif-enc and the CR3 layout, committed.
    {"mp4", "clip-faststart.mp4", FIXTURE("modern", "clip-faststart.mp4"), Flip::MoovSize},
    {"mp4", "clip-mdat-first.mp4", FIXTURE("modern", "clip-mdat-first.mp4"), Flip::ChunkOffset},
    {"m4v", "clip.m4v", FIXTURE("modern", "clip.m4v"), Flip::MoovSize},
    {"m4a", "tone.m4a", FIXTURE("modern", "tone.m4a"), Flip::ChunkOffset},
    {"mov", "clip-qt.mov", FIXTURE("modern", "clip-qt.mov"), Flip::MoovSize},
    {"mov", "clip-ftyp.mov", FIXTURE("media", "clip-ftyp.mov"), Flip::MoovSize},
    {"mov", "clip-moov-first.mov", FIXTURE("media", "clip-moov-first.mov"), Flip::MoovSize},
    {"3gp", "clip.3gp", FIXTURE("modern", "clip.3gp"), Flip::MoovSize},
    {"3g2", "clip.3g2", FIXTURE("modern", "clip.3g2"), Flip::MoovSize},
    {"cr3", "photo.cr3", FIXTURE("modern", "photo.cr3"), Flip::MoovSize},
    {"heic", "photo.heic", FIXTURE("modern", "photo.heic"), Flip::MetaSize},
    {"avif", "photo.avif", FIXTURE("modern", "photo.avif"), Flip::ItemBase},
    // Matroska and WebM from ffmpeg (one WebM written as a live stream, its
    // Segment and Clusters of unknown size), committed.
    {"mkv", "clip.mkv", FIXTURE("modern", "clip.mkv"), Flip::Middle},
    {"webm", "clip.webm", FIXTURE("modern", "clip.webm"), Flip::SegmentSize},
    {"webm", "clip-live.webm", FIXTURE("modern", "clip-live.webm"), Flip::SegmentSize},
    // Ogg Vorbis, Ogg FLAC, Opus, FLAC and MP3 from ffmpeg, committed.
    {"ogg", "tone.ogg", FIXTURE("modern", "tone.ogg"), Flip::Middle},
    {"ogg", "tone-flac.ogg", FIXTURE("modern", "tone-flac.ogg"), Flip::Middle},
    {"opus", "tone.opus", FIXTURE("modern", "tone.opus"), Flip::Middle},
    {"flac", "tone.flac", FIXTURE("modern", "tone.flac"), Flip::Middle},
    {"flac", "tone-streamed.flac", FIXTURE("modern", "tone-streamed.flac"), Flip::Middle},
    {"mp3", "tone-bare.mp3", FIXTURE("modern", "tone-bare.mp3"), Flip::FrameBitrate},
    {"mp3", "tone-id3.mp3", FIXTURE("modern", "tone-id3.mp3"), Flip::FrameBitrate},
    {"mp3", "tone-id3v1.mp3", FIXTURE("modern", "tone-id3v1.mp3"), Flip::FrameBitrate},
    {"mp3", "tone-mpeg2.mp3", FIXTURE("modern", "tone-mpeg2.mp3"), Flip::FrameBitrate},
    // gzip: one member made here, two members one after the other committed.
    {"gz", "services.gz", "gzip -9 -c /etc/services > services.gz", Flip::Middle},
    {"gz", "two-members.gz", FIXTURE("packed", "two-members.gz"), Flip::Middle},
    // Made here, each larger than the 1 MiB piece a check reads at a time,
    // so that pages, frames, elements and members cross pieces.
    {"flac", "noise.flac",
     "ffmpeg -nostdin -loglevel error -f lavfi -i anoisesrc=d=20:c=pink:seed=1 -ac 2 noise.flac",
     Flip::Middle},
    {"ogg", "noise.ogg",
     "ffmpeg -nostdin -loglevel error -f lavfi -i anoisesrc=d=60:seed=2 -ac 2 -c:a libvorbis -q:a "
     "8 noise.ogg",
     Flip::Middle},
    {"mp3", "noise.mp3",
     "ffmpeg -nostdin -loglevel error -f lavfi -i anoisesrc=d=60:seed=3 -ac 2 -b:a 192k noise.mp3",
     Flip::FrameBitrate},
    {"mkv", "pattern.mkv",
     "ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=640x360:rate=25 -t 4 -c:v libx264 "
     "-preset ultrafast -crf 8 pattern.mkv",
     Flip::Middle},
    {"mp4", "pattern.mp4",
     "ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=640x360:rate=25 -t 4 -c:v libx264 "
     "-preset ultrafast -crf 8 pattern.mp4",
     Flip::MoovSize},
    {"gz", "noise.wav.gz",
     "ffmpeg -nostdin -loglevel error -f lavfi -i anoisesrc=d=20:seed=4 noise.wav && gzip -1 "
     "noise.wav",
     Flip::Middle},
    // RIFF: WebP from cwebp and img2webp, AVI and WAVE from ffmpeg, committed.
    {"webp", "photo-lossy.webp", FIXTURE("modern", "photo-lossy.webp"), Flip::RiffSize},
    {"webp", "photo-lossless.webp", FIXTURE("modern", "photo-lossless.webp"), Flip::RiffSize},
    {"webp", "animated.webp", FIXTURE("modern", "animated.webp"), Flip::RiffSize},
    {"avi", "clip-mpeg4.avi", FIXTURE("media", "clip-mpeg4.avi"), Flip::RiffSize},
    {"rif", "clip-mjpeg-pcm.avi", FIXTURE("media", "clip-mjpeg-pcm.avi"), Flip::RiffSize},
    {"wav", "tone.wav", FIXTURE("media", "tone.wav"), Flip::DataChunkId},
    // JPEG XL from cjxl, committed: bare, in a jxlc box, in jxlp parts beside
    // a JPEG's rebuild data, many groups, three frames.
    {"jxl", "photo-bare.jxl", FIXTURE("modern", "photo-bare.jxl"), Flip::JxlSizeHeader},
    {"jxl", "photo-box.jxl", FIXTURE("modern", "photo-box.jxl"), Flip::JxlBoxSize},
    {"jxl", "photo-jpeg.jxl", FIXTURE("modern", "photo-jpeg.jxl"), Flip::JxlBoxSize},
    {"jxl", "photo-groups.jxl", FIXTURE("modern", "photo-groups.jxl"), Flip::JxlSizeHeader},
    {"jxl", "animated.jxl", FIXTURE("modern", "animated.jxl"), Flip::JxlSizeHeader},
};

class Integrity_ : public ::testing::TestWithParam<Made> {
protected:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/rvn-integrity-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    static void TearDownTestSuite() { shell("rm -rf " + dir_); }

    Bytes make()
    {
        const Made& m = GetParam();
        std::string path = dir_ + "/" + m.file;
        if (read_file(path).empty()) {
            EXPECT_EQ(shell("cd " + dir_ + " && " + m.command), 0);
        }
        return read_file(path);
    }
    static std::string dir_;
};
std::string Integrity_::dir_;

// Small fixtures are fine; an empty or missing one is not.
constexpr size_t kMinFixture = 256;

TEST_P(Integrity_, WholeFileIsIntact)
{
    Bytes b = make();
    ASSERT_GT(b.size(), kMinFixture);
    EXPECT_EQ(check_integrity(GetParam().kind, b.data(), b.size()), Integrity::Intact);
}

TEST_P(Integrity_, TruncatedFileIsDamaged)
{
    Bytes b = make();
    ASSERT_GT(b.size(), kMinFixture);
    // A PDF may lose its last line break and stay whole: cut a few bytes more.
    for (size_t keep : {b.size() * 3 / 5, b.size() - 8}) {
        SCOPED_TRACE(keep);
        EXPECT_EQ(check_integrity(GetParam().kind, b.data(), keep), Integrity::Damaged);
    }
}

TEST_P(Integrity_, FlippedByteIsDamaged)
{
    Bytes b = make();
    ASSERT_GT(b.size(), kMinFixture);
    auto box_size = [&](const std::string& type) {
        auto at = std::search(b.begin(), b.end(), type.begin(), type.end());
        ASSERT_NE(at, b.end());
        *(at - 3) ^= 0xFF;
    };
    switch (GetParam().flip) {
    case Flip::Middle:
        b[b.size() / 2] ^= 0xFF;
        break;
    case Flip::MiddleMarker:
        b[b.size() / 2] = 0xFF;
        break;
    case Flip::BmpFileSize:
        b[3] ^= 0xFF;
        break;
    case Flip::MoovSize:
        box_size("moov");
        break;
    case Flip::MetaSize:
        box_size("meta");
        break;
    case Flip::ItemBase: {
        // heif-enc's iloc: version 0, 4-byte offsets, lengths and base
        // offsets; then the item count, the item's ID and data reference.
        const std::string iloc = "iloc";
        auto at = std::search(b.begin(), b.end(), iloc.begin(), iloc.end());
        ASSERT_LT(at + 20, b.end());
        ASSERT_EQ(at[4], 0);
        ASSERT_EQ(at[8], 0x44);
        ASSERT_EQ(at[9], 0x40);
        at[16] ^= 0x80;
        break;
    }
    case Flip::ChunkOffset: {
        // After "stco": version and flags, the entry count, the first offset.
        const std::string stco = "stco";
        auto at = std::search(b.begin(), b.end(), stco.begin(), stco.end());
        ASSERT_LT(at + 16, b.end());
        *(at + 12) ^= 0x80;
        break;
    }
    case Flip::RiffSize:
        b[6] ^= 0x01;
        break;
    case Flip::DataChunkId: {
        const std::string data = "data";
        auto at = std::search(b.begin(), b.end(), data.begin(), data.end());
        ASSERT_NE(at, b.end());
        at[1] = 'b';
        break;
    }
    case Flip::SegmentSize: {
        const uint8_t id[] = {0x18, 0x53, 0x80, 0x67};
        auto at = std::search(b.begin(), b.end(), std::begin(id), std::end(id));
        ASSERT_LT(at + 4, b.end());
        *(at + 4) ^= 0xFF;
        break;
    }
    case Flip::FrameBitrate: {
        size_t frame = 0;
        if (b[0] == 'I' && b[1] == 'D' && b[2] == '3')
            frame = 10 + ((size_t)b[6] << 21 | (size_t)b[7] << 14 | (size_t)b[8] << 7 | b[9]);
        ASSERT_EQ(b[frame], 0xFF);
        b[frame + 2] ^= 0x10;
        break;
    }
    case Flip::JxlBoxSize: {
        const std::string whole = "jxlc", part = "jxlp";
        const bool parts = std::search(b.begin(), b.end(), part.begin(), part.end()) != b.end();
        box_size(parts ? part : whole);
        break;
    }
    case Flip::JxlSizeHeader: {
        const uint8_t signature[] = {0xFF, 0x0A};
        auto at = std::search(b.begin(), b.end(), std::begin(signature), std::end(signature));
        ASSERT_LT(at + 2, b.end());
        at[2] ^= 0xFF;
        break;
    }
    case Flip::StartXref: {
        const std::string key = "startxref";
        auto at = std::find_end(b.begin(), b.end(), key.begin(), key.end());
        ASSERT_NE(at, b.end());
        auto digit = std::find_if(at + 9, b.end(), [](uint8_t c) { return c >= '1' && c <= '9'; });
        ASSERT_NE(digit, b.end());
        *digit = *digit == '1' ? '2' : (uint8_t)(*digit - 1);
        break;
    }
    }
    EXPECT_EQ(check_integrity(GetParam().kind, b.data(), b.size()), Integrity::Damaged);
}

// Found on a card: the file read through the source at its offset, between
// other bytes, gets the same mark; a sector of it that cannot be read makes it
// damaged, also where the check walks only the structure and skips the data.
constexpr uint64_t kCardGap = 8192;

TEST_P(Integrity_, FoundOnCardIsIntact)
{
    Bytes b = make();
    ASSERT_GT(b.size(), kMinFixture);
    Bytes card(kCardGap, 0xAB);
    card.insert(card.end(), b.begin(), b.end());
    card.insert(card.end(), kCardGap, 0xCD);
    rvn_handle h = rvn_open_memory(card.data(), card.size(), 0);
    ASSERT_NE(h, RVN_NO_HANDLE);
    EXPECT_EQ(check_found_file(h, kCardGap, b.size(), GetParam().kind), Integrity::Intact);
    rvn_close(h);
}

TEST_P(Integrity_, UnreadableSectorIsDamaged)
{
    Bytes b = make();
    ASSERT_GT(b.size(), kMinFixture);
    Bytes card(kCardGap, 0xAB);
    card.insert(card.end(), b.begin(), b.end());
    card.insert(card.end(), kCardGap, 0xCD);
    const uint64_t bad = (kCardGap + b.size() * 3 / 4) / 512 * 512;
    FailingSource source(card.data(), card.size(), {{bad, bad + 512}});
    EXPECT_EQ(check_found_file(source.handle(), kCardGap, b.size(), GetParam().kind),
              Integrity::Damaged);
    EXPECT_GT(source.failed_reads(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Integrity_, ::testing::ValuesIn(kFiles),
                         [](const ::testing::TestParamInfo<Made>& info) {
                             std::string n = info.param.file;
                             for (char& c : n) {
                                 if (c == '.' || c == '-') c = '_';
                             }
                             return n;
                         });

// A check vouches only for media it has seen. Each case is a file whose
// structure holds together but whose media is missing, noise, or lies
// outside the media data: Matroska without a block, or with blocks of a
// track it does not declare; ffmpeg's movies with their media data turned to
// noise (also 64 MiB of it) or a sample that runs past it; a HEIF image whose
// item lies in the file's boxes instead of its media data.
enum class Hollow {
    EmptyCluster,     // EBML header, Tracks and a Cluster with no block (39 bytes)
    UndeclaredTrack,  // the Tracks' numbers changed, the blocks still name the old ones
    NoiseMedia,       // the media data box's content replaced by noise of its size
    NoiseMedia64MiB,  // the media data box replaced by one of 64 MiB of noise
    SampleTooLong,    // the first sample's size runs past the media data box
    ItemInMeta,       // the item's base offset moved into the meta box
};

struct HollowCase {
    const char* name;
    const char* kind;
    const char* fixture;  // below tests/fixtures; none for EmptyCluster
    Hollow hollow;
};

const HollowCase kHollow[] = {
    {"MkvWithoutBlocks", "mkv", nullptr, Hollow::EmptyCluster},
    {"WebmBlocksOfUndeclaredTracks", "webm", "modern/clip.webm", Hollow::UndeclaredTrack},
    {"Mp4H264NoiseMedia", "mp4", "modern/clip-faststart.mp4", Hollow::NoiseMedia},
    {"Mp4H264NoiseMedia64MiB", "mp4", "modern/clip-faststart.mp4", Hollow::NoiseMedia64MiB},
    {"MovH264NoiseMedia", "mov", "modern/clip-qt.mov", Hollow::NoiseMedia},
    {"MovMotionJpegNoiseMedia", "mov", "media/clip-ftyp.mov", Hollow::NoiseMedia},
    {"ThreeGpNoiseMedia", "3gp", "modern/clip.3gp", Hollow::NoiseMedia},
    {"Mp4SampleRunsPastMedia", "mp4", "modern/clip-mdat-first.mp4", Hollow::SampleTooLong},
    {"HeicItemInMetaBox", "heic", "modern/photo.heic", Hollow::ItemInMeta},
};

// Where the top-level box `type` starts, or the file's size.
size_t top_box(const Bytes& b, const char* type)
{
    size_t at = 0;
    while (at + 8 <= b.size() && std::string(b.begin() + at + 4, b.begin() + at + 8) != type) {
        const size_t size =
            (size_t)b[at] << 24 | (size_t)b[at + 1] << 16 | (size_t)b[at + 2] << 8 | b[at + 3];
        if (size < 8) return b.size();
        at += size;
    }
    return at + 8 <= b.size() ? at : b.size();
}

void put_be32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + (size_t)i] = (uint8_t)(v >> (24 - 8 * i));
}

class IntegrityHollow : public ::testing::TestWithParam<HollowCase> {};

TEST_P(IntegrityHollow, StructureWithoutItsMediaIsDamaged)
{
    const HollowCase& c = GetParam();
    Bytes b;
    if (c.fixture) {
        b = read_file(std::string(REVENNA_SOURCE_DIR "/tests/fixtures/") + c.fixture);
        ASSERT_GT(b.size(), kMinFixture);
        // The unchanged file is whole: only the change below makes it damaged.
        ASSERT_EQ(check_integrity(c.kind, b.data(), b.size()), Integrity::Intact);
    }
    std::mt19937 noise(7);
    switch (c.hollow) {
    case Hollow::EmptyCluster:
        b = {0x1A, 0x45, 0xDF, 0xA3, 0x8B, 0x42, 0x82, 0x88, 'm',  'a',  't',  'r',  'o',
             's',  'k',  'a',  0x18, 0x53, 0x80, 0x67, 0x92, 0x16, 0x54, 0xAE, 0x6B, 0x85,
             0xAE, 0x83, 0xD7, 0x81, 0x01, 0x1F, 0x43, 0xB6, 0x75, 0x83, 0xE7, 0x81, 0x00};
        break;
    case Hollow::UndeclaredTrack: {
        const uint8_t tracks[] = {0x16, 0x54, 0xAE, 0x6B};
        auto at = std::search(b.begin(), b.end(), std::begin(tracks), std::end(tracks));
        ASSERT_NE(at, b.end());
        int changed = 0;
        for (auto p = at; p + 3 < b.end() && p < at + 512; ++p) {
            if (p[0] == 0xD7 && p[1] == 0x81 && (p[2] == 1 || p[2] == 2)) {
                p[2] += 6;  // TrackNumber 1, 2 -> 7, 8
                ++changed;
            }
        }
        ASSERT_EQ(changed, 2);
        break;
    }
    case Hollow::NoiseMedia: {
        const size_t mdat = top_box(b, "mdat");
        ASSERT_LT(mdat, b.size());
        const size_t size = (size_t)b[mdat] << 24 | (size_t)b[mdat + 1] << 16 |
                            (size_t)b[mdat + 2] << 8 | b[mdat + 3];
        for (size_t i = mdat + 8; i < mdat + size; ++i) b[i] = (uint8_t)noise();
        break;
    }
    case Hollow::NoiseMedia64MiB: {
        // ffmpeg's faststart movie ends with its media data box.
        const size_t mdat = top_box(b, "mdat");
        ASSERT_LT(mdat, b.size());
        constexpr size_t kNoise = 64u << 20;
        b.resize(mdat + 8 + kNoise);
        put_be32(b, mdat, (uint32_t)(8 + kNoise));
        for (size_t i = mdat + 8; i < b.size(); ++i) b[i] = (uint8_t)noise();
        break;
    }
    case Hollow::SampleTooLong: {
        // After "stsz": version and flags, the common size (0: a table
        // follows), the count, then the first sample's size.
        const std::string stsz = "stsz";
        auto at = std::search(b.begin(), b.end(), stsz.begin(), stsz.end());
        ASSERT_LT(at + 20, b.end());
        ASSERT_EQ(at[8] | at[9] | at[10] | at[11], 0);
        put_be32(b, (size_t)(at - b.begin()) + 16, 1u << 24);
        break;
    }
    case Hollow::ItemInMeta: {
        // heif-enc's iloc (as in FlippedByteIsDamaged): the base offset of
        // the one item, which points at the media data, now at byte 32.
        const std::string iloc = "iloc";
        auto at = std::search(b.begin(), b.end(), iloc.begin(), iloc.end());
        ASSERT_LT(at + 28, b.end());
        ASSERT_EQ(at[8], 0x44);
        ASSERT_EQ(at[9], 0x40);
        put_be32(b, (size_t)(at - b.begin()) + 16, 32);
        break;
    }
    }
    EXPECT_EQ(check_integrity(c.kind, b.data(), b.size()), Integrity::Damaged);
}

INSTANTIATE_TEST_SUITE_P(Cases, IntegrityHollow, ::testing::ValuesIn(kHollow),
                         [](const ::testing::TestParamInfo<HollowCase>& info) {
                             return std::string(info.param.name);
                         });

// Kinds without a check, and whole-file checks over their cap, are
// unchecked, never intact; nothing of them is read.
TEST(IntegrityUnchecked, KindsWithoutCheckAndOversizedFilesAreNotRead)
{
    Bytes b = read_file(REVENNA_SOURCE_DIR "/tests/fixtures/packed/blocks.xz");
    ASSERT_GT(b.size(), 0u);
    rvn_handle memory = rvn_open_memory(b.data(), b.size(), 0);
    ASSERT_NE(memory, RVN_NO_HANDLE);
    CountingSource counting(memory);
    for (const char* kind : {"xz", "doc", "tif", "elf", "wpd", "mpg", "no-such-kind"}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(check_found_file(counting.handle(), 0, b.size(), kind), Integrity::Unchecked);
        EXPECT_EQ(check_integrity(kind, b.data(), b.size()), Integrity::Unchecked);
    }
    Bytes png = read_file(REVENNA_SOURCE_DIR "/tests/fixtures/modern/wide.png");
    rvn_handle png_source = rvn_open_memory(png.data(), png.size(), 0);
    CountingSource png_counting(png_source);
    EXPECT_EQ(check_found_file(png_counting.handle(), 0, png.size(), "png", png.size() - 1),
              Integrity::Unchecked);
    EXPECT_EQ(check_found_file(png_counting.handle(), 0, png.size(), "png", png.size()),
              Integrity::Intact);
    EXPECT_EQ(counting.bytes(), 0u);
    EXPECT_EQ(png_counting.bytes(), png.size());
    rvn_close(png_source);
    rvn_close(memory);
}

// An encrypted ZIP's members cannot be checked against their CRCs: whole, it
// is unchecked, not intact; its structure still shows a cut.
TEST(IntegrityUnchecked, EncryptedZipIsUncheckedUnlessCut)
{
    char pattern[] = "/tmp/rvn-integrity-zip-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    ASSERT_EQ(
        shell("cd " + dir + " && cp /etc/services a.txt && zip -q -P secret locked.zip a.txt"), 0);
    Bytes b = read_file(dir + "/locked.zip");
    shell("rm -rf " + dir);
    ASSERT_GT(b.size(), kMinFixture);
    EXPECT_EQ(check_integrity("zip", b.data(), b.size()), Integrity::Unchecked);
    EXPECT_EQ(check_integrity("zip", b.data(), b.size() - 8), Integrity::Damaged);
}

// A 300 MiB movie (ffmpeg's faststart MP4 whose media box is grown, sparse,
// to that size) is checked reading pieces of at most 1 MiB: no read holds the
// file, which is read about once over (its media data too, to know that it
// can be read).
TEST(IntegrityStreaming, LargeMovieIsReadInPieces)
{
    Bytes clip = read_file(REVENNA_SOURCE_DIR "/tests/fixtures/modern/clip-faststart.mp4");
    ASSERT_GT(clip.size(), kMinFixture);
    // Where ffmpeg put the media box, after the movie box.
    size_t mdat = 0;
    while (mdat + 8 <= clip.size() &&
           std::string(clip.begin() + mdat + 4, clip.begin() + mdat + 8) != "mdat")
        mdat += (size_t)clip[mdat] << 24 | (size_t)clip[mdat + 1] << 16 |
                (size_t)clip[mdat + 2] << 8 | clip[mdat + 3];
    ASSERT_LT(mdat + 8, clip.size());
    constexpr uint64_t kSize = 300ull << 20;
    // The media box grows to the end of the file; its samples, and the chunk
    // offsets that point at them, stay where ffmpeg put them.
    Bytes head(clip.begin(), clip.end());
    const uint64_t box = kSize - mdat;
    for (int i = 0; i < 4; ++i) head[mdat + (size_t)i] = (uint8_t)(box >> (24 - 8 * i));
    char path[] = "/tmp/rvn-integrity-big-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, head.data(), head.size()), (ssize_t)head.size());
    ASSERT_EQ(ftruncate(fd, (off_t)kSize), 0);
    close(fd);
    rvn_handle file = rvn_open_read(path);
    ASSERT_NE(file, RVN_NO_HANDLE);
    {
        CountingSource counting(file);
        EXPECT_EQ(check_found_file(counting.handle(), 0, kSize, "mp4"), Integrity::Intact);
        uint64_t largest = 0;
        for (const auto& r : counting.reads()) largest = std::max(largest, r.second);
        EXPECT_LE(largest, 1u << 20);
        EXPECT_GE(counting.bytes(), kSize);
        EXPECT_LT(counting.bytes(), kSize + (4u << 20));
        // The same file cut short.
        EXPECT_EQ(check_found_file(counting.handle(), 0, kSize - 4096, "mp4"), Integrity::Damaged);
        // Asked to stop, the check reads nothing more and says nothing of it.
        const uint64_t before = counting.bytes();
        const std::atomic<bool> stop{true};
        EXPECT_EQ(check_found_file(counting.handle(), 0, kSize, "mp4", 64ull << 20, &stop),
                  Integrity::Unchecked);
        EXPECT_EQ(check_found_file(counting.handle(), 0, clip.size(), "png", 64ull << 20, &stop),
                  Integrity::Unchecked);
        EXPECT_EQ(counting.bytes(), before);
    }
    rvn_close(file);
    unlink(path);
}

}  // namespace
