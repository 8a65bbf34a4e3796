#include "domain/recovery_report.h"

#include <cerrno>

#include <wx/intl.h>
#include <wx/log.h>

#include "common/file_util.h"
#include "domain/result_model.h"

namespace {

RecoveryProgress g_recovery;

// The size in a given 1024-based unit (0 bytes, 1 KB, 2 MB, 3 GB), without
// the unit's name; whole bytes, else one decimal.
wxString NumberIn(uint64_t bytes, int unit)
{
    if (unit == 0) return wxString::Format("%llu", static_cast<unsigned long long>(bytes));
    double value = static_cast<double>(bytes);
    for (int i = 0; i < unit; ++i) value /= 1024.0;
    return wxString::Format("%.1f", value);
}

}  // namespace

TickedSelection CountTicked(const FolderRecord* partition)
{
    TickedSelection selection;
    if (!partition || !partition->ticked) return selection;
    for (const FolderRecord* folder = partition->first_child; folder; folder = folder->next) {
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
    if (error != 0) first_error.compare_exchange_strong(none, error);
}

RecoveryProgress& CurrentRecovery() { return g_recovery; }

wxString RecoveryCountsText(long files_done, long files_total, uint64_t bytes_done,
                            uint64_t bytes_total)
{
    // The unit the total is shown in, as FormatSize chooses it.
    int unit = 0;
    for (double total = static_cast<double>(bytes_total); total >= 1024.0 && unit < 3;
         total /= 1024.0)
        ++unit;
    return wxString::Format(
        wxPLURAL("%ld of %ld file, %s of %s", "%ld of %ld files, %s of %s", files_total),
        files_done, files_total, NumberIn(bytes_done, unit), FormatSize(bytes_total));
}

wxString WriteFailureReason(int error)
{
    switch (error) {
    case 0:
        return wxString();
    case EROFS:
        return _("The folder is read-only.");
    case EACCES:
    case EPERM:
        return _("There is no permission to write into the folder.");
    case ENOSPC:
    case EDQUOT:
        return _("The disk is full.");
    case ENOTDIR:
    case EEXIST:
        return _("A file stands where a folder was to be made.");
    case EIO:
        return _("The disk of the folder reported an error.");
    default:
        return wxString::Format(_("The system said: %s"), wxSysErrorMsgStr(error));
    }
}
