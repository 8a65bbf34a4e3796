// What a results row shows of a found file: the file system's name, folder,
// state and modified time when the card's file system still names it (a
// FAT16 card made by mkfs.vfat and mtools at test time), the sector name and
// nothing more when it does not; and the integrity mark the view's worker
// writes for the shown page (real photos, whole and cut short), including
// what happens when the results are discarded while a check runs.
#include "domain_test_support.h"
#include "found_file.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>

#include "domain/results_view.h"
#include "named_card.h"

namespace {

using namespace domain_test;

// Counts the view's word that marks were written (said on the checker's
// thread).
class MarksCounter {
public:
    std::function<void()> Callback()
    {
        return [this] {
            std::lock_guard<std::mutex> lock(mutex_);
            ++count_;
            cond_.notify_all();
        };
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }
    bool WaitForFirst()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return cond_.wait_for(lock, std::chrono::seconds(60), [this] { return count_ > 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cond_;
    size_t count_ = 0;
};

struct CardPhoto {
    const char* folder;  // "" for the root
    const char* name;
    const char* stamp;  // written by mcopy under TZ=UTC
    bool deleted;
    const char* shown_folder;
    const char* shown_path;
    std::string bytes;
};

class NamedRows : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir("named-rows");
        const fs::path d = dir_->path();
        image_ = d / "card.img";
        const std::string img = image_.string();
        std::vector<NamedCardFile> files;
        for (const CardPhoto& p : photos_) files.push_back({p.folder, p.name, p.stamp, p.deleted});
        const std::vector<std::string> bytes =
            MakeNamedCard(img, d.string(), files, 50, "200x150", 88);
        made_ = !bytes.empty();
        for (size_t i = 0; made_ && i < photos_.size(); ++i) photos_[i].bytes = bytes[i];
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(made_) << "mkfs.vfat, mtools or convert failed"; }

    // The row of the page showing the file with these bytes.
    static const ResultRow* RowOf(const ResultsView& view, const std::string& bytes)
    {
        for (const ResultRow& row : view.rows())
            if (row.size == bytes.size()) return &row;
        return nullptr;
    }

    static TempDir* dir_;
    static fs::path image_;
    static bool made_;
    static std::vector<CardPhoto> photos_;
};

TempDir* NamedRows::dir_ = nullptr;
fs::path NamedRows::image_;
bool NamedRows::made_ = false;
std::vector<CardPhoto> NamedRows::photos_ = {
    {"", "ROOT.JPG", "2022-12-31 23:59:00", false, "/", "/ROOT.JPG", {}},
    {"DCIM/100TEST",
     "IMG_0001.JPG",
     "2024-05-01 09:00:00",
     false,
     "/DCIM/100TEST",
     "/DCIM/100TEST/IMG_0001.JPG",
     {}},
    {"DCIM/100TEST",
     "IMG_0002.JPG",
     "2024-05-01 09:03:10",
     true,
     "/DCIM/100TEST (deleted)",
     "/DCIM/100TEST/_MG_0002.JPG (deleted)",
     {}},
    {"Summer trip",
     "Beach at sunset.jpg",
     "2023-07-15 19:45:30",
     false,
     "/Summer trip",
     "/Summer trip/Beach at sunset.jpg",
     {}},
};

TEST_F(NamedRows, RowsShowTheFileSystemsNameFolderStateAndLocalTime)
{
    ScanHarness h;
    h.Import(image_);
    h.StartScan(kGroupPhotos);
    ASSERT_TRUE(h.WaitScanEnd());
    ResultsView view;
    view.Show(&h.ctx, h.ctx.partition_record);
    view.Open(h.Folder("jpg"));
    ASSERT_EQ(view.rows().size(), photos_.size());
    for (const CardPhoto& p : photos_) {
        SCOPED_TRACE(p.name);
        const ResultRow* row = RowOf(view, p.bytes);
        ASSERT_NE(row, nullptr);
        // mdel overwrites a deleted short name's first byte.
        const std::string name = p.deleted ? std::string("_") + (p.name + 1) : p.name;
        EXPECT_EQ(row->name, name);
        EXPECT_EQ(row->found_name, row->file->name);
        EXPECT_TRUE(wxString::FromUTF8(row->found_name.c_str()).EndsWith(".jpg"))
            << row->found_name;
        EXPECT_EQ(row->folder, std::string(p.shown_folder));
        EXPECT_EQ(row->path, std::string(p.shown_path));
        EXPECT_EQ(row->deleted, p.deleted);
        // FAT keeps the clock time the file was written at (here the stamp):
        // read as local time and shown in local time, the row shows that
        // clock time to the minute in any time zone.
        EXPECT_EQ(row->date, std::string(p.stamp).substr(0, 16));
    }
    // Every carved photo is whole: the worker marks each row intact.
    ASSERT_TRUE(view.checker().WaitIdle(60000));
    view.RefreshMarks();
    for (const ResultRow& row : view.rows()) {
        EXPECT_TRUE(row.checked) << row.name;
        EXPECT_EQ(row.integrity, Integrity::Intact) << row.name;
        EXPECT_EQ(row.mark, "intact") << row.name;
    }
    view.Reset();
}

TEST_F(NamedRows, CardWithoutFileSystemShowsSectorNamesAndNoDate)
{
    // The boot sector wiped (FAT16 keeps no copy): no file system names them.
    const fs::path wiped = dir_->path() / "wiped.img";
    std::string bytes = ReadAll(image_);
    std::fill(bytes.begin(), bytes.begin() + 512, '\0');
    WriteAll(wiped, bytes);
    ScanHarness h;
    h.Import(wiped);
    h.StartScan(kGroupPhotos);
    ASSERT_TRUE(h.WaitScanEnd());
    ResultsView view;
    view.Show(&h.ctx, h.ctx.partition_record);
    view.Open(h.Folder("jpg"));
    ASSERT_EQ(view.rows().size(), photos_.size());
    for (const ResultRow& row : view.rows()) {
        EXPECT_EQ(row.name, row.file->name);
        EXPECT_EQ(row.name, row.found_name);
        EXPECT_TRUE(row.folder.empty()) << row.folder;
        EXPECT_TRUE(row.path.empty()) << row.path;
        EXPECT_FALSE(row.deleted);
        EXPECT_TRUE(row.date.empty()) << row.date;
    }
    view.Reset();
}

// ---- integrity marks ----

// Found files recorded by hand over real photos laid out in an image: whole,
// or cut short as when the rest of a file was overwritten.
struct MarkCase {
    const char* ext;
    const char* spec;  // convert's arguments
    bool cut;          // the found file ends at half the photo
    Integrity expected;
    const char* mark;
};

class Marks : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = std::make_unique<TempDir>("marks");
        uint64_t offset = 64 * 1024;
        int n = 0;
        for (const MarkCase& c : cases_) {
            Photo p{c.ext, MakePhoto(dir_->path(), c.spec, "p" + std::to_string(n++) + "." + c.ext),
                    offset};
            ASSERT_FALSE(p.bytes.empty()) << c.spec;
            photos_.push_back(p);
            offset += (p.bytes.size() / 512 + 2) * 512;
        }
        image_ = dir_->path() / "laid.img";
        // Old noise around the photos, as on a used card.
        LayOut(image_, offset + 64 * 1024, offset + 64 * 1024, photos_);
    }

    // Records every case as a found file in a category of its kind, as the
    // scan would.
    void Record(ScanHarness& h)
    {
        // Each found file is told as the engine tells it, when it is added:
        // a category's first file brings its folder with it.
        RecoveryController::scan_state = SCAN_RUNNING;
        for (size_t i = 0; i < cases_.size(); ++i) {
            rvn_node* category = nullptr;
            for (rvn_node* n = h.ctx.partition->first_child; n; n = n->next)
                if (std::string(n->name) == cases_[i].ext) category = n;
            if (!category) category = rvn_node_new(h.ctx.partition, cases_[i].ext);
            const uint64_t size =
                cases_[i].cut ? photos_[i].bytes.size() / 2 : photos_[i].bytes.size();
            const std::string name = std::to_string(photos_[i].offset / 512) + "." + cases_[i].ext;
            rvn_file* found = add_found_file(category, name.c_str(), size, photos_[i].offset);
            RecoveryController::OnScanProgress(h.ctx.partition->size, found->offset, found, &h.ctx);
        }
        RecoveryController::scan_state = SCAN_FINISHED;
    }

    std::unique_ptr<TempDir> dir_;
    fs::path image_;
    std::vector<Photo> photos_;
    static const std::vector<MarkCase> cases_;
};

const std::vector<MarkCase> Marks::cases_ = {
    {"jpg", "-seed 3 -size 320x240 plasma:fractal -quality 85", false, Integrity::Intact, "intact"},
    {"jpg", "-seed 4 -size 320x240 plasma:fractal -quality 85", true, Integrity::Damaged, "broken"},
    {"jpg", "-seed 7 -size 240x320 plasma:fractal -quality 70", false, Integrity::Intact, "intact"},
    {"png", "-seed 5 -size 160x120 plasma:fractal", false, Integrity::Intact, "intact"},
    {"png", "-seed 6 -size 160x120 plasma:fractal", true, Integrity::Damaged, "broken"},
};

TEST_F(Marks, WholeAndCutPhotosAreMarkedIntactAndBroken)
{
    ScanHarness h;
    h.Import(image_);
    Record(h);
    MarksCounter announced_marks;  // outlives the view's worker
    ResultsView view;
    view.SetMarksChanged(announced_marks.Callback());
    view.Show(&h.ctx, h.ctx.partition_record);
    for (const char* ext : {"jpg", "png"}) {
        SCOPED_TRACE(ext);
        std::vector<const MarkCase*> expected;  // in row order
        for (const MarkCase& c : cases_)
            if (std::string(c.ext) == ext) expected.push_back(&c);
        view.Open(h.Folder(ext));
        ASSERT_EQ(view.rows().size(), expected.size());
        for (const ResultRow& row : view.rows()) EXPECT_TRUE(row.mark.empty()) << "not read yet";
        ASSERT_TRUE(view.checker().WaitIdle(60000));
        const std::vector<size_t> changed = view.RefreshMarks();
        EXPECT_EQ(changed.size(), expected.size());
        for (size_t row = 0; row < expected.size(); ++row) {
            SCOPED_TRACE(expected[row]->spec);
            EXPECT_TRUE(view.rows()[row].checked);
            EXPECT_EQ(view.rows()[row].integrity, expected[row]->expected);
            EXPECT_EQ(view.rows()[row].mark, expected[row]->mark);
        }
        // Marks already read change nothing more.
        EXPECT_TRUE(view.RefreshMarks().empty());
    }
    // Each mark written was announced once.
    EXPECT_EQ(announced_marks.Count(), cases_.size());
    // A page opened again is not checked again.
    const unsigned long started = view.checker().started();
    EXPECT_EQ(started, cases_.size());
    view.Open(h.Folder("jpg"));
    ASSERT_TRUE(view.checker().WaitIdle(60000));
    EXPECT_EQ(view.checker().started(), started);
    view.Reset();
}

TEST_F(Marks, PreviewedRowIsCheckedFirst)
{
    ScanHarness h;
    h.Import(image_);
    Record(h);
    FolderRecord* jpg = h.Folder("jpg");
    ResultsView view;
    // The worker tells each mark as it writes it: the order is seen.
    std::vector<FileRecord*> order;
    std::mutex order_mutex;
    view.checker().SetNotify([&] {
        std::lock_guard<std::mutex> lock(order_mutex);
        for (FileRecord* f = jpg->first_file; f; f = f->next)
            if (f->checked && std::find(order.begin(), order.end(), f) == order.end())
                order.push_back(f);
    });
    view.Show(&h.ctx, h.ctx.partition_record);
    // Held, the worker takes nothing while the page is queued and the last
    // row is moved to the front: the order seen is the queue's.
    view.checker().Hold(true);
    view.Open(jpg);
    ASSERT_EQ(view.rows().size(), 3u);
    view.CheckFirst(2);
    view.checker().Hold(false);
    ASSERT_TRUE(view.checker().WaitIdle(60000));
    {
        // Released before Reset: the worker tells a mark while holding its
        // own lock, which Reset takes.
        std::lock_guard<std::mutex> lock(order_mutex);
        const std::vector<FileRecord*> expected = {view.rows()[2].file, view.rows()[0].file,
                                                   view.rows()[1].file};
        EXPECT_EQ(order, expected);
    }
    view.Reset();
}

TEST_F(Marks, DiscardingResultsWhileACheckRunsWritesNothingAfterwards)
{
    // A page of rows over one large PNG: the worker is busy with them when
    // the results are discarded.
    const std::string big =
        MakePhoto(dir_->path(), "-seed 9 -size 1400x1000 plasma:fractal", "big.png");
    ASSERT_FALSE(big.empty());
    const fs::path image = dir_->path() / "big.img";
    const uint64_t offset = 64 * 1024;
    const uint64_t size = offset + big.size() + 64 * 1024;
    LayOut(image, size, size, {Photo{"png", big, offset}});
    ScanHarness h;
    h.Import(image);
    rvn_node* category = rvn_node_new(h.ctx.partition, "png");
    RecoveryController::scan_state = SCAN_RUNNING;
    for (int i = 0; i < ResultsView::kPageRows; ++i) {
        rvn_file* copy = add_found_file(category, ("copy" + std::to_string(i) + ".png").c_str(),
                                        big.size(), offset);
        RecoveryController::OnScanProgress(h.ctx.partition->size, copy->offset, copy, &h.ctx);
    }
    RecoveryController::scan_state = SCAN_FINISHED;

    MarksCounter announced_marks;  // outlives the view's worker
    ResultsView view;
    view.SetMarksChanged(announced_marks.Callback());
    view.Show(&h.ctx, h.ctx.partition_record);
    view.Open(h.Folder("png"));
    ASSERT_EQ(view.rows().size(), static_cast<size_t>(ResultsView::kPageRows));
    // The first mark is in: the worker is on the next ones.
    ASSERT_TRUE(announced_marks.WaitForFirst());

    // What the results screen's Back does: the view first, then the records.
    view.Reset();
    unsigned long marked = 0;
    {
        ResultsLock lock(&h.ctx);
        for (FileRecord* f = h.Folder("png")->first_file; f; f = f->next) {
            marked += f->checked ? 1 : 0;
            if (f->checked) {
                EXPECT_EQ(f->integrity, Integrity::Intact);
            }
        }
    }
    const size_t announced = announced_marks.Count();
    EXPECT_EQ(announced, marked) << "every mark written before the discard was announced";
    EXPECT_LT(marked, static_cast<unsigned long>(ResultsView::kPageRows))
        << "the discard came mid-page";
    const unsigned long started = view.checker().started();
    {
        ResultsLock lock(&h.ctx);
        ClearFolder(h.ctx.partition_record);
        h.ctx.partition_record->folders.clear();
    }
    RecoveryController::DiscardResults(h.ctx.partition_record);
    // Nothing more was begun, written or announced after the discard.
    EXPECT_TRUE(view.checker().WaitIdle(60000));
    EXPECT_EQ(view.checker().started(), started);
    EXPECT_EQ(announced_marks.Count(), announced);
}

}  // namespace
