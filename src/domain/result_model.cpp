/*
 * Builds and frees the records that mirror the scan service's node tree. AppendFile and
 * AppendFolder link a record at the tail of its owner's doubly linked list and set its parent.
 * FillFolder and FillFile copy a node's or found file's data, BuildFolder mirrors a whole subtree
 * recursively, and NameFile adds what the file system still says of a file. ClearFolder and
 * DestroyFolder free the owned children depth first, while the node and file pointers are never
 * freed here.
 */
#include "domain/result_model.h"

#include <wx/datetime.h>

#include "common/texts.h"

namespace {

// A null text gives an empty string instead of reaching FromUTF8.
wxString decode(const char* text) { return text ? wxString::FromUTF8(text) : wxString(); }

// Today's date (common/texts.h: it asks the clock and the time zone, so
// callers that fill many records take it once and pass it on).
wxString today() { return wxString::FromUTF8(TodayIsoDate()); }

}  // namespace

void AppendFile(FolderRecord* folder, FileRecord* file)
{
    // Appending through last_file costs the same whatever the list length; the file count is kept
    // only here.
    file->parent = folder;
    file->prev = folder->last_file;
    file->next = nullptr;
    if (folder->last_file)
        folder->last_file->next = file;
    else
        folder->first_file = file;
    folder->last_file = file;
    ++folder->file_count;
}

void AppendFolder(FolderRecord* parent, FolderRecord* child)
{
    child->parent = parent;
    child->prev = parent->last_child;
    child->next = nullptr;
    // On an empty child list the new folder becomes both first and last.
    if (parent->last_child)
        parent->last_child->next = child;
    else
        parent->first_child = child;
    parent->last_child = child;
}

// This overload reads the date itself, which suits filling a single record.
void FillFolder(FolderRecord* record, rvn_node* node) { FillFolder(record, node, today()); }

void FillFolder(FolderRecord* record, rvn_node* node, const wxString& date)
{
    if (!record || !node) return;
    record->name = decode(node->name);
    const wxString info = decode(node->info);
    // The info is appended in brackets, e.g. name "sdb1" with info "FAT32" becomes "sdb1 [FAT32]".
    if (!info.empty()) record->name << " [" << info << "]";
    record->label = decode(node->label);
    record->path = decode(node->path);
    record->node = node;
    record->size = node->size;
    record->free_size = node->free_size;
    record->created = date;
    // The modified date is the same fill date as created.
    record->modified = record->created;
    record->removable = node->removable;
}

void BuildFolder(FolderRecord* record, rvn_node* node)
{
    // The null check comes before today() so that a call that builds nothing does not read the
    // clock.
    if (!record || !node) return;
    BuildFolder(record, node, today());
}

void BuildFolder(FolderRecord* record, rvn_node* node, const wxString& date)
{
    if (!record || !node) return;
    // Files are appended before child folders, each in the node's own order; the one date is
    // passed down so the whole subtree reads the clock at most once.
    for (rvn_file* file = node->first_file; file; file = file->next) {
        FileRecord* child = new FileRecord;
        AppendFile(record, child);
        FillFile(child, file);
    }
    for (rvn_node* sub = node->first_child; sub; sub = sub->next) {
        FolderRecord* child = new FolderRecord;
        AppendFolder(record, child);
        FillFolder(child, sub, date);
        BuildFolder(child, sub, date);
    }
}

void FillFile(FileRecord* record, rvn_file* file)
{
    if (!record || !file) return;
    record->name = decode(file->name);
    record->size = file->size;
    // Cleared so that a refilled record never keeps an earlier date.
    record->date.clear();
    record->file = file;
    record->damaged = file->damaged != 0;
}

void NameFile(FileRecord* record, const FsEntry* entry)
{
    if (!record || !entry) return;
    record->original_name = wxString::FromUTF8(entry->name.c_str());
    record->original_folder = wxString::FromUTF8(entry->folder.c_str());
    record->modified = entry->mtime;
    record->deleted = entry->deleted;
}

wxString RecoveryName(const FileRecord* record)
{
    if (!record) return wxString();
    // When fs_safe_name leaves nothing usable, the found name is used instead.
    if (!record->original_name.empty()) {
        // Names on the medium are untrusted: no separators, no control bytes.
        const std::string safe = fs_safe_name(std::string(record->original_name.utf8_str()));
        if (!safe.empty()) return wxString::FromUTF8(safe.c_str());
    }
    return record->name;
}

void ClearFolder(FolderRecord* record)
{
    if (!record) return;
    // The lists are detached and the count zeroed before anything is deleted, so the record reads
    // as empty while its old children are freed.
    FileRecord* file = record->first_file;
    record->first_file = nullptr;
    record->last_file = nullptr;
    record->file_count = 0;
    while (file) {
        FileRecord* next = file->next;
        delete file;
        file = next;
    }
    FolderRecord* child = record->first_child;
    record->first_child = nullptr;
    record->last_child = nullptr;
    while (child) {
        FolderRecord* next = child->next;
        // Each child is emptied recursively before it is deleted.
        ClearFolder(child);
        delete child;
        child = next;
    }
}

void DestroyFolder(FolderRecord* record)
{
    if (!record) return;
    ClearFolder(record);
    delete record;
}
