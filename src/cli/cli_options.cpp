#include "cli/cli_options.h"

#include <cstdlib>
#include <cstring>
#include <set>

#include "engine/type_table.h"

namespace {

// The group words are the scan service's own lists, drawn from the type table.
std::string group_list(const std::string& word)
{
    if (word == "photos") return type_names_in_groups(kGroupPhotos);
    if (word == "media") return type_names_in_groups(kGroupMedia);
    if (word == "documents") return type_names_in_groups(kGroupDocuments);
    return "";
}

bool is_known(const std::string& name) { return find_type_row(name.c_str()) != nullptr; }

// The names the engine takes for -t, in table order, wrapped under the
// option's text column.
std::string type_names_text()
{
    const std::string indent(18, ' ');
    std::string text;
    std::string line = "  -t TYPES        comma-separated types:";
    for (int i = 0; i < g_type_row_count; ++i) {
        if (!g_type_rows[i].named) continue;
        const std::string word = std::string(" ") + g_type_rows[i].name;
        if (line.size() + word.size() > 78) {
            text += line + "\n";
            line = indent.substr(0, indent.size() - 1);
        }
        line += word;
    }
    for (const char* tail : {",", " or the", " groups", " photos,", " media,", " documents,",
                             " all", " (default: all)"}) {
        if (line.size() + std::strlen(tail) > 78) {
            text += line + "\n";
            line = indent.substr(0, indent.size() - 1);
        }
        line += tail;
    }
    return text + line + "\n";
}

}  // namespace

const char* carve_usage()
{
    static const std::string usage =
        "Usage: revenna-carve [-t TYPES] [-o DIR] [--keep-folders] [--only-intact]\n"
        "                     [--list] [--report FILE] [-q] [--partition N] SOURCE\n"
        "       revenna-carve --devices\n"
        "\n"
        "Finds files in a disk image or a block device by their content and,\n"
        "with -o, writes them into DIR/<type>/<sector>.<ext>, or under their original\n"
        "name where the source's file system still names them. SOURCE is only read.\n"
        "An image may be raw (also split: card.001, card.002, ...), an EnCase\n"
        "evidence file (E01, with its segments), VHD, VHDX, VMDK or QCOW2: its\n"
        "content decides, and it is read as the media it holds.\n"
        "\n" +
        type_names_text() +
        "  -o DIR          recover every found file into DIR (new or empty folder,\n"
        "                  never on the device being scanned)\n"
        "  --list          print one line per found file: type, name, offset, size,\n"
        "                  \"damaged\" when it overlaps bytes that could not be read\n"
        "                  (else \"ok\"), original path, modified time, state, original\n"
        "                  size, integrity (\"-\" where unknown)\n"
        "  --keep-folders  with -o, recreate the original folders under DIR/<type>/\n"
        "  --only-intact   with -o, skip files whose integrity check fails\n"
        "  --report FILE   write a DFXML report of the run\n"
        "  -q              no progress line\n"
        "  --partition N   scan partition N (as listed by --devices) of a disk, or\n"
        "                  of the media in an image (numbered the same way)\n"
        "  --devices       list disks and partitions\n"
        "  -h, --help      this text\n"
        "\n"
        "Sectors that cannot be read are read around and searched as zeros; files\n"
        "that cannot be copied whole keep their readable part as <name>.partial.\n"
        "\n"
        "Exit status: 0 done, 2 usage or unsafe output folder, 3 source cannot be\n"
        "read or some of its sectors could not be read (the scan still ran to the\n"
        "end), 4 some files could not be written whole.\n";
    return usage.c_str();
}

bool expand_type_list(const std::string& text, std::string* list, std::string* error)
{
    list->clear();
    std::set<std::string> seen;
    size_t start = 0;
    bool all = false;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        std::string word = text.substr(start, comma - start);
        start = comma + 1;
        if (word.empty()) continue;
        std::string names;
        if (word == "all") {
            all = true;
            continue;
        }
        if (!group_list(word).empty()) {
            names = group_list(word);
        } else if (is_known(word)) {
            names = word;
        } else {
            *error = "unknown type '" + word + "'";
            return false;
        }
        // Each name once, in the order first given.
        size_t s = 0;
        while (s <= names.size()) {
            size_t c = names.find(',', s);
            if (c == std::string::npos) c = names.size();
            std::string name = names.substr(s, c - s);
            s = c + 1;
            if (seen.insert(name).second) {
                if (!list->empty()) *list += ",";
                *list += name;
            }
        }
    }
    if (all) list->clear();  // the engine's own "all" set
    else if (list->empty()) {
        *error = "no type given with -t";
        return false;
    }
    return true;
}

bool parse_carve_options(int argc, char** argv, CarveOptions* o, std::string* error)
{
    for (int i = 0; i < argc; ++i) {
        if (i) o->command_line += " ";
        o->command_line += argv[i];
    }
    auto value = [&](int& i, const char* name, std::string* out) {
        if (i + 1 >= argc) {
            *error = std::string(name) + " needs a value";
            return false;
        }
        *out = argv[++i];
        return true;
    };
    std::string types_text;
    bool have_types = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            o->help = true;
        } else if (arg == "-t") {
            if (!value(i, "-t", &types_text)) return false;
            have_types = true;
        } else if (arg == "-o") {
            if (!value(i, "-o", &o->output_dir)) return false;
        } else if (arg == "--report") {
            if (!value(i, "--report", &o->report_path)) return false;
        } else if (arg == "--list") {
            o->list = true;
        } else if (arg == "--keep-folders") {
            o->keep_folders = true;
        } else if (arg == "--only-intact") {
            o->only_intact = true;
        } else if (arg == "-q") {
            o->quiet = true;
        } else if (arg == "--devices") {
            o->devices = true;
        } else if (arg == "--partition") {
            std::string n;
            if (!value(i, "--partition", &n)) return false;
            char* end = nullptr;
            long v = std::strtol(n.c_str(), &end, 10);
            if (n.empty() || *end || v < 0 || v > 1000000) {
                *error = "--partition takes a partition number";
                return false;
            }
            o->partition = (int)v;
        } else if (arg.size() > 1 && arg[0] == '-') {
            *error = "unknown option '" + arg + "'";
            return false;
        } else if (o->source.empty()) {
            o->source = arg;
        } else {
            *error = "more than one source given";
            return false;
        }
    }
    if (o->help || o->devices) return true;
    if (o->source.empty()) {
        *error = "no source given";
        return false;
    }
    if (have_types && !expand_type_list(types_text, &o->types, error)) return false;
    return true;
}
