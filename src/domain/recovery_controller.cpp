#include "domain/recovery_controller.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <climits>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <set>
#include <system_error>

#include "common/cache_folder.h"
#include "common/image_util.h"
#include "common/texts.h"
#include "common/utf8_bridge.h"
#include "domain/scan_status.h"

#include "domain/recovery_report.h"
#include "domain/task_thread.h"
#include "service/recovery_writer.h"
#include "media/source.h"
#include "service/volume_usage.h"

std::atomic<int> RecoveryController::scan_state{SCAN_IDLE};
std::atomic<bool> RecoveryController::recovery_cancel{false};
std::atomic<bool> RecoveryController::preview_cancel{false};
std::atomic<unsigned> RecoveryController::scan_generation{0};

namespace {

constexpr int kStop = -2;
// How often Shutdown tries to remove the cache folder, and the pause between
// tries: the preview thread may still be closing a file in it.
constexpr int kCacheRemoveTries = 50;
constexpr int kCacheRemovePauseMs = 20;

// Preview queue and its conditions; created once by Instance.
std::mutex* g_preview_mutex = nullptr;
std::condition_variable* g_preview_wakeup = nullptr;  // a request was queued
std::condition_variable* g_preview_idle = nullptr;    // the preview thread took a flush sentinel
std::deque<PreviewRequest*> g_preview_queue;
unsigned long g_flush_count = 0;  // sentinels taken; under g_preview_mutex
bool g_preview_running = false;   // the preview thread was started

// Guards g_recovery_active and the stop request it allows, so that a Stop
// arriving after a recovery has ended cannot stop the next one.
std::mutex* g_recovery_mutex = nullptr;
std::condition_variable* g_recovery_ended = nullptr;  // on g_recovery_mutex: a recovery ended
bool g_recovery_active = false;
// Bytes of the files the recovery has finished; recovery thread only.
uint64_t g_recovery_bytes_before = 0;

std::filesystem::path fs_path(const std::string& path) { return std::filesystem::u8path(path); }

// The extract handle of the partition holding a found file's category.
rvn_handle holder_of(const rvn_file* file)
{
    if (!file || !file->category || !file->category->parent) return RVN_NO_HANDLE;
    return file->category->parent->extract_handle;
}

// Copies one found file out; 1 only when it was written whole. `outcome`
// (may be null) receives what the copy did, `error` (may be null) the errno
// the copy left: that of the failed open, write or close when the output
// was not made or could not take every byte.
int extract_file(rvn_file* file, rvn_handle holder, const std::string& target,
                 rvn_copy_outcome* outcome = nullptr, int* error = nullptr)
{
    if (!file || holder == RVN_NO_HANDLE) return 0;
    scan_service* info = RecoveryController::Service();
    errno = 0;
    const int whole = info->recover_file(info, file, target.c_str(), holder,
                                         RecoveryController::OnPreviewProgress, outcome);
    if (error) *error = errno;
    return whole;
}

// Removes what a failed or stopped copy left behind, so that no partial file
// looks recovered. Only a regular file is removed.
void remove_partial(const std::string& target)
{
    std::error_code ec;
    const std::filesystem::path path = fs_path(target);
    if (std::filesystem::is_regular_file(path, ec)) std::filesystem::remove(path, ec);
}

void begin_recovery()
{
    std::lock_guard<std::mutex> lock(*g_recovery_mutex);
    g_recovery_active = true;
    g_recovery_bytes_before = 0;
}

void end_recovery()
{
    std::lock_guard<std::mutex> lock(*g_recovery_mutex);
    g_recovery_active = false;
    RecoveryController::recovery_cancel = false;
    g_recovery_ended->notify_all();
}

bool cancel_requested() { return RecoveryController::recovery_cancel.load(); }

// Whether a found file put together from pieces fails its kind's check: the
// mark the results list has for it, else a check made now (recovery thread).
bool AssembledButBroken(ScanContext* ctx, FileRecord* record, rvn_handle holder)
{
    const rvn_file* found;
    std::string kind;
    {
        ResultsLock lock(ctx);
        if (record->checked) return record->integrity == Integrity::Damaged;
        found = record->file;
        if (!found || !found->category || !found->category->name) return false;
        kind = found->category->name;
    }
    return check_found_file(holder, found->pieces, found->piece_count, found->offset, found->size,
                            kind.c_str()) == Integrity::Damaged;
}

// Opens a disk image under the drive tree and mirrors it at the tree's end;
// null (with *error set when given) when it cannot be read.
FolderRecord* open_image_record(ScanContext* ctx, const std::string& path, std::string* error)
{
    scan_service* info = RecoveryController::Service();
    rvn_node* root = ctx->drive_tree->node;
    rvn_node* device = info->open_image(root, path.c_str());
    if (!device) return nullptr;
    if (device->scan_handle == RVN_NO_HANDLE) {
        // The service lists an image it could not open, with an all-ones
        // size; such an entry can never be scanned, so the list keeps nothing
        // and the caller is told why.
        if (error) {
            *error = device->info ? std::string(device->info) : path + ": cannot be opened";
        }
        root->last_child = device->prev;
        if (device->prev)
            device->prev->next = nullptr;
        else
            root->first_child = nullptr;
        device->prev = nullptr;
        rvn_node* holder = rvn_node_new(nullptr, "root");
        holder->first_child = holder->last_child = device;
        device->parent = holder;
        info->free_tree(holder);
        return nullptr;
    }
    FolderRecord* record = new FolderRecord;
    FillFolder(record, device);
    BuildFolder(record, device);
    record->image = true;
    RecoveryController::ReadDriveUsage(record);
    AppendFolder(ctx->drive_tree, record);
    return record;
}

// Ends the preview thread's current work: queued requests are dropped and an
// extraction in progress stops at its next chunk. Returns once the thread
// has taken the flush sentinel.
void flush_previews()
{
    std::unique_lock<std::mutex> lock(*g_preview_mutex);
    for (PreviewRequest* request : g_preview_queue) delete request;
    g_preview_queue.clear();
    if (g_preview_running) {
        g_preview_queue.push_back(
            new PreviewRequest{std::string(), nullptr, nullptr, nullptr, 0, RVN_NO_HANDLE, 0});
        RecoveryController::preview_cancel = true;
        g_preview_wakeup->notify_one();
        const unsigned long seen = g_flush_count;
        while (g_flush_count == seen) g_preview_idle->wait(lock);
    }
}

}  // namespace

RecoveryController::RecoveryController() : info_(scan_service_new()) {}

RecoveryController::~RecoveryController() { free(info_); }

RecoveryController* RecoveryController::Instance()
{
    // A function-local static: creation is safe from any thread.
    static RecoveryController* instance = [] {
        RecoveryController* dr = new RecoveryController;
        // Never freed: the preview thread waits on them until the process ends.
        g_preview_mutex = new std::mutex;
        g_preview_wakeup = new std::condition_variable;
        g_preview_idle = new std::condition_variable;
        g_recovery_mutex = new std::mutex;
        g_recovery_ended = new std::condition_variable;
        // When it never ran, DiscardResults must not wait for it.
        g_preview_running = RunDetached(PreviewLoop, nullptr);
        return dr;
    }();
    return instance;
}

scan_service* RecoveryController::Service() { return Instance()->info_; }

void RecoveryController::ListDrives(ScanContext* ctx)
{
    if (!ctx) return;
    scan_service* info = Service();
    rvn_node* root = info->enum_devices(info);
    // Without a system disk list there is still a root, so that disk images
    // can be imported and the tree is freed like any other.
    if (!root) root = rvn_node_new(nullptr, "root");
    FolderRecord* record = new FolderRecord;
    FillFolder(record, root);
    BuildFolder(record, root);
    // Fixed disks are never offered, so only removable ones are read; and
    // only those the listing opened: opening one through the disk service
    // may ask the user, which only the choice of that disk warrants.
    for (FolderRecord* device = record->first_child; device; device = device->next)
        if (device->removable && device->node && device->node->scan_handle != RVN_NO_HANDLE)
            ReadDriveUsage(device);
    ctx->drive_tree = record;
    // Images the user imported stay listed for the whole session.
    std::vector<std::string> still_readable;
    for (const std::string& path : ctx->imported_images)
        if (open_image_record(ctx, path, nullptr)) still_readable.push_back(path);
    ctx->imported_images.swap(still_readable);
    if (ctx->drive_screen) ctx->drive_screen->DrivesListed();
}

void RecoveryController::ReadDriveUsage(FolderRecord* device)
{
    if (!device || !device->node || !device->node->path) return;
    // A handle of its own: the device's handles belong to the scan (whose
    // reads feed a container's hash check in order) and to the copies.
    rvn_handle source = rvn_open_source(device->node->path, nullptr);
    for (FolderRecord* partition = device->first_child; partition; partition = partition->next) {
        rvn_node* node = partition->node;
        if (!node) continue;
        // A mounted volume's free space, as its system counts it now, is
        // newer than what its file system has written so far.
        if (node->free_size > 0 && node->free_size <= node->size) {
            partition->used_size = node->size - node->free_size;
            partition->usage_known = true;
        }
        rvn_volume_usage usage;
        if (source == RVN_NO_HANDLE ||
            !rvn_read_volume_usage(source, node->start_offset, node->size, &usage))
            continue;
        partition->fs_name = usage.fs_name;
        if (usage.usage_known && !partition->usage_known) {
            const uint64_t used = usage.total_bytes - usage.free_bytes;
            // Bytes of the partition beyond the file system's end count as used.
            const uint64_t beyond =
                node->size > usage.total_bytes ? node->size - usage.total_bytes : 0;
            partition->used_size =
                used + beyond < partition->size ? used + beyond : partition->size;
            partition->usage_known = true;
        }
    }
    if (source != RVN_NO_HANDLE) rvn_close(source);
}

void RecoveryController::ImportImage(ScanContext* ctx, const std::string& path, std::string* error)
{
    if (!ctx || !ctx->drive_tree || !ctx->drive_tree->node) return;
    if (FolderRecord* listed = FindImage(ctx, path)) {
        if (ctx->drive_screen) ctx->drive_screen->ImageImported(listed, true);
        return;
    }
    FolderRecord* record = open_image_record(ctx, path, error);
    if (!record) return;
    if (std::find(ctx->imported_images.begin(), ctx->imported_images.end(), path) ==
        ctx->imported_images.end())
        ctx->imported_images.push_back(path);
    if (ctx->drive_screen) ctx->drive_screen->ImageImported(record, false);
}

std::string RecoveryController::UsageCaption(const FolderRecord* partition)
{
    if (!partition) return std::string();
    const std::string fs_name = partition->fs_name;
    if (!partition->usage_known) return fs_name;
    const uint64_t free_bytes = partition->size - partition->used_size;
    const std::string free_text = TextFormat(Tr("%s free").c_str(), SizeText(free_bytes).c_str());
    return fs_name.empty() ? free_text : fs_name + " - " + free_text;
}

FolderRecord* RecoveryController::FindImage(ScanContext* ctx, const std::string& path)
{
    if (!ctx || !ctx->drive_tree) return nullptr;
    const std::filesystem::path wanted = fs_path(path);
    std::error_code ec;
    const std::filesystem::path wanted_name = std::filesystem::weakly_canonical(wanted, ec);
    for (FolderRecord* device : ImportedImages(ctx)) {
        if (!device->node || !device->node->path) continue;
        const std::filesystem::path listed = std::filesystem::u8path(device->node->path);
        // The same file under another name (a link, "..", a second mount)
        // is the same image.
        std::error_code same_ec;
        if (std::filesystem::equivalent(wanted, listed, same_ec) && !same_ec) return device;
        std::error_code name_ec;
        const std::filesystem::path listed_name =
            std::filesystem::weakly_canonical(listed, name_ec);
        if (!ec && !name_ec && listed_name == wanted_name) return device;
    }
    return nullptr;
}

std::vector<FolderRecord*> RecoveryController::ImportedImages(ScanContext* ctx)
{
    std::vector<FolderRecord*> images;
    if (!ctx || !ctx->drive_tree) return images;
    for (FolderRecord* device = ctx->drive_tree->first_child; device; device = device->next)
        if (device->image) images.push_back(device);
    return images;
}

bool RecoveryController::RemoveImage(ScanContext* ctx, FolderRecord* device)
{
    if (!ctx || !ctx->drive_tree || !device || !device->image || device->parent != ctx->drive_tree)
        return false;
    {
        ResultsLock lock(ctx);
        if (ctx->scan_active) return false;
    }
    for (FolderRecord* partition = device->first_child; partition; partition = partition->next) {
        if (ctx->partition_record == partition) {
            ctx->partition_record = nullptr;
            ctx->partition = nullptr;
        }
    }
    // Not listed again after Back and Next either.
    if (device->node && device->node->path) {
        const std::filesystem::path removed = std::filesystem::u8path(device->node->path);
        std::vector<std::string> kept;
        for (const std::string& path : ctx->imported_images) {
            std::error_code same_ec;
            const bool same = std::filesystem::equivalent(fs_path(path), removed, same_ec);
            if (!(same && !same_ec) && fs_path(path) != removed) kept.push_back(path);
        }
        ctx->imported_images.swap(kept);
    }
    // Off the record list...
    FolderRecord* tree = ctx->drive_tree;
    if (device->prev)
        device->prev->next = device->next;
    else
        tree->first_child = device->next;
    if (device->next)
        device->next->prev = device->prev;
    else
        tree->last_child = device->prev;
    device->prev = device->next = device->parent = nullptr;
    // ...and off the node tree, then freed (with its handles) as a tree of
    // its own.
    rvn_node* node = device->node;
    if (node && node->parent) {
        rvn_node* root = node->parent;
        if (node->prev)
            node->prev->next = node->next;
        else
            root->first_child = node->next;
        if (node->next)
            node->next->prev = node->prev;
        else
            root->last_child = node->prev;
        node->prev = node->next = nullptr;
        rvn_node* holder = rvn_node_new(nullptr, "root");
        holder->first_child = holder->last_child = node;
        node->parent = holder;
        Service()->free_tree(holder);
    }
    DestroyFolder(device);
    return true;
}

bool RecoveryController::OpenDrive(ScanContext* ctx, FolderRecord* chosen)
{
    if (!ctx || !chosen || !chosen->node) return false;
    FolderRecord* device = chosen;
    while (device->parent && device->parent->parent) device = device->parent;
    scan_service* info = Service();
    int refusal = RVN_DISKS_OPEN;
    const bool open = info->open_device(info, chosen->node, &refusal);
    device->refusal = open ? RVN_DISKS_OPEN : refusal;
    if (!open && ctx->drive_screen) ctx->drive_screen->DriveRefused(device, refusal);
    return open;
}

bool RecoveryController::OpenDriveInBackground(ScanContext* ctx, FolderRecord* chosen)
{
    if (!ctx || !chosen || !chosen->node || ctx->drive_opening) return false;
    if (ctx->drive_opener.joinable()) ctx->drive_opener.join();
    ctx->drive_opening = true;
    ctx->drive_opener = std::thread([ctx, chosen] {
        const bool opened = OpenDrive(ctx, chosen);
        ctx->drive_opening = false;
        if (ctx->drive_screen) ctx->drive_screen->DriveOpened(chosen, opened);
    });
    return true;
}

void RecoveryController::DiscardDrives(ScanContext* ctx)
{
    if (!ctx) return;
    // An open under way writes into the tree: it ends first.
    if (ctx->drive_opener.joinable()) ctx->drive_opener.join();
    scan_service* info = Service();
    if (ctx->drive_tree) info->free_tree(ctx->drive_tree->node);
    DestroyFolder(ctx->drive_tree);
    ctx->drive_tree = nullptr;
    ctx->partition = nullptr;
    ctx->partition_record = nullptr;
}

void RecoveryController::ScanJob(void* user)
{
    ScanContext* ctx = static_cast<ScanContext*>(user);
    if (!ctx) return;
    scan_service* info = Service();
    {
        ResultsLock lock(ctx);
        // After BeginScan a Pause or Stop may have come before this thread
        // ran: its state stands.
        if (!ctx->scan_active) scan_state = SCAN_RUNNING;
        ctx->scan_active = true;
    }
    ctx->max_parts = 0;
    {
        ResultsLock lock(ctx);
        ctx->files_found = 0;
    }
    // Once per scan and outside the results lock: reading the clock in local
    // time consults the time zone file, which costs a file system call.
    ctx->scan_date = TodayIsoDate();
    // The file system's names, dates and states first: the walk is bounded
    // in time, and a partition without a readable file system gives none.
    ctx->names.reset();
    // A partition chosen without OpenDrive (its disk was listed closed) is
    // opened here; one that cannot be opened ends the scan as unreadable.
    int refusal = RVN_DISKS_OPEN;
    if (ctx->partition) info->open_device(info, ctx->partition, &refusal);
    if (ctx->partition)
        ctx->names = std::make_shared<const FsIndex>(fs_names_build(
            ctx->partition->extract_handle, ctx->partition->start_offset, ctx->partition->size));
    rvn_scan_outcome outcome;
    if (!ctx->partition) outcome.end = RVN_SCAN_NO_SOURCE;
    if (ctx->partition)
        info->scan(info, ctx->partition, ctx->type_mask, OnScanProgress, ctx, &outcome);
    // Then the files the file system maps that the scan did not find, when
    // every kind was asked for and the scan was not stopped.
    if (ctx->partition && ctx->names && ctx->type_mask == kEveryKind &&
        outcome.end == RVN_SCAN_WHOLE && scan_state.load() != SCAN_STOPPING)
        fs_add_unfound(ctx->partition, *ctx->names, OnScanProgress, ctx);
    // A scan that ended before the partition's end says why, instead of
    // passing for a finished one.
    std::string why;
    if (outcome.end == RVN_SCAN_VANISHED)
        why = Tr("The source is no longer there: the scan ended before its end.");
    else if (outcome.end == RVN_SCAN_SHRANK)
        why = Tr("The source ended before the scan did: the rest could not be read.");
    else if (outcome.end == RVN_SCAN_NO_SOURCE)
        why = Tr("The source could not be read.");

    // The engine has unwound: answer a waiting stop (or pause), and from now
    // on let nobody wait for an answer. The end is told after everything
    // else this thread told, and under the lock, so that a stop that
    // returns has seen it told.
    ResultsLock lock(ctx);
    ctx->scan_end = outcome.end;
    ctx->scan_active = false;
    ++ctx->ack_count;
    ctx->ack_cond.notify_all();
    if (ctx->results_screen) ctx->results_screen->Ended(outcome.unreadable_bytes, why);
}

int RecoveryController::OnScanProgress(uint64_t end, uint64_t position, rvn_file* found, void* user)
{
    ScanContext* ctx = static_cast<ScanContext*>(user);

    // Pause point: report parked, sleep until resumed or stopped.
    if (scan_state.load() == SCAN_PAUSED) {
        ResultsLock lock(ctx);
        if (scan_state.load() == SCAN_PAUSED) {
            ++ctx->ack_count;
            ctx->ack_cond.notify_all();
            while (scan_state.load() == SCAN_PAUSED) ctx->resume_cond.wait(lock.held());
            // Resume waits for this answer; stop waits for ScanJob's instead.
            if (scan_state.load() == SCAN_RUNNING) {
                ++ctx->ack_count;
                ctx->ack_cond.notify_all();
            }
        }
    }
    if (scan_state.load() == SCAN_STOPPING) return kStop;

    if (found && found->category && ctx->partition_record) {
        rvn_node* category = found->category;
        const std::string name = category->name ? category->name : "";
        // Records are complete before they are linked in, and linked in under
        // the results_mutex that readers on other threads hold. The file's record is
        // made before the lock: under it there is only a look-up and links.
        // The file system's entry may lay the file out anew (its pieces, or a
        // deleted FAT file's free clusters): before anything mirrors it.
        const FsEntry* entry =
            ctx->names ? fs_assemble(found, *ctx->names, holder_of(found)) : nullptr;
        FileRecord* record = new FileRecord;
        FillFile(record, found);
        NameFile(record, entry);
        ResultsLock lock(ctx);
        FolderRecord* partition = ctx->partition_record;
        FolderRecordMap::iterator known = partition->folders.find(name);
        ++ctx->files_found;
        if (known != partition->folders.end()) {
            FolderRecord* folder = known->second;
            if (folder->tick_new_files) {
                // The folder was ticked whole: what it gains is selected too,
                // and the recovery's gates must let it through.
                record->ticked = 1;
                folder->ticked = 1;
                partition->ticked = 1;
            }
            AppendFile(folder, record);
        } else {
            delete record;  // the category's files are mirrored with the folder
            FolderRecord* folder = new FolderRecord;
            FillFolder(folder, category, ctx->scan_date);
            BuildFolder(folder, category, ctx->scan_date);
            if (ctx->names)
                for (FileRecord* f = folder->first_file; f; f = f->next)
                    if (f->file) NameFile(f, fs_names_find(*ctx->names, f->file->offset));
            // A kind found while the whole partition is ticked starts ticked.
            if (partition->tick_new_files) {
                folder->ticked = 1;
                folder->tick_new_files = true;
                for (FileRecord* file = folder->first_file; file; file = file->next)
                    file->ticked = 1;
            }
            AppendFolder(partition, folder);
            partition->folders[name] = folder;
            if (ctx->results_screen) ctx->results_screen->FolderFound(folder->last_file);
        }
    }

    if (position != 0 && end != 0) {
        // Measured from the partition's start: one that begins far into its
        // disk starts at 0, not at its offset's share of the disk.
        const uint64_t start = ctx->partition ? ctx->partition->start_offset : 0;
        const int parts = ProgressParts(start < end ? start : 0, end, position);
        if (parts > ctx->max_parts) {
            ctx->max_parts = parts;
            // Written by this thread only: read without the lock.
            if (ctx->results_screen) ctx->results_screen->Progress(parts, ctx->files_found);
        }
    }
    return 0;
}

bool RecoveryController::PauseScan(ScanContext* ctx)
{
    if (!ctx || scan_state.load() != SCAN_RUNNING) return false;
    ResultsLock lock(ctx);
    // Also covers a scan that has ended but whose end the screen has not
    // handled yet: nobody would answer.
    if (scan_state.load() != SCAN_RUNNING || !ctx->scan_active) return false;
    scan_state = SCAN_PAUSED;
    const unsigned long seen = ctx->ack_count;
    while (ctx->ack_count == seen && ctx->scan_active) ctx->ack_cond.wait(lock.held());
    if (!ctx->scan_active) {
        // The engine finished before reaching the pause point.
        scan_state = SCAN_RUNNING;
        return false;
    }
    return true;
}

bool RecoveryController::ResumeScan(ScanContext* ctx)
{
    if (!ctx || scan_state.load() != SCAN_PAUSED) return false;
    ResultsLock lock(ctx);
    if (scan_state.load() != SCAN_PAUSED) return false;
    scan_state = SCAN_RUNNING;
    if (!ctx->scan_active) return true;
    const unsigned long seen = ctx->ack_count;
    ctx->resume_cond.notify_all();
    while (ctx->ack_count == seen && ctx->scan_active) ctx->ack_cond.wait(lock.held());
    return true;
}

void RecoveryController::BeginScan(ScanContext* ctx)
{
    if (!ctx) return;
    ResultsLock lock(ctx);
    scan_state = SCAN_RUNNING;
    ctx->scan_active = true;
    ++scan_generation;
}

void RecoveryController::AbandonScan(ScanContext* ctx)
{
    if (!ctx) return;
    ResultsLock lock(ctx);
    scan_state = SCAN_FINISHED;
    ctx->scan_active = false;
    ctx->ack_cond.notify_all();
}

void RecoveryController::StopScan(ScanContext* ctx)
{
    if (!ctx) return;
    ResultsLock lock(ctx);
    const int state = scan_state.load();
    if (state == SCAN_STOPPING || state == SCAN_FINISHED) return;
    // A scan that has already ended has told its end.
    if (!ctx->scan_active) return;
    scan_state = SCAN_STOPPING;
    // A parked thread wakes, does not answer, and unwinds; ScanJob answers.
    ctx->resume_cond.notify_all();
    while (ctx->scan_active) ctx->ack_cond.wait(lock.held());
}

void RecoveryController::RecoverJob(void* user)
{
    ScanContext* ctx = static_cast<ScanContext*>(user);
    if (!ctx) return;
    Instance();
    // Already marked by StartRecovery when started from the screens; a stop
    // requested since then stands.
    begin_recovery();

    const std::string output_dir = ctx->output_dir;
    FolderRecord* partition = ctx->partition_record;
    RecoveryProgress& progress = CurrentRecovery();
    bool root_ticked = false;
    if (partition) {
        ResultsLock lock(ctx);
        root_ticked = partition->ticked != 0;
        progress.Reset(CountTicked(partition));
    } else {
        progress.Reset(TickedSelection());
    }

    long attempted = 0;
    long failed = 0;
    long partial = 0;
    std::string refusal;
    recovery_writer writer;
    output_refusal unsafe = output_refusal::none;
    int unsafe_error = 0;
    if (!root_ticked) {
        refusal = Tr("Nothing selected.");
    } else if (OutputDirOnDevice(output_dir, partition->node)) {
        // Never write onto the medium being recovered.
        refusal = Tr("Recovery output dir can not in scanning disk.");
    } else if ((unsafe = writer.open(output_dir, false, &unsafe_error)) != output_refusal::none) {
        // Everything is made through the folder's handle, so it must be
        // the user's own: nobody else may plant links in it.
        if (unsafe == output_refusal::other_owner || unsafe == output_refusal::others_write)
            refusal = Tr("The folder belongs to another user or others may write into it: "
                         "choose a folder of your own.");
        else
            refusal = WriteFailureReason(unsafe == output_refusal::not_a_folder ? ENOTDIR
                                         : unsafe_error                         ? unsafe_error
                                                                                : EIO);
    } else {
        bool output_lost = false;
        // The scan may still append while this walks: every link and tick is
        // read under the context's results_mutex, the copies run without it.
        FolderRecord* folder;
        {
            ResultsLock lock(ctx);
            folder = partition->first_child;
        }
        while (folder && !cancel_requested() && !output_lost) {
            bool folder_ticked;
            std::string folder_name;
            FileRecord* file = nullptr;
            {
                ResultsLock lock(ctx);
                folder_ticked = folder->ticked != 0;
                folder_name = folder->name;
                if (folder_ticked) file = folder->first_file;
            }
            if (folder_ticked) {
                const std::string& dir = folder_name;
                // A ticked folder is made even when none of its files is;
                // one that cannot be made fails each of its files below.
                writer.make_folder(dir);
                while (file && !cancel_requested() && !output_lost) {
                    bool file_ticked;
                    recovery_request request;
                    uint64_t file_size;
                    {
                        ResultsLock lock(ctx);
                        file_ticked = file->ticked != 0;
                        request.name = RecoveryName(file);
                        request.file = file->file;
                        request.modified = file->modified;
                        file_size = file->size;
                    }
                    if (file_ticked) {
                        request.holder = holder_of(request.file);
                        // A file put together from pieces that does not hold
                        // together keeps its found name: the file system's
                        // would claim its file came back whole.
                        if (request.file && request.file->assembly != RVN_ASSEMBLY_CONTIGUOUS &&
                            AssembledButBroken(ctx, file, request.holder))
                            request.name = request.file->name;
                        request.folder = dir;
                        request.progress = RecoveryController::OnRecoveryProgress;
                        ++attempted;
                        const recovery_result done = writer.write(request);
                        if (done.whole) {
                            ++progress.files_written;
                            progress.bytes_written += file_size;
                        } else {
                            // Why it could not be written: a read-only or
                            // full disk, or a file where the folder should be.
                            if (done.error) progress.NoteError(done.error);
                            if (!done.partial.empty()) ++partial;
                            if (!cancel_requested()) ++failed;
                            // Every later file would fail the same way.
                            output_lost = done.output_lost;
                        }
                        if (!cancel_requested()) {
                            ++progress.files_done;
                            g_recovery_bytes_before += file_size;
                            progress.bytes_done = g_recovery_bytes_before;
                        }
                    }
                    ResultsLock lock(ctx);
                    file = file->next;
                }
            }
            ResultsLock lock(ctx);
            folder = folder->next;
        }
        // The files not tried once the output was lost are not written either.
        if (output_lost) failed += progress.files_total - progress.files_done;
        // Stopped before the first file: nothing was refused.
        if (attempted == 0 && !cancel_requested()) refusal = Tr("Nothing selected.");
    }

    end_recovery();
    RecoveryOutcome outcome;
    outcome.failed = failed;
    if (!refusal.empty())
        outcome.refusal = refusal;
    else
        outcome.partial = partial;
    if (ctx->recovery_dialog) ctx->recovery_dialog->RecoveryDone(outcome);
}

void RecoveryController::BeginRecovery()
{
    Instance();
    begin_recovery();
}

void RecoveryController::AbandonRecovery()
{
    Instance();
    end_recovery();
}

bool RecoveryController::StartRecovery(ScanContext* ctx)
{
    if (!ctx) return false;
    BeginRecovery();
    if (RunDetached(RecoverJob, ctx)) return true;
    AbandonRecovery();
    return false;
}

void RecoveryController::StopRecovery()
{
    Instance();
    std::lock_guard<std::mutex> lock(*g_recovery_mutex);
    if (g_recovery_active) recovery_cancel = true;
}

bool RecoveryController::RecoveryRunning()
{
    Instance();
    std::lock_guard<std::mutex> lock(*g_recovery_mutex);
    return g_recovery_active;
}

bool RecoveryController::WaitRecoveryEnd(int timeout_ms)
{
    Instance();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::unique_lock<std::mutex> lock(*g_recovery_mutex);
    return g_recovery_ended->wait_until(lock, deadline, [] { return !g_recovery_active; });
}

int RecoveryController::OnRecoveryProgress(uint64_t, uint64_t done, rvn_file*, void*)
{
    CurrentRecovery().bytes_done = g_recovery_bytes_before + done;
    return cancel_requested() ? kStop : 0;
}

int RecoveryController::OnPreviewProgress(uint64_t, uint64_t, rvn_file*, void*)
{
    return preview_cancel.load() ? kStop : 0;
}

int RecoveryController::RequestPreview(FileRecord* file, const std::string& path,
                                       PreviewListener* target, int serial)
{
    Instance();
    // A null target would read as the flush sentinel.
    if (!file || !target) return 0;
    // Previews go into the private cache folder only: a path without one
    // ("/" + name when the folder could not be made) is refused.
    const std::filesystem::path where = fs_path(path);
    const std::filesystem::path folder = where.parent_path();
    if (path.empty() || !where.is_absolute() || !where.has_filename() || folder.empty() ||
        folder == where.root_path())
        return -1;
    PreviewRequest* request = new PreviewRequest{
        path, target, file, file->file, file->size, holder_of(file->file), serial};
    std::unique_lock<std::mutex> lock(*g_preview_mutex);
    g_preview_queue.push_back(request);
    g_preview_wakeup->notify_one();
    return 0;
}

void RecoveryController::PreviewLoop(void*)
{
    for (;;) {
        PreviewRequest* request;
        {
            std::unique_lock<std::mutex> lock(*g_preview_mutex);
            while (g_preview_queue.empty()) g_preview_wakeup->wait(lock);
            request = g_preview_queue.front();
            g_preview_queue.pop_front();
        }
        if (!request) continue;
        if (!request->target) {
            {
                std::unique_lock<std::mutex> lock(*g_preview_mutex);
                ++g_flush_count;
                g_preview_idle->notify_all();
            }
            delete request;
            continue;
        }

        // A cached copy of the right size is decoded without copying again.
        bool ready = false;
        {
            std::error_code ec;
            const std::filesystem::path cached = fs_path(request->path);
            ready = std::filesystem::is_regular_file(cached, ec) &&
                    std::filesystem::file_size(cached, ec) == request->size && !ec;
        }
        if (!ready) {
            ready = extract_file(request->found, request->holder, request->path) == 1;
            // A stopped or short copy is no picture of the file.
            if (!ready) remove_partial(request->path);
        }

        std::unique_ptr<PreviewPixels> block;
        if (ready) {
            int width = 0;
            int height = 0;
            unsigned char* pixels = LoadImagePixels(FromUtf8(request->path), &width, &height);
            if (pixels) {
                block.reset(new PreviewPixels);
                block->rgb.assign(pixels, pixels + (size_t)width * height * 3);
                block->width = width;
                block->height = height;
                free(pixels);
            }
        }
        request->target->PreviewReady(request->serial, std::move(block));
        delete request;
    }
}

void RecoveryController::DiscardResults(FolderRecord* partition_record)
{
    Instance();
    flush_previews();
    preview_cancel = false;
    // The preview thread is idle: the pictures of the discarded results go.
    const std::string cache = Utf8(GetCacheFolder());
    if (!cache.empty()) {
        std::error_code ec;
        for (std::filesystem::directory_iterator it(fs_path(cache), ec), end; !ec && it != end;
             it.increment(ec))
            RemoveTreeNoFollow(FromUtf8(it->path().u8string()));
    }
    if (partition_record && partition_record->node)
        Service()->clear_results(partition_record->node);
}

std::string RecoveryController::PreviewPath(const FileRecord* file)
{
    const std::string cache = Utf8(GetCacheFolder());
    if (!file || cache.empty()) return std::string();
    return cache + "/" + std::to_string(scan_generation.load()) + "-" + file->name;
}

void RecoveryController::DiscardScan(ScanContext* ctx)
{
    if (!ctx) return;
    StopScan(ctx);
    FolderRecord* partition = ctx->partition_record;
    if (!partition) return;
    {
        // The scan has left the engine; the screen may not have handled its end yet.
        ResultsLock lock(ctx);
        ClearFolder(partition);
        partition->folders.clear();
        partition->ticked = 0;
        partition->tick_new_files = false;
    }
    DiscardResults(partition);
}

bool RecoveryController::Shutdown(ScanContext* ctx, int recovery_wait_ms)
{
    Instance();
    if (ctx) StopScan(ctx);
    // A recovery that is copying stops at its next chunk and removes the
    // file it was writing, so nothing half-written is left behind.
    StopRecovery();
    const bool recovery_ended = WaitRecoveryEnd(recovery_wait_ms);
    // A copy for the preview stops at its next chunk as well.
    flush_previews();
    preview_cancel = false;
    bool removed = GetCacheFolder().empty();
    for (int tries = 0; !removed && tries < kCacheRemoveTries; ++tries) {
        removed = RemoveCacheFolder();
        if (!removed) std::this_thread::sleep_for(std::chrono::milliseconds(kCacheRemovePauseMs));
    }
    return recovery_ended && removed;
}

bool RecoveryController::OutputDirOnDevice(const std::string& folder, const rvn_node* partition)
{
    if (!partition || !partition->path) return false;
    return rvn_folder_on_device(folder.c_str(), partition->path);
}
