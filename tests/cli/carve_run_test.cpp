// Runs the revenna-carve program as a user would and checks what it leaves.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "test_files.h"
#include "tool_run.h"
#include "xml_check.h"

namespace {

const std::string kCarve = std::string(REVENNA_BINARY_DIR) + "/bin/revenna-carve";

std::string read_text(const std::string& path) { return ReadAll(path); }

// How many times `what` occurs in `text`.
size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Runs the tool; file_limit > 0 caps the size of any file it writes.
ToolRun run_carve(const std::vector<std::string>& args, const std::string& dir, long file_limit = 0)
{
    std::vector<std::string> full{kCarve};
    full.insert(full.end(), args.begin(), args.end());
    return run_tool(full, dir, file_limit);
}

class CarveRun : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char name[] = "/tmp/revenna-cli-XXXXXX";
        dir_ = mkdtemp(name);
        // Real photos from a real encoder, on sector boundaries over filler.
        std::string cmd = "cd " + dir_ +
                          " && convert -size 400x300 plasma:fractal -quality 90 a.jpg"
                          " && convert -size 320x200 gradient:navy-orange b.png"
                          " && convert -size 300x300 plasma:fractal -quality 60 c.jpg";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::vector<uint8_t> image(4 * 1048576, 0);
        uint32_t x = 7;
        for (uint8_t& b : image) {
            x = x * 1664525u + 1013904223u;
            b = (uint8_t)((x >> 24) & 0x7F);  // no JPEG or PNG header can start here
        }
        size_t at = 65536;
        for (const char* f : {"a.jpg", "b.png", "c.jpg"}) {
            std::vector<uint8_t> bytes = ReadBytes(dir_ + "/" + f);
            std::copy(bytes.begin(), bytes.end(), image.begin() + (long)at);
            photos_.push_back({f, at, bytes});
            at += (bytes.size() + 511) / 512 * 512 + 8192;
        }
        image_ = dir_ + "/card.img";
        std::ofstream(image_, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), (std::streamsize)image.size());
    }
    static void TearDownTestSuite() { std::system(("rm -rf " + dir_).c_str()); }
    void SetUp() override
    {
        out_ = dir_ + "/out-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    struct Photo {
        std::string name;
        size_t offset;
        std::vector<uint8_t> bytes;
    };
    static std::string dir_, image_;
    static std::vector<Photo> photos_;
    std::string out_;
};

std::string CarveRun::dir_, CarveRun::image_;
std::vector<CarveRun::Photo> CarveRun::photos_;

}  // namespace

TEST_F(CarveRun, RecoversEveryPhotoByteForByte)
{
    ToolRun r =
        run_carve({"-q", "-t", "photos", "-o", out_, "--report", out_ + ".xml", image_}, dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const Photo& p : photos_) {
        std::string ext = p.name.substr(p.name.rfind('.') + 1);
        std::string path = out_ + "/" + ext + "/" + std::to_string(p.offset / 512) + "." + ext;
        EXPECT_EQ(ReadBytes(path), p.bytes) << path;
    }
    EXPECT_TRUE(WellFormedXmlFile(out_ + ".xml"));
    std::string report = read_text(out_ + ".xml");
    EXPECT_NE(report.find("<dfxml"), std::string::npos);
    EXPECT_NE(report.find("<filename>jpg/128.jpg</filename>"), std::string::npos) << report;
    EXPECT_NE(report.find("img_offset='65536'"), std::string::npos);
    EXPECT_NE(report.find("<hashdigest type='sha256'>"), std::string::npos);
    EXPECT_NE(r.err.find("Written: 3 files"), std::string::npos) << r.err;
}

TEST_F(CarveRun, ListPrintsOneLinePerFile)
{
    ToolRun r = run_carve({"-q", "--list", "-t", "jpg", image_}, dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    // No file system on this image: no original path, time, state or size;
    // the photo decodes whole.
    std::string expected = "jpg\t128.jpg\t65536\t" + std::to_string(photos_[0].bytes.size()) +
                           "\tok\t-\t-\t-\t-\tintact\tcontiguous\n";
    EXPECT_EQ(r.out.substr(0, expected.size()), expected);
    size_t lines = 0;
    for (char c : r.out) lines += c == '\n';
    EXPECT_EQ(lines, 2u);
}

TEST_F(CarveRun, RefusesANonEmptyOutputFolder)
{
    mkdir(out_.c_str(), 0755);
    std::ofstream(out_ + "/keep.txt") << "mine";
    ToolRun r = run_carve({"-q", "-o", out_, image_}, dir_);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("not empty"), std::string::npos) << r.err;
    EXPECT_EQ(read_text(out_ + "/keep.txt"), "mine");
}

TEST_F(CarveRun, UsageAndSourceErrors)
{
    EXPECT_EQ(run_carve({}, dir_).status, 2);
    EXPECT_EQ(run_carve({"-t", "nope", image_}, dir_).status, 2);
    ToolRun r = run_carve({"-q", dir_ + "/missing.img"}, dir_);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("cannot open"), std::string::npos) << r.err;
    // A folder given as the source is no disk: refused at once, whole or
    // with --partition, and nothing is written.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-q", "-o", out_, dir_},
          std::vector<std::string>{"-q", "--partition", "0", "-o", out_, dir_}}) {
        r = run_carve(args, dir_);
        EXPECT_EQ(r.status, 3) << args.size();
        EXPECT_NE(r.err.find("is a folder"), std::string::npos) << r.err;
        struct stat st {};
        EXPECT_NE(stat(out_.c_str(), &st), 0) << "output folder made";
    }
}

TEST_F(CarveRun, FilesThatCannotBeWrittenAreNamedAndLeaveNothing)
{
    // Every file larger than 4 KiB fails to be written.
    ToolRun r = run_carve({"-q", "-t", "photos", "-o", out_, image_}, dir_, 4096);
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("could not write"), std::string::npos) << r.err;
    for (const Photo& p : photos_) {
        std::string ext = p.name.substr(p.name.rfind('.') + 1);
        std::string path = out_ + "/" + ext + "/" + std::to_string(p.offset / 512) + "." + ext;
        struct stat st {};
        if (p.bytes.size() > 4096) {
            EXPECT_NE(stat(path.c_str(), &st), 0) << "partial file left: " << path;
        }
    }
}

TEST_F(CarveRun, InterruptKeepsWholeFilesOnly)
{
    // A large source so the run is still going when the signal comes.
    std::string big = dir_ + "/big.img";
    {
        std::vector<uint8_t> image = ReadBytes(image_);
        std::ofstream out(big, std::ios::binary);
        for (int i = 0; i < 64; ++i)
            out.write(reinterpret_cast<const char*>(image.data()), (std::streamsize)image.size());
    }
    std::string outf = dir_ + "/int.out", errf = dir_ + "/int.err";
    pid_t pid = fork();
    if (pid == 0) {
        redirect_output(outf, errf);
        execl(kCarve.c_str(), kCarve.c_str(), "-q", "-o", out_.c_str(), big.c_str(), nullptr);
        _exit(127);
    }
    // Wait until the first file is written, then interrupt.
    for (int i = 0; i < 500; ++i) {
        struct stat st {};
        if (stat((out_ + "/jpg").c_str(), &st) == 0) break;
        usleep(10000);
    }
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // 128 + SIGINT: the run did not look at the whole source.
    EXPECT_EQ(WEXITSTATUS(status), 130);
    std::string err = read_text(errf);
    EXPECT_NE(err.find("Stopped"), std::string::npos) << err;
    // Every file left is one of the photos, whole.
    std::string list = dir_ + "/int.list";
    std::system(("find " + out_ + " -type f > " + list).c_str());
    std::ifstream files(list);
    std::string path;
    int count = 0;
    while (std::getline(files, path)) {
        std::vector<uint8_t> bytes = ReadBytes(path);
        bool whole = false;
        for (const Photo& p : photos_) whole |= bytes == p.bytes;
        EXPECT_TRUE(whole) << path;
        ++count;
    }
    EXPECT_LT(count, 64 * 3) << "the run was not interrupted";
    unlink(big.c_str());
}

// A read-only output: said once, not once per file, and every file found is
// counted as not written.
TEST_F(CarveRun, OutputThatTakesNoFileIsSaidOnceAndCounted)
{
    TmpfsMount mount(out_, "ro,size=1m,mode=755");
    if (!mount.mounted()) GTEST_SKIP() << "tmpfs cannot be mounted here";
    ToolRun r = run_carve({"-q", "-t", "photos", "-o", out_, image_}, dir_);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(count_of(r.err, "revenna-carve:"), 2u) << r.err;
    EXPECT_EQ(count_of(r.err, "Read-only file system"), 1u) << r.err;
    EXPECT_NE(r.err.find("3 files could not be written whole"), std::string::npos) << r.err;
}

// Output folders the tool refuses before it writes anything, each with the
// reason: under a file, one other users can write into, another user's.
TEST_F(CarveRun, UnsafeOutputFoldersAreRefusedWithTheirReason)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give folders away";
    struct Case {
        const char* what;
        const char* shell;   // makes the surroundings of the output under $OUT
        const char* output;  // under $OUT
        const char* reason;
    } cases[] = {
        {"under a file", "mkdir -p $OUT && echo x > $OUT/x", "x/sub", "Not a directory"},
        {"written by all", "mkdir -p $OUT/x && chmod 0777 $OUT/x", "x", "other users"},
        {"another user's", "mkdir -p $OUT/x && chown 12345:12345 $OUT/x", "x", "another user"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string base = out_ + "-" + std::to_string(&k - cases);
        ASSERT_EQ(std::system(("OUT='" + base + "'; " + k.shell).c_str()), 0);
        const std::string folder = base + "/" + k.output;
        ToolRun r = run_carve({"-q", "-t", "photos", "-o", folder, image_}, dir_);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(k.reason), std::string::npos) << r.err;
        EXPECT_EQ(std::system(("test -z \"$(find '" + base + "' -name '*.jpg')\"").c_str()), 0)
            << "a file was written";
    }
}

// Root running for a user under sudo: what the run makes is the user's.
TEST_F(CarveRun, UnderSudoTheFilesAreTheInvokingUsers)
{
    if (geteuid() != 0) GTEST_SKIP() << "only root gives files away";
    setenv("SUDO_UID", "12345", 1);
    setenv("SUDO_GID", "12346", 1);
    ToolRun r = run_carve({"-q", "-t", "photos", "-o", out_, image_}, dir_);
    unsetenv("SUDO_UID");
    unsetenv("SUDO_GID");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string photo = out_ + "/jpg/" + std::to_string(photos_[0].offset / 512) + ".jpg";
    for (const std::string& made : {out_, out_ + "/jpg", photo}) {
        SCOPED_TRACE(made);
        struct stat st {};
        ASSERT_EQ(lstat(made.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 12345u);
        EXPECT_EQ(st.st_gid, 12346u);
    }
    EXPECT_EQ(ReadBytes(photo), photos_[0].bytes);
}
