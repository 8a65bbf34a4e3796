// The recovery progress dialog on the real controller: its layout, the
// outcomes it shows (written, nothing selected, files that could not be
// written), Stop, and that it can be left neither before its end event nor
// with a stop request left behind for the next extraction.
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "media/test_sources.h"
#include "common/stand_in_opener.h"
#include "results_support.h"
#include "common/file_util.h"
#include "domain/recovery_report.h"

namespace {

using namespace results_test;

// Every test here starts from a scan that has already run to its end, so the partition record and
// its found folders and files exist before any of them are ticked.
class RecoveryDialogTest : public ResultsScreenFixture {
protected:
    void SetUp() override
    {
        ResultsScreenFixture::SetUp();
        // The base SetUp reports its failures with ASSERTs, which return only from that function;
        // this check keeps ScanToTheEnd from running on a fixture that was not set up.
        if (HasFatalFailure()) return;
        ScanToTheEnd();
    }

    // Ticks the tree's root item with a real click. The check on the partition record's ticked
    // value confirms that the click reached the record the controller reads, not only the tree
    // widget.
    void TickEverything()
    {
        ExpandRoot();
        ClickTreeTick(browser_->tree_, browser_->tree_->GetRootItem());
        ASSERT_EQ(ctx()->partition_record->ticked, 1);
    }

    // Sums the files under each folder in the partition record's list. A recovery that writes
    // everything must leave exactly this many files.
    size_t FoundCount()
    {
        size_t n = 0;
        for (FolderRecord* f = ctx()->partition_record->first_child; f; f = f->next)
            n += Files(f).size();
        return n;
    }

    // Counts regular files at any depth and leaves directories out. Errors go into ec, so a folder
    // that does not exist counts as 0 instead of throwing.
    static size_t FilesIn(const fs::path& dir)
    {
        size_t n = 0;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(dir, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec))
            n += it->is_regular_file();
        return n;
    }

    // Every file written holds exactly what the card holds at its place.
    void ExpectWrittenFilesWhole(const fs::path& dir)
    {
        // A file that is not there is skipped, so this check also holds after stopped or partly
        // failed runs; only the files that were written are compared with the card.
        for (FolderRecord* folder = ctx()->partition_record->first_child; folder;
             folder = folder->next) {
            for (FileRecord* f : Files(folder)) {
                const fs::path path = dir / folder->name / RecoveryName(f);
                if (fs::exists(path)) {
                    EXPECT_EQ(ReadAll(path), OnCard(f)) << path;
                }
            }
        }
    }

    // The expectations follow the order in which Recover shows its dialogs: the folder chooser
    // first, answered with dir, and then the progress dialog. action and after_start go to the
    // progress dialog's expectation unchanged.
    void RunRecovery(const fs::path& dir, ShownRecovery* outcome,
                     std::function<void(RecoveryDialog*)> action = nullptr,
                     bool after_start = false)
    {
        wxTEST_DIALOG(browser_->Recover(ctx()),
                      wxExpectModal<wxDirDialog>(wxString::FromUTF8(dir.string())),
                      wxExpectModal<RecoveryDialog>(outcome, std::move(action), after_start));
    }

    // Sends the button event straight through the button's own handler, as a click would, so the
    // dialog's handler runs at once. The event object is set so that a handler reading it sees
    // this button.
    static void Press(wxButton* button)
    {
        wxCommandEvent click(wxEVT_BUTTON, button->GetId());
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
    }
};

// Builds the dialog with no parent and no context, then checks its state before anything has
// started: the bar, counts and Stop are shown, while Close, the result and Open folder are hidden.
TEST_F(RecoveryDialogTest, CaptionOnlyWithABarCountsAndStopUntilTheEnd)
{
    RecoveryDialog dialog;
    ASSERT_TRUE(dialog.Create(wxDefaultPosition, wxDefaultSize, "Recovery progress dialog."));
    EXPECT_STREQ(dialog.GetClassInfo()->GetClassName(), L"RecoveryDialog");
    EXPECT_TRUE(dialog.HasFlag(wxCAPTION));
    EXPECT_FALSE(dialog.HasFlag(wxSYSTEM_MENU));
    EXPECT_FALSE(dialog.HasFlag(wxCLOSE_BOX));
    EXPECT_EQ(dialog.GetParent(), nullptr);
    EXPECT_EQ(dialog.stop_button_->GetId(), 1);
    EXPECT_EQ(dialog.stop_button_->GetLabel(), "Stop");
    EXPECT_EQ(dialog.close_button_->GetId(), 2);
    EXPECT_EQ(dialog.close_button_->GetLabel(), "Close");
    EXPECT_EQ(dialog.gauge_->GetRange(), 1000);
    EXPECT_EQ(dialog.result_text_->GetLabel(), "Recovery finish.");
    EXPECT_EQ(dialog.open_button_->GetId(), 3);
    EXPECT_EQ(dialog.open_button_->GetLabel(), "Open folder");
    EXPECT_FALSE(dialog.open_button_->IsShown());
    EXPECT_TRUE(dialog.counts_text_->IsShown());
    EXPECT_TRUE(dialog.stop_button_->IsShown());
    EXPECT_TRUE(dialog.gauge_->IsShown());
    EXPECT_FALSE(dialog.close_button_->IsShown());
    EXPECT_FALSE(dialog.result_text_->IsShown());
    EXPECT_FALSE(dialog.started_);
    // Without a context the first idle time starts nothing.
    dialog.Show();
    // Pumping events and then forcing an idle pass gives the dialog's idle handling a chance to
    // run before started_ is checked again.
    guitest::Pump(50);
    wxTheApp->ProcessIdle();
    EXPECT_FALSE(dialog.started_);
    Screenshot(&dialog, "recovery_running");
    dialog.Hide();
}

TEST_F(RecoveryDialogTest, NothingTickedIsSaidBeforeAnyFolderIsAsked)
{
    // Only the message: a folder chooser or a recovery dialog would be an
    // unexpected dialog.
    wxString message;
    // Only a message box is expected. A folder chooser or a progress dialog here would fail the
    // test as an unexpected modal.
    wxTEST_DIALOG(browser_->Recover(ctx()), ExpectMessage(&message));
    EXPECT_EQ(message, "No files are ticked. Tick the files or folders to recover first.");
    // No output folder was recorded, and nothing was written into out_.
    EXPECT_TRUE(ctx()->output_dir.empty());
    EXPECT_EQ(FilesIn(out_), 0u);

    // Ticked folders without ticked files are nothing to recover either.
    TickEverything();
    // The folders stay ticked while every file under them is unticked, so the check has to look at
    // files and not at folders.
    for (FolderRecord* f = ctx()->partition_record->first_child; f; f = f->next)
        for (FileRecord* r : Files(f)) r->ticked = 0;
    message.clear();
    wxTEST_DIALOG(browser_->Recover(ctx()), ExpectMessage(&message));
    EXPECT_EQ(message, "No files are ticked. Tick the files or folders to recover first.");
}

TEST_F(RecoveryDialogTest, EveryFileWrittenGivesAGreenSummaryAndOpenFolder)
{
    TickEverything();
    ShownRecovery outcome;
    outcome.screenshot = "recovery_all_written";
    RunRecovery(out_, &outcome);
    EXPECT_EQ(outcome.result, "Recovery finish.");
    // "Green" here means the green channel is more than 40 above the red one.
    EXPECT_GT(outcome.result_colour.Green(), outcome.result_colour.Red() + 40) << "green";
    EXPECT_FALSE(outcome.failed_shown);
    EXPECT_TRUE(outcome.open_shown);
    const RecoveryProgress& progress = CurrentRecovery();
    const long n = static_cast<long>(FoundCount());
    // n is both the number written and the total, and the size is the controller's bytes_total
    // formatted the way the dialog formats it.
    EXPECT_EQ(outcome.counts, wxString::Format("%ld of %ld files written, %s.", n, n,
                                               FormatSize(progress.bytes_total)));
    EXPECT_EQ(progress.bytes_written.load(), progress.bytes_total.load());
}

// The action runs while the job is still going. Close() returning false means the close was
// vetoed, and the Close button must leave the dialog on screen.
TEST_F(RecoveryDialogTest, CannotBeLeftBeforeItsEndEvent)
{
    TickEverything();
    ShownRecovery outcome;
    bool vetoed = false, shown_after_close_button = false;
    RunRecovery(out_, &outcome, [&](RecoveryDialog* dialog) {
        // A window manager's close request and a stray Close click, both
        // before the job has reported its end.
        vetoed = !dialog->Close();
        Press(dialog->close_button_);
        shown_after_close_button = dialog->IsShown();
    });
    EXPECT_TRUE(vetoed) << "the close request is refused while the job runs";
    EXPECT_TRUE(shown_after_close_button);
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.result, "Recovery finish.");
    EXPECT_TRUE(outcome.hidden_after_close) << "after the end, Close leaves";
    EXPECT_EQ(FilesIn(out_), FoundCount());
}

// The jpg folder cannot be made, so only the 250 JPEGs fail; the files in the other folders are
// written.
TEST_F(RecoveryDialogTest, TellsHowManyTickedFilesCouldNotBeWritten)
{
    TickEverything();
    // A regular file where the jpg folder must go: none of the 250 JPEGs can
    // be written, the other folders can.
    WriteAll(out_ / "jpg", "not a folder");
    ShownRecovery outcome;
    outcome.screenshot = "recovery_some_not_written";
    RunRecovery(out_, &outcome);
    EXPECT_EQ(outcome.result, "Recovery finish.");
    EXPECT_TRUE(outcome.failed_shown);
    EXPECT_EQ(outcome.failed, "250 of the selected files could not be written.\n"
                              "A file stands where a folder was to be made.");
    EXPECT_GT(outcome.result_colour.Red(), outcome.result_colour.Green() + 40)
        << "not all written: red";
    EXPECT_TRUE(outcome.open_shown) << "the other folders were written";
    // FilesIn counts the blocking "jpg" file as a regular file, so the total is the found count
    // minus 250 plus 1.
    EXPECT_EQ(FilesIn(out_), FoundCount() - 250 + 1);  // the blocking file counts itself
    ExpectWrittenFilesWhole(out_);
}

// The large photo's place on the card is found by searching the image for its first 4096 bytes.
// The failing range, at+8192 to at+8704, is one 512-byte sector inside it.
TEST_F(RecoveryDialogTest, CountsTheFilesKeptInPart)
{
    // The card fails reads inside the large photo once it has been scanned:
    // the copies read through a source that fails there.
    const std::string bytes = ReadAll(TheCard().image);
    std::string large;
    for (const CardFile& f : TheCard().files)
        if (f.name == "large.jpg") large = f.bytes;
    const size_t at = bytes.find(large.substr(0, 4096));
    ASSERT_NE(at, std::string::npos);
    FailingSource failing(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                          {{at + 8192, at + 8704}});
    // Only the extraction handle is swapped, so the scan is unaffected and the copies read through
    // the failing source.
    ctx()->partition->extract_handle = failing.handle();
    TickEverything();
    ShownRecovery outcome;
    outcome.screenshot = "recovery_kept_in_part";
    RunRecovery(out_, &outcome);
    EXPECT_EQ(outcome.result, "Recovery finish.");
    EXPECT_TRUE(outcome.failed_shown);
    EXPECT_EQ(outcome.failed, "1 of the selected files could not be written.\n"
                              "What could be read of 1 of them was kept as .partial files.");
    // Written under the file system's name when the card has one for it.
    std::string name = std::to_string(at / 512) + ".jpg";
    for (FileRecord* f : Files(Folder("jpg")))
        if (f->file && f->file->offset == at) name = RecoveryName(f);
    EXPECT_FALSE(fs::exists(out_ / "jpg" / name));
    std::string expected = large;
    // The .partial file keeps every byte it could read and has zeros in the 512 bytes of the
    // sector that failed to read.
    std::fill(expected.begin() + 8192, expected.begin() + 8704, '\0');
    EXPECT_EQ(ReadAll(out_ / "jpg" / (name + ".partial")), expected);
    ExpectWrittenFilesWhole(out_);
}

// Stop is pressed only after the job has started. Depending on how far it got, the result is
// either the normal finish or "Nothing selected.", so both are accepted.
TEST_F(RecoveryDialogTest, StopEndsTheJobAndLeavesOnlyWholeFiles)
{
    TickEverything();
    ShownRecovery outcome;
    bool disabled = false;
    RunRecovery(
        out_, &outcome,
        [&](RecoveryDialog* dialog) {
            Press(dialog->stop_button_);
            disabled = !dialog->stop_button_->IsEnabled();
        },
        true);
    EXPECT_TRUE(disabled) << "Stop can be pressed once";
    EXPECT_TRUE(outcome.ended);
    const std::set<wxString> outcomes = {"Recovery finish.", "Nothing selected."};
    EXPECT_EQ(outcomes.count(outcome.result), 1u) << outcome.result;
    EXPECT_FALSE(outcome.failed_shown) << "stopped files are not failures";
    EXPECT_LE(FilesIn(out_), FoundCount());
    ExpectWrittenFilesWhole(out_);
    // Once the job has ended, the shared cancel flag must be cleared again.
    EXPECT_FALSE(RecoveryController::recovery_cancel.load());
}

TEST_F(RecoveryDialogTest, AStopAfterTheJobHasEndedCancelsNoLaterExtraction)
{
    TickEverything();
    const size_t total = FoundCount();
    ShownRecovery outcome;
    RunRecovery(
        out_, &outcome,
        [&](RecoveryDialog* dialog) {
            // Wait, without handling events, until the job has written every
            // file and ended; its end event is then still queued. Stop now.
            for (int i = 0; i < 3000 && FilesIn(out_) < total; ++i) wxMilliSleep(5);
            wxMilliSleep(300);
            Press(dialog->stop_button_);
        },
        true);
    EXPECT_EQ(outcome.result, "Recovery finish.");
    EXPECT_EQ(FilesIn(out_), total);
    EXPECT_FALSE(RecoveryController::recovery_cancel.load()) << "no stop request is left behind";

    // The next recovery writes everything.
    const fs::path again = out_ / "again";
    fs::create_directories(again);
    ShownRecovery second;
    RunRecovery(again, &second);
    EXPECT_EQ(second.result, "Recovery finish.");
    EXPECT_EQ(FilesIn(again), total);
    ExpectWrittenFilesWhole(again);
}

// Describes one output folder that refuses every write, together with the last line of the summary
// expected for it.
struct RefusingFolder {
    const char* name;
    const char* options;
    bool fill;           // its space taken before the recovery
    const char* reason;  // the line that says why
};

class RecoveryRefusedTest : public RecoveryDialogTest,
                            public ::testing::WithParamInterface<RefusingFolder> {};

TEST_P(RecoveryRefusedTest, TheSummarySaysWhyNothingCouldBeWritten)
{
    const RefusingFolder& c = GetParam();
    const fs::path dir = out_ / c.name;
    // A tmpfs mounted over dir gives a real read-only or 1 MB folder. Where mounting is not
    // allowed, the case is skipped instead of failing.
    TmpfsMount mount(dir, c.options);
    if (!mount.mounted()) GTEST_SKIP() << "tmpfs cannot be mounted here";
    if (c.fill) {
        std::FILE* filler = std::fopen((dir / "filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        const std::string block(65536, 'x');
        // Writes 64 KiB blocks until a write comes back short, which means the 1 MB tmpfs is full
        // before the recovery starts.
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {}
        std::fclose(filler);
    }
    TickEverything();
    ShownRecovery outcome;
    outcome.screenshot = std::string("recovery_") + c.name;
    RunRecovery(dir, &outcome);
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.result, "Recovery finish.");
    EXPECT_GT(outcome.result_colour.Red(), outcome.result_colour.Green() + 40) << "red";
    ASSERT_TRUE(outcome.failed_shown);
    const long n = static_cast<long>(FoundCount());
    // Every found file must be counted as failed, and the reason must be the last line.
    EXPECT_TRUE(outcome.failed.StartsWith(
        wxString::Format("%ld of the selected files could not be written.", n)))
        << outcome.failed;
    EXPECT_TRUE(outcome.failed.EndsWith(wxString("\n") + c.reason)) << outcome.failed;
    EXPECT_TRUE(outcome.counts.StartsWith(wxString::Format("0 of %ld files written", n)))
        << outcome.counts;
    EXPECT_FALSE(outcome.open_shown) << "nothing to show in the folder";
    EXPECT_TRUE(outcome.hidden_after_close);
}

// The param's name becomes the test name suffix, giving read_only and full.
INSTANTIATE_TEST_SUITE_P(
    Tmpfs, RecoveryRefusedTest,
    ::testing::Values(RefusingFolder{"read_only", "ro,size=1m", false, "The folder is read-only."},
                      RefusingFolder{"full", "size=1m", true, "The disk is full."}),
    [](const ::testing::TestParamInfo<RefusingFolder>& info) {
        return std::string(info.param.name);
    });

TEST_F(RecoveryDialogTest, BarAndCountsFollowTheJobAndTheDialogIsCentredOnItsFrame)
{
    RecoveryDialog dialog;
    ASSERT_TRUE(dialog.Create(frame_->get(), wxDefaultPosition, wxDefaultSize,
                              "Recovery progress dialog."));
    EXPECT_EQ(dialog.GetParent(), frame_->get());
    const wxRect parent = frame_->get()->GetScreenRect();
    const wxRect own = dialog.GetScreenRect();
    // Centred means the two centres lie within 2 pixels of each other on each axis.
    EXPECT_NEAR(parent.x + parent.width / 2, own.x + own.width / 2, 2);
    EXPECT_NEAR(parent.y + parent.height / 2, own.y + own.height / 2, 2);

    // Three of twelve files, 1.2 of 48.3 MB: a quarter of the files, a fortieth
    // of the bytes; the bar follows the bytes.
    RecoveryProgress& progress = CurrentRecovery();
    TickedSelection selection;
    selection.files = 12;
    selection.bytes = 50646630;
    progress.Reset(selection);
    progress.files_done = 3;
    progress.bytes_done = 1258291;
    dialog.ShowProgress();
    EXPECT_EQ(dialog.counts_text_->GetLabel(), "3 of 12 files, 1.2 of 48.3 MB");
    EXPECT_EQ(dialog.gauge_->GetValue(), 24);
    progress.files_done = 12;
    progress.bytes_done = 50646630;
    dialog.ShowProgress();
    // When all the bytes are done, the bar reaches its full range of 1000.
    EXPECT_EQ(dialog.gauge_->GetValue(), 1000);
    dialog.Show();
    guitest::Pump(50);
    Screenshot(&dialog, "recovery_counts");
    dialog.Hide();
}

// "Open folder" hands the folder to the desktop's opener as its one
// argument: a path with blanks, quotes and shell syntax arrives as it is and
// runs nothing.
TEST_F(RecoveryDialogTest, OpenFolderPassesThePathAsOneArgument)
{
    StandInOpener opener;
    // The folder name holds quotes, $(…) and backticks. If a shell ran the opener, those would
    // create the pwned files that are checked for below.
    const fs::path folder = out_ / "My \"photos\" $(touch pwned); `touch pwned2`";
    fs::create_directories(folder);

    RecoveryDialog dialog;
    ASSERT_TRUE(dialog.Create(frame_->get(), wxDefaultPosition, wxDefaultSize,
                              "Recovery progress dialog."));
    // The end state of a recovery into the folder; no job is started.
    ScanContext context;
    context.output_dir = folder.string();
    dialog.context_ = &context;
    // With a context and started_ set, the dialog is in the state it has after a recovery into
    // that folder, without a job being run.
    dialog.started_ = true;
    Press(dialog.open_button_);
    PumpUntil([&] { return !opener.Opened().empty(); }, 5000);
    // The pointer is cleared while the local context still exists, so the dialog never keeps a
    // pointer to it after it goes out of scope.
    dialog.context_ = nullptr;
    // The opener's record is the argument count, 1, followed by the path on its own line, exactly
    // as it was created.
    EXPECT_EQ(opener.Arguments(), "1\n" + folder.string() + "\n");
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned2"));
    EXPECT_FALSE(fs::exists(folder / "pwned"));
}

// Without any opener the folder's path is shown instead.
TEST_F(RecoveryDialogTest, OpenFolderWithoutAnOpenerShowsThePath)
{
    // StandInOpener takes 0 and false here; this test expects that no file manager can be started.
    StandInOpener opener(0, false);
    RecoveryDialog dialog;
    ASSERT_TRUE(dialog.Create(frame_->get(), wxDefaultPosition, wxDefaultSize,
                              "Recovery progress dialog."));
    ScanContext context;
    context.output_dir = out_.string();
    dialog.context_ = &context;
    dialog.started_ = true;
    wxString message;
    // The message box is raised from inside the button handler, so it is expected around the Press
    // call.
    wxTEST_DIALOG(Press(dialog.open_button_), ExpectMessage(&message));
    dialog.context_ = nullptr;
    EXPECT_EQ(message, "No file manager could be started. The recovered files are in " +
                           wxString::FromUTF8(out_.string()));
}

// An opener that reports failure (xdg-open exits 3 when nothing handles a
// folder) is no opened folder: the path is shown.
TEST_F(RecoveryDialogTest, OpenFolderWhoseOpenerFailsShowsThePath)
{
    // With 3 the opener does run, as the Arguments check below shows, but the dialog must still
    // show the path.
    StandInOpener opener(3);
    RecoveryDialog dialog;
    ASSERT_TRUE(dialog.Create(frame_->get(), wxDefaultPosition, wxDefaultSize,
                              "Recovery progress dialog."));
    ScanContext context;
    context.output_dir = out_.string();
    dialog.context_ = &context;
    dialog.started_ = true;
    wxString message;
    wxTEST_DIALOG(Press(dialog.open_button_), ExpectMessage(&message));
    dialog.context_ = nullptr;
    EXPECT_EQ(opener.Arguments(), "1\n" + out_.string() + "\n");
    EXPECT_EQ(message, "No file manager could be started. The recovered files are in " +
                           wxString::FromUTF8(out_.string()));
}

}  // namespace
