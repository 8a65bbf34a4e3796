// The scan and recovery of one revenna-carve run.
#include "cli/carve.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <dirent.h>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cli/card_text.h"
#include "cli/dfxml.h"
#include "cli/found_list.h"
#include "cli/sha256.h"
#include "service/fs_names.h"
#include "service/integrity.h"
#include "service/recovery_writer.h"

namespace {

// The signal that asked the run to stop; 0 while it goes on. Set by the
// signal handler on whichever thread takes the signal, read by the scan and by
// the copying thread: a lock-free atomic is both signal-safe and ordered
// between threads, which a volatile sig_atomic_t is not.
std::atomic<int> g_stop{0};
static_assert(std::atomic<int>::is_always_lock_free, "g_stop is set in a signal handler");

using Clock = std::chrono::steady_clock;

// Found files on their way from the scan to the run's worker. Bounded, so a
// scan that finds faster than the worker writes waits for it.
class FoundQueue {
public:
    void put(rvn_file* file)
    {
        std::unique_lock<std::mutex> hold(lock_);
        room_.wait(hold, [this] { return files_.size() < kLimit; });
        files_.push_back(file);
        ready_.notify_one();
    }
    // Null once the queue is closed and empty.
    rvn_file* take()
    {
        std::unique_lock<std::mutex> hold(lock_);
        ready_.wait(hold, [this] { return !files_.empty() || closed_; });
        if (files_.empty()) return nullptr;
        rvn_file* file = files_.front();
        files_.pop_front();
        room_.notify_one();
        return file;
    }
    void close()
    {
        std::lock_guard<std::mutex> hold(lock_);
        closed_ = true;
        ready_.notify_all();
    }

private:
    static constexpr size_t kLimit = 4096;
    std::mutex lock_;
    std::condition_variable ready_, room_;
    std::deque<rvn_file*> files_;
    bool closed_ = false;
};

struct CarveRun {
    const CarveOptions* options = nullptr;
    rvn_node* partition = nullptr;
    uint64_t start = 0;     // region start (absolute)
    uint64_t region = 0;    // region size
    uint64_t furthest = 0;  // furthest position the engine reported
    Clock::time_point began;
    Clock::time_point last_progress;
    unsigned calls = 0;
    bool progress = false;  // progress line on a terminal
    bool progress_shown = false;
    uint64_t found = 0;
    std::map<std::string, uint64_t> per_category;  // found files by category
    recovery_writer writer;                        // names and folders of this run's copies
    uint64_t written_files = 0;
    uint64_t written_bytes = 0;
    std::vector<std::string> failed;   // files that could not be written whole
    uint64_t unwritten = 0;            // found after the output was lost, so not written
    bool output_lost = false;          // the output cannot take files any more (worker only)
    std::vector<std::string> partial;  // of them, the ".partial" files kept
    std::vector<ReportEntry> report;
    FsIndex names;                 // the file system's names for the region
    bool check_integrity = false;  // listed, reported or filtered on
    uint64_t skipped_damaged = 0;  // not written for --only-intact
    FoundQueue queue;              // found files for the worker
};

double seconds_since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// False when the folder exists and holds anything.
bool folder_is_new_or_empty(const std::string& path, bool* is_dir)
{
    struct stat st {};
    *is_dir = true;
    if (::stat(path.c_str(), &st) != 0) return true;
    if (!S_ISDIR(st.st_mode)) {
        *is_dir = false;
        return false;
    }
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return false;
    bool empty = true;
    while (struct dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return empty;
}

std::string human_bytes(double bytes)
{
    char text[32];
    const char* units[] = {"B", "KB", "MB", "GB", "TB"};
    int u = 0;
    while (bytes >= 1024.0 && u < 4) {
        bytes /= 1024.0;
        ++u;
    }
    std::snprintf(text, sizeof text, u ? "%.1f %s" : "%.0f %s", bytes, units[u]);
    return text;
}

void show_progress(CarveRun& run, uint64_t pos, bool final)
{
    if (!run.progress) return;
    double elapsed = seconds_since(run.began);
    uint64_t done = pos > run.start ? pos - run.start : 0;
    if (done > run.region) done = run.region;
    double percent = run.region ? 100.0 * (double)done / (double)run.region : 100.0;
    double rate = elapsed > 0 ? (double)done / elapsed : 0;
    char eta[32] = "--:--";
    if (rate > 0 && done < run.region) {
        uint64_t left = (uint64_t)((double)(run.region - done) / rate);
        std::snprintf(eta, sizeof eta, "%02" PRIu64 ":%02" PRIu64, left / 60, left % 60);
    }
    std::fprintf(stderr, "\r%5.1f%%  %8.1f MB/s  %" PRIu64 " files  %s left   ", percent,
                 rate / 1048576.0, run.found, final ? "00:00" : eta);
    if (final) std::fputc('\n', stderr);
    std::fflush(stderr);
    run.progress_shown = true;
}

int extraction_callback(uint64_t, uint64_t, rvn_file*, void*) { return g_stop ? -2 : 0; }

// Copies one found file out (see recovery_writer for names and partial copies).
void recover_found(CarveRun& run, rvn_file* file, const FsEntry* named, ReportEntry& entry)
{
    const std::string& out = run.options->output_dir;
    recovery_request request;
    request.file = file;
    request.holder = run.partition->extract_handle;
    request.folder = file->category->name;
    request.progress = extraction_callback;
    // A file the file system names goes under that name (and, when asked, its
    // folders); names from the medium are made safe first.
    request.name = file->name;
    if (named) {
        std::string safe = fs_safe_name(named->name);
        if (!safe.empty()) request.name = safe;
        std::string sub = run.options->keep_folders ? fs_safe_folder(named->folder) : "";
        if (!sub.empty()) request.folder += "/" + sub;
        request.modified = (std::time_t)named->mtime;
        request.accessed = (std::time_t)named->atime;
    }
    const recovery_result done = run.writer.write(request);
    if (!done.whole) {
        if (g_stop) return;
        const std::string tried = out + "/" + request.folder + "/" + request.name;
        run.failed.push_back(tried);
        if (done.output_lost) {
            // Said once: every file after this one would fail the same way.
            run.output_lost = true;
            std::fprintf(stderr,
                         "\nrevenna-carve: %s cannot take any more files (%s, writing %s): "
                         "the scan goes on, but no further file is written\n",
                         terminal_text(out).c_str(), std::strerror(done.error),
                         terminal_text(tried).c_str());
        } else if (!done.partial.empty()) {
            run.partial.push_back(done.partial);
            std::fprintf(stderr,
                         "\nrevenna-carve: could not write %s whole; its readable part "
                         "(%s of %s, %s unreadable as zeros) is kept as %s\n",
                         terminal_text(tried).c_str(),
                         human_bytes((double)done.copy.written).c_str(),
                         human_bytes((double)file->size).c_str(),
                         human_bytes((double)done.copy.unreadable_bytes).c_str(),
                         terminal_text(done.partial).c_str());
        } else {
            std::fprintf(stderr, "\nrevenna-carve: could not write %s%s%s\n",
                         terminal_text(tried).c_str(), done.error ? ": " : "",
                         done.error ? std::strerror(done.error) : "");
        }
        return;
    }
    run.written_files++;
    run.written_bytes += file->size;
    entry.filename = done.relative;
    if (!run.options->report_path.empty()) entry.sha256 = sha256_file(done.path);
}

// What is done with each found file, in the order the scan found them, on the
// run's worker thread: its file system name, its integrity check, its --list
// line, its copy and its report entry. Checks and copies read the source
// through their own reads, so the scan goes on meanwhile.
void handle_found(CarveRun& run, rvn_file* file)
{
    // The file system's entry for it first: its record of where the file
    // lies may lay it out anew (fs_assemble). Rebuilding a deleted FAT file
    // costs integrity checks: a run that neither lists, reports nor writes
    // files does not need its layout.
    const bool uses_layout = run.check_integrity || !run.options->output_dir.empty();
    Integrity checked = Integrity::Unchecked;
    const FsEntry* named = fs_assemble(
        file, run.names, uses_layout ? run.partition->extract_handle : RVN_NO_HANDLE, &checked);
    ReportEntry entry;
    entry.filename = std::string(file->category->name) + "/" + file->name;
    entry.size = file->size;
    entry.offset = file->offset;
    entry.damaged = file->damaged != 0;
    entry.assembly = rvn_assembly_name(file->assembly);
    entry.pieces.assign(file->pieces, file->pieces + file->piece_count);
    if (named) {
        entry.original_path = fs_entry_path(*named);
        entry.mtime = fs_iso_time(named->mtime);
        entry.crtime = fs_iso_time(named->crtime);
        entry.atime = fs_iso_time(named->atime);
        entry.deleted = named->deleted;
        // The carve is the truth about the content; a differing size the
        // entry records is noted beside it.
        if (named->size != file->size) entry.original_size = named->size;
    }
    // A file put together from pieces that is written is always checked:
    // whether it holds together decides the name it is written under.
    const bool assembled = file->assembly != RVN_ASSEMBLY_CONTIGUOUS;
    Integrity integrity = Integrity::Unchecked;
    if (run.check_integrity || (assembled && !run.options->output_dir.empty())) {
        integrity =
            checked != Integrity::Unchecked
                ? checked
                : check_found_file(run.partition->extract_handle, file->pieces, file->piece_count,
                                   file->offset, file->size, file->category->name);
        if (run.check_integrity) entry.integrity = integrity_name(integrity);
    }
    // Its original name would claim the file system's file came back whole.
    const FsEntry* name_from = assembled && integrity == Integrity::Damaged ? nullptr : named;
    if (run.options->list) {
        ListRow row;
        row.type = file->category->name;
        row.name = file->name;
        row.offset = file->offset;
        row.size = file->size;
        row.damaged = file->damaged != 0;
        if (named) {
            row.original_path = entry.original_path;
            if (named->mtime) row.mtime = entry.mtime;
            row.state = named->deleted ? "deleted" : "allocated";
        }
        if (entry.original_size) row.entry_size = entry.original_size;
        if (run.check_integrity) row.integrity = entry.integrity;
        row.assembly = entry.assembly;
        const std::string line =
            (run.options->json ? list_json_line(row) : list_text_line(row)) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    if (!run.options->output_dir.empty() && !g_stop) {
        if (run.options->only_intact && integrity == Integrity::Damaged)
            run.skipped_damaged++;
        else if (run.output_lost)
            run.unwritten++;
        else
            recover_found(run, file, name_from, entry);
    }
    if (!run.options->report_path.empty()) run.report.push_back(std::move(entry));
}

int scan_callback(uint64_t /*end*/, uint64_t pos, rvn_file* file, void* user)
{
    CarveRun& run = *static_cast<CarveRun*>(user);
    if (g_stop) return -2;
    if (file) {
        run.found++;
        run.per_category[file->category->name]++;
        // The engine's records stay in the tree until the run ends.
        run.queue.put(file);
        return 0;
    }
    if (pos > run.furthest) run.furthest = pos;
    // Looking at the clock on every call would cost more than the test itself.
    if (run.progress && (++run.calls & 1023) == 0) {
        auto now = Clock::now();
        if (now - run.last_progress >= std::chrono::milliseconds(100)) {
            run.last_progress = now;
            show_progress(run, pos, false);
        }
    }
    return 0;
}

// A file the file system maps and the scan did not find, after the scan.
int unfound_callback(uint64_t, uint64_t, rvn_file* file, void* user)
{
    CarveRun& run = *static_cast<CarveRun*>(user);
    if (g_stop) return -2;
    run.found++;
    run.per_category[file->category->name]++;
    handle_found(run, file);
    return 0;
}

void on_signal(int sig) { g_stop = sig; }

// Whether the first `size` bytes of the pieces overlap any of the runs
// (in order, not overlapping each other).
bool pieces_overlap(const std::vector<rvn_piece>& pieces, uint64_t size,
                    const std::vector<rvn_byte_run>& runs)
{
    uint64_t left = size;
    for (const rvn_piece& p : pieces) {
        if (left == 0) break;
        const uint64_t end = p.offset + std::min(p.length, left);
        left -= std::min(p.length, left);
        auto it = std::upper_bound(runs.begin(), runs.end(), p.offset,
                                   [](uint64_t at, const rvn_byte_run& r) { return at < r.end; });
        if (it != runs.end() && it->start < end) return true;
    }
    return false;
}

std::string iso_now()
{
    char text[64];
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

}  // namespace

void request_carve_stop() { g_stop = SIGINT; }

namespace {

// False, with the reason on standard error, when the output folder is not
// new or empty, or lies on the media being scanned: refused before the
// source is even opened.
bool output_folder_is_safe(const CarveOptions& options)
{
    if (options.output_dir.empty()) return true;
    bool is_dir = true;
    if (!folder_is_new_or_empty(options.output_dir, &is_dir)) {
        std::fprintf(stderr, "revenna-carve: %s %s\n", terminal_text(options.output_dir).c_str(),
                     is_dir ? "is not empty: choose a new or empty folder"
                            : "exists and is not a folder");
        return false;
    }
    // An image file is written onto through a loop device over it (a
    // mounted image); the guard follows those.
    std::string device = cli_source_device(options);
    if (device.empty()) device = options.source;
    if (rvn_folder_on_device(options.output_dir.c_str(), device.c_str())) {
        struct stat st {};
        const bool image = ::stat(device.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        std::fprintf(stderr,
                     "revenna-carve: %s lies on %s, the %s being scanned: writing there "
                     "would destroy the data being recovered. Choose a folder on another "
                     "drive.\n",
                     terminal_text(options.output_dir).c_str(), terminal_text(device).c_str(),
                     image ? "image" : "device");
        return false;
    }
    return true;
}

// The run's summary on standard error: what was found, per category, what
// could not be read, written or was skipped.
void print_summary(const CarveRun& run, const CarveOptions& options,
                   const rvn_scan_outcome& outcome, double elapsed, int stop_signal)
{
    const bool stopped = stop_signal != 0;
    const char* stopped_by = stop_signal == SIGTERM ? "Stopped by SIGTERM before the end: found"
                                                    : "Stopped by SIGINT before the end: found";
    std::fprintf(
        stderr, "%s %" PRIu64 " files in %.1f s (%s/s)\n", stopped ? stopped_by : "Found",
        run.found, elapsed,
        human_bytes(elapsed > 0 ? (double)(run.furthest - run.start) / elapsed : 0).c_str());
    for (const auto& [name, count] : run.per_category)
        std::fprintf(stderr, "  %-6s %" PRIu64 "\n", name.c_str(), count);
    if (outcome.unreadable_bytes > 0)
        std::fprintf(stderr,
                     "Unreadable: %s (%" PRIu64 " bytes in %zu stretches) could not be read and "
                     "were searched as zeros\n",
                     human_bytes((double)outcome.unreadable_bytes).c_str(),
                     outcome.unreadable_bytes, outcome.unreadable.size());
    if (!options.output_dir.empty())
        std::fprintf(stderr, "Written: %" PRIu64 " files, %s into %s\n", run.written_files,
                     human_bytes((double)run.written_bytes).c_str(),
                     terminal_text(options.output_dir).c_str());
    if (run.skipped_damaged)
        std::fprintf(stderr, "Not written: %" PRIu64 " damaged files (--only-intact)\n",
                     run.skipped_damaged);
}

// The media against the hashes its container stores (checked only when the
// scan read it whole, front to back), told on standard error.
std::vector<ReportHash> stored_hashes(rvn_node* partition)
{
    std::vector<ReportHash> hashes;
    rvn_stored_hash stored[2];
    const int stored_count = rvn_source_hashes(partition->scan_handle, stored, 2);
    for (int i = 0; i < stored_count; ++i) {
        ReportHash h;
        h.type = stored[i].type;
        h.stored = stored[i].stored;
        h.computed = stored[i].computed;
        h.check = stored[i].state == RVN_HASH_MATCHED      ? "matched"
                  : stored[i].state == RVN_HASH_MISMATCHED ? "mismatched"
                                                           : "not checked";
        std::fprintf(
            stderr, "Stored %s %s: %s\n", terminal_text(h.type).c_str(),
            terminal_text(h.stored).c_str(),
            stored[i].state == RVN_HASH_MATCHED ? "matches the media read"
            : stored[i].state == RVN_HASH_MISMATCHED
                ? ("DOES NOT MATCH the media read (" + terminal_text(h.computed) + ")").c_str()
                : "not checked (the media was not read whole)");
        hashes.push_back(std::move(h));
    }
    return hashes;
}

}  // namespace

int run_carve(const CarveOptions& options)
{
    g_stop = 0;
    int exit_code = kExitDone;
    std::string error;

    // Refuse an unsafe output folder before touching anything.
    if (!output_folder_is_safe(options)) return kExitUsage;

    rvn_node* root = rvn_node_new(nullptr, "root");
    rvn_node* partition = cli_open_source(options, root, &error, &exit_code);
    if (!partition) {
        std::fprintf(stderr, "revenna-carve: %s\n", terminal_text(error).c_str());
        rvn_free_tree(root);
        return exit_code;
    }

    CarveRun run;
    if (!options.output_dir.empty()) {
        int why_errno = 0;
        const output_refusal why = run.writer.open(options.output_dir, true, &why_errno);
        if (why != output_refusal::none) {
            std::fprintf(stderr, "revenna-carve: %s %s\n",
                         terminal_text(options.output_dir).c_str(),
                         output_refusal_text(why, why_errno).c_str());
            rvn_free_tree(root);
            return kExitUsage;
        }
    }
    run.options = &options;
    run.partition = partition;
    run.start = partition->start_offset;
    run.region = partition->size;
    run.began = Clock::now();
    run.last_progress = run.began;
    run.progress = !options.quiet && ::isatty(STDERR_FILENO);
    std::string start_time = iso_now();
    run.check_integrity = options.list || !options.report_path.empty() || options.only_intact;

    struct sigaction sa {
    }, old_int{}, old_term{};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &old_int);
    sigaction(SIGTERM, &sa, &old_term);

    rvn_scan_outcome outcome;
    // The worker first reads the file system's names while the scan starts
    // (found files wait in the queue): the walk is bounded in time, and a
    // region without a readable file system just gives none.
    std::thread worker([&run, &options, partition] {
        run.names = fs_names_build(partition->extract_handle, run.start, run.region);
        if (!options.quiet && !run.names.fs_type.empty())
            std::fprintf(stderr,
                         "%sFile system: %s, %" PRIu64 " file entries, %zu with a data "
                         "start (%.2f s%s)\n",
                         run.progress ? "\n" : "", terminal_text(run.names.fs_type).c_str(),
                         run.names.entries, run.names.by_offset.size(), run.names.seconds,
                         run.names.cut_short ? ", cut short" : "");
        while (rvn_file* file = run.queue.take()) handle_found(run, file);
    });
    // Standard output carries the list: the engine's notes go to standard
    // error, or nowhere when asked to be quiet.
    rvn_route_diagnostics(options.quiet ? nullptr : stderr);
    rvn_scan_types(partition, options.types.c_str(), scan_callback, &run, &outcome);
    run.queue.close();
    worker.join();
    // Then the files the file system maps that the scan did not find, when
    // every kind was asked for: they follow in the list, the copies and the
    // report as found files do.
    if (options.types.empty() && !g_stop)
        fs_add_unfound(partition, run.names, unfound_callback, &run);

    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
    double elapsed = seconds_since(run.began);

    const int stop_signal = g_stop;
    const bool stopped = stop_signal != 0;
    const uint64_t region_end = run.start + run.region;
    bool read_short =
        !stopped && (outcome.end == RVN_SCAN_SHRANK || outcome.end == RVN_SCAN_VANISHED ||
                     outcome.end == RVN_SCAN_NO_SOURCE);
    show_progress(run, stopped ? run.furthest : read_short ? outcome.read_end : region_end, true);

    print_summary(run, options, outcome, elapsed, stop_signal);

    const std::vector<ReportHash> hashes = stored_hashes(partition);

    if (!options.report_path.empty()) {
        ReportRun report;
        report.source = options.source;
        report.container = rvn_source_format(partition->scan_handle);
        uint64_t media_size = 0;
        if (rvn_source_size(partition->scan_handle, &media_size)) report.media_size = media_size;
        report.hashes = hashes;
        report.command_line = options.command_line;
        report.start_time = start_time;
        report.seconds = elapsed;
        if (stopped) report.stopped_by = stop_signal == SIGTERM ? "SIGTERM" : "SIGINT";
        report.files = std::move(run.report);
        // A file laid out anew from its pieces was marked by the carve over
        // the run it first saw; the scan's unreadable bytes, all known now,
        // say whether its own pieces hold any.
        for (ReportEntry& e : report.files)
            if (!e.pieces.empty()) e.damaged = pieces_overlap(e.pieces, e.size, outcome.unreadable);
        for (const rvn_byte_run& u : outcome.unreadable)
            report.unreadable.push_back({u.start, u.end - u.start});
        if (!write_dfxml(options.report_path, report)) {
            std::fprintf(stderr, "revenna-carve: could not write the report %s\n",
                         terminal_text(options.report_path).c_str());
            exit_code = kExitWrite;
        }
    }

    if (read_short) {
        const char* why = outcome.end == RVN_SCAN_VANISHED    ? "the source is no longer there"
                          : outcome.end == RVN_SCAN_NO_SOURCE ? "the source could not be read"
                                                              : "the source ended early";
        std::fprintf(stderr,
                     "revenna-carve: reading %s stopped at byte %" PRIu64 " of %" PRIu64 ": %s\n",
                     terminal_text(options.source).c_str(), outcome.read_end, region_end, why);
    }
    // Any sector that could not be read makes the run's result incomplete,
    // even though the scan went on to the end.
    if ((read_short || outcome.unreadable_bytes > 0) && exit_code == kExitDone)
        exit_code = kExitSource;
    // A media that differs from its acquisition's hash is not the evidence
    // it claims to be: worse than unreadable sectors, which it may explain.
    bool mismatched = false;
    for (const ReportHash& h : hashes) mismatched |= h.check == "mismatched";
    if (mismatched && exit_code != kExitWrite) exit_code = kExitHashMismatch;
    if (!run.failed.empty()) {
        std::fprintf(stderr, "revenna-carve: %" PRIu64 " files could not be written whole",
                     (uint64_t)run.failed.size() + run.unwritten);
        if (!run.partial.empty())
            std::fprintf(stderr, "; the readable part of %zu of them is kept as <name>.partial",
                         run.partial.size());
        std::fprintf(stderr, "\n");
        exit_code = kExitWrite;
    }
    // A stopped run did not look at the whole source, whatever else it met.
    if (stopped) exit_code = stop_signal == SIGTERM ? kExitTerminated : kExitInterrupted;
    rvn_free_tree(root);
    return exit_code;
}
