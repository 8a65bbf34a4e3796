#include "cli/cli_options.h"

#include <cstdlib>
#include <cstring>
#include <set>

namespace {

const char* const kKnownTypes[] = {
    "jpg", "png", "gif", "bmp", "mpg", "avi", "wmv", "mov", "wav", "vjpeg", "rif",
    "pdf", "doc", "htm", "xls", "ppt", "cpp", "sxw", "sxc", "sxi", "wpd",
};

// The group words are the scan service's own lists.
const char* group_list(const std::string& word)
{
    if (word == "photos") return "jpg,png,gif,bmp";
    if (word == "media") return "mpg,avi,wmv,mov,wav,vjpeg,rif";
    if (word == "documents") return "pdf,doc,htm,xls,ppt,cpp,sxw,sxc,sxi,wpd";
    return nullptr;
}

bool is_known(const std::string& name)
{
    for (const char* known : kKnownTypes)
        if (name == known) return true;
    return false;
}

}  // namespace

const char* carve_usage()
{
    return "Usage: revenna-carve [-t TYPES] [-o DIR] [--list] [--report FILE] [-q]\n"
           "                     [--partition N] SOURCE\n"
           "       revenna-carve --devices\n"
           "\n"
           "Finds files in a disk image or a block device by their content and,\n"
           "with -o, writes them into DIR/<type>/<sector>.<ext>, or under their original\n"
           "name where the source's file system still names them. SOURCE is only read.\n"
           "\n"
           "  -t TYPES        comma-separated types: jpg png gif bmp mpg avi wmv mov wav\n"
           "                  vjpeg rif pdf doc htm xls ppt cpp sxw sxc sxi wpd, or the\n"
           "                  groups photos, media, documents, all (default: all)\n"
           "  -o DIR          recover every found file into DIR (new or empty folder,\n"
           "                  never on the device being scanned)\n"
           "  --list          print one line per found file: type, name, offset, size,\n"
           "                  original path, modified time, state, original size,\n"
           "                  integrity\n"
           "  --keep-folders  with -o, recreate the original folders under DIR/<type>/\n"
           "  --only-intact   with -o, skip files whose integrity check fails\n"
           "  --report FILE   write a DFXML report of the run\n"
           "  -q              no progress line\n"
           "  --partition N   scan partition N (as listed by --devices) of a disk\n"
           "  --devices       list disks and partitions\n"
           "  -h, --help      this text\n"
           "\n"
           "Exit status: 0 done, 2 usage or unsafe output folder, 3 source cannot be\n"
           "read, 4 some files could not be written.\n";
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
        if (const char* group = group_list(word)) {
            names = group;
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
