/*
 * Presents one scanned partition's results to the results screen: its folders, a page of at most
 * kPageRows rows of the opened folder, tick states derived from the files upward, and integrity
 * marks from checker_. Every read or write of the records takes ResultsLock, since the scan thread
 * may still append. Rows are ResultRow copies, brought up to date by RefreshMarks and
 * RefreshRowTicks. Show must come first, and each page change (Open, NextPage, PrevPage, Grow)
 * hands the page's unchecked files to the checker.
 */
#include "domain/results_view.h"

#include "common/texts.h"
#include "domain/scan_context.h"
#include "service/integrity.h"

namespace {

// The state of a box from its files and child boxes, adding to `totals`
// (may be null) on the way. A box with neither shows its own tick.
TickState Walk(const FolderRecord* folder, SelectionTotals* totals)
{
    // For example, 3 files with 2 ticked leave any true and all false, giving TICK_SOME.
    bool any = false;
    bool all = true;
    bool empty = true;
    for (const FileRecord* file = folder->first_file; file; file = file->next) {
        empty = false;
        // Every file walked is counted as found, ticked or not, nested folders included.
        if (totals) ++totals->found;
        if (file->ticked) {
            any = true;
            if (totals) {
                ++totals->files;
                totals->bytes += file->size;
            }
        } else {
            all = false;
        }
    }
    for (const FolderRecord* child = folder->first_child; child; child = child->next) {
        empty = false;
        const TickState state = Walk(child, totals);
        if (state != TICK_NONE) any = true;
        if (state != TICK_ALL) all = false;
    }
    if (empty) return folder->ticked ? TICK_ALL : TICK_NONE;
    return all ? TICK_ALL : (any ? TICK_SOME : TICK_NONE);
}

void TickBelow(FolderRecord* folder, bool ticked)
{
    // tick_new_files follows the tick, so files the scan appends later start in the same state.
    folder->ticked = ticked ? 1 : 0;
    folder->tick_new_files = ticked;
    for (FileRecord* file = folder->first_file; file; file = file->next)
        file->ticked = ticked ? 1 : 0;
    for (FolderRecord* child = folder->first_child; child; child = child->next)
        TickBelow(child, ticked);
}

void CopyMark(const FileRecord* file, ResultRow* row)
{
    // The row keeps its own copy of checked and integrity so that RefreshMarks can tell when the
    // record's values have changed.
    row->checked = file->checked;
    row->integrity = file->integrity;
    row->mark.clear();
    if (!file->checked) return;
    switch (file->integrity) {
    case Integrity::Intact:
        row->mark = Tr("intact");
        break;
    case Integrity::Damaged:
        // Not "damaged": the list says that of files over unreadable bytes.
        row->mark = Tr("broken");
        break;
    default:
        // A checked file whose answer is neither intact nor damaged shows a dash.
        row->mark = "-";
        break;
    }
}

std::string AssemblyText(const rvn_file* found)
{
    if (!found) return std::string();
    switch (found->assembly) {
    case RVN_ASSEMBLY_FILE_SYSTEM:
        return Tr("Read from its pieces as the file system records them");
    case RVN_ASSEMBLY_REJOINED:
        return Tr("Rejoined from pieces found apart");
    default:
        return std::string();
    }
}

ResultRow RowOf(FileRecord* file)
{
    ResultRow row;
    row.file = file;
    row.found_name = file->name;
    // The file system's name is preferred; e.g. folder "DCIM/100CANON" and name "IMG_0001.JPG"
    // give folder "/DCIM/100CANON" and path "/DCIM/100CANON/IMG_0001.JPG", while at the root they
    // give "/" and "/IMG_0001.JPG".
    row.name = file->original_name.empty() ? file->name : file->original_name;
    if (!file->original_name.empty()) {
        row.folder = "/" + file->original_folder;
        row.path =
            (file->original_folder.empty() ? row.folder : row.folder + "/") + file->original_name;
        if (file->deleted) {
            // A deleted entry gets " (deleted)" on both its folder and its path.
            const std::string deleted = " (" + Tr("deleted") + ")";
            row.folder += deleted;
            row.path += deleted;
        }
    }
    row.deleted = file->deleted;
    row.size = file->size;
    // Local time, for the rows of one page only: never per found file.
    if (file->modified)
        row.date = LocalTimeText(static_cast<time_t>(file->modified), "%Y-%m-%d %H:%M");
    row.ticked = file->ticked != 0;
    row.damaged = file->damaged;
    CopyMark(file, &row);
    row.assembly = AssemblyText(file->file);
    return row;
}

}  // namespace

std::string FormatCount(uint64_t count) { return CountText(count); }

void ResultsView::SetMarksChanged(std::function<void()> changed)
{
    checker_.SetNotify(std::move(changed));
}

void ResultsView::Show(ScanContext* ctx, FolderRecord* partition)
{
    // Reset runs first, so the previous partition's checks are cancelled before the new one is
    // taken.
    Reset();
    ctx_ = ctx;
    partition_ = partition;
}

void ResultsView::Reset()
{
    // No mark may be written into results about to be discarded.
    checker_.Cancel();
    partition_ = nullptr;
    opened_ = nullptr;
    page_first_ = nullptr;
    page_number_ = 0;
    rows_.clear();
}

std::vector<FolderRecord*> ResultsView::Folders() const
{
    std::vector<FolderRecord*> folders;
    if (!partition_) return folders;
    // Locked because the scan thread may be appending folders to the partition.
    ResultsLock lock(ctx_);
    for (FolderRecord* f = partition_->first_child; f; f = f->next) folders.push_back(f);
    return folders;
}

// ---- pages ----

void ResultsView::FillRows(FileRecord* first)
{
    rows_.clear();
    // Callers hold the results lock; the page stops at kPageRows rows or the end of the list.
    for (FileRecord* f = first; f && rows_.size() < static_cast<size_t>(kPageRows); f = f->next)
        rows_.push_back(RowOf(f));
}

void ResultsView::Open(FolderRecord* folder)
{
    opened_ = folder;
    // Page number 0 means that no folder is open.
    page_number_ = folder ? 1 : 0;
    rows_.clear();
    page_first_ = nullptr;
    if (!folder) {
        // Even with no folder open the checker is handed the empty row list.
        CheckRows();
        return;
    }
    {
        ResultsLock lock(ctx_);
        page_first_ = folder->first_file;
        FillRows(page_first_);
    }
    CheckRows();
}

bool ResultsView::NextPage()
{
    if (!opened_ || rows_.empty()) return false;
    // A page that is not full yet takes the scan's new files first, so that
    // pages always start at a multiple of kPageRows.
    if (rows_.size() < static_cast<size_t>(kPageRows)) return Grow();
    {
        ResultsLock lock(ctx_);
        // The next page starts with the file after the current page's last row.
        FileRecord* next = rows_.back().file->next;
        if (!next) return false;
        page_first_ = next;
        ++page_number_;
        FillRows(page_first_);
    }
    CheckRows();
    return true;
}

bool ResultsView::PrevPage()
{
    // Page 1 has nothing before it, so only later pages may go back.
    if (!opened_ || !page_first_ || page_number_ <= 1) return false;
    {
        ResultsLock lock(ctx_);
        if (!page_first_->prev) return false;
        FileRecord* first = page_first_->prev;
        // Steps back a full page: e.g. with kPageRows at 100 and the page starting at the 201st
        // file, prev reaches the 200th and 99 more steps reach the 101st.
        for (int counted = 1; counted < kPageRows && first->prev; ++counted) first = first->prev;
        page_first_ = first;
        --page_number_;
        FillRows(page_first_);
    }
    CheckRows();
    return true;
}

bool ResultsView::Grow()
{
    // Grow only tops up a page that is not yet full, such as the last page while the scan appends.
    if (!opened_ || rows_.size() >= static_cast<size_t>(kPageRows)) return false;
    size_t before = 0;
    {
        ResultsLock lock(ctx_);
        FileRecord* next = rows_.empty() ? opened_->first_file : rows_.back().file->next;
        // A page that had no rows yet starts at the folder's first file.
        if (rows_.empty()) page_first_ = next;
        before = rows_.size();
        for (FileRecord* f = next; f && rows_.size() < static_cast<size_t>(kPageRows); f = f->next)
            rows_.push_back(RowOf(f));
    }
    // Nothing new arrived: no rows changed, so nothing is handed to the checker.
    if (rows_.size() == before) return false;
    CheckRows();
    return true;
}

// ---- integrity marks ----

void ResultsView::CheckRows(FileRecord* first)
{
    std::vector<FileRecord*> files;
    files.reserve(rows_.size() + 1);
    // The given file goes first so the checker takes it before the rest; rows already checked are
    // skipped and the first file is not listed twice.
    if (first) files.push_back(first);
    for (const ResultRow& row : rows_)
        if (!row.checked && row.file != first) files.push_back(row.file);
    checker_.Check(ctx_, files);
}

void ResultsView::CheckFirst(size_t row)
{
    if (row >= rows_.size()) return;
    CheckRows(rows_[row].file);
}

std::vector<size_t> ResultsView::RefreshMarks()
{
    std::vector<size_t> changed;
    ResultsLock lock(ctx_);
    for (size_t i = 0; i < rows_.size(); ++i) {
        ResultRow& row = rows_[i];
        // Only rows whose copied mark differs from the record are refreshed; their indices are
        // returned so that just those rows are redrawn.
        if (row.checked == row.file->checked && row.integrity == row.file->integrity) continue;
        CopyMark(row.file, &row);
        changed.push_back(i);
    }
    return changed;
}

// ---- ticks ----

TickState ResultsView::StateOf(const FolderRecord* folder) const
{
    if (!folder) return TICK_NONE;
    ResultsLock lock(ctx_);
    return Walk(folder, nullptr);
}

TickSummary ResultsView::Summarise() const
{
    TickSummary summary;
    // With no partition shown, the summary stays empty.
    if (!partition_) return summary;
    ResultsLock lock(ctx_);
    bool any = false;
    bool all = true;
    for (FolderRecord* f = partition_->first_child; f; f = f->next) {
        const TickState state = Walk(f, &summary.totals);
        summary.folders.emplace_back(f, state);
        if (state != TICK_NONE) any = true;
        if (state != TICK_ALL) all = false;
    }
    // The partition holds no files of its own.
    if (summary.folders.empty() && !partition_->first_file)
        summary.root = partition_->ticked ? TICK_ALL : TICK_NONE;
    else if (partition_->first_file)
        summary.root = Walk(partition_, nullptr);
    else
        summary.root = all ? TICK_ALL : (any ? TICK_SOME : TICK_NONE);
    // The totals cover every file of every folder walked, ticked or not for found and ticked only
    // for files and bytes.
    return summary;
}

void ResultsView::SyncFolder(FolderRecord* folder) const
{
    const TickState state = Walk(folder, nullptr);
    // A folder is ticked when anything below it is ticked, but takes new files ticked only when
    // all below are.
    folder->ticked = state != TICK_NONE ? 1 : 0;
    folder->tick_new_files = state == TICK_ALL;
}

void ResultsView::SyncRoot() const
{
    if (partition_) SyncFolder(partition_);
}

void ResultsView::TickFolder(FolderRecord* folder, bool ticked)
{
    if (!folder) return;
    {
        ResultsLock lock(ctx_);
        // Ticking the partition itself needs no upward pass: TickBelow has already set its flags.
        TickBelow(folder, ticked);
        // The boxes above follow: each shows some or all of what is below.
        if (folder != partition_) {
            // Ancestors are brought in line from the nearest up to, but not including, the
            // partition, which SyncRoot then handles.
            for (FolderRecord* up = folder->parent; up && up != partition_; up = up->parent)
                SyncFolder(up);
            SyncRoot();
        }
    }
    // Called after the lock is released, since it takes the lock itself.
    RefreshRowTicks();
}

void ResultsView::ToggleFolder(FolderRecord* folder)
{
    if (!folder) return;
    // Anything short of all ticked becomes all ticked; a fully ticked folder becomes unticked.
    TickFolder(folder, StateOf(folder) != TICK_ALL);
}

void ResultsView::TickRow(size_t row, bool ticked)
{
    if (row >= rows_.size()) return;
    FileRecord* file = rows_[row].file;
    // The row's copy changes at once; the record and the boxes above change under the lock.
    rows_[row].ticked = ticked;
    ResultsLock lock(ctx_);
    file->ticked = ticked ? 1 : 0;
    // Each ancestor below the partition is recomputed from its contents, then the partition
    // through SyncRoot.
    for (FolderRecord* up = file->parent; up && up != partition_; up = up->parent) SyncFolder(up);
    SyncRoot();
}

void ResultsView::ToggleRow(size_t row)
{
    if (row >= rows_.size()) return;
    TickRow(row, !rows_[row].ticked);
}

void ResultsView::RefreshRowTicks()
{
    ResultsLock lock(ctx_);
    // Rows are recopied from their records, so ticks set through a folder show on the page.
    for (ResultRow& row : rows_) row.ticked = row.file->ticked != 0;
}

bool IsPreviewKind(const std::string& kind) { return kind_previewable(kind.c_str()); }
