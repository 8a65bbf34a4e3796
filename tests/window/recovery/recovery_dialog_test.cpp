// The recovery progress dialog on the real controller: its layout, the
// outcomes it shows (written, nothing selected, files that could not be
// written), Stop, and that it can be left neither before its end event nor
// with a stop request left behind for the next extraction.
#include <set>

#include "../../rvn/test_sources.h"
#include "results_support.h"

namespace {

using namespace results_test;

class RecoveryDialogTest : public ResultsScreenFixture {
 protected:
  void SetUp() override {
    ResultsScreenFixture::SetUp();
    if (HasFatalFailure()) return;
    ScanToTheEnd();
  }

  void TickEverything() {
    ExpandRoot();
    ClickTreeTick(browser_->tree_, browser_->tree_->GetRootItem());
    ASSERT_EQ(ctx()->partition_record->ticked, 1);
  }

  size_t FoundCount() {
    size_t n = 0;
    for (FolderRecord* f = ctx()->partition_record->first_child; f; f = f->next) n += Files(f).size();
    return n;
  }

  static size_t FilesIn(const fs::path& dir) {
    size_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); it.increment(ec))
      n += it->is_regular_file();
    return n;
  }

  // Every file written holds exactly what the card holds at its place.
  void ExpectWrittenFilesWhole(const fs::path& dir) {
    for (FolderRecord* folder = ctx()->partition_record->first_child; folder; folder = folder->next) {
      for (FileRecord* f : Files(folder)) {
        const fs::path path = dir / folder->name.ToStdString() / f->name.ToStdString();
        if (fs::exists(path)) {
          EXPECT_EQ(ReadAll(path), OnCard(f)) << path;
        }
      }
    }
  }

  void RunRecovery(const fs::path& dir, RecoveryOutcome* outcome,
                   std::function<void(JtRecoveryFileDialog*)> action = nullptr, bool after_start = false) {
    wxTEST_DIALOG(browser_->Recover(ctx()), wxExpectModal<wxDirDialog>(wxString::FromUTF8(dir.string())),
                  wxExpectModal<JtRecoveryFileDialog>(outcome, std::move(action), after_start));
  }

  static void Press(wxButton* button) {
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
  }
};

TEST_F(RecoveryDialogTest, CaptionOnlyWithAMovingBarAndStopUntilTheEnd) {
  JtRecoveryFileDialog dialog;
  ASSERT_TRUE(dialog.Create(wxDefaultPosition, wxDefaultSize, "Recovery progress dialog."));
  EXPECT_STREQ(dialog.GetClassInfo()->GetClassName(), L"JtRecoveryFileDialog");
  EXPECT_TRUE(dialog.HasFlag(wxCAPTION));
  EXPECT_FALSE(dialog.HasFlag(wxSYSTEM_MENU));
  EXPECT_FALSE(dialog.HasFlag(wxCLOSE_BOX));
  EXPECT_EQ(dialog.GetParent(), nullptr);
  EXPECT_EQ(dialog.stop_button_->GetId(), 1);
  EXPECT_EQ(dialog.stop_button_->GetLabel(), "Stop");
  EXPECT_EQ(dialog.close_button_->GetId(), 2);
  EXPECT_EQ(dialog.close_button_->GetLabel(), "Close");
  EXPECT_EQ(dialog.gauge_->GetRange(), 100);
  EXPECT_EQ(dialog.result_text_->GetLabel(), "Recovery finish.");
  EXPECT_EQ(dialog.result_text_->GetForegroundColour(), *wxRED);
  EXPECT_TRUE(dialog.stop_button_->IsShown());
  EXPECT_TRUE(dialog.gauge_->IsShown());
  EXPECT_FALSE(dialog.close_button_->IsShown());
  EXPECT_FALSE(dialog.result_text_->IsShown());
  EXPECT_FALSE(dialog.started_);
  // Without a context the first idle time starts nothing.
  dialog.Show();
  guitest::Pump(50);
  wxTheApp->ProcessIdle();
  EXPECT_FALSE(dialog.started_);
  Screenshot(&dialog, "recovery_running");
  dialog.Hide();
}

TEST_F(RecoveryDialogTest, NothingTickedSaysNothingSelected) {
  RecoveryOutcome outcome;
  outcome.screenshot = "recovery_nothing_selected";
  RunRecovery(out_, &outcome);
  EXPECT_TRUE(outcome.started);
  EXPECT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.result, "Nothing selected.");
  EXPECT_FALSE(outcome.failed_shown);
  EXPECT_FALSE(outcome.stop_shown);
  EXPECT_TRUE(outcome.close_shown);
  EXPECT_TRUE(outcome.hidden_after_close);
  EXPECT_EQ(FilesIn(out_), 0u);
}

TEST_F(RecoveryDialogTest, CannotBeLeftBeforeItsEndEvent) {
  TickEverything();
  RecoveryOutcome outcome;
  bool vetoed = false, shown_after_close_button = false;
  RunRecovery(out_, &outcome, [&](JtRecoveryFileDialog* dialog) {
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

TEST_F(RecoveryDialogTest, TellsHowManyTickedFilesCouldNotBeWritten) {
  TickEverything();
  // A regular file where the jpg folder must go: none of the 250 JPEGs can
  // be written, the other folders can.
  WriteAll(out_ / "jpg", "not a folder");
  RecoveryOutcome outcome;
  outcome.screenshot = "recovery_some_not_written";
  RunRecovery(out_, &outcome);
  EXPECT_EQ(outcome.result, "Recovery finish.");
  EXPECT_TRUE(outcome.failed_shown);
  EXPECT_EQ(outcome.failed, "250 of the selected files could not be written.");
  EXPECT_EQ(FilesIn(out_), FoundCount() - 250 + 1);  // the blocking file counts itself
  ExpectWrittenFilesWhole(out_);
}

TEST_F(RecoveryDialogTest, CountsTheFilesKeptInPart) {
  // The card fails reads inside the large photo once it has been scanned:
  // the copies read through a source that fails there.
  const std::string bytes = ReadAll(TheCard().image);
  std::string large;
  for (const CardFile& f : TheCard().files)
    if (f.name == "large.jpg") large = f.bytes;
  const size_t at = bytes.find(large.substr(0, 4096));
  ASSERT_NE(at, std::string::npos);
  FailingSource failing(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), {{at + 8192, at + 8704}});
  ctx()->partition->extract_handle = failing.handle();
  TickEverything();
  RecoveryOutcome outcome;
  outcome.screenshot = "recovery_kept_in_part";
  RunRecovery(out_, &outcome);
  EXPECT_EQ(outcome.result, "Recovery finish.");
  EXPECT_TRUE(outcome.failed_shown);
  EXPECT_EQ(outcome.failed,
            "1 of the selected files could not be written.\n"
            "What could be read of 1 of them was kept as .partial files.");
  const std::string name = std::to_string(at / 512) + ".jpg";
  EXPECT_FALSE(fs::exists(out_ / "jpg" / name));
  std::string expected = large;
  std::fill(expected.begin() + 8192, expected.begin() + 8704, '\0');
  EXPECT_EQ(ReadAll(out_ / "jpg" / (name + ".partial")), expected);
  ExpectWrittenFilesWhole(out_);
}

TEST_F(RecoveryDialogTest, StopEndsTheJobAndLeavesOnlyWholeFiles) {
  TickEverything();
  RecoveryOutcome outcome;
  bool disabled = false;
  RunRecovery(
      out_, &outcome,
      [&](JtRecoveryFileDialog* dialog) {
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
  EXPECT_EQ(DomainDr::extract_cancel.load(), 0);
}

TEST_F(RecoveryDialogTest, AStopAfterTheJobHasEndedCancelsNoLaterExtraction) {
  TickEverything();
  const size_t total = FoundCount();
  RecoveryOutcome outcome;
  RunRecovery(
      out_, &outcome,
      [&](JtRecoveryFileDialog* dialog) {
        // Wait, without handling events, until the job has written every
        // file and ended; its end event is then still queued. Stop now.
        for (int i = 0; i < 3000 && FilesIn(out_) < total; ++i) wxMilliSleep(5);
        wxMilliSleep(300);
        Press(dialog->stop_button_);
      },
      true);
  EXPECT_EQ(outcome.result, "Recovery finish.");
  EXPECT_EQ(FilesIn(out_), total);
  EXPECT_EQ(DomainDr::extract_cancel.load(), 0) << "no stop request is left behind";

  // The next recovery writes everything.
  const fs::path again = out_ / "again";
  fs::create_directories(again);
  RecoveryOutcome second;
  RunRecovery(again, &second);
  EXPECT_EQ(second.result, "Recovery finish.");
  EXPECT_EQ(FilesIn(again), total);
  ExpectWrittenFilesWhole(again);
}

}  // namespace
