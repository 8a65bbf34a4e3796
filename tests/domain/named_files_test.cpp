// Found files the card's file system still names: a FAT16 card made by
// mkfs.vfat with photos copied into folders by mtools (known times, a long
// name, one deleted again). The scan gives each record its original name,
// folder, time and state; the recovery writes it under that name with that
// time. A card without a file system keeps the sector names.
#include "domain_test_support.h"
#include "named_card.h"

#include <sys/stat.h>

namespace {

using namespace domain_test;

struct CardPhoto {
    const char* folder;
    const char* name;
    const char* stamp;  // UTC
    std::time_t mtime;
    bool deleted;
    std::string bytes;
};

class NamedFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir("named");
        const fs::path d = dir_->path();
        image_ = d / "card.img";
        const std::string img = image_.string();
        std::vector<NamedCardFile> files;
        for (const CardPhoto& p : photos_) files.push_back({p.folder, p.name, p.stamp, p.deleted});
        const std::vector<std::string> bytes =
            MakeNamedCard(img, d.string(), files, 30, "160x120", 90);
        made_ = !bytes.empty();
        for (size_t i = 0; made_ && i < photos_.size(); ++i) photos_[i].bytes = bytes[i];
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(made_) << "mkfs.vfat, mtools or convert failed"; }

    // The record of the found file holding these bytes.
    static FileRecord* RecordOf(ScanHarness& h, const std::string& bytes)
    {
        for (FileRecord* r = h.Folder("jpg") ? h.Folder("jpg")->first_file : nullptr; r;
             r = r->next)
            if (r->size == bytes.size()) return r;
        return nullptr;
    }

    static TempDir* dir_;
    static fs::path image_;
    static bool made_;
    static std::vector<CardPhoto> photos_;
};

TempDir* NamedFiles::dir_ = nullptr;
fs::path NamedFiles::image_;
bool NamedFiles::made_ = false;
std::vector<CardPhoto> NamedFiles::photos_ = {
    {"DCIM/100TEST", "IMG_0001.JPG", "2024-05-01 09:00:00", 1714554000, false, {}},
    {"DCIM/100TEST", "IMG_0002.JPG", "2024-05-01 09:00:10", 1714554010, true, {}},
    {"Summer trip", "Beach at sunset.jpg", "2023-07-15 19:45:30", 1689450330, false, {}},
};

TEST_F(NamedFiles, RecordsCarryNameFolderTimeAndState)
{
    ScanHarness h;
    h.Import(image_);
    h.StartScan(kGroupPhotos);
    ASSERT_TRUE(h.WaitScanEnd());
    ResultsLock lock(&h.ctx);
    for (const CardPhoto& p : photos_) {
        SCOPED_TRACE(p.name);
        FileRecord* r = RecordOf(h, p.bytes);
        ASSERT_NE(r, nullptr);
        // mdel overwrites a deleted short name's first byte; FAT16 made by
        // mtools keeps no long name for an 8.3 name.
        const std::string name = p.deleted ? std::string("_") + (p.name + 1) : p.name;
        EXPECT_EQ(r->original_name, name);
        EXPECT_EQ(r->original_folder, std::string(p.folder));
        EXPECT_EQ(r->modified, p.mtime);
        EXPECT_EQ(r->deleted, p.deleted);
        EXPECT_EQ(RecoveryName(r), name);
        EXPECT_TRUE(wxString::FromUTF8(r->name.c_str()).EndsWith(".jpg"))
            << r->name;  // the sector name stays
    }
}

TEST_F(NamedFiles, RecoveryWritesOriginalNamesWithTheirTimes)
{
    TempDir out("named-out");
    ScanHarness h;
    h.Import(image_);
    h.StartScan(kGroupPhotos);
    ASSERT_TRUE(h.WaitScanEnd());
    h.ctx.output_dir = out.path().string();
    TickAll(&h.ctx);
    h.RunRecovery();
    const Recorded done = h.WaitRecovery();
    EXPECT_EQ(done.outcome.failed, 0);  // no failures
    for (const CardPhoto& p : photos_) {
        SCOPED_TRACE(p.name);
        const std::string name = p.deleted ? std::string("_") + (p.name + 1) : p.name;
        const fs::path file = out.path() / "jpg" / name;
        ASSERT_TRUE(fs::exists(file));
        EXPECT_EQ(ReadAll(file), p.bytes);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, p.mtime);
    }
}

TEST_F(NamedFiles, CardWithoutFileSystemKeepsSectorNames)
{
    // The same bytes with the boot sector wiped (FAT16 keeps no copy): no
    // file system is found, every photo is still carved.
    const fs::path wiped = dir_->path() / "wiped.img";
    std::string bytes = ReadAll(image_);
    std::fill(bytes.begin(), bytes.begin() + 512, '\0');
    WriteAll(wiped, bytes);
    ScanHarness h;
    h.Import(wiped);
    h.StartScan(kGroupPhotos);
    ASSERT_TRUE(h.WaitScanEnd());
    ResultsLock lock(&h.ctx);
    for (const CardPhoto& p : photos_) {
        FileRecord* r = RecordOf(h, p.bytes);
        ASSERT_NE(r, nullptr) << p.name;
        EXPECT_TRUE(r->original_name.empty()) << r->original_name;
        EXPECT_EQ(RecoveryName(r), r->name);
        EXPECT_EQ(r->modified, 0);
    }
}

}  // namespace
