/*
 * Parses revenna-carve's command line into CarveOptions and builds its help and shell-completion
 * texts. parse_carve_options records argv as command_line, then walks the words. Plain words
 * become the one source. Long options are resolved by exact name or unique prefix through
 * find_long, short ones through find_short, and each is set by apply_option. The -t text is held
 * aside and expanded by expand_type_list only after the other checks pass. --help, --version,
 * --list-types and --devices skip the source, --json and type checks.
 */
#include "cli/cli_options.h"

#include <cstdlib>
#include <cstring>
#include <set>

#include "engine/type_table.h"
#include "formats/registry.h"

namespace {

// The group words -t takes besides the type names ("all" is the engine's own
// set); their lists are the scan service's, drawn from the type table.
struct GroupWord {
    const char* word;
    // Bits handed to type_names_in_groups, which returns that group's comma-separated type names.
    unsigned groups;  // kGroup* bits
};
const GroupWord kGroupWords[] = {
    {"photos", kGroupPhotos},
    {"media", kGroupMedia},
    {"documents", kGroupDocuments},
};

// An empty result means the word is not a group, and expand_type_list relies on that to fall
// through to type names.
std::string group_list(const std::string& word)
{
    for (const GroupWord& g : kGroupWords)
        if (word == g.word) return type_names_in_groups(g.groups);
    return "";
}

bool is_known(const std::string& name) { return find_type_row(name.c_str()) != nullptr; }

// Where the help's option texts start.
constexpr size_t kTextColumn = 24;

// The names the engine takes for -t, in table order, wrapped under the
// option's text column.
std::string type_names_text()
{
    // One space short of the text column, because each appended word starts with a space, so
    // wrapped words begin at column 24.
    const std::string indent(kTextColumn - 1, ' ');
    std::string text;
    std::string line = "  -t, --types TYPES     comma-separated types:";
    // Only rows marked named are offered; other table rows are skipped.
    for (int i = 0; i < g_kind_count; ++i) {
        if (!g_kinds[i]->row.named) continue;
        const std::string word = std::string(" ") + g_kinds[i]->row.name;
        // Wraps before a line would pass 78 characters: a 75-character line plus " jpeg" (5) makes
        // 80, so " jpeg" starts the next line.
        if (line.size() + word.size() > 78) {
            text += line + "\n";
            line = indent;
        }
        line += word;
    }
    // The closing phrase is appended in fragments so it can break between lines like the type
    // names do.
    for (const char* tail : {",", " or the", " groups", " photos,", " media,", " documents,",
                             " all", " (default: all)"}) {
        if (line.size() + std::strlen(tail) > 78) {
            text += line + "\n";
            line = indent;
        }
        line += tail;
    }
    return text + line + "\n";
}

// One option the command takes; short_name 0 when it has only the long form.
struct OptionSpec {
    char short_name;
    const char* long_name;
    bool takes_value;
};
// The order matters only when no exact match is found; --list-types takes no part in prefix
// matching.
const OptionSpec kOptions[] = {
    {'t', "types", true},       {'o', "output", true},     {0, "report", true},
    {0, "partition", true},     {0, "list", false},        {0, "json", false},
    {0, "keep-folders", false}, {0, "only-intact", false}, {'q', "quiet", false},
    {0, "devices", false},      {'h', "help", false},      {0, "version", false},
    {0, "list-types", false},  // for the shell completion; not in the help
};

// The option `name` names: its whole long name, or, as getopt_long takes
// them, the start of exactly one (the completion's own option is matched only
// whole). Null with *error when there is none or more than one.
const OptionSpec* find_long(const std::string& name, std::string* error)
{
    // Holds the last prefix match, which is used only when there is exactly one.
    const OptionSpec* found = nullptr;
    int starts = 0;
    for (const OptionSpec& o : kOptions) {
        // An exact name returns at once, even where it is also the start of another name.
        if (name == o.long_name) return &o;
        // "--out" starts only "output", but "--o" starts "output" and "only-intact", so it is
        // ambiguous; an empty name ("--=x") starts nothing and is reported as unknown.
        if (!name.empty() && std::strncmp(o.long_name, name.c_str(), name.size()) == 0 &&
            std::strcmp(o.long_name, "list-types") != 0) {
            found = &o;
            ++starts;
        }
    }
    if (starts == 1) return found;
    *error = std::string(starts ? "ambiguous" : "unknown") + " option '--" + name + "'";
    return nullptr;
}

const OptionSpec* find_short(char name)
{
    // Rows with short_name 0 are long-only and are never matched here.
    for (const OptionSpec& o : kOptions)
        if (o.short_name && o.short_name == name) return &o;
    return nullptr;
}

}  // namespace

const char* carve_usage()
{
    // Built on the first call and kept static, so the returned pointer stays valid for the rest of
    // the program.
    static const std::string usage =
        "Usage: revenna-carve [-t TYPES] [-o DIR] [--keep-folders] [--only-intact]\n"
        "                     [--list [--json]] [--report FILE] [-q] [--partition N]\n"
        "                     SOURCE\n"
        "       revenna-carve --devices\n"
        "       revenna-carve --help | --version\n"
        "\n"
        "Finds files in a disk image or a block device by their content and,\n"
        "with -o, writes them into DIR/<type>/<sector>.<ext>, or under their original\n"
        "name where the source's file system still names them. SOURCE is only read.\n"
        "An image may be raw (also split: card.001, card.002, ...), an EnCase\n"
        "evidence file (E01, with its segments), VHD, VHDX, VMDK or QCOW2: its\n"
        "content decides, and it is read as the media it holds.\n"
        "\n" +
        type_names_text() +
        "  -o, --output DIR      recover every found file into DIR (a new or empty\n"
        "                        folder of your own, never on the device being\n"
        "                        scanned)\n"
        "      --list            print one line per found file: type, name, offset,\n"
        "                        size, \"damaged\" when it overlaps bytes that could\n"
        "                        not be read (else \"ok\"), original path, modified\n"
        "                        time, state, original size, integrity (\"-\" where\n"
        "                        unknown), separated by tabs\n"
        "      --json            with --list, one JSON object per line instead, with\n"
        "                        null where unknown\n"
        "      --keep-folders    with -o, recreate the original folders under\n"
        "                        DIR/<type>/\n"
        "      --only-intact     with -o, skip files whose integrity check fails\n"
        "      --report FILE     write a DFXML report of the run\n"
        "  -q, --quiet           no progress line\n"
        "      --partition N     scan partition N (as listed by --devices) of a disk,\n"
        "                        or of the media in an image (numbered the same way)\n"
        "      --devices         list disks and partitions\n"
        "  -h, --help            this text\n"
        "      --version         the program's version\n"
        "\n"
        "Sectors that cannot be read are read around and searched as zeros; files\n"
        "that cannot be copied whole keep their readable part as <name>.partial.\n"
        "\n"
        "Exit status: 0 done, 2 usage or unsafe output folder, 3 source cannot be\n"
        "read or some of its sectors could not be read (the scan still ran to the\n"
        "end), 4 some files could not be written whole, 5 the media read does not\n"
        "match the hash its container stores, 130 stopped by SIGINT, 143 stopped\n"
        "by SIGTERM.\n";
    return usage.c_str();
}

std::string carve_version_text() { return std::string("revenna-carve ") + REVENNA_VERSION + "\n"; }

std::string carve_type_words()
{
    // One word per line: named types in table order, then the group words, then "all".
    std::string words;
    for (int i = 0; i < g_kind_count; ++i)
        if (g_kinds[i]->row.named) words += std::string(g_kinds[i]->row.name) + "\n";
    for (const GroupWord& g : kGroupWords) words += std::string(g.word) + "\n";
    return words + "all\n";
}

bool expand_type_list(const std::string& text, std::string* list, std::string* error)
{
    // On failure *list may hold the names gathered before the bad word.
    list->clear();
    std::set<std::string> seen;
    size_t start = 0;
    bool all = false;
    // "<=" lets the word after the last comma be read; empty words from ",," or a trailing comma
    // are skipped.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        std::string word = text.substr(start, comma - start);
        start = comma + 1;
        if (word.empty()) continue;
        std::string names;
        // "all" only sets a flag, so later words are still checked and "all,bogus" still fails.
        if (word == "all") {
            all = true;
            continue;
        }
        // A group word is tried before the type names, so it wins over a type of the same
        // spelling.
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
        // Splits the expanded list with the same comma walk as above.
        while (s <= names.size()) {
            size_t c = names.find(',', s);
            if (c == std::string::npos) c = names.size();
            std::string name = names.substr(s, c - s);
            s = c + 1;
            // insert reports true only the first time a name is seen: if the photos group also
            // lists jpeg, "jpeg,photos" keeps jpeg once, in first place.
            if (seen.insert(name).second) {
                if (!list->empty()) *list += ",";
                *list += name;
            }
        }
    }
    // With "all" anywhere the result is empty, which CarveOptions reads as the engine's "all" set,
    // whatever else was given.
    if (all)
        list->clear();  // the engine's own "all" set
    else if (list->empty()) {
        *error = "no type given with -t";
        return false;
    }
    return true;
}

namespace {

// Sets the option `spec` (with its value, when it takes one) on *o.
bool apply_option(const OptionSpec& spec, const std::string& value, CarveOptions* o,
                  std::string* types_text, bool* have_types, std::string* error)
{
    // Short options arrive here too, matched by their long name, since every row has one.
    const std::string name = spec.long_name;
    if (name == "types") {
        *types_text = value;
        *have_types = true;
    } else if (name == "output") {
        o->output_dir = value;
    } else if (name == "report") {
        o->report_path = value;
    } else if (name == "partition") {
        char* end = nullptr;
        long v = std::strtol(value.c_str(), &end, 10);
        // The whole value must be digits that strtol reads: "3x", "" and "-1" fail, and so does
        // anything above 1000000.
        if (value.empty() || *end || v < 0 || v > 1000000) {
            *error = "--partition takes a partition number, not '" + value + "'";
            return false;
        }
        // The range check keeps v within int.
        o->partition = (int)v;
    } else if (name == "list") {
        o->list = true;
    } else if (name == "json") {
        o->json = true;
    } else if (name == "keep-folders") {
        o->keep_folders = true;
    } else if (name == "only-intact") {
        o->only_intact = true;
    } else if (name == "quiet") {
        o->quiet = true;
    } else if (name == "devices") {
        o->devices = true;
    } else if (name == "help") {
        o->help = true;
    } else if (name == "version") {
        o->version = true;
    } else if (name == "list-types") {
        o->list_types = true;
    }
    return true;
}

}  // namespace

bool parse_carve_options(int argc, char** argv, CarveOptions* o, std::string* error)
{
    // argv joined by single spaces, with no quoting, as the report shows it.
    for (int i = 0; i < argc; ++i) {
        if (i) o->command_line += " ";
        o->command_line += argv[i];
    }
    std::string types_text;
    bool have_types = false;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // After "--", and for a lone "-", every word is a source.
        if (options_end || arg.size() < 2 || arg[0] != '-') {
            // A second source word is an error rather than a replacement.
            if (!o->source.empty()) {
                *error = "more than one source given ('" + o->source + "' and '" + arg + "')";
                return false;
            }
            o->source = arg;
        } else if (arg == "--") {
            options_end = true;
        } else if (arg[1] == '-') {
            const size_t eq = arg.find('=');
            // "--output=dir" gives the name "output" and the value "dir"; without '=' the whole
            // rest is the name.
            const std::string name =
                arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            const OptionSpec* spec = find_long(name, error);
            if (!spec) return false;
            std::string value;
            if (eq != std::string::npos) {
                if (!spec->takes_value) {
                    *error = std::string("option '--") + spec->long_name + "' takes no value";
                    return false;
                }
                value = arg.substr(eq + 1);
            } else if (spec->takes_value) {
                if (i + 1 >= argc) {
                    *error = std::string("option '--") + spec->long_name + "' needs a value";
                    return false;
                }
                // The next word is taken whatever it looks like, so "--output -q" sets the folder
                // "-q".
                value = argv[++i];
            }
            if (!apply_option(*spec, value, o, &types_text, &have_types, error)) return false;
        } else {
            // Short options, bundled or not; one that takes a value takes the
            // rest of the word, or the next word.
            for (size_t k = 1; k < arg.size(); ++k) {
                // "-qtjpeg" sets quiet, then -t takes "jpeg"; "-tq" sets the types to "q".
                const OptionSpec* spec = find_short(arg[k]);
                if (!spec) {
                    *error = std::string("unknown option '-") + arg[k] + "'";
                    return false;
                }
                std::string value;
                if (spec->takes_value) {
                    if (k + 1 < arg.size()) {
                        value = arg.substr(k + 1);
                    } else if (i + 1 < argc) {
                        value = argv[++i];
                    } else {
                        *error = std::string("option '-") + arg[k] + "' needs a value";
                        return false;
                    }
                    // Ends the walk over this word, so the letters taken as the value are not read
                    // as more flags.
                    k = arg.size();
                }
                if (!apply_option(*spec, value, o, &types_text, &have_types, error)) return false;
            }
        }
    }
    // These modes return before the source, --json and -t checks, so a bad -t list given with
    // --help is not reported.
    if (o->help || o->version || o->list_types || o->devices) return true;
    if (o->json && !o->list) {
        *error = "--json goes with --list";
        return false;
    }
    if (o->source.empty()) {
        *error = "no source given";
        return false;
    }
    // Runs only when -t was given; without it types stays empty, which means all types.
    if (have_types && !expand_type_list(types_text, &o->types, error)) return false;
    return true;
}
