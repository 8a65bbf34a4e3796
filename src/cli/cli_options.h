// Command-line options of revenna-carve.
#ifndef REVENNA_CLI_CLI_OPTIONS_H
#define REVENNA_CLI_CLI_OPTIONS_H

#include <string>
#include <vector>

struct CarveOptions {
    std::string types;          // engine type list for -t; empty: the "all" set
    std::string output_dir;     // -o: recover into this folder
    std::string report_path;    // --report: DFXML report
    std::string source;         // disk image or block device
    bool list = false;          // --list: one line per found file
    bool quiet = false;         // -q: no progress line
    bool help = false;
    bool devices = false;       // --devices: list disks and partitions
    int partition = -1;         // --partition N of a disk source
    bool keep_folders = false;  // --keep-folders: original folders under <type>/
    bool only_intact = false;   // --only-intact: write no damaged file
    std::string command_line;   // for the report
};

// Parses argv; on failure returns false and sets *error.
bool parse_carve_options(int argc, char** argv, CarveOptions* options, std::string* error);

// Expands group words and checks every name; false with *error for an
// unknown name.
bool expand_type_list(const std::string& text, std::string* list, std::string* error);

const char* carve_usage();

#endif
