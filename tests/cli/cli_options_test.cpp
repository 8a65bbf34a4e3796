/*
 * Tests the carve command line: the option parser, the expansion of -t type words, and the
 * agreement between the help text, the shell completion words, the README and the engine's type
 * table (g_kinds). parse() prepends a program name and hands a writable argv to
 * parse_carve_options, and each test then checks either the filled CarveOptions or the exact
 * one-line error. Type words are checked through expand_type_list, which turns group words into
 * fixed, ordered engine name lists. has_word looks for whole names in the usage text.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "engine/type_table.h"
#include "formats/registry.h"

namespace {

// args is taken by value so its strings can lend writable char pointers; they must outlive the
// parse call. argv gets no trailing null pointer, and argc is its size.
bool parse(std::vector<std::string> args, CarveOptions* o, std::string* error)
{
    // Puts the arguments at argv[1] onward, as a real main would receive them.
    args.insert(args.begin(), "revenna-carve");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return parse_carve_options((int)argv.size(), argv.data(), o, error);
}

// True when `word` stands in `text` between spaces, commas or line ends.
bool has_word(const std::string& text, const std::string& word)
{
    // Each match is tested, and the next search starts one past it, so a later whole-word match is
    // still found after a match inside a longer name.
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        // The start and end of the text count as spaces. A comma may follow a word but not precede
        // it: in "jpg,png", "png" is not found because ',' stands before it, while "jpg" is.
        const char before = at == 0 ? ' ' : text[at - 1];
        const char after = at + word.size() < text.size() ? text[at + word.size()] : ' ';
        if ((before == ' ' || before == '\n') && (after == ' ' || after == ',' || after == '\n'))
            return true;
    }
    return false;
}

}  // namespace

TEST(CarveOptions, TypeWordsExpandToEngineNames)
{
    struct Case {
        const char* given;
        // A null list means expand_type_list must fail.
        const char* list;  // null: rejected
    };
    const Case cases[] = {
        {"jpg", "jpg"},
        {"photos",
         "jpg,png,gif,bmp,heic,heif,avif,cr3,webp,tif,dng,cr2,nef,arw,orf,rw2,pef,srw,jxl"},
        {"photos,jpg,mov",
         "jpg,png,gif,bmp,heic,heif,avif,cr3,webp,tif,dng,cr2,nef,arw,orf,rw2,pef,srw,jxl,mov"},
        {"documents", "pdf,doc,htm,xls,ppt,cpp,sxw,sxc,sxi,wpd,docx,xlsx,pptx,odt,ods,odp,epub"},
        {"media,photos", "mpg,avi,wmv,mov,wav,vjpeg,rif,mp4,m4v,m4a,qt,3gp,3g2,mkv,webm,mp3,flac,"
                         "ogg,opus,jpg,png,gif,bmp,heic,heif,avif,cr3,webp,tif,dng,cr2,nef,arw,orf,"
                         "rw2,pef,srw,jxl"},
        {"mp4,qt,webm,opus", "mp4,qt,webm,opus"},
        {"sqlite,7z,gz,xz,bz2,elf,jar,apk", "sqlite,7z,gz,xz,bz2,elf,jar,apk"},
        {"all", ""},
        {"jpg,all", ""},
        {"jpeg", nullptr},
        {"zip", nullptr},  // only part of the all set
        {",", nullptr},
    };
    // Output keeps the order given, with groups expanded in place: "media,photos" yields the media
    // names followed by the photo names.
    for (const Case& c : cases) {
        std::string list, error;
        bool ok = expand_type_list(c.given, &list, &error);
        // Success must match exactly whether a list is expected.
        EXPECT_EQ(ok, c.list != nullptr) << c.given;
        // "all", alone or with other words, expands to an empty list.
        if (ok && c.list) {
            EXPECT_EQ(list, c.list) << c.given;
        } else {
            // Every rejection must carry an error message.
            EXPECT_FALSE(error.empty()) << c.given;
        }
    }
}

TEST(CarveOptions, FullCommandLine)
{
    CarveOptions o;
    std::string error;
    // Each option kind appears once, and the source comes last, after the options.
    ASSERT_TRUE(parse(
        {"-t", "photos", "-o", "out", "--list", "--report", "r.xml", "-q", "card.img"}, &o, &error))
        << error;
    EXPECT_EQ(o.types,
              "jpg,png,gif,bmp,heic,heif,avif,cr3,webp,tif,dng,cr2,nef,arw,orf,rw2,pef,srw,jxl");
    EXPECT_EQ(o.output_dir, "out");
    EXPECT_EQ(o.report_path, "r.xml");
    EXPECT_TRUE(o.list);
    EXPECT_TRUE(o.quiet);
    EXPECT_EQ(o.source, "card.img");
}

// Each short option and its long form, given apart, after "=", or attached
// to a short option, set the same thing.
TEST(CarveOptions, LongAndShortFormsAgree)
{
    struct Case {
        // Each form must produce the same options as the others, including prefixes such as
        // "--qu", attached values such as "-tjpg" and the source before the options.
        std::vector<std::string> forms[3];  // the same request written differently
    };
    const Case cases[] = {
        {{{"-t", "jpg,png", "c.img"},
          {"--types", "jpg,png", "c.img"},
          {"--types=jpg,png", "c.img"}}},
        {{{"-tjpg,png", "c.img"}, {"c.img", "--types=jpg,png"}, {"-t", "jpg,png", "--", "c.img"}}},
        {{{"-o", "out", "c.img"}, {"--output", "out", "c.img"}, {"--output=out", "c.img"}}},
        {{{"--quiet", "--list", "c.img"}, {"--qu", "--li", "c.img"}, {"-q", "--list", "c.img"}}},
        {{{"--ty=jpg", "--out", "o", "c.img"},
          {"--types", "jpg", "--ou=o", "c.img"},
          {"-tjpg", "-oo", "c.img"}}},
        {{{"-q", "c.img"}, {"--quiet", "c.img"}, {"c.img", "-q"}}},
        {{{"-h"}, {"--help"}, {"--help", "-h"}}},
        {{{"-qo", "out", "c.img"}, {"--quiet", "--output=out", "c.img"}, {"-q", "-oout", "c.img"}}},
        {{{"--report", "r.xml", "c.img"},
          {"--report=r.xml", "c.img"},
          {"c.img", "--report", "r.xml"}}},
        {{{"--partition", "2", "d.img"},
          {"--partition=2", "d.img"},
          {"d.img", "--partition", "2"}}},
    };
    // Joins every field into one string so a single comparison covers them all. The bools appear
    // as 0 or 1.
    auto key = [](const CarveOptions& o) {
        return o.types + "|" + o.output_dir + "|" + o.report_path + "|" + o.source + "|" +
               std::to_string(o.partition) + "|" + std::to_string(o.quiet) +
               std::to_string(o.help) + std::to_string(o.list) + std::to_string(o.json);
    };
    for (const Case& c : cases) {
        std::string first;
        for (const std::vector<std::string>& args : c.forms) {
            std::string joined;
            for (const std::string& a : args) joined += a + " ";
            SCOPED_TRACE(joined);
            CarveOptions o;
            std::string error;
            ASSERT_TRUE(parse(args, &o, &error)) << error;
            // The first form's key becomes the reference. A key is never empty because it always
            // holds the "|" separators.
            if (first.empty()) first = key(o);
            EXPECT_EQ(key(o), first);
        }
    }
    // And what they set is what was asked for.
    CarveOptions o;
    std::string error;
    ASSERT_TRUE(parse(
        {"--types=photos,mov", "--output", "out", "--quiet", "--list", "--json", "--", "-card.img"},
        &o, &error))
        << error;
    EXPECT_EQ(
        o.types,
        "jpg,png,gif,bmp,heic,heif,avif,cr3,webp,tif,dng,cr2,nef,arw,orf,rw2,pef,srw,jxl,mov");
    EXPECT_EQ(o.output_dir, "out");
    EXPECT_TRUE(o.quiet && o.list && o.json);
    EXPECT_EQ(o.source, "-card.img");  // after "--", a name that starts with '-'
}

// Every option the help shows by a letter has a long form on the same line.
TEST(CarveOptions, EveryShortOptionHasALongForm)
{
    std::istringstream usage(carve_usage());
    int shorts = 0;
    for (std::string line; std::getline(usage, line);) {
        // Only help lines shaped "  -X" are counted. Long-only lines ("  --...") are skipped by
        // the line[3] check.
        if (line.size() < 4 || line.compare(0, 3, "  -") != 0 || line[3] == '-') continue;
        ++shorts;
        const char letter = line[3];
        // Requires the layout "  -t, --types ...".
        EXPECT_EQ(line.compare(4, 4, ", --"), 0) << line;
        // The long name runs from column 6 to the next space, so "  -t, --types LIST" gives
        // "--types".
        const std::string long_name = line.substr(6, line.find(' ', 6) - 6);
        for (const std::string& form : {std::string("-") + letter, long_name}) {
            CarveOptions o;
            std::string error;
            std::vector<std::string> args = {form};
            // -t and -o need a value, so one is supplied. The other letters stand alone.
            if (letter == 't') args.push_back("jpg");
            if (letter == 'o') args.push_back("out");
            args.push_back("c.img");
            EXPECT_TRUE(parse(args, &o, &error)) << form << ": " << error;
        }
    }
    // The count guards against letters being added to or dropped from the help without this test
    // noticing.
    EXPECT_EQ(shorts, 4);  // -t, -o, -q, -h
}

TEST(CarveOptions, Mistakes)
{
    struct Case {
        std::vector<std::string> args;
        const char* error;  // the one line that names the problem
    };
    const Case cases[] = {
        {{}, "no source given"},
        {{"-t"}, "option '-t' needs a value"},
        {{"--types"}, "option '--types' needs a value"},
        {{"-o"}, "option '-o' needs a value"},
        {{"a.img", "--output"}, "option '--output' needs a value"},
        {{"--frobnicate", "x"}, "unknown option '--frobnicate'"},
        {{"-x", "a.img"}, "unknown option '-x'"},
        {{"-qx", "a.img"}, "unknown option '-x'"},
        {{"--list=yes", "a.img"}, "option '--list' takes no value"},
        {{"--quie=1", "a.img"}, "option '--quiet' takes no value"},
        {{"--o", "x", "a.img"}, "ambiguous option '--o'"},  // --output, --only-intact
        {{"--list-t", "a.img"}, "unknown option '--list-t'"},
        {{"a.img", "--rep"}, "option '--report' needs a value"},
        {{"--json", "a.img"}, "--json goes with --list"},
        {{"a.img", "b.img"}, "more than one source given ('a.img' and 'b.img')"},
        {{"-t", "nope", "a.img"}, "unknown type 'nope'"},
        {{"--types=", "a.img"}, "no type given with -t"},
        {{"--partition", "x", "/dev/sdb"}, "--partition takes a partition number, not 'x'"},
    };
    for (const Case& c : cases) {
        CarveOptions o;
        std::string error;
        EXPECT_FALSE(parse(c.args, &o, &error)) << c.error;
        // The message must match exactly, not just contain the problem.
        EXPECT_EQ(error, c.error);
    }
}

// The words the shell completion offers for -t: every name -t takes and the
// group words, each once, and each accepted.
TEST(CarveOptions, TypeWordsAreWhatTypesTakes)
{
    std::istringstream words(carve_type_words());
    std::set<std::string> seen;
    int named = 0;
    // Counts the kinds that can be named with -t. Unnamed kinds are reached only through "all".
    for (int i = 0; i < g_kind_count; ++i) named += g_kinds[i]->row.named;
    for (std::string w; std::getline(words, w);) {
        // insert() returns false for a word seen before, so duplicates fail here.
        EXPECT_TRUE(seen.insert(w).second) << w;
        std::string list, error;
        EXPECT_TRUE(expand_type_list(w, &list, &error)) << w << ": " << error;
    }
    // The extra four are the group words listed below.
    EXPECT_EQ((int)seen.size(), named + 4);
    for (const char* group : {"photos", "media", "documents", "all"})
        EXPECT_TRUE(seen.count(group));
}

// The usage text and the README's "What it finds" table name every type the
// engine takes by name, and the usage names nothing else.
TEST(CarveOptions, UsageAndReadmeListEveryType)
{
    const std::string usage = carve_usage();
    // README.md is read from the source tree. If it is missing, the section search below fails the
    // assertion.
    std::ifstream in(std::string(REVENNA_SOURCE_DIR) + "/README.md");
    const std::string readme((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    const size_t table = readme.find("## What it finds");
    ASSERT_NE(table, std::string::npos);
    // Takes the section up to the next "## " heading. If there is none, substr runs to the end of
    // the README.
    const std::string finds = readme.substr(table, readme.find("\n## ", table + 1) - table);
    int named = 0;
    for (int i = 0; i < g_kind_count; ++i) {
        const type_row& row = g_kinds[i]->row;
        // Every kind, named or not, must appear in the table in backticks.
        EXPECT_NE(finds.find(std::string("`") + row.name + "`"), std::string::npos) << row.name;
        if (!row.named) continue;
        ++named;
        EXPECT_TRUE(has_word(usage, row.name)) << row.name;
        std::string list, error;
        EXPECT_TRUE(expand_type_list(row.name, &list, &error)) << row.name;
        // A single name must expand to exactly itself.
        EXPECT_EQ(list, row.name);
    }
    // The -t paragraph holds the names and the group words, nothing more.
    const size_t from = usage.find("comma-separated types:");
    const size_t to = usage.find("(default: all)");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    // 22 is the length of "comma-separated types:", so the words start right after it.
    std::istringstream words(usage.substr(from + 22, to - from - 22));
    int listed = 0;
    for (std::string w; words >> w;) {
        // Filler words and group words are skipped. The groups appear with trailing commas except
        // "all", which ends the list.
        if (w == "or" || w == "the" || w == "groups" || w == "photos," || w == "media," ||
            w == "documents," || w == "all")
            continue;
        // Strips the comma that follows each name in the list.
        if (w.back() == ',') w.pop_back();
        EXPECT_NE(find_type_row(w.c_str()), nullptr) << w;
        ++listed;
    }
    // The usage must list exactly as many names as there are named kinds, so nothing is listed
    // twice or left out.
    EXPECT_EQ(listed, named);
}
