// The scan service's table and the operations that only work on the tree.
#include "service/scan_service.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/type_table.h"
#include "formats/registry.h"

namespace {

// Thin adapters so the table's free_tree and clear_results slots hold functions defined in this
// file.
void op_free_tree(rvn_node* root) { rvn_free_tree(root); }
void op_clear_results(rvn_node* node) { rvn_clear_results(node); }

// Searches `partition` for `entries`, or for every kind when none is left.
rvn_scan_outcome search_kinds(rvn_node* partition, std::vector<search_entry> entries,
                              rvn_scan_callback callback, void* user)
{
    search_request request;
    request.partition = partition;
    // An empty list means every kind; otherwise the by-value list is moved into the request rather
    // than copied again.
    request.entries = entries.empty() ? all_entries() : std::move(entries);
    request.callback = callback;
    request.user_data = user;
    return engine_search(request);
}

}  // namespace

scan_service* scan_service_new()
{
    // calloc zeroes the whole table, so any slot not assigned below stays null.
    scan_service* table = static_cast<scan_service*>(calloc(1, sizeof(scan_service)));
    if (!table) return nullptr;
    // Before the first disk is opened: a user reads disks through udisks2.
    rvn_use_disk_service();
    table->enum_devices = rvn_enum_devices;
    table->open_device = rvn_open_device;
    table->open_image = rvn_open_image;
    table->free_tree = op_free_tree;
    table->clear_results = op_clear_results;
    table->scan = rvn_scan;
    table->recover_file = rvn_recover_file;
    return table;
}

char* rvn_size_text(uint64_t bytes)
{
    char text[64];
    // Each step divides by 1024. For example, 1536 is below 1024 × 1024, so it prints "1.5 KB".
    // Anything from 1 GB up, terabytes included, is shown in GB.
    double value = (double)bytes;
    if (value < 1024.0)
        std::snprintf(text, sizeof text, "%.1f Byte", value);
    else if (value / 1024.0 / 1024.0 < 1.0)
        std::snprintf(text, sizeof text, "%.1f KB", value / 1024.0);
    else if (value / 1024.0 / 1024.0 / 1024.0 < 1.0)
        std::snprintf(text, sizeof text, "%.1f MB", value / 1024.0 / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.1f GB", value / 1024.0 / 1024.0 / 1024.0);
    // The local buffer dies on return, so the caller receives a heap copy.
    return rvn_strdup(text);
}

int rvn_disks_refusal() { return rvn_raw_disk_refusal(); }

void rvn_route_diagnostics(std::FILE* to) { set_engine_diagnostics(to); }

void rvn_scan(scan_service* /*table*/, rvn_node* partition, int type_flags,
              rvn_scan_callback callback, void* user, rvn_scan_outcome* outcome)
{
    // This check runs only when assertions are compiled in.
    assert(partition && "partition");
    // The flag bits are read as unsigned group bits. If they select no entries, search_kinds falls
    // back to every kind.
    const rvn_scan_outcome result =
        search_kinds(partition, group_entries((unsigned)type_flags), callback, user);
    // `outcome` is optional; when it is null, the result is dropped.
    if (outcome) *outcome = result;
}

void rvn_scan_types(rvn_node* partition, const char* types, rvn_scan_callback callback, void* user,
                    rvn_scan_outcome* outcome)
{
    // A null `types` is passed on as an empty string.
    const rvn_scan_outcome result =
        search_kinds(partition, named_entries(types ? types : ""), callback, user);
    if (outcome) *outcome = result;
}
