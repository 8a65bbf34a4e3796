// The region revenna-carve scans: an image file or a whole block device.
#include <sys/stat.h>

#include "cli/carve.h"

rvn_node* cli_open_source(const CarveOptions& options, rvn_node* root, std::string* error,
                          int* exit_code)
{
    if (options.partition >= 0) {
        *error = "--partition is not supported for this source";
        *exit_code = kExitUsage;
        return nullptr;
    }
    rvn_node* device = rvn_open_image(root, options.source.c_str());
    if (!device || device->scan_handle == RVN_NO_HANDLE) {
        *error = "cannot open " + options.source + ": " + rvn_last_error_text();
        struct stat st {};
        if (::stat(options.source.c_str(), &st) == 0 && S_ISBLK(st.st_mode))
            *error += " (reading a raw device needs root or membership of the 'disk' group)";
        *exit_code = kExitSource;
        return nullptr;
    }
    return device->first_child;
}

std::string cli_source_device(const CarveOptions& options)
{
    struct stat st {};
    if (::stat(options.source.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) return options.source;
    return std::string();
}
