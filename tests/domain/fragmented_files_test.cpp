// A used camera card whose files lie in pieces (tests/fragmented_card.h),
// scanned and recovered through the domain as the desktop program does: each
// file, allocated and deleted, is laid out from the card's file system, its
// row's tooltip says so, its check passes, and the recovery writes it whole.
#include "domain_test_support.h"

#include "domain/results_view.h"
#include "fragmented_card.h"

namespace {

using namespace domain_test;

class FragmentedFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir("fragmented");
        image_ = dir_->path() / "card.img";
        files_ = MakeFragmentedCard(image_.string(), dir_->path().string());
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { ASSERT_FALSE(files_.empty()) << ReadAll(dir_->path() / "make.log"); }
    // The name the card still holds for a file: a deleted short name's first
    // byte is overwritten.
    static std::string CardName(const FragmentedFile& f)
    {
        return f.deleted ? "_" + f.name.substr(1) : f.name;
    }

    static TempDir* dir_;
    static fs::path image_;
    static std::vector<FragmentedFile> files_;
};

TempDir* FragmentedFiles::dir_ = nullptr;
fs::path FragmentedFiles::image_;
std::vector<FragmentedFile> FragmentedFiles::files_;

TEST_F(FragmentedFiles, RowsSayHowEachFileWasPutTogether)
{
    ScanHarness h;
    h.Import(image_);
    h.StartScan(kEveryKind);
    ASSERT_TRUE(h.WaitScanEnd());
    ResultsView view;
    view.Show(&h.ctx, h.ctx.partition_record);
    for (const FragmentedFile& f : files_) {
        SCOPED_TRACE(f.name);
        view.Open(h.Folder(wxString::FromUTF8(f.kind.c_str())));
        const ResultRow* row = nullptr;
        for (const ResultRow& r : view.rows())
            if (r.name == CardName(f)) row = &r;
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->size, f.bytes.size());
        EXPECT_EQ(row->assembly, Tr("Read from its pieces as the file system records them"));
        {
            ResultsLock lock(&h.ctx);
            EXPECT_GT(row->file->file->piece_count, 1u);
        }
        ASSERT_TRUE(view.checker().WaitIdle(60000));
        view.RefreshMarks();
        for (const ResultRow& r : view.rows()) {
            if (r.name == CardName(f)) {
                EXPECT_EQ(r.integrity, Integrity::Intact);
            }
        }
    }
}

TEST_F(FragmentedFiles, RecoveryWritesEveryFileWhole)
{
    TempDir out("fragmented-out");
    ScanHarness h;
    h.Import(image_);
    h.StartScan(kEveryKind);
    ASSERT_TRUE(h.WaitScanEnd());
    h.ctx.output_dir = out.path().string();
    TickAll(&h.ctx);
    h.RunRecovery();
    const Recorded done = h.WaitRecovery();
    EXPECT_EQ(done.outcome.failed, 0);
    for (const FragmentedFile& f : files_) {
        SCOPED_TRACE(f.name);
        EXPECT_TRUE(ReadAll(out.path() / f.kind / CardName(f)) == f.bytes);
    }
}

}  // namespace
