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

namespace {

int op_init() { return 1; }
void op_release() {}
void op_nop() {}

void op_free_tree(rvn_node* root) { rvn_free_tree(root); }
void op_clear_results(rvn_node* node) { rvn_clear_results(node); }

}  // namespace

scan_service* scan_service_new()
{
    scan_service* table = static_cast<scan_service*>(calloc(1, sizeof(scan_service)));
    if (!table) return nullptr;
    table->init = op_init;
    table->release = op_release;
    table->enum_devices = rvn_enum_devices;
    table->open_image = rvn_open_image;
    table->free_tree = op_free_tree;
    table->clear_results = op_clear_results;
    table->scan = rvn_scan;
    table->recover_file = rvn_recover_file;
    table->nop = op_nop;
    return table;
}

char* rvn_size_text(uint64_t bytes)
{
    char text[64];
    double value = (double)bytes;
    if (value < 1024.0)
        std::snprintf(text, sizeof text, "%.1f Byte", value);
    else if (value / 1024.0 / 1024.0 < 1.0)
        std::snprintf(text, sizeof text, "%.1f KB", value / 1024.0);
    else if (value / 1024.0 / 1024.0 / 1024.0 < 1.0)
        std::snprintf(text, sizeof text, "%.1f MB", value / 1024.0 / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.1f GB", value / 1024.0 / 1024.0 / 1024.0);
    return rvn_strdup(text);
}

char* rvn_type_list(int type_flags)
{
    // The flag bits are the type table's groups: 1 photos, 2 media, 4 documents.
    std::string list = type_names_in_groups((unsigned)type_flags);
    return list.empty() ? nullptr : rvn_strdup(list.c_str());
}

int rvn_build_argv(int type_flags, const char* path, char*** argv_out)
{
    char* list = rvn_type_list(type_flags);
    char** argv = static_cast<char**>(calloc(7, sizeof(char*)));
    int argc = 0;
    argv[argc++] = rvn_strdup("search");
    argv[argc++] = rvn_strdup("-q");
    if (list) {
        argv[argc++] = rvn_strdup("-t");
        argv[argc++] = list;
    }
    argv[argc++] = rvn_strdup("-i");
    argv[argc++] = rvn_strdup(path ? path : "");
    *argv_out = argv;
    return argc;
}

void rvn_free_argv(int argc, char** argv)
{
    if (!argv) return;
    for (int i = 0; i < argc; ++i) free(argv[i]);
    free(argv);
}

int rvn_disks_refusal() { return rvn_raw_disk_refusal(); }

namespace {
bool g_routed = false;
std::FILE* g_routed_to = nullptr;
}  // namespace

void rvn_route_diagnostics(std::FILE* to)
{
    g_routed = true;
    g_routed_to = to;
    set_engine_diagnostics(to);
}

int rvn_scan(scan_service* /*table*/, rvn_node* partition, int type_flags,
             rvn_scan_callback callback, void* user, rvn_scan_outcome* outcome)
{
    assert(partition && "partition");
    if (!partition) {
        std::fprintf(stderr, "assertion failed: partition\n");
        return 0;
    }
    char** argv = nullptr;
    int argc = rvn_build_argv(type_flags, partition->path, &argv);
    std::FILE* diagnostics = g_routed ? g_routed_to : stdout;
    if (argc == 6 && diagnostics) std::fprintf(diagnostics, "-t: %s\n", argv[3]);
    int result = search_main(partition, argv, argc, callback, user, outcome);
    rvn_free_argv(argc, argv);
    return result;
}

int rvn_scan_types(rvn_node* partition, const char* types, rvn_scan_callback callback, void* user,
                   rvn_scan_outcome* outcome)
{
    if (!partition) return 0;
    std::string path = partition->path ? partition->path : "";
    std::string list = types ? types : "";
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("search"));
    argv.push_back(const_cast<char*>("-q"));
    if (!list.empty()) {
        argv.push_back(const_cast<char*>("-t"));
        argv.push_back(&list[0]);
    }
    argv.push_back(const_cast<char*>("-i"));
    argv.push_back(&path[0]);
    return search_main(partition, argv.data(), (int)argv.size(), callback, user, outcome);
}
