// The preview thread: extraction into the cache, decoding, and discarding
// results while an extraction runs.
#include "domain_test_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/image.h>

#include "common/cache_folder.h"

namespace {

using namespace domain_test;

constexpr uint64_t kMiB = 1048576;

class Preview : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir("preview");
        const fs::path d = dir_->path();
        photos_ = {
            {"jpg", MakePhoto(d, "-size 160x120 gradient:red-blue", "a.jpg"), 100 * 512},
            {"png", MakePhoto(d, "-seed 4 -size 100x80 plasma:fractal", "b.png"), 300 * 512},
            // Over 1 MiB, so its copy takes more than one chunk.
            {"bmp", MakePhoto(d, "-size 600x800 gradient:green-yellow", "c.bmp"), 2000 * 512},
        };
        image_ = d / "card.img";
        LayOut(image_, 6 * kMiB, 6 * kMiB, photos_);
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
        cache_ = std::make_unique<TempDir>("preview-cache");
        h_ = std::make_unique<ScanHarness>();
        h_->Import(image_);
        h_->StartScan(kGroupPhotos);
        ASSERT_TRUE(h_->WaitScanEnd());
    }
    void TearDown() override
    {
        h_.reset();
        cache_.reset();
    }

    FileRecord* Find(const Photo& p)
    {
        FolderRecord* folder = h_->Folder(p.ext);
        if (!folder) return nullptr;
        for (FileRecord* r = folder->first_file; r; r = r->next)
            if (r->name == wxString(p.Name())) return r;
        return nullptr;
    }

    // Requests a preview and waits for its answer; returns the pixels or null.
    std::shared_ptr<PreviewPixels> Show(FileRecord* file, const fs::path& path, int serial = 0)
    {
        const size_t before = pane_.Events().size();
        EXPECT_EQ(RecoveryController::RequestPreview(file, path.string(), &pane_, serial), 0);
        EXPECT_TRUE(pane_.WaitFor(
            [before](const std::vector<Recorded>& ev) { return ev.size() > before; }));
        const std::vector<Recorded> ev = pane_.Events();
        if (ev.size() <= before) return nullptr;
        EXPECT_EQ(ev[before].call, Call::PreviewReady);
        EXPECT_EQ(ev[before].serial, serial);
        return ev[before].pixels;
    }

    static TempDir* dir_;
    static std::vector<Photo> photos_;
    static fs::path image_;
    std::unique_ptr<TempDir> cache_;
    std::unique_ptr<ScanHarness> h_;
    EventRecorder pane_;
};

TempDir* Preview::dir_ = nullptr;
std::vector<Photo> Preview::photos_;
fs::path Preview::image_;

TEST_F(Preview, DecodesTheExtractedFileIntoRgbPixels)
{
    const Photo& png = photos_[1];
    FileRecord* file = Find(png);
    ASSERT_NE(file, nullptr);
    const fs::path path = cache_->path() / png.Name();
    std::shared_ptr<PreviewPixels> block = Show(file, path);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(ReadAll(path), png.bytes);

    wxImage expected;
    ASSERT_TRUE(expected.LoadFile(wxString::FromUTF8((dir_->path() / "b.png").string())));
    ASSERT_EQ(block->width, expected.GetWidth());
    ASSERT_EQ(block->height, expected.GetHeight());
    ASSERT_EQ(block->rgb.size(), (size_t)block->width * block->height * 3);
    EXPECT_EQ(0, memcmp(block->rgb.data(), expected.GetData(), block->rgb.size()));
}

TEST_F(Preview, ExtractsOncePerCacheFileAndAgainAfterDeletion)
{
    const Photo& jpg = photos_[0];
    FileRecord* file = Find(jpg);
    ASSERT_NE(file, nullptr);
    const fs::path path = cache_->path() / jpg.Name();
    ASSERT_NE(Show(file, path), nullptr);
    ASSERT_EQ(ReadAll(path), jpg.bytes);

    // Same size, other content: a second request must decode the cached file
    // as it is, not copy the found file again.
    std::string altered = jpg.bytes;
    altered[altered.size() / 2] ^= 0x5a;
    WriteAll(path, altered);
    Show(file, path);
    EXPECT_EQ(ReadAll(path), altered);

    // Deleted: extracted again.
    fs::remove(path);
    ASSERT_NE(Show(file, path), nullptr);
    EXPECT_EQ(ReadAll(path), jpg.bytes);

    // A cached file of another size is replaced.
    WriteAll(path, "short");
    ASSERT_NE(Show(file, path), nullptr);
    EXPECT_EQ(ReadAll(path), jpg.bytes);
}

TEST_F(Preview, FileThatIsNoImageArrivesWithoutPixels)
{
    // A cached file of the right size whose bytes are no image.
    const Photo& jpg = photos_[0];
    FileRecord* file = Find(jpg);
    ASSERT_NE(file, nullptr);
    const fs::path path = cache_->path() / "broken.jpg";
    std::string garbage(jpg.bytes.size(), '\x11');
    WriteAll(path, garbage);  // right size: taken as cached
    EXPECT_EQ(Show(file, path), nullptr);
}

TEST_F(Preview, DiscardResultsWaitsForTheRunningExtractionToStop)
{
    const Photo& bmp = photos_[2];
    FileRecord* big = Find(bmp);
    FileRecord* small = Find(photos_[0]);
    ASSERT_NE(big, nullptr);
    ASSERT_NE(small, nullptr);
    ASSERT_GT(bmp.bytes.size(), kMiB);

    // The cache file is a pipe the test reads slowly: the copy of the big
    // file blocks inside its first 1 MiB chunk.
    const fs::path pipe_path = cache_->path() / bmp.Name();
    ASSERT_EQ(mkfifo(pipe_path.c_str(), 0600), 0);
    const int reader = open(pipe_path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    RecoveryController::RequestPreview(big, pipe_path.string(), &pane_);
    char buf[4096];
    ssize_t got = -1;
    for (int i = 0; i < 6000 && got <= 0; ++i) {
        got = read(reader, buf, 16);
        if (got <= 0) std::this_thread::sleep_for(5ms);
    }
    ASSERT_GT(got, 0) << "the extraction never started";
    // A request still waiting in the queue is dropped.
    RecoveryController::RequestPreview(small, (cache_->path() / "queued.jpg").string(), &pane_);

    std::atomic<bool> drained{false};
    std::thread drain([&] {
        std::this_thread::sleep_for(300ms);
        drained = true;
        fcntl(reader, F_SETFL, 0);  // blocking reads until the writer closes
        while (read(reader, buf, sizeof buf) > 0) {}
    });
    FolderRecord* partition = h_->ctx.partition_record;
    ClearFolder(partition);
    partition->folders.clear();
    RecoveryController::DiscardResults(partition);
    EXPECT_TRUE(drained.load()) << "DiscardResults returned while the extraction ran";
    drain.join();
    close(reader);

    EXPECT_FALSE(RecoveryController::preview_cancel.load());
    const std::vector<Recorded> events = pane_.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].call, Call::PreviewReady);
    EXPECT_EQ(events[0].pixels, nullptr);
    EXPECT_FALSE(fs::exists(cache_->path() / "queued.jpg"));
    EXPECT_EQ(h_->ctx.partition->first_child, nullptr);  // found files freed in the service
}

// The preview's stop and the recovery's stop are separate: dropping the
// previews (the results screen's Back) while a recovery copies leaves every
// ticked file written whole, and the preview waiting for its turn to copy
// is still dropped.
TEST_F(Preview, StoppingThePreviewLeavesARunningRecoveryWhole)
{
    const Photo& bmp = photos_[2];
    FileRecord* big = Find(bmp);
    ASSERT_NE(big, nullptr);
    // The recovery's copies read through a gate at the bmp: it is held
    // inside its last file, over one chunk long, with the copying to itself.
    TempDir out("preview-recovery-out");
    h_->ctx.output_dir = out.path().string();
    TickAll(&h_->ctx);
    rvn_handle card = h_->ctx.partition->extract_handle;
    GateSource gate(card, bmp.offset);
    h_->ctx.partition->extract_handle = gate.handle();
    h_->RunRecovery();
    ASSERT_TRUE(gate.WaitReached());

    // A preview waits for its turn to copy; dropping the previews waits
    // for the preview thread.
    const fs::path cached = cache_->path() / bmp.Name();
    ASSERT_EQ(RecoveryController::RequestPreview(big, cached.string(), &pane_), 0);
    std::thread discard([] { RecoveryController::DiscardResults(nullptr); });
    std::this_thread::sleep_for(300ms);  // let the previews' stop be asked
    gate.Open();
    const Recorded done = h_->WaitRecovery();
    discard.join();
    h_->ctx.partition->extract_handle = card;

    EXPECT_EQ(done.outcome.refusal, "");
    EXPECT_EQ(done.outcome.partial, 0);
    EXPECT_EQ(done.outcome.failed, 0);
    for (const Photo& p : photos_)
        EXPECT_TRUE(ReadAll((out.path() / p.ext / p.Name()).string()) == p.bytes)
            << p.Name() << " is not written whole";
    // The preview was dropped, from the queue or while it waited to copy:
    // no picture, and no cut copy left behind.
    const std::vector<Recorded> events = pane_.Events();
    ASSERT_LE(events.size(), 1u);
    for (const Recorded& e : events) EXPECT_EQ(e.pixels, nullptr);
    EXPECT_FALSE(fs::exists(cached));
}

TEST_F(Preview, NoRequestIsQueuedForAPathOutsideAFolder)
{
    const Photo& jpg = photos_[0];
    FileRecord* file = Find(jpg);
    ASSERT_NE(file, nullptr);
    // What a cache path is when the cache folder could not be made, and
    // other paths that name no file inside a folder.
    const std::string name = file->name;
    const std::string refused[] = {std::string(), "/" + name, "/", name, "cache/" + name};
    for (const std::string& path : refused)
        EXPECT_EQ(RecoveryController::RequestPreview(file, path, &pane_, 1), -1) << path;
    // Requests are answered in order: once a good one is answered, a refused
    // one would have been too.
    std::shared_ptr<PreviewPixels> block = Show(file, cache_->path() / jpg.Name(), 2);
    EXPECT_NE(block, nullptr);
    const std::vector<Recorded> events = pane_.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].serial, 2);
    EXPECT_FALSE(fs::exists(fs::path("/") / file->name));
}

TEST_F(Preview, CacheNamesTellScansApartAndDiscardEmptiesTheCache)
{
    ASSERT_TRUE(GetCacheFolder().empty());
    const Photo& jpg = photos_[0];
    FileRecord* file = Find(jpg);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(RecoveryController::PreviewPath(file).empty()) << "no cache folder: no path";

    ASSERT_TRUE(CreateCacheFolder(wxString::FromUTF8(cache_->path().string())));
    const wxString first = wxString::FromUTF8(RecoveryController::PreviewPath(file));
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(first.StartsWith(GetCacheFolder() + "/"));
    EXPECT_TRUE(first.EndsWith(file->name));
    ASSERT_NE(Show(file, fs::path(first.ToStdString())), nullptr);
    ASSERT_EQ(ReadAll(first.ToStdString()), jpg.bytes);

    // Another card whose file has the same name and size: its picture is no
    // longer taken from the cache of the scan before.
    std::string other = jpg.bytes;
    other[other.size() / 2] ^= 0x5a;
    WriteAll(first.ToStdString(), other);
    // A new scan begins (the results screen marks it so before its thread
    // starts; here it is given up at once).
    RecoveryController::BeginScan(&h_->ctx);
    RecoveryController::AbandonScan(&h_->ctx);
    const wxString second = wxString::FromUTF8(RecoveryController::PreviewPath(file));
    EXPECT_NE(second, first);
    EXPECT_TRUE(second.EndsWith(file->name));
    ASSERT_NE(Show(file, fs::path(second.ToStdString())), nullptr);
    EXPECT_EQ(ReadAll(second.ToStdString()), jpg.bytes)
        << "the earlier scan's cached copy was taken";

    // Discarding the results empties the cache folder and keeps it.
    FolderRecord* partition = h_->ctx.partition_record;
    ClearFolder(partition);
    partition->folders.clear();
    RecoveryController::DiscardResults(partition);
    const fs::path folder(GetCacheFolder().ToStdString());
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_TRUE(RemoveCacheFolder());
}

}  // namespace
