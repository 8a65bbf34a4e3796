// What the recovery dialog is told: the ticked selection, the counts line
// and the reason for files that could not be written.
#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "domain/recovery_report.h"
#include "domain/result_model.h"

namespace {

// A partition record with two folders of three files each, sizes 100, 200,
// 300 and 1000, 2000, 3000 bytes.
class TickedSelectionTest : public ::testing::Test {
protected:
    // Each test gets a freshly built tree, so ticks set by one test never reach another. Folder
    // 0's files are i * 100 bytes and folder 1's are i * 1000, so its third file is 3 * 1000 =
    // 3000.
    void SetUp() override
    {
        partition_ = new FolderRecord;
        for (int f = 0; f < 2; ++f) {
            FolderRecord* folder = new FolderRecord;
            AppendFolder(partition_, folder);
            for (int i = 1; i <= 3; ++i) {
                FileRecord* file = new FileRecord;
                file->size = static_cast<uint64_t>(i) * (f == 0 ? 100 : 1000);
                AppendFile(folder, file);
            }
        }
    }
    // The folders and files appended under the root are released only through this DestroyFolder
    // call on the root.
    void TearDown() override { DestroyFolder(partition_); }

    // With exactly two folders appended, first_child is folder 0 and last_child is folder 1; any n
    // other than 0 also yields folder 1.
    FolderRecord* Folder(int n)
    {
        return n == 0 ? partition_->first_child : partition_->last_child;
    }
    // Steps n times along next from the first file, so n must be 0 to 2, one of the three files
    // appended.
    FileRecord* File(int folder, int n)
    {
        FileRecord* file = Folder(folder)->first_file;
        while (n-- > 0) file = file->next;
        return file;
    }

    FolderRecord* partition_ = nullptr;
};

TEST_F(TickedSelectionTest, CountsTickedFilesOfTickedFoldersUnderATickedRoot)
{
    // Ticked here: 100 and 300 bytes in folder 0 and 2000 bytes in folder 1.
    File(0, 0)->ticked = 1;
    File(0, 2)->ticked = 1;
    File(1, 1)->ticked = 1;
    // Nothing counts while the root is not ticked, as the job writes nothing.
    Folder(0)->ticked = Folder(1)->ticked = 1;
    EXPECT_EQ(CountTicked(partition_).files, 0);

    partition_->ticked = 1;
    // With the root, both folders and three files ticked: 3 files, 100 + 300 + 2000 = 2400 bytes.
    TickedSelection all = CountTicked(partition_);
    EXPECT_EQ(all.files, 3);
    EXPECT_EQ(all.bytes, 100u + 300u + 2000u);

    // A ticked file in an unticked folder is not written.
    Folder(1)->ticked = 0;
    // Only folder 0's ticked files remain: 2 files, 100 + 300 = 400 bytes.
    TickedSelection first = CountTicked(partition_);
    EXPECT_EQ(first.files, 2);
    EXPECT_EQ(first.bytes, 400u);
    EXPECT_EQ(CountTicked(nullptr).files, 0);
}

// One call of RecoveryCountsText and the exact line it must give.
struct CountsCase {
    long files_done, files_total;
    uint64_t bytes_done, bytes_total;
    const char* text;
};

class CountsText : public ::testing::TestWithParam<CountsCase> {};

// The unit comes from the total, and the done amount is shown in that same unit with one decimal:
// 50646630 / 1048576 gives 48.3 MB, so 1258291 shows as 1.2. A total of 211 bytes stays in plain
// bytes without decimals, and a total of 1 file reads "file", not "files".
TEST_P(CountsText, ShowsBothAmountsInTheTotalsUnit)
{
    const CountsCase& c = GetParam();
    EXPECT_EQ(RecoveryCountsText(c.files_done, c.files_total, c.bytes_done, c.bytes_total),
              std::string(c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CountsText,
    ::testing::Values(CountsCase{0, 0, 0, 0, "0 of 0 files, 0 of 0 bytes"},
                      CountsCase{0, 1, 100, 211, "0 of 1 file, 100 of 211 bytes"},
                      CountsCase{3, 12, 1258291, 50646630, "3 of 12 files, 1.2 of 48.3 MB"},
                      CountsCase{12, 12, 50646630, 50646630, "12 of 12 files, 48.3 of 48.3 MB"},
                      CountsCase{1, 2, 512, 4096, "1 of 2 files, 0.5 of 4.0 KB"},
                      CountsCase{5, 9, 3221225472ULL, 6442450944ULL,
                                 "5 of 9 files, 3.0 of 6.0 GB"}));

// An errno value and the sentence WriteFailureReason must give for it.
struct ReasonCase {
    int error;
    const char* text;
};

class FailureReason : public ::testing::TestWithParam<ReasonCase> {};

// Some errors share one text: EACCES and EPERM, ENOSPC and EDQUOT, ENOTDIR and EEXIST. Error 0
// gives an empty text.
TEST_P(FailureReason, NamesACauseTheUserCanActOn)
{
    EXPECT_EQ(WriteFailureReason(GetParam().error), std::string(GetParam().text))
        << GetParam().error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailureReason,
    ::testing::Values(ReasonCase{0, ""}, ReasonCase{EROFS, "The folder is read-only."},
                      ReasonCase{EACCES, "There is no permission to write into the folder."},
                      ReasonCase{EPERM, "There is no permission to write into the folder."},
                      ReasonCase{ENOSPC, "The disk is full."},
                      ReasonCase{EDQUOT, "The disk is full."},
                      ReasonCase{ENOTDIR, "A file stands where a folder was to be made."},
                      ReasonCase{EEXIST, "A file stands where a folder was to be made."},
                      ReasonCase{EIO, "The disk of the folder reported an error."}));

// Any error outside the mapped ones is prefixed with "The system said: " (rfind at position 0
// checks the prefix) and carries the strerror text.
TEST(FailureReasonOther, QuotesTheSystemForAnyOtherError)
{
    const std::string text = WriteFailureReason(ENAMETOOLONG);
    EXPECT_EQ(text.rfind("The system said: ", 0), 0u) << text;
    EXPECT_NE(text.find(std::strerror(ENAMETOOLONG)), std::string::npos) << text;
}

// NoteError ignores 0 and keeps only the first nonzero error, so ENOSPC after EROFS changes
// nothing. Reset takes the totals from the selection and clears the error again.
TEST(RecoveryProgressError, KeepsTheFirstErrorOnly)
{
    RecoveryProgress progress;
    TickedSelection selection;
    selection.files = 4;
    selection.bytes = 4096;
    progress.Reset(selection);
    EXPECT_EQ(progress.first_error.load(), 0);
    progress.NoteError(0);
    EXPECT_EQ(progress.first_error.load(), 0);
    progress.NoteError(EROFS);
    progress.NoteError(ENOSPC);
    EXPECT_EQ(progress.first_error.load(), EROFS);
    EXPECT_EQ(progress.files_total.load(), 4);
    progress.Reset(selection);
    EXPECT_EQ(progress.first_error.load(), 0);
}

}  // namespace
