// What the results screen tells when the source could not be read whole: the
// amount next to the percentage, the file over the unreadable bytes marked
// in the list, and an error instead of 100% when the source went away.
#include <memory>

#include "media/test_sources.h"
#include "results_support.h"

namespace {

using namespace results_test;

class UnreadableResultsTest : public ResultsScreenFixture {};

TEST_F(UnreadableResultsTest, UnreadableAmountIsShownAndTheFileOverItMarked)
{
    // The card's bytes, read through a source that fails over 12 KiB inside
    // the large photo: the partition reads through it, the device keeps (and
    // closes) its own handles.
    const std::string bytes = ReadAll(TheCard().image);
    std::string large;
    for (const CardFile& f : TheCard().files)
        if (f.name == "large.jpg") large = f.bytes;
    const size_t at = bytes.find(large.substr(0, 4096));
    ASSERT_NE(at, std::string::npos);
    const uint64_t bad_start = at + 8192;
    FailingSource failing(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                          {{bad_start, bad_start + 12288}});
    ctx()->partition->scan_handle = failing.handle();

    ScanToTheEnd();
    EXPECT_GT(failing.failed_reads(), 0u);
    // Read to the end around the bad bytes: done, and the amount that could
    // not be read is said under the state line.
    EXPECT_EQ(screen_->percent_label_->GetLabel(), "100%");
    EXPECT_EQ(screen_->state_label_->GetLabel(), "Done");
    ASSERT_TRUE(screen_->status_label_->IsShown());
    EXPECT_TRUE(screen_->status_label_->GetLabel().EndsWith(
        wxString::FromUTF8("  \xc2\xb7  12.0 KB could not be read")))
        << screen_->status_label_->GetLabel();
    // Right of the bar and the percentage, below the state line, left of Pause.
    const wxRect status = screen_->status_label_->GetRect();
    EXPECT_GT(status.x, screen_->percent_label_->GetRect().GetRight());
    EXPECT_GT(screen_->percent_label_->GetPosition().x, screen_->gauge_->GetRect().GetRight());
    EXPECT_GE(status.y, screen_->state_label_->GetRect().GetBottom());
    EXPECT_LT(status.GetRight(), screen_->pause_button_->GetPosition().x);

    // The photo is found, marked damaged, and its row says so; the others are not.
    int damaged = 0;
    FileRecord* marked = nullptr;
    for (FileRecord* f : Files(Folder("jpg"))) {
        if (!f->damaged) continue;
        ++damaged;
        marked = f;
    }
    ASSERT_EQ(damaged, 1);
    EXPECT_EQ(marked->file->offset, at);
    ExpandRoot();
    SelectFolder("jpg");
    long row = -1;
    for (int turn = 0; turn < 3 && row < 0; ++turn) {
        const std::vector<wxString> names = RowNames();
        for (size_t i = 0; i < names.size(); ++i) {
            // The row shows the card's name for the photo.
            EXPECT_NE(names[i], "large.jpg") << "the damaged file's row shows its bare name";
            if (names[i] == "large.jpg (damaged)") row = static_cast<long>(i);
        }
        if (row < 0) ClickCentre(browser_->next_button_);
    }
    ASSERT_GE(row, 0) << "no row says the file is damaged";
    EXPECT_EQ(browser_->list_->GetItemTextColour(row), *wxRED);
    Screenshot(screen_, "results_unreadable");
}

TEST_F(UnreadableResultsTest, DeletedImageShowsAnErrorInsteadOfAFinishedScan)
{
    const fs::path copy = TmpRoot() / "deleted-card.img";
    std::error_code ec;
    fs::remove(copy, ec);
    fs::copy_file(TheCard().image, copy);
    ASSERT_TRUE(drives_->Import(copy));
    fs::remove(copy);

    ScanToTheEnd();
    EXPECT_NE(screen_->percent_label_->GetLabel(), "100%");
    EXPECT_NE(screen_->gauge_->GetValue(), kProgressWhole);
    EXPECT_EQ(screen_->state_label_->GetLabel(), "Source could not be read");
    EXPECT_EQ(screen_->status_label_->GetLabel(),
              wxString::FromUTF8("The source is no longer there: the scan ended before its end.  "
                                 "\xc2\xb7  No files were found."));
    EXPECT_GT(screen_->status_label_->GetPosition().x, screen_->gauge_->GetRect().GetRight());
    Screenshot(screen_, "results_vanished");

    // Back clears it for the next scan.
    ClickBack();
    EXPECT_EQ(screen_->state_label_->GetLabel(), "");
    EXPECT_EQ(screen_->status_label_->GetLabel(), "");
}

}  // namespace
