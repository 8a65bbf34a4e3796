// revenna-carve as a program of its system: usage errors in one line and a
// pointer to --help, the help on standard output, its version, a manual page
// that names the options the help names, and a bash completion made from the
// program's own lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

#include "card_helpers.h"
#include "cli/cli_options.h"
#include "engine/engine.h"
#include "engine/type_table.h"
#include "formats/registry.h"
#include "tool_run.h"

namespace {

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = MakeTempDir("rvn-cmdline");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override
    {
        if (!dir_.empty()) card::shell("rm -rf " + dir_, "/dev/null");
    }
    ToolRun carve(std::vector<std::string> args)
    {
        args.insert(args.begin(), card::kCarve);
        return run_tool(args, dir_);
    }
    std::string dir_;
};

// The options a text names: "--types", "-t" (also with its value attached,
// "-tjpg"), standing after a space, a bracket, a parenthesis or a line start.
std::set<std::string> options_named(const std::string& text)
{
    static const std::regex option(R"((^|[\s\[(|])(--[a-zA-Z][-a-zA-Z]*|-[a-zA-Z]))");
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
         it != std::sregex_iterator(); ++it)
        found.insert((*it)[2]);
    return found;
}

// The text of a manual page's source as it reads: "\-" is a hyphen, font
// changes and the "\&" and "\%" marks are left out.
std::string man_text(std::string roff)
{
    static const std::regex font(R"(\\f[BIRP]|\\&|\\%)");
    roff = std::regex_replace(roff, font, "");
    for (size_t at; (at = roff.find("\\-")) != std::string::npos;) roff.replace(at, 2, "-");
    // Macro lines (".TP", ".BR", ...) keep their arguments.
    static const std::regex macro(R"((^|\n)\.[A-Za-z]+)");
    return std::regex_replace(roff, macro, "$1");
}

}  // namespace

TEST_F(CommandLine, UsageErrorIsOneLineAndAPointerToHelp)
{
    struct Case {
        std::vector<std::string> args;
        const char* problem;
    };
    const Case cases[] = {
        {{"--frobnicate", "card.img"}, "unknown option '--frobnicate'"},
        {{"-t"}, "option '-t' needs a value"},
        {{"--types=jpeg", "card.img"}, "unknown type 'jpeg'"},
        {{"--quiet"}, "no source given"},
        {{"--json", "card.img"}, "--json goes with --list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        ToolRun r = carve(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  std::string("revenna-carve: ") + c.problem + "\nTry 'revenna-carve --help'.\n");
    }
}

// Standard output carries the list and nothing else: the engine's notes (a
// Windows Media header it passes over, "Processing: ...") go to standard
// error, and -q leaves them out.
TEST_F(CommandLine, ListOutputHoldsOnlyTheListAndQuietIsQuiet)
{
    const std::string image = dir_ + "/card.img";
    ASSERT_EQ(card::shell("convert -size 64x48 plasma:fractal '" + dir_ + "/a.jpg'", "/dev/null"),
              0);
    std::vector<uint8_t> bytes(65536, 0);
    // An ASF header object whose object count is 0: the rule passes it over
    // and notes it.
    const uint8_t asf[] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                           0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    std::copy(std::begin(asf), std::end(asf), bytes.begin() + 4096);
    bytes[4096 + 16] = 30;  // header size; object count stays 0
    const std::vector<uint8_t> photo = ReadBytes(dir_ + "/a.jpg");
    ASSERT_FALSE(photo.empty());
    bytes.insert(bytes.begin() + 16384, photo.begin(), photo.end());
    bytes.resize(bytes.size() + 65536, 0);
    ASSERT_TRUE(WriteBytes(image, bytes));

    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "not quiet");
        std::vector<std::string> args = {"--list", "--json", "-t", "jpg,wmv", image};
        if (quiet) args.insert(args.begin(), "-q");
        const ToolRun run = carve(args);
        ASSERT_EQ(run.status, 0) << run.err;
        std::istringstream lines(run.out);
        std::string line;
        int rows = 0;
        while (std::getline(lines, line)) {
            EXPECT_EQ(line.front(), '{') << line;
            EXPECT_EQ(line.back(), '}') << line;
            ++rows;
        }
        EXPECT_EQ(rows, 1) << run.out;
        EXPECT_EQ(run.err.find("WMV err") != std::string::npos, !quiet) << run.err;
        EXPECT_EQ(run.err.find("Processing: ") != std::string::npos, !quiet) << run.err;
    }
}

// An image path is the user's own: however long, the image is searched
// (paths past 511 bytes once found nothing and ended with status 3).
TEST_F(CommandLine, ImageUnderALongPathIsSearched)
{
    std::string folder = dir_;
    for (char c : {'a', 'b', 'c'}) folder += "/" + std::string(200, c);
    ASSERT_EQ(card::shell("mkdir -p '" + folder + "'", "/dev/null"), 0);
    const std::string image = folder + "/card.img";
    ASSERT_GT(image.size(), 600u);
    ASSERT_EQ(card::shell("convert -size 64x48 plasma:fractal '" + dir_ + "/a.jpg'", "/dev/null"),
              0);
    const std::vector<uint8_t> photo = ReadBytes(dir_ + "/a.jpg");
    ASSERT_FALSE(photo.empty());
    std::vector<uint8_t> bytes(16384, 0);
    bytes.insert(bytes.end(), photo.begin(), photo.end());
    bytes.resize(bytes.size() + 65536, 0);
    ASSERT_TRUE(WriteBytes(image, bytes));

    const ToolRun run = carve({"-q", "--list", "--json", "-t", "jpg", image});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    EXPECT_NE(run.out.find("\"offset\":16384"), std::string::npos) << run.out;
}

TEST_F(CommandLine, HelpAndVersionGoToStandardOutput)
{
    // The version is the project's, as CMakeLists.txt declares it.
    const std::string cmake = ReadAll(std::string(REVENNA_SOURCE_DIR) + "/CMakeLists.txt");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(cmake, m, std::regex(R"(project\(revenna VERSION ([0-9.]+))")));
    struct Case {
        const char* option;
        std::string out;
    };
    const Case cases[] = {
        {"-h", carve_usage()},
        {"--help", carve_usage()},
        {"--version", "revenna-carve " + m[1].str() + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        ToolRun r = carve({c.option});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
    // --list-types is for the completion only: the help does not offer it.
    EXPECT_EQ(options_named(carve_usage()).count("--list-types"), 0u);
}

// Every option of the help is in the manual page and the page names no other;
// groff formats it without a warning.
TEST_F(CommandLine, ManualPageNamesTheOptionsOfTheHelp)
{
    const std::string page = ReadAll(REVENNA_CARVE_MAN_PAGE);
    ASSERT_FALSE(page.empty()) << REVENNA_CARVE_MAN_PAGE;
    const std::set<std::string> in_help = options_named(carve_usage());
    const std::set<std::string> in_page = options_named(man_text(page));
    EXPECT_GE(in_help.size(), 16u);  // 12 options, 4 of them with a letter too
    for (const std::string& o : in_help)
        EXPECT_TRUE(in_page.count(o)) << o << " is not in the page";
    for (const std::string& o : in_page) EXPECT_TRUE(in_help.count(o)) << o << " is not in --help";

    if (card::shell("command -v groff", "/dev/null") != 0) GTEST_SKIP() << "groff is not installed";
    const std::string log = dir_ + "/groff.log";
    EXPECT_EQ(card::shell(std::string("groff -man -ww -z ") + REVENNA_CARVE_MAN_PAGE, log), 0);
    EXPECT_EQ(ReadAll(log), "");
}

// The completion, sourced into bash, completes the line as a user types it.
TEST_F(CommandLine, BashCompletionOffersOptionsAndTypes)
{
    std::set<std::string> j_types;
    for (int i = 0; i < g_kind_count; ++i)
        if (g_kinds[i]->row.named && g_kinds[i]->row.name[0] == 'j')
            j_types.insert(g_kinds[i]->row.name);
    ASSERT_FALSE(j_types.empty());
    auto joined = [](const std::set<std::string>& words, const std::string& prefix) {
        std::string text;
        for (const std::string& w : words) text += prefix + w + "\n";
        return text;
    };
    struct Case {
        std::vector<std::string> words;  // the line, the last word being completed
        std::string offered;             // sorted, one a line
    };
    const Case cases[] = {
        {{"revenna-carve", "-t", "j"}, joined(j_types, "")},
        {{"revenna-carve", "--ty"}, "--types\n"},
        {{"revenna-carve", "--types", "jpg,pn"}, "jpg,png\n"},
        {{"revenna-carve", "--types", "=", "pho"}, "photos\n"},
        {{"revenna-carve", "-q", "--ver"}, "--version\n"},
        {{"revenna-carve", "--o"}, "--only-intact\n--output\n"},
        {{"revenna-carve", "-t", "zzz"}, ""},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& w : c.words) line += "'" + w + "' ";
        SCOPED_TRACE(line);
        const std::string script =
            std::string("export LC_ALL=C && source '") + REVENNA_CARVE_COMPLETION +
            "' && COMP_WORDS=(" + line + ") && COMP_CWORD=" + std::to_string(c.words.size() - 1) +
            " && { _revenna_carve; printf '%s\\n' \"${COMPREPLY[@]}\" | sort; }";
        std::ofstream(dir_ + "/complete.sh") << script << "\n";
        ToolRun r = run_tool({"/bin/bash", "--norc", dir_ + "/complete.sh"}, dir_);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // printf prints one empty line for an empty reply.
        EXPECT_EQ(r.out == "\n" ? "" : r.out, c.offered);
    }
}
