// The media tree's records: made by the service and the engine, freed only
// through the service.
#include "media/media_tree.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Frees the four owned strings but not the record itself; callers free the node afterwards.
void free_texts(rvn_node* node)
{
    free(node->name);
    free(node->label);
    free(node->path);
    free(node->info);
}

// Empties the node's file list before walking it, so the node is left valid with no files; each
// file's name, pieces array and record are freed.
void free_files(rvn_node* node)
{
    rvn_file* file = node->first_file;
    node->first_file = nullptr;
    node->last_file = nullptr;
    while (file) {
        rvn_file* next = file->next;
        free(file->name);
        free(file->pieces);
        free(file);
        file = next;
    }
}

}  // namespace

char* rvn_strdup(const char* text)
{
    if (!text) return nullptr;
    size_t n = std::strlen(text);
    char* copy = static_cast<char*>(malloc(n + 1));
    if (copy) std::memcpy(copy, text, n + 1);
    return copy;
}

// calloc zeroes every link and size, and both handles are set to RVN_NO_HANDLE explicitly. With a
// parent whose children are A and B, the new node gets prev = B, B's next is set to it, and it
// becomes last_child. If the name copy fails, the node is still returned, with a null name.
rvn_node* rvn_node_new(rvn_node* parent, const char* name)
{
    rvn_node* node = static_cast<rvn_node*>(calloc(1, sizeof(rvn_node)));
    if (!node) return nullptr;
    node->name = rvn_strdup(name);
    node->scan_handle = RVN_NO_HANDLE;
    node->extract_handle = RVN_NO_HANDLE;
    node->parent = parent;
    if (parent) {
        node->prev = parent->last_child;
        if (parent->last_child)
            parent->last_child->next = node;
        else
            parent->first_child = node;
        parent->last_child = node;
    }
    return node;
}

// Walks exactly two levels below the root, devices and then partitions; anything under a partition
// is freed by rvn_clear_results.
void rvn_free_tree(rvn_node* root)
{
    if (!root) return;
    rvn_node* device = root->first_child;
    while (device) {
        rvn_node* next_device = device->next;
        rvn_node* partition = device->first_child;
        while (partition) {
            rvn_node* next_partition = partition->next;
            rvn_clear_results(partition);
            free_texts(partition);
            free(partition);
            partition = next_partition;
        }
        // Partitions hold copies of the device's handles; only the device closes them.
        if (device->scan_handle != RVN_NO_HANDLE) {
            rvn_close(device->scan_handle);
            rvn_close(device->extract_handle);
        }
        free_texts(device);
        free(device);
        device = next_device;
    }
    free_texts(root);
    free(root);
}

// Frees all descendants and each node's files but keeps the node itself. Its lists are emptied
// first, so it stays usable.
void rvn_clear_results(rvn_node* node)
{
    if (!node) return;
    rvn_node* child = node->first_child;
    node->first_child = nullptr;
    node->last_child = nullptr;
    while (child) {
        rvn_node* next = child->next;
        rvn_clear_results(child);
        free_texts(child);
        free(child);
        child = next;
    }
    free_files(node);
}

// The new array is built before the old one is freed, so every early false leaves the file
// untouched. A count of 0 drops the pieces but keeps the offset.
bool rvn_file_set_pieces(rvn_file* file, const rvn_piece* pieces, size_t count)
{
    if (!file) return false;
    rvn_piece* copy = nullptr;
    if (count > 0) {
        if (!pieces || count > SIZE_MAX / sizeof(rvn_piece)) return false;
        copy = static_cast<rvn_piece*>(malloc(count * sizeof(rvn_piece)));
        if (!copy) return false;
        std::memcpy(copy, pieces, count * sizeof(rvn_piece));
        file->offset = pieces[0].offset;
    }
    free(file->pieces);
    file->pieces = copy;
    file->piece_count = count;
    return true;
}

// With no pieces, the file is read through holder at its offset; for example, an offset of 4096
// gives *start 4096 and *owned false.
rvn_handle rvn_file_reader(const rvn_file* file, rvn_handle holder, uint64_t* start, bool* owned)
{
    *owned = false;
    *start = 0;
    if (!file) return RVN_NO_HANDLE;
    if (file->piece_count == 0 || !file->pieces) {
        *start = file->offset;
        return holder;
    }
    rvn_handle pieces = rvn_open_pieces(holder, file->pieces, file->piece_count);
    *owned = pieces != RVN_NO_HANDLE;
    return pieces;
}

// Any unknown value is named "contiguous".
const char* rvn_assembly_name(int assembly)
{
    switch (assembly) {
    case RVN_ASSEMBLY_FILE_SYSTEM:
        return "file-system";
    case RVN_ASSEMBLY_REJOINED:
        return "rejoined";
    default:
        return "contiguous";
    }
}
