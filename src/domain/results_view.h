// What the results browser shows of one scanned partition: the folders, the
// shown folder's files a page at a time, the tick state of every box and the
// totals of what is ticked. The browser only draws what this gives and
// forwards the user's clicks to it.
//
// Threads: GUI thread only. While a scan or a recovery runs, the scan thread
// appends to the lists and the recovery thread reads the ticks; every read of
// the lists and every write of a tick here holds the scan context's
// results_mutex (ResultsLock; no lock without a context). Rows are copies taken under the lock; their
// `file` pointers stay valid until the results are discarded (Reset first).
//
// Ticks. A file row is ticked or not. A folder box, and the partition's root
// box, shows none, some or all of the files below it ticked; a box without
// files shows its own tick. Ticking a box ticks every file below it, and
// unticking it unticks them. A box that shows all keeps showing all while the
// scan adds to it: its new files, and for the root its new kinds, start
// ticked. The folders' and the root's `ticked` say whether anything below is
// ticked, which is what the recovery walks by.
#ifndef REVENNA_DOMAIN_RESULTS_VIEW_H
#define REVENNA_DOMAIN_RESULTS_VIEW_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "domain/integrity_worker.h"
#include "domain/result_model.h"

struct ScanContext;

enum TickState {
    TICK_NONE = 0,  // nothing below is ticked
    TICK_ALL = 1,   // everything below is ticked
    TICK_SOME = 2,  // some, not all
};

// One row of the shown page, copied from its record.
struct ResultRow {
    FileRecord* file = nullptr;  // not owned
    std::string name;        // the file system's name when it names the file, else the found name
    std::string found_name;  // the found name ("1052672.jpg")
    std::string folder;      // the file system's folder ("/DCIM/100CANON", "/" at its root),
                             // with " (deleted)" when its entry is deleted; empty when unknown
    std::string path;        // its folder and name ("/DCIM/100CANON/IMG_0001.JPG"), with
                             // " (deleted)" likewise; empty when unknown
    bool deleted = false;    // the file system's entry is deleted
    uint64_t size = 0;
    std::string date;  // modified, local time ("2024-05-01 14:03"); empty when unknown
    bool ticked = false;
    bool damaged = false;  // it overlaps bytes the scan could not read
    bool checked = false;  // its integrity check has run
    Integrity integrity = Integrity::Unchecked;
    std::string mark;  // "intact", "broken", "-" (no check for the kind); empty until checked
    // How the file was put together, a line of its tooltip; empty for a
    // file read as one run from where the scan found it.
    std::string assembly;
};

// What is ticked, and how much was found, below the partition.
struct SelectionTotals {
    uint64_t files = 0;  // ticked files
    uint64_t bytes = 0;  // their sizes added up
    uint64_t found = 0;  // all found files
};

// Every box's state and the totals, taken in one walk under one lock.
struct TickSummary {
    TickState root = TICK_NONE;
    std::vector<std::pair<FolderRecord*, TickState>> folders;  // below the root, in order
    SelectionTotals totals;
};

class ResultsView {
public:
    // Rows on one page of the file list.
    static constexpr int kPageRows = 100;

    ResultsView() = default;
    ResultsView(const ResultsView&) = delete;
    ResultsView& operator=(const ResultsView&) = delete;

    // Called on the checker's thread each time marks were written (empty:
    // nobody is told; marks are still written). Set it before the first page
    // is opened.
    void SetMarksChanged(std::function<void()> changed);
    // Starts showing a partition's results; `ctx` (may be null) guards them.
    void Show(ScanContext* ctx, FolderRecord* partition);
    // Forgets the partition, the page and the rows (before the results are
    // discarded).
    void Reset();
    FolderRecord* partition() const { return partition_; }

    // The folders directly below the partition, in the order found.
    std::vector<FolderRecord*> Folders() const;

    // Paging through one folder's files. Open shows page 1 of the folder
    // (the partition itself holds no files: its page is empty).
    void Open(FolderRecord* folder);
    // Next and Prev change the page and return true when there is one.
    bool NextPage();
    bool PrevPage();
    // Adds the files the scan appended since, while the page has room.
    // True when rows were added.
    bool Grow();
    FolderRecord* opened() const { return opened_; }
    int page_number() const { return page_number_; }  // from 1; 0 when nothing is open
    const std::vector<ResultRow>& rows() const { return rows_; }

    // Ticks.
    TickState StateOf(const FolderRecord* folder) const;
    TickSummary Summarise() const;
    // Ticks or unticks every file below the folder (or the partition).
    void TickFolder(FolderRecord* folder, bool ticked);
    // A click on a box: one that shows all is unticked, any other ticked.
    void ToggleFolder(FolderRecord* folder);
    void TickRow(size_t row, bool ticked);
    void ToggleRow(size_t row);
    // Reads the shown rows' ticks again (after a box changed them).
    void RefreshRowTicks();

    // Integrity marks.
    // Checks the row's file before the rest of the page's.
    void CheckFirst(size_t row);
    // Reads the shown rows' marks again; returns the rows whose mark changed.
    std::vector<size_t> RefreshMarks();
    IntegrityWorker& checker() { return checker_; }

private:
    // Under the lock: the boxes' flags from their files, after a change.
    void SyncFolder(FolderRecord* folder) const;
    void SyncRoot() const;
    void FillRows(FileRecord* first);
    // Hands the page's unchecked files to the worker, `first` (may be null)
    // before the others.
    void CheckRows(FileRecord* first = nullptr);

    ScanContext* ctx_ = nullptr;
    FolderRecord* partition_ = nullptr;  // not owned
    FolderRecord* opened_ = nullptr;     // the folder whose files are shown
    FileRecord* page_first_ = nullptr;   // first file of the page; null when empty
    int page_number_ = 0;
    std::vector<ResultRow> rows_;
    // Declared last: destroyed (and joined) first.
    IntegrityWorker checker_;
};

// "1,204": a count with the language's thousands separator.
std::string FormatCount(uint64_t count);

// Whether the preview pane can draw the files of a kind, by its folder name
// ("jpg"); the kinds' own list answers (through the scan service).
bool IsPreviewKind(const std::string& kind);

#endif
