// revenna-carve against a hostile card and a careless user: an output folder
// inside the mounted image being scanned, an E01 with a damaged chunk or
// with media that no longer match its stored hash, and a run stopped by a
// signal. Each must end with its own exit status and say what happened.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "card_helpers.h"
#include "ewf_chunks.h"
#include "loop_mount.h"
#include "tool_run.h"

namespace {

ToolRun carve(const std::vector<std::string>& args, const std::string& dir)
{
    std::vector<std::string> full{card::kCarve};
    full.insert(full.end(), args.begin(), args.end());
    return run_tool(full, dir);
}

bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A 16 MiB FAT16 card made by mkfs.vfat with four ImageMagick photos copied
// in by mcopy, in the folder of the suite; made once.
class SafetyCard : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        if (!dir_.empty()) return;
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        dir_ = MakeTempDir("revenna-safety");
        ASSERT_FALSE(dir_.empty());
        std::atexit([] { card::shell("rm -rf " + dir_, "/dev/null"); });
        image_ = dir_ + "/card.img";
        std::string script = "cd " + dir_ + " && mkfs.vfat -C -F 16 card.img 16384";
        // The last photo spans several of an E01's 32 KiB chunks.
        for (int i = 1; i <= 4; ++i) {
            const std::string n = "p" + std::to_string(i) + ".jpg";
            script += " && convert -seed " + std::to_string(i) + " -size " +
                      (i == 4 ? "1200x900" : "300x200") + " plasma:fractal -quality 85 " + n +
                      " && mcopy -i card.img " + n + " ::/";
        }
        ASSERT_EQ(card::shell(script, dir_ + "/make.log"), 0) << ReadAll(dir_ + "/make.log");
        // Where each photo landed on the card.
        const card::Bytes raw = ReadBytes(image_);
        for (int i = 1; i <= 4; ++i) {
            const card::Bytes photo = ReadBytes(dir_ + "/p" + std::to_string(i) + ".jpg");
            auto at = std::search(raw.begin(), raw.end(), photo.begin(), photo.end());
            ASSERT_NE(at, raw.end());
            offsets_.push_back((uint64_t)(at - raw.begin()));
        }
    }

protected:
    // A fresh folder for one test (and one of its cases), inside the suite's.
    std::string work(const std::string& suffix = "")
    {
        const std::string w =
            dir_ + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + suffix;
        card::shell("rm -rf " + w + " && mkdir -p " + w, "/dev/null");
        return w;
    }

    static std::string dir_, image_;
    static std::vector<uint64_t> offsets_;
};

std::string SafetyCard::dir_, SafetyCard::image_;
std::vector<uint64_t> SafetyCard::offsets_;

}  // namespace

// `mount -o loop card.img mnt; revenna-carve -o mnt/out card.img` would write
// the found files into the very image being read.
TEST_F(SafetyCard, OutputInsideTheMountedImageIsRefused)
{
    // An ext2 card (the kernel here mounts no FAT) of the suite's photos,
    // made by mke2fs from their folder.
    const std::string w = work(), copy = w + "/card.img", mnt = w + "/mnt";
    ASSERT_EQ(card::shell("mkdir " + w + "/photos " + mnt + " && cp " + dir_ + "/p*.jpg " + w +
                              "/photos && mke2fs -q -F -t ext2 -d " + w + "/photos " + copy +
                              " 16M",
                          w + "/make.log"),
              0)
        << ReadAll(w + "/make.log");
    LoopMount mount(copy, mnt, w + "/mount.log");
    if (!mount.mounted())
        GTEST_SKIP() << "no loop device could be mounted: " << ReadAll(w + "/mount.log");
    for (const std::string& source : {copy, mount.device()}) {
        ToolRun r = carve({"-q", "-o", mnt + "/out", source}, w);
        EXPECT_EQ(r.status, 2) << source << ": " << r.err;
        EXPECT_NE(r.err.find("being scanned"), std::string::npos) << r.err;
        EXPECT_FALSE(exists(mnt + "/out")) << "files were written into " << source;
    }
    // Beside the image is another matter.
    ToolRun beside = carve({"-q", "-o", w + "/out", copy}, w);
    EXPECT_EQ(beside.status, 0) << beside.err;
}

// One flipped byte in a chunk that holds part of a photo: the chunk's checksum
// fails, so its bytes are unreadable (not zeros passed off as the card's),
// the photo over it is damaged, and the run ends with status 3.
TEST_F(SafetyCard, E01ChunkWithABadChecksumIsUnreadable)
{
    struct Case {
        const char* name;
        const char* compression;
    };
    for (const Case& c : {Case{"packed", "deflate:fast"}, Case{"stored", "none"}}) {
        SCOPED_TRACE(c.name);
        const std::string w = work(std::string("-") + c.name), e01 = w + "/card.E01";
        ASSERT_EQ(card::shell(std::string("ewfacquirestream -q -c ") + c.compression + " -t " + w +
                                  "/card <" + image_,
                              w + "/make.log"),
                  0)
            << ReadAll(w + "/make.log");
        // A chunk in the middle of the large photo goes bad: its start and
        // its end are still read, so the photo is found over the hole.
        const uint64_t photo = offsets_[3];
        const uint64_t size = ReadBytes(dir_ + "/p4.jpg").size();
        const uint32_t chunk = (uint32_t)((photo + size / 2) / 32768);
        ASSERT_LT(photo / 32768, chunk);
        ASSERT_GT((photo + size - 1) / 32768, chunk);
        ASSERT_TRUE(ewf_chunks::flip_chunk_byte(e01, chunk, 100, false));

        const std::string report = w + "/report.xml";
        ToolRun r = carve({"-q", "--list", "--report", report, e01}, w);
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_NE(r.err.find("Unreadable:"), std::string::npos) << r.err;
        const std::string xml = ReadAll(report);
        EXPECT_NE(xml.find("<unreadable_byte_runs>"), std::string::npos) << xml;
        // The chunk is unreadable from its start: the reader goes sector by
        // sector up to it.
        EXPECT_NE(xml.find("img_offset='" + std::to_string(chunk * 32768ull) + "'"),
                  std::string::npos)
            << xml;
        // The photo over the chunk is listed as damaged.
        const std::string row = "\t" + std::to_string(photo) + "\t";
        const size_t line = r.out.find(row);
        ASSERT_NE(line, std::string::npos) << r.out;
        const std::string rest = r.out.substr(line, r.out.find('\n', line) - line);
        EXPECT_NE(rest.find("\tdamaged\t"), std::string::npos) << rest;
    }
}

// Chunks whose checksums all hold but whose media differ from the MD5 the
// acquisition stored: the evidence was altered. Status 5.
TEST_F(SafetyCard, MediaThatDifferFromTheStoredHashEndWithTheirOwnStatus)
{
    const std::string w = work(), e01 = w + "/card.E01", report = w + "/report.xml";
    ASSERT_EQ(
        card::shell("ewfacquirestream -q -c none -t " + w + "/card <" + image_, w + "/make.log"), 0)
        << ReadAll(w + "/make.log");
    ASSERT_TRUE(ewf_chunks::flip_chunk_byte(e01, (uint32_t)(offsets_[2] / 32768), 100, true));
    ToolRun r = carve({"-q", "--report", report, e01}, w);
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_NE(r.err.find("DOES NOT MATCH"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Unreadable"), std::string::npos) << r.err;
    EXPECT_NE(ReadAll(report).find("<hash_check type='md5'>mismatched</hash_check>"),
              std::string::npos);
}

// A run stopped by a signal did not look at the whole source: it ends with
// 128 + the signal, says so in its summary and in its report, and the report
// is whole.
TEST_F(SafetyCard, StoppedRunEndsWithTheSignalsStatus)
{
    const std::string w = work(), big = w + "/big.img";
    // Many copies of the card, so that the run is still going when the
    // signal comes.
    {
        const card::Bytes raw = ReadBytes(image_);
        std::ofstream out(big, std::ios::binary);
        for (int i = 0; i < 24; ++i)
            out.write(reinterpret_cast<const char*>(raw.data()), (std::streamsize)raw.size());
    }
    struct Case {
        int signal;
        int status;
        const char* name;
    };
    for (const Case& c : {Case{SIGINT, 130, "SIGINT"}, Case{SIGTERM, 143, "SIGTERM"}}) {
        SCOPED_TRACE(c.name);
        const std::string out = w + "/out-" + c.name, report = w + "/" + c.name + ".xml";
        const std::string outf = w + "/" + c.name + ".out", errf = w + "/" + c.name + ".err";
        pid_t pid = fork();
        if (pid == 0) {
            redirect_output(outf, errf);
            execl(card::kCarve.c_str(), card::kCarve.c_str(), "-q", "-o", out.c_str(), "--report",
                  report.c_str(), big.c_str(), nullptr);
            _exit(127);
        }
        // Once the first photo is written, the run is under way.
        for (int i = 0; i < 1000 && !exists(out + "/jpg"); ++i) usleep(5000);
        kill(pid, c.signal);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        const std::string err = ReadAll(errf);
        EXPECT_NE(err.find(std::string("Stopped by ") + c.name), std::string::npos) << err;
        const std::string xml = ReadAll(report);
        EXPECT_NE(xml.find(std::string("<stopped_by>") + c.name + "</stopped_by>"),
                  std::string::npos)
            << xml;
        EXPECT_EQ(xml.substr(xml.size() < 9 ? 0 : xml.size() - 9), "</dfxml>\n");
    }
}
