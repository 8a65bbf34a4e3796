#include "domain/results_view.h"

#include <wx/numformatter.h>
#include <wx/thread.h>

#include "domain/scan_context.h"

namespace {


// The state of a box from its files and child boxes, adding to `totals`
// (may be null) on the way. A box with neither shows its own tick.
TickState Walk(const FolderRecord* folder, SelectionTotals* totals)
{
    bool any = false;
    bool all = true;
    bool empty = true;
    for (const FileRecord* file = folder->first_file; file; file = file->next) {
        empty = false;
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
    folder->ticked = ticked ? 1 : 0;
    folder->tick_new_files = ticked;
    for (FileRecord* file = folder->first_file; file; file = file->next) file->ticked = ticked ? 1 : 0;
    for (FolderRecord* child = folder->first_child; child; child = child->next) TickBelow(child, ticked);
}

ResultRow RowOf(FileRecord* file)
{
    ResultRow row;
    row.file = file;
    row.name = file->name;
    row.size = file->size;
    row.date = file->date;
    row.ticked = file->ticked != 0;
    row.damaged = file->damaged;
    return row;
}

}  // namespace

ListsLock::ListsLock(ScanContext* ctx) : mutex_(ctx ? ctx->mutex : nullptr)
{
    if (mutex_) mutex_->Lock();
}

ListsLock::~ListsLock()
{
    if (mutex_) mutex_->Unlock();
}

wxString FormatCount(uint64_t count)
{
    return wxNumberFormatter::ToString(static_cast<wxLongLong_t>(count),
                                       wxNumberFormatter::Style_WithThousandsSep);
}

void ResultsView::Show(ScanContext* ctx, FolderRecord* partition)
{
    Reset();
    ctx_ = ctx;
    partition_ = partition;
}

void ResultsView::Reset()
{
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
    ListsLock lock(ctx_);
    for (FolderRecord* f = partition_->first_child; f; f = f->next) folders.push_back(f);
    return folders;
}

// ---- pages ----

void ResultsView::FillRows(FileRecord* first)
{
    rows_.clear();
    for (FileRecord* f = first; f && rows_.size() < static_cast<size_t>(kPageRows); f = f->next)
        rows_.push_back(RowOf(f));
}

void ResultsView::Open(FolderRecord* folder)
{
    opened_ = folder;
    page_number_ = folder ? 1 : 0;
    rows_.clear();
    page_first_ = nullptr;
    if (!folder) return;
    ListsLock lock(ctx_);
    page_first_ = folder->first_file;
    FillRows(page_first_);
}

bool ResultsView::NextPage()
{
    if (!opened_ || rows_.empty()) return false;
    // A page that is not full yet takes the scan's new files first, so that
    // pages always start at a multiple of kPageRows.
    if (rows_.size() < static_cast<size_t>(kPageRows)) return Grow();
    ListsLock lock(ctx_);
    FileRecord* next = rows_.back().file->next;
    if (!next) return false;
    page_first_ = next;
    ++page_number_;
    FillRows(page_first_);
    return true;
}

bool ResultsView::PrevPage()
{
    if (!opened_ || !page_first_ || page_number_ <= 1) return false;
    ListsLock lock(ctx_);
    if (!page_first_->prev) return false;
    FileRecord* first = page_first_->prev;
    for (int counted = 1; counted < kPageRows && first->prev; ++counted) first = first->prev;
    page_first_ = first;
    --page_number_;
    FillRows(page_first_);
    return true;
}

bool ResultsView::Grow()
{
    if (!opened_ || rows_.size() >= static_cast<size_t>(kPageRows)) return false;
    ListsLock lock(ctx_);
    FileRecord* next = rows_.empty() ? opened_->first_file : rows_.back().file->next;
    if (rows_.empty()) page_first_ = next;
    const size_t before = rows_.size();
    for (FileRecord* f = next; f && rows_.size() < static_cast<size_t>(kPageRows); f = f->next)
        rows_.push_back(RowOf(f));
    return rows_.size() > before;
}

// ---- ticks ----

TickState ResultsView::StateOf(const FolderRecord* folder) const
{
    if (!folder) return TICK_NONE;
    ListsLock lock(ctx_);
    return Walk(folder, nullptr);
}

TickSummary ResultsView::Summarise() const
{
    TickSummary summary;
    if (!partition_) return summary;
    ListsLock lock(ctx_);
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
    return summary;
}

void ResultsView::SyncFolder(FolderRecord* folder) const
{
    const TickState state = Walk(folder, nullptr);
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
        ListsLock lock(ctx_);
        TickBelow(folder, ticked);
        // The boxes above follow: each shows some or all of what is below.
        if (folder != partition_) {
            for (FolderRecord* up = folder->parent; up && up != partition_; up = up->parent) SyncFolder(up);
            SyncRoot();
        }
    }
    RefreshRowTicks();
}

void ResultsView::ToggleFolder(FolderRecord* folder)
{
    if (!folder) return;
    TickFolder(folder, StateOf(folder) != TICK_ALL);
}

void ResultsView::TickRow(size_t row, bool ticked)
{
    if (row >= rows_.size()) return;
    FileRecord* file = rows_[row].file;
    rows_[row].ticked = ticked;
    ListsLock lock(ctx_);
    file->ticked = ticked ? 1 : 0;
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
    ListsLock lock(ctx_);
    for (ResultRow& row : rows_) row.ticked = row.file->ticked != 0;
}
