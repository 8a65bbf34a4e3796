/*
 * Counts what a recovery of a partition record will write and keeps the one progress record that
 * the recovery thread fills and the dialog reads. It also turns those counts and errno values into
 * the dialog's texts. CountTicked gives the totals that Reset starts a job from, and NoteError
 * keeps only the first write failure.
 */
#include "domain/recovery_report.h"

#include <cerrno>

#include "common/texts.h"
#include "domain/result_model.h"

namespace {

// The single progress record handed out by CurrentRecovery; it lives for the whole process and is
// reused by each job.
RecoveryProgress g_recovery;

// The size in a given 1024-based unit (0 bytes, 1 KB, 2 MB, 3 GB), without
// the unit's name; whole bytes, else one decimal.
std::string NumberIn(uint64_t bytes, int unit)
{
    // Unit 0 prints whole bytes; otherwise the number is divided once per unit, e.g. 1536 bytes in
    // unit 1 gives 1536 / 1024 = "1.5".
    if (unit == 0) return TextFormat("%llu", static_cast<unsigned long long>(bytes));
    double value = static_cast<double>(bytes);
    for (int i = 0; i < unit; ++i) value /= 1024.0;
    return TextFormat("%.1f", value);
}

}  // namespace

TickedSelection CountTicked(const FolderRecord* partition)
{
    TickedSelection selection;
    // The partition record's own tick is the gate: unticked, it yields 0 files and 0 bytes
    // whatever is ticked below.
    if (!partition || !partition->ticked) return selection;
    for (const FolderRecord* folder = partition->first_child; folder; folder = folder->next) {
        // Only the partition's direct child folders are walked; the ticked files of an unticked
        // folder are not counted.
        if (!folder->ticked) continue;
        for (const FileRecord* file = folder->first_file; file; file = file->next) {
            if (!file->ticked) continue;
            ++selection.files;
            selection.bytes += file->size;
        }
    }
    return selection;
}

void RecoveryProgress::Reset(const TickedSelection& selection)
{
    files_total = selection.files;
    bytes_total = selection.bytes;
    files_done = 0;
    files_written = 0;
    bytes_done = 0;
    bytes_written = 0;
    first_error = 0;
}

void RecoveryProgress::NoteError(int error)
{
    int none = 0;
    // The exchange succeeds only while first_error still holds 0, so a later error, even one
    // racing from another write, never replaces the first.
    if (error != 0) first_error.compare_exchange_strong(none, error);
}

RecoveryProgress& CurrentRecovery() { return g_recovery; }

std::string RecoveryCountsText(long files_done, long files_total, uint64_t bytes_done,
                               uint64_t bytes_total)
{
    // The unit the total is shown in, as SizeText chooses it.
    int unit = 0;
    // Divides until the total drops below 1024, stopping at unit 3: e.g. 50,646,220 bytes goes to
    // 49,459.2 (unit 1), then 48.3 (unit 2) and stops, so a done count of 1,258,291 bytes prints
    // as "1.2" of "48.3 MB".
    for (double total = static_cast<double>(bytes_total); total >= 1024.0 && unit < 3;
         total /= 1024.0)
        ++unit;
    // The plural form follows files_total; only the total carries the unit name, through SizeText.
    return TextFormat(TrPlural("%ld of %ld file, %s of %s", "%ld of %ld files, %s of %s",
                               static_cast<unsigned long>(files_total))
                          .c_str(),
                      files_done, files_total, NumberIn(bytes_done, unit).c_str(),
                      SizeText(bytes_total).c_str());
}

std::string WriteFailureReason(int error)
{
    switch (error) {
    case 0:
        // No error gives an empty reason, so the caller has nothing to show.
        return std::string();
    case EROFS:
        return Tr("The folder is read-only.");
    case EACCES:
    case EPERM:
        return Tr("There is no permission to write into the folder.");
    case ENOSPC:
    case EDQUOT:
        return Tr("The disk is full.");
    case ENOTDIR:
    case EEXIST:
        return Tr("A file stands where a folder was to be made.");
    case EIO:
        return Tr("The disk of the folder reported an error.");
    // Any errno not listed above falls back to the system's own text for it.
    default:
        return TextFormat(Tr("The system said: %s").c_str(), SystemErrorText(error).c_str());
    }
}
