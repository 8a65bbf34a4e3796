// Command-line options of revenna-carve.
#ifndef REVENNA_CLI_CLI_OPTIONS_H
#define REVENNA_CLI_CLI_OPTIONS_H

#include <string>
#include <vector>

struct CarveOptions {
    std::string types;          // engine type list for -t/--types; empty: the "all" set
    std::string output_dir;     // -o/--output: recover into this folder
    std::string report_path;    // --report: DFXML report
    std::string source;         // disk image or block device
    bool list = false;          // --list: one line per found file
    bool json = false;          // --json: the --list lines as JSON objects
    bool quiet = false;         // -q/--quiet: no progress line
    bool help = false;          // -h/--help
    bool version = false;       // --version
    bool list_types = false;    // --list-types: the words -t takes (for shell completion)
    bool devices = false;       // --devices: list disks and partitions
    int partition = -1;         // --partition N of a disk source
    bool keep_folders = false;  // --keep-folders: original folders under <type>/
    bool only_intact = false;   // --only-intact: write no damaged file
    std::string command_line;   // for the report
};

// Parses argv the GNU way: "--name VALUE" or "--name=VALUE", a long name
// shortened while it stays unique ("--out"), "-t VALUE" or "-tVALUE", flags
// bundled ("-qh"), "--" ends the options. On failure
// returns false and sets *error to one line naming the problem.
bool parse_carve_options(int argc, char** argv, CarveOptions* options, std::string* error);

// Expands group words and checks every name; false with *error for an
// unknown name.
bool expand_type_list(const std::string& text, std::string* list, std::string* error);

const char* carve_usage();

// "revenna-carve <version>" and a line end.
std::string carve_version_text();

// The words -t takes, one a line: every type name, then the group words.
std::string carve_type_words();

#endif
