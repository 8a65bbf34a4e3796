// Scans through the controller: mirroring, progress, pause, resume and stop.
#include "media/test_sources.h"
#include "domain/scan_status.h"
#include "domain_test_support.h"
#include "found_file.h"

namespace {

using namespace domain_test;

constexpr uint64_t kMiB = 1048576;
// Power-of-two sizes, so 4 * kGiB is 4,294,967,296 bytes.
constexpr uint64_t kGiB = 1024 * kMiB;

// Shares four photos across every test of the suite, and Mirroring inherits them. They are made
// once, because convert runs once per photo rather than once per test.
class ScanControl : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir("scan_control");
        const fs::path d = dir_->path();
        // Offsets are in 512-byte sectors. The furthest, 5001 * 512 = 2,560,512 bytes, still lies
        // inside the smallest 4 MiB image. Found-order checks rely on the offsets rising jpg, png,
        // bmp, jpg.
        photos_ = {
            {"jpg", MakePhoto(d, "-size 160x120 gradient:red-blue", "a.jpg"), 100 * 512},
            {"png", MakePhoto(d, "-seed 3 -size 100x80 plasma:fractal", "b.png"), 300 * 512},
            {"bmp", MakePhoto(d, "-size 300x200 gradient:green-yellow", "c.bmp"), 2000 * 512},
            {"jpg", MakePhoto(d, "-size 64x64 -seed 9 plasma:fractal", "d.jpg"), 5001 * 512},
        };
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override
    {
        // A failed convert leaves empty bytes. Each test stops here instead of scanning an image
        // that is missing a photo.
        for (const Photo& p : photos_) ASSERT_FALSE(p.bytes.empty()) << "convert failed";
    }

    static TempDir* dir_;
    static std::vector<Photo> photos_;
};

TempDir* ScanControl::dir_ = nullptr;
std::vector<Photo> ScanControl::photos_;

// Gives the parts value of each progress event, in event order. The Mirroring test shows the
// scale: 0.9 % comes out as 9000 and 25.6 % as 256000.
std::vector<int> percentages(const std::vector<Recorded>& events)
{
    std::vector<int> out;
    for (const Recorded& e : events)
        if (IsPercent(e)) out.push_back(e.parts);
    return out;
}

// Counts end events; every test expects exactly one per scan, whether it finished, was stopped or
// shut down.
size_t end_count(const std::vector<Recorded>& events)
{
    size_t n = 0;
    for (const Recorded& e : events) n += IsScanEnd(e);
    return n;
}

// A floor of 0 means the scan has reported any progress at all. A floor of the last value seen
// before a pause means it moved on after the resume.
bool has_percent_above(int floor, const std::vector<Recorded>& events)
{
    for (const Recorded& e : events)
        if (IsPercent(e) && e.parts > floor) return true;
    return false;
}

// Runs `call` on its own thread; false when it has not returned in time.
bool returns_within(std::function<void()> call, std::chrono::milliseconds limit)
{
    // The flag is shared rather than local because the thread is detached. If the limit passes
    // first, the thread still writes the flag after this function has returned.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([call, done] {
        call();
        *done = true;
    }).detach();
    // Polls every 2 ms. On a timeout it returns false while `call` may still be running on its own
    // thread.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!*done && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(2ms);
    return *done;
}

TEST_F(ScanControl, FullScanMirrorsEveryPhotoAndEndsOnce)
{
    const fs::path image = dir_->path() / "card.img";
    LayOut(image, 4 * kMiB, 4 * kMiB, photos_);
    ScanHarness h;
    h.Import(image);
    // kGroupPhotos takes in gif as well, which lets the test check that a selected kind with
    // nothing found gets no folder.
    h.StartScan(kGroupPhotos);
    ASSERT_TRUE(h.WaitScanEnd());
    // Without this pause, an event queued after the end could arrive only after the check that the
    // end comes last.
    std::this_thread::sleep_for(100ms);  // nothing may follow the end event
    const std::vector<Recorded> events = h.results.Events();

    EXPECT_EQ(end_count(events), 1u);
    EXPECT_TRUE(IsScanEnd(events.back()));
    const std::vector<int> pct = percentages(events);
    ASSERT_FALSE(pct.empty());
    // Strictly rising: repeated or lower positions send no event, as the Mirroring test shows call
    // by call.
    for (size_t i = 1; i < pct.size(); ++i) EXPECT_LT(pct[i - 1], pct[i]);
    EXPECT_GE(pct.front(), 1);
    EXPECT_LE(pct.back(), kProgressWhole);
    // Each progress event carries the files found so far; the end leaves
    // the whole count and how the scan ended.
    unsigned long long found_before = 0;
    // A progress event's file count can only stay or grow. The last one may be below the final
    // count, since files found after it are counted only at the end.
    for (const Recorded& e : events) {
        if (!IsPercent(e)) continue;
        EXPECT_GE(e.files, found_before);
        found_before = e.files;
    }
    {
        // The results lock is held while walking the records, because the scan thread and the view
        // share them.
        ResultsLock lock(&h.ctx);
        unsigned long long records = 0;
        for (FolderRecord* f = h.ctx.partition_record->first_child; f; f = f->next)
            for (FileRecord* r = f->first_file; r; r = r->next) ++records;
        EXPECT_EQ(h.ctx.files_found, records);
        EXPECT_GE(records, 3u);
        EXPECT_LE(found_before, records);
        EXPECT_EQ(h.ctx.scan_end, RVN_SCAN_WHOLE);
    }

    // One folder event per type found, carrying the new folder's last file.
    std::vector<wxString> announced;
    for (const Recorded& e : events) {
        if (e.call != Call::FolderFound) continue;
        FileRecord* last = e.last;
        ASSERT_NE(last, nullptr);
        ASSERT_NE(last->parent, nullptr);
        EXPECT_EQ(last->parent->parent, h.ctx.partition_record);
        announced.push_back(last->parent->name);
    }
    // Folder events come in found order, which is the sector order of the first photo of each
    // kind: jpg at 100, png at 300, bmp at 2000.
    EXPECT_EQ(announced, (std::vector<wxString>{"jpg", "png", "bmp"}));
    EXPECT_EQ(h.Folder("gif"), nullptr);  // selected, nothing found: no folder

    for (const Photo& p : photos_) {
        FolderRecord* folder = h.Folder(p.ext);
        ASSERT_NE(folder, nullptr) << p.ext;
        FileRecord* match = nullptr;
        for (FileRecord* r = folder->first_file; r; r = r->next)
            if (r->name == wxString(p.Name())) match = r;
        ASSERT_NE(match, nullptr) << p.Name();
        EXPECT_EQ(match->size, p.bytes.size());
        EXPECT_EQ(match->file->offset, p.offset);
        // Nothing was ticked before or during this scan, so every file arrives unticked.
        EXPECT_EQ(match->ticked, 0);
    }
    EXPECT_EQ(RecoveryController::scan_state.load(), SCAN_FINISHED);
}

TEST_F(ScanControl, PauseParksResumeWakesStopUnwinds)
{
    const fs::path image = dir_->path() / "big.img";
    // A 4 GiB image keeps the scan running long enough to be paused, resumed and stopped partway.
    LayOut(image, 4 * kGiB, 8 * kMiB, photos_);
    ScanHarness h;
    h.Import(image);
    h.StartScan(kGroupPhotos);
    ASSERT_TRUE(h.results.WaitFor(
        [](const std::vector<Recorded>& ev) { return has_percent_above(0, ev); }));

    ASSERT_TRUE(RecoveryController::PauseScan(&h.ctx));
    EXPECT_EQ(RecoveryController::scan_state.load(), SCAN_PAUSED);
    // The event count when parked; 300 ms later it must be the same, so a paused scan sends
    // nothing at all.
    const size_t parked = h.results.Events().size();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(h.results.Events().size(), parked) << "a parked scan made progress";
    const int reached = percentages(h.results.Events()).back();

    ASSERT_TRUE(RecoveryController::ResumeScan(&h.ctx));
    EXPECT_EQ(RecoveryController::scan_state.load(), SCAN_RUNNING);
    // Progress beyond the value reached before the pause proves the resume actually woke the
    // engine.
    ASSERT_TRUE(h.results.WaitFor(
        [reached](const std::vector<Recorded>& ev) { return has_percent_above(reached, ev); }));
    EXPECT_FALSE(RecoveryController::ResumeScan(&h.ctx));  // not paused: nothing to do

    // StopScan waits for the engine to unwind: scan_active is already false when it returns, while
    // the state still reads SCAN_STOPPING until the end event is handled.
    RecoveryController::StopScan(&h.ctx);
    EXPECT_EQ(RecoveryController::scan_state.load(), SCAN_STOPPING);
    {
        ResultsLock lock(&h.ctx);
        EXPECT_FALSE(h.ctx.scan_active) << "StopScan returned before the engine unwound";
    }
    // Pause is refused while stopping, just as Resume is refused while running.
    EXPECT_FALSE(RecoveryController::PauseScan(&h.ctx));  // stopping: nothing to do
    ASSERT_TRUE(h.WaitScanEnd());
    std::this_thread::sleep_for(100ms);
    const std::vector<Recorded> events = h.results.Events();
    EXPECT_EQ(end_count(events), 1u);
    EXPECT_TRUE(IsScanEnd(events.back())) << "a percentage followed the end event";
    // A stopped scan never reaches the whole; its end event reports RVN_SCAN_STOPPED.
    EXPECT_LT(percentages(events).back(), kProgressWhole);
    {
        ResultsLock lock(&h.ctx);
        EXPECT_EQ(h.ctx.scan_end, RVN_SCAN_STOPPED);
    }
    EXPECT_EQ(RecoveryController::scan_state.load(), SCAN_FINISHED);
    // A second stop after the end must neither block nor move the state back to SCAN_STOPPING.
    RecoveryController::StopScan(&h.ctx);  // finished: returns at once, nothing changes
    EXPECT_EQ(RecoveryController::scan_state.load(), SCAN_FINISHED);
}

TEST_F(ScanControl, StopWhilePausedReturnsOnceEngineHasUnwound)
{
    const fs::path image = dir_->path() / "big.img";
    LayOut(image, 4 * kGiB, 8 * kMiB, photos_);
    ScanHarness h;
    h.Import(image);
    h.StartScan(kGroupPhotos);
    ASSERT_TRUE(h.results.WaitFor(
        [](const std::vector<Recorded>& ev) { return has_percent_above(0, ev); }));
    ASSERT_TRUE(RecoveryController::PauseScan(&h.ctx));
    const int reached = percentages(h.results.Events()).back();

    // StopScan has to wake the parked engine in order to unwind it. If it does not, the 30 s limit
    // fails the test instead of hanging it.
    ASSERT_TRUE(returns_within([&h] { RecoveryController::StopScan(&h.ctx); }, 30s));
    {
        ResultsLock lock(&h.ctx);
        EXPECT_FALSE(h.ctx.scan_active);
    }
    ASSERT_TRUE(h.WaitScanEnd());
    std::this_thread::sleep_for(100ms);
    const std::vector<Recorded> events = h.results.Events();
    EXPECT_EQ(end_count(events), 1u);
    EXPECT_TRUE(IsScanEnd(events.back()));
    // The last percentage equals the one reached before the pause, so the wake-up for stopping
    // read nothing more.
    EXPECT_EQ(percentages(events).back(), reached) << "the parked scan went on";
}

TEST_F(ScanControl, NoWaitForAnAnswerOnceTheScanHasEnded)
{
    const fs::path image = dir_->path() / "card.img";
    LayOut(image, 4 * kMiB, 4 * kMiB, photos_);
    ScanHarness h;
    h.Import(image);
    h.StartScan(kGroupPhotos);
    // The end event is queued but the results screen has not handled it yet.
    ASSERT_TRUE(h.results.WaitFor([](const std::vector<Recorded>& ev) {
        for (const Recorded& e : ev)
            if (IsScanEnd(e)) return true;
        return false;
    }));
    // The engine has already sent its end, but the state stays SCAN_RUNNING until the results
    // screen handles that event.
    ASSERT_EQ(RecoveryController::scan_state.load(), SCAN_RUNNING);

    bool parked = true;
    // PauseScan must notice the engine has left and return false at once, instead of waiting for
    // an answer that will never come.
    EXPECT_TRUE(returns_within([&] { parked = RecoveryController::PauseScan(&h.ctx); }, 5s));
    EXPECT_FALSE(parked);
    EXPECT_EQ(RecoveryController::scan_state.load(), SCAN_RUNNING);
    EXPECT_TRUE(returns_within([&] { RecoveryController::StopScan(&h.ctx); }, 5s));
    // The test plays the results screen's part in handling the end event.
    RecoveryController::scan_state = SCAN_FINISHED;  // the end event handled
    EXPECT_EQ(end_count(h.results.Events()), 1u);
}

TEST_F(ScanControl, PartitionHalfwayIntoItsDiskCountsFromItsOwnStart)
{
    // A 30 GiB partition that starts 30 GiB into a 60 GiB disk (a sparse file).
    const fs::path image = dir_->path() / "disk60.img";
    LayOut(image, 60 * kGiB, 1 * kMiB, {});
    ScanHarness h;
    h.Import(image);
    h.ctx.partition->start_offset = 30 * kGiB;
    h.ctx.partition->size = 30 * kGiB;
    h.StartScan(kGroupPhotos);
    // 1% of the partition is 307 MiB read, not the disk's first half.
    ASSERT_TRUE(h.results.WaitFor([](const std::vector<Recorded>& ev) {
        // kProgressWhole / 100 is one per cent of the partition, about 307 MiB of its 30 GiB.
        return has_percent_above(kProgressWhole / 100, ev);
    }));
    RecoveryController::StopScan(&h.ctx);
    ASSERT_TRUE(h.WaitScanEnd());
    const std::vector<int> pct = percentages(h.results.Events());
    ASSERT_GE(pct.size(), 2u);
    // The first chunks are a few millionths of 30 GiB, not half the disk.
    EXPECT_GT(pct.front(), 0);
    // Counted from the disk's start, the first value would be at least half the whole. Below a
    // thousandth shows the count starts at the partition's own offset.
    EXPECT_LT(pct.front(), kProgressWhole / 1000);
    // Stopped after just over 1 %, the scan must stay far below half of its own partition.
    EXPECT_LT(pct.back(), kProgressWhole / 2);
}

// The engine's side of the callback, played by hand: a second category node
// with a name already shown adds its files to the folder already shown.
class Mirroring : public ScanControl {};

// Names a file by its sector, as the tests expect: offset 4096 gives "8.mov".
rvn_file* record_found(rvn_node* category, uint64_t offset, uint64_t size, const char* ext)
{
    const std::string name = std::to_string(offset / 512) + "." + ext;
    return add_found_file(category, name.c_str(), size, offset);
}

TEST_F(Mirroring, SameNamedCategoriesShareOneFolderInFoundOrder)
{
    const fs::path image = dir_->path() / "card.img";
    LayOut(image, 4 * kMiB, 4 * kMiB, photos_);
    ScanHarness h;
    h.Import(image);
    RecoveryController::scan_state = SCAN_RUNNING;
    rvn_node* mov = rvn_node_new(h.ctx.partition, "mov");
    // A second node with the same name must join the folder already shown for "mov", not make a
    // second one.
    rvn_node* vjpeg = rvn_node_new(h.ctx.partition, "mov");  // "vjpeg" files are "mov" too
    rvn_node* wav = rvn_node_new(h.ctx.partition, "wav");    // selected, never found

    const uint64_t end = h.ctx.partition->size;
    EXPECT_EQ(
        RecoveryController::OnScanProgress(end, 1024, record_found(mov, 1024, 10, "mov"), &h.ctx),
        0);
    EXPECT_EQ(
        RecoveryController::OnScanProgress(end, 4096, record_found(vjpeg, 4096, 20, "mov"), &h.ctx),
        0);
    EXPECT_EQ(
        RecoveryController::OnScanProgress(end, 8192, record_found(mov, 8192, 30, "mov"), &h.ctx),
        0);
    (void)wav;

    FolderRecord* folder = h.Folder("mov");
    ASSERT_NE(folder, nullptr);
    // First and last child are the same, so there is a single folder; the wav node found nothing
    // and adds none.
    EXPECT_EQ(h.ctx.partition_record->first_child, h.ctx.partition_record->last_child);
    std::vector<wxString> names;
    for (FileRecord* r = folder->first_file; r; r = r->next) names.push_back(r->name);
    EXPECT_EQ(names, (std::vector<wxString>{"2.mov", "8.mov", "16.mov"}));
    // The middle file, at offset 4096, came through the second node, so files keep found order
    // across nodes.
    EXPECT_EQ(folder->last_file->prev->file->category, vjpeg);

    size_t folder_events = 0;
    for (const Recorded& e : h.results.Events()) folder_events += e.call == Call::FolderFound;
    EXPECT_EQ(folder_events, 1u);
    RecoveryController::scan_state = SCAN_FINISHED;
}

TEST_F(Mirroring, StoppingStateStopsTheEngineAndPercentagesOnlyRise)
{
    const fs::path image = dir_->path() / "card.img";
    LayOut(image, 4 * kMiB, 4 * kMiB, photos_);
    ScanHarness h;
    h.Import(image);
    h.ctx.max_parts = 0;
    RecoveryController::scan_state = SCAN_RUNNING;
    // Each call below passes an end and a position in bytes; only a rise past the last percentage
    // sent makes an event.
    EXPECT_EQ(RecoveryController::OnScanProgress(1000, 0, nullptr, &h.ctx),
              0);  // position 0: nothing
    EXPECT_EQ(RecoveryController::OnScanProgress(0, 500, nullptr, &h.ctx), 0);  // no end: nothing
    // 9 of 1000 is 0.9 %, sent as 9000 parts even though it is under one per cent.
    EXPECT_EQ(RecoveryController::OnScanProgress(1000, 9, nullptr, &h.ctx),
              0);  // 0.9 %: finer than a per cent
    // 256 of 1000 gives 256000 parts.
    EXPECT_EQ(RecoveryController::OnScanProgress(1000, 256, nullptr, &h.ctx), 0);  // 25.6 %
    EXPECT_EQ(RecoveryController::OnScanProgress(1000, 256, nullptr, &h.ctx),
              0);  // the same: nothing
    EXPECT_EQ(RecoveryController::OnScanProgress(1000, 200, nullptr, &h.ctx), 0);  // lower: nothing
    // A position past the end is clamped to kProgressWhole.
    EXPECT_EQ(RecoveryController::OnScanProgress(1000, 1500, nullptr, &h.ctx),
              0);  // past the end: the whole
    EXPECT_EQ(RecoveryController::OnScanProgress(1000, 1000, nullptr, &h.ctx),
              0);  // the whole again: nothing
    RecoveryController::scan_state = SCAN_STOPPING;
    // -2 is the value returned to the engine to make it stop, as soon as the state is stopping.
    EXPECT_EQ(RecoveryController::OnScanProgress(1000, 1000, nullptr, &h.ctx), -2);
    EXPECT_EQ(percentages(h.results.Events()), (std::vector<int>{9000, 256000, kProgressWhole}));
    RecoveryController::scan_state = SCAN_FINISHED;
}

}  // namespace

namespace {

TEST_F(ScanControl, StopBeforeTheScanThreadRunsWaitsForItAndStopsIt)
{
    const fs::path image = dir_->path() / "early.img";
    LayOut(image, 4 * kGiB, 8 * kMiB, photos_);
    ScanHarness h;
    h.Import(image);
    // The results screen marks the scan as running before its thread exists;
    // a Back in between must wait for the scan rather than free its records
    // under it.
    RecoveryController::BeginScan(&h.ctx);
    std::atomic<bool> stopped{false};
    std::thread back([&] {
        RecoveryController::StopScan(&h.ctx);
        stopped = true;
    });
    // 200 ms is long enough for an unwaiting StopScan to have returned, which would let the
    // records be freed before the scan uses them.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(stopped.load()) << "Stop returned while the scan had not even started";
    // Starting the scan is what lets the waiting StopScan finish: the engine meets the stop at its
    // first check and unwinds.
    h.StartScan(kGroupPhotos);
    back.join();
    {
        ResultsLock lock(&h.ctx);
        EXPECT_FALSE(h.ctx.scan_active);
    }
    ASSERT_TRUE(h.WaitScanEnd());
    const std::vector<Recorded> events = h.results.Events();
    EXPECT_EQ(end_count(events), 1u);
    // The stop took effect at the first test: nothing of the 4 GiB was read.
    for (int p : percentages(events)) EXPECT_LT(p, kProgressWhole / 20);
}

TEST_F(ScanControl, ShutdownStopsARunningScanAndWaitsUntilItHasLeftTheEngine)
{
    const fs::path image = dir_->path() / "closing.img";
    LayOut(image, 4 * kGiB, 8 * kMiB, photos_);
    ScanHarness h;
    h.Import(image);
    RecoveryController::BeginScan(&h.ctx);
    h.StartScan(kGroupPhotos);
    ASSERT_TRUE(h.results.WaitFor([](const std::vector<Recorded>& ev) {
        for (const Recorded& e : ev)
            if (IsPercent(e)) return true;
        return false;
    })) << "the scan did not get going";
    // Shutdown returns only once the engine has left; scan_active, read under the lock, shows
    // this.
    RecoveryController::Shutdown(&h.ctx);
    {
        ResultsLock lock(&h.ctx);
        EXPECT_FALSE(h.ctx.scan_active) << "Shutdown returned while the engine still ran";
    }
    ASSERT_TRUE(h.WaitScanEnd());
    for (int p : percentages(h.results.Events())) EXPECT_LT(p, kProgressWhole);
}

}  // namespace

// The end event says what could not be read, and a source that went away is
// no finished scan.
TEST_F(ScanControl, EndEventCarriesTheUnreadableBytesAndAVanishedSource)
{
    const fs::path image = dir_->path() / "unreadable.img";
    LayOut(image, 4 * kMiB, 4 * kMiB, photos_);
    const std::string bytes = ReadAll(image);
    // 12 KiB inside the bmp, one sector between the photos.
    const Photo& bmp = photos_[2];
    // 12,288 bytes from 4096 into the bmp, plus the single sector at 512,000, which lies between
    // the png at 153,600 and the bmp at 1,024,000.
    const std::vector<FailingSource::Range> bad = {{bmp.offset + 4096, bmp.offset + 4096 + 12288},
                                                   {1000 * 512, 1001 * 512}};
    FailingSource failing(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), bad);
    {
        ScanHarness h;
        h.Import(image);
        // The partition reads through the failing source; the device keeps
        // (and closes) its own handles.
        h.ctx.partition->scan_handle = failing.handle();
        h.StartScan(kGroupPhotos);
        ASSERT_TRUE(h.WaitScanEnd());
        const Recorded end = h.results.Events().back();
        ASSERT_TRUE(IsScanEnd(end));
        // The end event adds up the failed ranges: 12288 + 512 = 12,800 bytes.
        EXPECT_EQ(end.unreadable, 12288u + 512u);
        EXPECT_TRUE(end.why.empty()) << end.why;
        EXPECT_GT(failing.failed_reads(), 0u);
        FolderRecord* folder = h.Folder("bmp");
        ASSERT_NE(folder, nullptr);
        ASSERT_NE(folder->first_file, nullptr);
        // The file whose bytes hit a failed read is marked damaged; the png, outside both ranges,
        // is not.
        EXPECT_TRUE(folder->first_file->damaged);
        EXPECT_FALSE(h.Folder("png")->first_file->damaged);
    }
    {
        // An image deleted after it was imported.
        ScanHarness h;
        h.Import(image);
        // The file disappears after import, so the scan meets a missing source rather than an
        // unreadable range, and reports no unreadable bytes.
        fs::remove(image);
        h.StartScan(kGroupPhotos);
        ASSERT_TRUE(h.WaitScanEnd());
        const Recorded end = h.results.Events().back();
        ASSERT_TRUE(IsScanEnd(end));
        EXPECT_EQ(end.why, "The source is no longer there: the scan ended before its end.");
        EXPECT_EQ(end.unreadable, 0u);
    }
}
