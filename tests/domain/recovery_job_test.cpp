// Writing the ticked files out: what is written, what is reported, and what
// is never left behind.
#include "domain_test_support.h"
#include "found_file.h"

#include <cerrno>
#include <cstring>

#include <wx/filefn.h>

#include "common/cache_folder.h"
#include "domain/recovery_report.h"
#include "media/source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using namespace domain_test;

constexpr uint64_t kMiB = 1048576;

class Recovery : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir("recovery");
        const fs::path d = dir_->path();
        uint64_t sector = 64;
        const char* specs[] = {
            "-size 160x120 gradient:red-blue", "-size 90x70 gradient:white-black",
            "-seed 5 -size 80x60 plasma:fractal", "-seed 6 -size 120x90 plasma:fractal",
            "-size 200x40 gradient:orange-navy"};
        int i = 0;
        for (const char* spec : specs) {
            const std::string name = "p" + std::to_string(i++) + ".jpg";
            photos_.push_back({"jpg", MakePhoto(d, spec, name), sector * 512});
            sector += 400;
        }
        photos_.push_back(
            {"png", MakePhoto(d, "-seed 7 -size 100x80 plasma:fractal", "q.png"), sector * 512});
        sector += 400;
        photos_.push_back(
            {"bmp", MakePhoto(d, "-size 120x100 gradient:green-yellow", "r.bmp"), sector * 512});
        image_ = d / "card.img";
        LayOut(image_, 4 * kMiB, 4 * kMiB, photos_);
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
        photos_.clear();
    }
    void SetUp() override
    {
        for (const Photo& p : photos_) ASSERT_FALSE(p.bytes.empty()) << "convert failed";
        out_ = std::make_unique<TempDir>(
            std::string("recovery-out-") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    // Scans the card image through the controller.
    void Scan(ScanHarness& h, const fs::path& image)
    {
        h.Import(image);
        h.StartScan(kGroupPhotos);
        ASSERT_TRUE(h.WaitScanEnd());
        h.ctx.output_dir = out_->path().string();
    }

    size_t CountFiles(const fs::path& dir)
    {
        size_t n = 0;
        for (auto& entry : fs::recursive_directory_iterator(dir)) n += entry.is_regular_file();
        return n;
    }

    static TempDir* dir_;
    static std::vector<Photo> photos_;
    static fs::path image_;
    std::unique_ptr<TempDir> out_;
};

TempDir* Recovery::dir_ = nullptr;
std::vector<Photo> Recovery::photos_;
fs::path Recovery::image_;

TEST_F(Recovery, EveryTickedFileIsWrittenByteExactIntoItsTypeFolder)
{
    ScanHarness h;
    Scan(h, image_);
    TickAll(&h.ctx);
    h.RunRecovery();
    const Recorded done = h.WaitRecovery();
    EXPECT_EQ(done.call, Call::RecoveryDone);
    EXPECT_EQ(done.outcome.refusal, "");
    EXPECT_EQ(done.outcome.partial, 0);
    EXPECT_EQ(done.outcome.failed, 0);  // no failures
    for (const Photo& p : photos_) {
        const fs::path file = out_->path() / p.ext / p.Name();
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(ReadAll(file), p.bytes) << file;
    }
    EXPECT_EQ(CountFiles(out_->path()), photos_.size());
    EXPECT_FALSE(RecoveryController::recovery_cancel.load());
}

TEST_F(Recovery, OnlyTickedFilesOfTickedFoldersAreWritten)
{
    ScanHarness h;
    Scan(h, image_);
    TickAll(&h.ctx);
    {
        ResultsLock lock(&h.ctx);
        h.Folder("png")->ticked = 0;              // folder unticked: its file stays
        h.Folder("jpg")->first_file->ticked = 0;  // one file unticked
    }
    h.RunRecovery();
    const Recorded done = h.WaitRecovery();
    EXPECT_EQ(done.outcome.refusal, "");
    EXPECT_EQ(done.outcome.partial, 0);
    EXPECT_FALSE(fs::exists(out_->path() / "png"));
    EXPECT_FALSE(fs::exists(out_->path() / "jpg" / photos_[0].Name()));
    EXPECT_EQ(ReadAll(out_->path() / "jpg" / photos_[1].Name()), photos_[1].bytes);
    EXPECT_EQ(CountFiles(out_->path()), photos_.size() - 2);
}

TEST_F(Recovery, UntickedPartitionWritesNothingAndSaysNothingSelected)
{
    ScanHarness h;
    Scan(h, image_);
    TickAll(&h.ctx);
    {
        ResultsLock lock(&h.ctx);
        h.ctx.partition_record->ticked = 0;
    }
    h.RunRecovery();
    const Recorded done = h.WaitRecovery();
    EXPECT_FALSE(done.outcome.refusal.empty());
    EXPECT_EQ(done.outcome.refusal, "Nothing selected.");
    EXPECT_EQ(done.outcome.failed, 0);
    EXPECT_TRUE(fs::is_empty(out_->path()));
}

TEST_F(Recovery, TickedFoldersWithoutTickedFilesMakeFoldersOnly)
{
    ScanHarness h;
    Scan(h, image_);
    TickAll(&h.ctx, /*files=*/false);
    h.RunRecovery();
    const Recorded done = h.WaitRecovery();
    EXPECT_FALSE(done.outcome.refusal.empty());
    EXPECT_EQ(done.outcome.refusal, "Nothing selected.");
    EXPECT_TRUE(fs::is_directory(out_->path() / "jpg"));
    EXPECT_TRUE(fs::is_directory(out_->path() / "png"));
    EXPECT_TRUE(fs::is_directory(out_->path() / "bmp"));
    EXPECT_EQ(CountFiles(out_->path()), 0u);
}

TEST_F(Recovery, StopAfterTwoFilesKeepsThemWholeAndStartsNoOther)
{
    ScanHarness h;
    Scan(h, image_);
    TickAll(&h.ctx);
    // Copies read through a gate at the third jpg: the job is held inside
    // its third copy, after the first two, until the stop request is made.
    rvn_handle card = h.ctx.partition->extract_handle;
    GateSource gate(card, photos_[2].offset);
    h.ctx.partition->extract_handle = gate.handle();
    h.RunRecovery();
    ASSERT_TRUE(gate.WaitReached());
    RecoveryController::StopRecovery();
    gate.Open();
    const Recorded done = h.WaitRecovery();
    h.ctx.partition->extract_handle = card;

    EXPECT_EQ(done.outcome.refusal, "");
    EXPECT_EQ(done.outcome.partial, 0);  // a stopped recovery reports normally
    EXPECT_EQ(done.outcome.failed, 0);   // stopped files are not failures
    const fs::path jpg = out_->path() / "jpg";
    EXPECT_EQ(ReadAll(jpg / photos_[0].Name()), photos_[0].bytes);
    EXPECT_EQ(ReadAll(jpg / photos_[1].Name()), photos_[1].bytes);
    EXPECT_FALSE(fs::exists(jpg / photos_[2].Name())) << "the stopped copy left its target";
    EXPECT_EQ(CountFiles(out_->path()), 2u);
    EXPECT_FALSE(fs::exists(out_->path() / "png"));
    EXPECT_FALSE(RecoveryController::recovery_cancel.load());
}

TEST_F(Recovery, StopAfterTheJobEndedDoesNotCancelTheNextOne)
{
    ScanHarness h;
    Scan(h, image_);
    TickAll(&h.ctx);
    h.RunRecovery();
    const Recorded first = h.WaitRecovery();
    EXPECT_EQ(first.outcome.refusal, "");
    EXPECT_EQ(first.outcome.partial, 0);
    RecoveryController::StopRecovery();  // pressed after the job ended
    EXPECT_FALSE(RecoveryController::recovery_cancel.load());

    TempDir again("recovery-again");
    h.ctx.output_dir = again.path().string();
    EventRecorder second;
    h.ctx.recovery_dialog = &second;
    h.RunRecovery();
    ASSERT_TRUE(second.WaitFor([](const std::vector<Recorded>& ev) { return !ev.empty(); }));
    EXPECT_EQ(second.Events().front().outcome.refusal, "");
    EXPECT_EQ(second.Events().front().outcome.partial, 0);
    EXPECT_EQ(CountFiles(again.path()), photos_.size());
}

TEST_F(Recovery, StopPressedBeforeTheThreadRunsIsNotLost)
{
    ScanHarness h;
    Scan(h, image_);
    TickAll(&h.ctx);
    // The dialog marks the recovery as running on its own thread before the
    // recovery thread exists; a Stop in between must stop it.
    RecoveryController::BeginRecovery();
    EXPECT_TRUE(RecoveryController::RecoveryRunning());
    RecoveryController::StopRecovery();
    h.RunRecovery();
    const Recorded done = h.WaitRecovery();
    EXPECT_EQ(CountFiles(out_->path()), 0u) << "the stop before the start was dropped";
    // Stopped, not refused: no "Nothing selected." for a selection.
    EXPECT_EQ(done.outcome.refusal, "");
    EXPECT_EQ(done.outcome.partial, 0);
    EXPECT_EQ(done.outcome.failed, 0);
    EXPECT_FALSE(RecoveryController::RecoveryRunning());
    EXPECT_FALSE(RecoveryController::recovery_cancel.load());

    // The next recovery runs in full.
    EventRecorder second;
    h.ctx.recovery_dialog = &second;
    ASSERT_TRUE(RecoveryController::StartRecovery(&h.ctx));
    ASSERT_TRUE(second.WaitFor([](const std::vector<Recorded>& ev) { return !ev.empty(); }));
    EXPECT_EQ(CountFiles(out_->path()), photos_.size());
    // StartRecovery's thread is not counted by the harness: let it end.
    EXPECT_TRUE(RecoveryController::WaitRecoveryEnd(60000));
}

TEST_F(Recovery, ShutdownStopsTheRecoveryAndWaitsForItsEnd)
{
    ScanHarness h;
    Scan(h, image_);
    TickAll(&h.ctx);
    TempDir cache_parent("recovery-shutdown-cache");
    ASSERT_TRUE(CreateCacheFolder(wxString::FromUTF8(cache_parent.path().string())));
    const wxString cache = GetCacheFolder();
    // As above: copies read through a gate at the third jpg, which holds the
    // job inside its third copy until it is opened.
    rvn_handle card = h.ctx.partition->extract_handle;
    GateSource gate(card, photos_[2].offset);
    h.ctx.partition->extract_handle = gate.handle();
    h.RunRecovery();
    ASSERT_TRUE(gate.WaitReached());

    std::atomic<bool> returned{false};
    std::atomic<bool> result{false};
    std::thread closing([&] {
        result = RecoveryController::Shutdown(&h.ctx, 60000);
        returned = true;
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(returned.load()) << "Shutdown did not wait for the recovery";
    EXPECT_TRUE(RecoveryController::RecoveryRunning());
    gate.Open();
    closing.join();
    h.ctx.partition->extract_handle = card;
    EXPECT_TRUE(result.load());
    EXPECT_FALSE(RecoveryController::RecoveryRunning());
    EXPECT_EQ(h.WaitRecovery().outcome.failed, 0);
    EXPECT_EQ(CountFiles(out_->path()), 2u) << "nothing after the stop";
    EXPECT_FALSE(wxDirExists(cache)) << "the preview cache folder stays";
    EXPECT_EQ(GetCacheFolder(), "");
    EXPECT_FALSE(RecoveryController::recovery_cancel.load());
}

TEST_F(Recovery, FilesThatCannotBeWrittenAreCounted)
{
    ScanHarness h;
    Scan(h, image_);
    TickAll(&h.ctx);
    // A regular file where the jpg folder should be: no jpg can be created.
    WriteAll(out_->path() / "jpg", "not a folder");
    h.RunRecovery();
    const Recorded done = h.WaitRecovery();
    EXPECT_EQ(done.outcome.refusal, "");
    EXPECT_EQ(done.outcome.partial, 0);
    EXPECT_EQ(done.outcome.failed, 5);  // the five jpg files
    EXPECT_EQ(ReadAll(out_->path() / "png" / photos_[5].Name()), photos_[5].bytes);
    EXPECT_EQ(ReadAll(out_->path() / "bmp" / photos_[6].Name()), photos_[6].bytes);
    EXPECT_EQ(ReadAll(out_->path() / "jpg"), "not a folder");
}

TEST_F(Recovery, ShortCopyIsCountedAndKeepsItsReadablePart)
{
    // The medium shrank after the scan (a card pulled out, an image cut):
    // the last photo can only be read in part.
    const fs::path image = dir_->path() / "cut.img";
    fs::copy_file(image_, image, fs::copy_options::overwrite_existing);
    ScanHarness h;
    Scan(h, image);
    TickAll(&h.ctx);
    const Photo& last = photos_.back();
    const uint64_t cut = last.offset + last.bytes.size() / 2;
    fs::resize_file(image, cut);
    h.RunRecovery();
    const Recorded done = h.WaitRecovery();
    EXPECT_EQ(done.outcome.refusal, "");
    EXPECT_EQ(done.outcome.partial, 1);  // one file kept in part
    EXPECT_EQ(done.outcome.failed, 1);   // not written whole
    // Never under its own name: under "<name>.partial", exactly the bytes
    // that could still be read.
    EXPECT_FALSE(fs::exists(out_->path() / last.ext / last.Name()));
    EXPECT_EQ(ReadAll(out_->path() / last.ext / (last.Name() + ".partial")),
              last.bytes.substr(0, cut - last.offset));
    EXPECT_EQ(ReadAll(out_->path() / "png" / photos_[5].Name()), photos_[5].bytes);
}

TEST_F(Recovery, TwoFilesWithOneNameGetDistinctTargets)
{
    ScanHarness h;
    Scan(h, image_);
    // A second "jpg" category whose file carries the name of the first jpg
    // found but lies elsewhere (as "mov" and "vjpeg" finds can share one name).
    rvn_node* second = rvn_node_new(h.ctx.partition, "jpg");
    rvn_file* twin = add_found_file(second, photos_[0].Name().c_str(), photos_[1].bytes.size(),
                                    photos_[1].offset);
    RecoveryController::scan_state = SCAN_RUNNING;
    RecoveryController::OnScanProgress(h.ctx.partition->size, twin->offset, twin, &h.ctx);
    RecoveryController::scan_state = SCAN_FINISHED;
    TickAll(&h.ctx);

    h.RunRecovery();
    EXPECT_EQ(h.WaitRecovery().outcome.failed, 0);
    const fs::path jpg = out_->path() / "jpg";
    EXPECT_EQ(ReadAll(jpg / photos_[0].Name()), photos_[0].bytes);
    const std::string twin_name = std::to_string(photos_[0].offset / 512) + "_2.jpg";
    EXPECT_EQ(ReadAll(jpg / twin_name), photos_[1].bytes);
    EXPECT_EQ(CountFiles(out_->path()), photos_.size() + 1);
}

// The block device holding a folder, e.g. /dev/vda for /tmp; empty when the
// folder is on no block device (an overlay or tmpfs).
std::string block_device_of(const fs::path& folder)
{
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) return std::string();
    char link[64];
    snprintf(link, sizeof link, "/sys/dev/block/%u:%u", major(st.st_dev), minor(st.st_dev));
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    if (ec) return std::string();
    const fs::path dev = fs::path("/dev") / target.filename();
    return fs::exists(dev) ? dev.string() : std::string();
}

TEST_F(Recovery, OutputFolderOnTheScannedDeviceIsRefused)
{
    const std::string device = block_device_of(out_->path());
    if (device.empty()) GTEST_SKIP() << "the build folder lies on no block device here";
    ScanHarness h;
    Scan(h, image_);
    TickAll(&h.ctx);
    const std::string out = out_->path().string();
    // An image file never conflicts with any folder.
    EXPECT_FALSE(RecoveryController::OutputDirOnDevice(out, h.ctx.partition));
    // Pretend the scanned partition sits on the disk holding the output folder.
    char* image_path = h.ctx.partition->path;
    h.ctx.partition->path = rvn_strdup(device.c_str());
    EXPECT_TRUE(RecoveryController::OutputDirOnDevice(out, h.ctx.partition));
    h.RunRecovery();
    const Recorded done = h.WaitRecovery();
    free(h.ctx.partition->path);
    h.ctx.partition->path = image_path;
    EXPECT_FALSE(done.outcome.refusal.empty());
    EXPECT_EQ(done.outcome.refusal, "Recovery output dir can not in scanning disk.");
    EXPECT_TRUE(fs::is_empty(out_->path()));
}

// Copies are made through the output folder's handle, so it must be the
// user's own: one others may write into (who could plant links in it) or one
// of another user is refused before anything is written.
TEST_F(Recovery, OutputFolderNotTheUsersOwnIsRefused)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the folder away";
    struct Case {
        const char* what;
        mode_t mode;
        uid_t owner;
    } cases[] = {{"written by all", 0777, 0}, {"another user's", 0755, 12345}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ScanHarness h;
        Scan(h, image_);
        TickAll(&h.ctx);
        ASSERT_EQ(::chown(out_->path().c_str(), k.owner, k.owner), 0);
        ASSERT_EQ(::chmod(out_->path().c_str(), k.mode), 0);
        h.RunRecovery();
        const Recorded done = h.WaitRecovery();
        EXPECT_FALSE(done.outcome.refusal.empty());
        EXPECT_EQ(done.outcome.refusal,
                  "The folder belongs to another user or others may write into it: "
                  "choose a folder of your own.");
        EXPECT_TRUE(fs::is_empty(out_->path()));
    }
}

TEST_F(Recovery, FilesOfAnEarlierRecoveryAreNeverOverwritten)
{
    ScanHarness h;
    Scan(h, image_);
    TickAll(&h.ctx);
    // A file of the user's that happens to carry a found file's name, and a
    // kept-in-part file of an earlier run under another one's.
    fs::create_directories(out_->path() / "jpg");
    WriteAll(out_->path() / "jpg" / photos_[0].Name(), "the user's own file");
    WriteAll(out_->path() / "jpg" / (photos_[1].Name() + ".partial"), "an earlier partial copy");
    h.RunRecovery();
    EXPECT_EQ(h.WaitRecovery().outcome.failed, 0);
    EXPECT_EQ(ReadAll(out_->path() / "jpg" / photos_[0].Name()), "the user's own file");
    EXPECT_EQ(ReadAll(out_->path() / "jpg" / (photos_[1].Name() + ".partial")),
              "an earlier partial copy");
    const auto numbered = [](const Photo& p) {
        return std::to_string(p.offset / 512) + "_2." + p.ext;
    };
    EXPECT_EQ(ReadAll(out_->path() / "jpg" / numbered(photos_[0])), photos_[0].bytes);
    EXPECT_EQ(ReadAll(out_->path() / "jpg" / numbered(photos_[1])), photos_[1].bytes);

    // The same recovery again into the same folder: every file once more,
    // under the next free number, nothing of the first run touched.
    EventRecorder second;
    h.ctx.recovery_dialog = &second;
    h.RunRecovery();
    ASSERT_TRUE(second.WaitFor([](const std::vector<Recorded>& ev) { return !ev.empty(); }));
    EXPECT_EQ(second.Events().front().outcome.failed, 0);
    for (const Photo& p : photos_) {
        const std::string stem = std::to_string(p.offset / 512);
        const bool taken = &p == &photos_[0] || &p == &photos_[1];
        EXPECT_EQ(ReadAll(out_->path() / p.ext / (stem + (taken ? "_3." : "_2.") + p.ext)), p.bytes)
            << stem;
        if (!taken) {
            EXPECT_EQ(ReadAll(out_->path() / p.ext / p.Name()), p.bytes) << stem;
        }
    }
    EXPECT_EQ(CountFiles(out_->path()), 2 * photos_.size() + 2);
}

TEST_F(Recovery, ProgressCountsEveryFileAndByteOfTheSelection)
{
    ScanHarness h;
    Scan(h, image_);
    TickAll(&h.ctx);
    // The bmp folder unticked: its file is not part of the selection.
    {
        ResultsLock lock(&h.ctx);
        h.Folder("bmp")->ticked = 0;
    }
    uint64_t bytes = 0;
    for (size_t i = 0; i + 1 < photos_.size(); ++i) bytes += photos_[i].bytes.size();
    h.RunRecovery();
    EXPECT_EQ(h.WaitRecovery().outcome.failed, 0);
    const RecoveryProgress& progress = CurrentRecovery();
    EXPECT_EQ(progress.files_total.load(), static_cast<long>(photos_.size() - 1));
    EXPECT_EQ(progress.files_done.load(), progress.files_total.load());
    EXPECT_EQ(progress.files_written.load(), progress.files_total.load());
    EXPECT_EQ(progress.bytes_total.load(), bytes);
    EXPECT_EQ(progress.bytes_done.load(), bytes);
    EXPECT_EQ(progress.bytes_written.load(), bytes);
    EXPECT_EQ(progress.first_error.load(), 0);
}

struct RefusingFolder {
    const char* name;
    const char* options;
    bool fill;  // take all its space before the recovery
    int error;  // what the job reports
};

class RefusedWrites : public Recovery, public ::testing::WithParamInterface<RefusingFolder> {};

TEST_P(RefusedWrites, TheFirstErrorIsCarriedOutWithTheCount)
{
    const RefusingFolder& c = GetParam();
    ScanHarness h;
    Scan(h, image_);
    TickAll(&h.ctx);
    const fs::path dir = out_->path() / c.name;
    TmpfsMount mount(dir, c.options);
    if (!mount.mounted()) GTEST_SKIP() << "tmpfs cannot be mounted here";
    if (c.fill) {
        std::FILE* filler = std::fopen((dir / "filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        const std::string block(65536, 'x');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {}
        std::fclose(filler);
    }
    h.ctx.output_dir = dir.string();
    h.RunRecovery();
    const Recorded done = h.WaitRecovery();
    EXPECT_EQ(done.outcome.failed, static_cast<long>(photos_.size()));  // not one written
    EXPECT_EQ(CurrentRecovery().first_error.load(), c.error)
        << std::strerror(CurrentRecovery().first_error.load());
    EXPECT_EQ(CurrentRecovery().files_written.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Tmpfs, RefusedWrites,
                         ::testing::Values(RefusingFolder{"read-only", "ro,size=1m", false, EROFS},
                                           RefusingFolder{"full", "size=1m", true, ENOSPC}),
                         [](const ::testing::TestParamInfo<RefusingFolder>& info) {
                             return std::string(
                                 info.param.name == std::string("full") ? "Full" : "ReadOnly");
                         });

}  // namespace
