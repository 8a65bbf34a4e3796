// Integrity marks of real files made by ImageMagick, zip and ffmpeg: whole
// files are intact; the same files cut short or with one byte of their data
// changed are damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "rvn/integrity.h"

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

// Where a changed byte is caught. PNG and ZIP carry CRCs over their data and
// GIF's LZW codes must decode to the image's pixel count, so a byte in the
// middle of the file changes the mark. JPEG has no checksum: a changed byte
// in the entropy-coded data is caught when it breaks the Huffman decode or
// puts a marker there (checked with 0xFF). BMP pixels and MP4 media samples
// carry nothing to check them by; only their structure is; of a PDF only the
// trailer and the cross-reference offset are checked.
enum class Flip {
    Middle,          // the byte in the middle ^ 0xFF
    MiddleMarker,    // the byte in the middle becomes 0xFF
    BmpFileSize,     // bfSize
    MoovSize,        // a byte of the movie box's size
    StartXref,       // a digit of the offset after "startxref"
};

struct Made {
    const char* kind;       // the category the carve gives it
    const char* file;
    const char* command;    // run in the test's folder
    Flip flip;
};

const Made kFiles[] = {
    {"jpg", "photo.jpg", "convert -seed 3 -size 320x240 plasma:fractal -quality 90 photo.jpg", Flip::MiddleMarker},
    {"jpg", "progressive.jpg",
     "convert -seed 4 -size 320x240 plasma:fractal -interlace Plane -quality 85 progressive.jpg", Flip::MiddleMarker},
    {"png", "photo.png", "convert -seed 5 -size 200x150 plasma:fractal photo.png", Flip::Middle},
    {"gif", "photo.gif", "convert -seed 6 -size 120x90 plasma:fractal -colors 64 photo.gif", Flip::Middle},
    {"bmp", "photo.bmp", "convert -seed 7 -size 120x90 plasma:fractal BMP3:photo.bmp", Flip::BmpFileSize},
    {"zip", "archive.zip",
     "convert -seed 8 -size 120x90 plasma:fractal a.ppm && cp /etc/services b.txt && "
     "zip -q -0 archive.zip a.ppm && zip -q -9 archive.zip b.txt", Flip::Middle},
    {"mov", "clip.mp4",
     "ffmpeg -loglevel error -f lavfi -i testsrc=size=160x120:rate=10 -t 1 -c:v mpeg4 "
     "-pix_fmt yuv420p clip.mp4", Flip::MoovSize},
    // LibreOffice's PDFs, committed with the script that made them.
    {"pdf", "letter.pdf", "cp " REVENNA_SOURCE_DIR "/tests/fixtures/documents/letter.pdf .",
     Flip::StartXref},
    {"pdf", "letter-linearized.pdf",
     "cp " REVENNA_SOURCE_DIR "/tests/fixtures/documents/letter-linearized.pdf .", Flip::StartXref},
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

TEST_P(Integrity_, WholeFileIsIntact)
{
    Bytes b = make();
    ASSERT_GT(b.size(), 1000u);
    EXPECT_EQ(check_integrity(GetParam().kind, b.data(), b.size()), Integrity::Intact);
}

TEST_P(Integrity_, TruncatedFileIsDamaged)
{
    Bytes b = make();
    ASSERT_GT(b.size(), 1000u);
    // A PDF may lose its last line break and stay whole: cut a few bytes more.
    for (size_t keep : {b.size() * 3 / 5, b.size() - 8}) {
        SCOPED_TRACE(keep);
        EXPECT_EQ(check_integrity(GetParam().kind, b.data(), keep), Integrity::Damaged);
    }
}

TEST_P(Integrity_, FlippedByteIsDamaged)
{
    Bytes b = make();
    ASSERT_GT(b.size(), 1000u);
    switch (GetParam().flip) {
    case Flip::Middle: b[b.size() / 2] ^= 0xFF; break;
    case Flip::MiddleMarker: b[b.size() / 2] = 0xFF; break;
    case Flip::BmpFileSize: b[3] ^= 0xFF; break;
    case Flip::MoovSize: {
        const std::string moov = "moov";
        auto at = std::search(b.begin(), b.end(), moov.begin(), moov.end());
        ASSERT_NE(at, b.end());
        *(at - 3) ^= 0xFF;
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

INSTANTIATE_TEST_SUITE_P(Kinds, Integrity_, ::testing::ValuesIn(kFiles),
                         [](const ::testing::TestParamInfo<Made>& info) {
                             std::string n = info.param.file;
                             for (char& c : n) {
                                 if (c == '.' || c == '-') c = '_';
                             }
                             return n;
                         });

}  // namespace
