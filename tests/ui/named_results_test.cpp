// The results list on a card whose FAT still names the photos (made by
// mkfs.vfat and mtools with known times, in folders, one deleted again): the
// rows show the card's names, the times the FAT keeps and the folders, the
// integrity check marks each whole photo, and a recovery from the screen
// writes the photos under those names with those modified times.
#include <sys/stat.h>

#include <ctime>

#include "results_support.h"
#include "named_card.h"

namespace {

using namespace results_test;

struct NamedPhoto {
    const char* folder;
    const char* name;
    const char* stamp;  // the clock time mcopy writes (under TZ=UTC)
    bool deleted;
    const char* shown;  // the row's name
    const char* where;  // the row's Folder cell
    const char* path;   // the first line of the row's tooltip
    std::string bytes;
};

std::vector<NamedPhoto>& Photos()
{
    static std::vector<NamedPhoto> photos = {
        {"DCIM/100TEST",
         "IMG_0001.JPG",
         "2024-05-01 09:00:00",
         false,
         "IMG_0001.JPG",
         "/DCIM/100TEST",
         "/DCIM/100TEST/IMG_0001.JPG",
         {}},
        {"DCIM/100TEST",
         "IMG_0002.JPG",
         "2024-05-01 09:03:10",
         true,
         "_MG_0002.JPG",
         "/DCIM/100TEST (deleted)",
         "/DCIM/100TEST/_MG_0002.JPG (deleted)",
         {}},
        {"Summer trip",
         "Beach at sunset.jpg",
         "2023-07-15 19:45:30",
         false,
         "Beach at sunset.jpg",
         "/Summer trip",
         "/Summer trip/Beach at sunset.jpg",
         {}},
        {"", "ROOT.JPG", "2022-12-31 23:59:00", false, "ROOT.JPG", "/", "/ROOT.JPG", {}},
    };
    return photos;
}

// The card, made once per test run; empty on failure.
const fs::path& NamedCard()
{
    static const fs::path image = [] {
        const fs::path dir = TmpRoot() / "named-card";
        std::error_code ec;
        fs::remove_all(dir, ec);
        fs::create_directories(dir);
        const std::string img = (dir / "card.img").string();
        std::vector<NamedCardFile> files;
        for (const NamedPhoto& p : Photos())
            files.push_back({p.folder, p.name, p.stamp, p.deleted});
        const std::vector<std::string> bytes =
            MakeNamedCard(img, dir.string(), files, 70, "320x240", 88);
        if (bytes.empty()) return fs::path();
        for (size_t i = 0; i < Photos().size(); ++i) Photos()[i].bytes = bytes[i];
        return fs::path(img);
    }();
    return image;
}

// The modified time a clock time of the FAT stands for here (FAT keeps
// local clock times).
time_t LocalTime(const char* stamp)
{
    std::tm tm{};
    strptime(stamp, "%Y-%m-%d %H:%M:%S", &tm);
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

class NamedResultsTest : public ResultsScreenFixture {
protected:
    void SetUp() override
    {
        ResultsScreenFixture::SetUp();
        ASSERT_FALSE(NamedCard().empty()) << "mkfs.vfat, mtools or convert failed";
        ASSERT_TRUE(drives_->Import(NamedCard()));
    }

    // The shown row of the found file holding these bytes; -1 when none.
    long RowOf(const std::string& bytes)
    {
        const std::vector<ResultRow>& rows = browser_->view_.rows();
        for (size_t row = 0; row < rows.size(); ++row)
            if (rows[row].file->size == bytes.size()) return static_cast<long>(row);
        return -1;
    }
};

TEST_F(NamedResultsTest, ListShowsTheCardsNamesTimesFoldersAndMarks)
{
    ScanToTheEnd();
    ExpandRoot();
    SelectFolder("jpg");
    ASSERT_EQ(browser_->list_->GetItemCount(), static_cast<int>(Photos().size()));
    for (const NamedPhoto& p : Photos()) {
        SCOPED_TRACE(p.name);
        const long row = RowOf(p.bytes);
        ASSERT_GE(row, 0);
        EXPECT_EQ(browser_->list_->GetItemText(row, 1), wxString::FromUTF8(p.shown));
        EXPECT_EQ(browser_->list_->GetItemText(row, 3),
                  wxString(std::string(p.stamp).substr(0, 16)));
        EXPECT_EQ(browser_->list_->GetItemText(row, 5), wxString::FromUTF8(p.where));
        // The tooltip holds the whole name in its folder, and the found name.
        const ResultRow& shown = browser_->view_.rows()[row];
        EXPECT_EQ(ResultsBrowser::RowTip(shown), wxString::FromUTF8(p.path) + "\nfound as " +
                                                     wxString::FromUTF8(shown.found_name.c_str()));
        EXPECT_TRUE(wxString::FromUTF8(shown.found_name.c_str()).EndsWith(".jpg"))
            << shown.found_name;
    }
    // Each whole photo is checked in the background and its row marked.
    ASSERT_TRUE(PumpUntil(
        [this] {
            for (long row = 0; row < browser_->list_->GetItemCount(); ++row)
                if (browser_->list_->GetItemText(row, 4).empty()) return false;
            return true;
        },
        60000))
        << "not every row was marked";
    for (long row = 0; row < browser_->list_->GetItemCount(); ++row)
        EXPECT_EQ(browser_->list_->GetItemText(row, 4), "intact") << row;
    Screenshot(screen_, "results_named");
}

TEST_F(NamedResultsTest, RecoveryWritesTheCardsNamesWithTheirTimes)
{
    ScanToTheEnd();
    ExpandRoot();
    SelectFolder("jpg");
    ClickTreeTick(browser_->tree_, browser_->tree_->GetRootItem());
    ShownRecovery outcome;
    wxTEST_DIALOG(ClickRecover(), wxExpectModal<wxDirDialog>(wxString::FromUTF8(out_.string())),
                  wxExpectModal<RecoveryDialog>(&outcome));
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.result, "Recovery finish.");
    for (const NamedPhoto& p : Photos()) {
        SCOPED_TRACE(p.name);
        const fs::path file = out_ / "jpg" / p.shown;
        ASSERT_TRUE(fs::exists(file));
        EXPECT_EQ(ReadAll(file), p.bytes);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, LocalTime(p.stamp));
    }
}

}  // namespace
