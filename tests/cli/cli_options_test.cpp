#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "engine/type_table.h"

namespace {

bool parse(std::vector<std::string> args, CarveOptions* o, std::string* error)
{
    args.insert(args.begin(), "revenna-carve");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return parse_carve_options((int)argv.size(), argv.data(), o, error);
}

// True when `word` stands in `text` between spaces, commas or line ends.
bool has_word(const std::string& text, const std::string& word)
{
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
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
        const char* list;  // null: rejected
    };
    const Case cases[] = {
        {"jpg", "jpg"},
        {"photos", "jpg,png,gif,bmp,heic,heif,avif,cr3,webp,tif,dng,cr2,nef,arw,orf,rw2,pef,srw"},
        {"photos,jpg,mov", "jpg,png,gif,bmp,heic,heif,avif,cr3,webp,tif,dng,cr2,nef,arw,orf,rw2,pef,srw,mov"},
        {"documents", "pdf,doc,htm,xls,ppt,cpp,sxw,sxc,sxi,wpd,docx,xlsx,pptx,odt,ods,odp,epub"},
        {"media,photos", "mpg,avi,wmv,mov,wav,vjpeg,rif,mp4,m4v,m4a,qt,3gp,3g2,mkv,webm,mp3,flac,"
                         "ogg,opus,jpg,png,gif,bmp,heic,heif,avif,cr3,webp,tif,dng,cr2,nef,arw,orf,"
                         "rw2,pef,srw"},
        {"mp4,qt,webm,opus", "mp4,qt,webm,opus"},
        {"sqlite,7z,gz,xz,bz2,elf,jar,apk", "sqlite,7z,gz,xz,bz2,elf,jar,apk"},
        {"all", ""},
        {"jpg,all", ""},
        {"jpeg", nullptr},
        {"zip", nullptr},  // only part of the all set
        {",", nullptr},
    };
    for (const Case& c : cases) {
        std::string list, error;
        bool ok = expand_type_list(c.given, &list, &error);
        EXPECT_EQ(ok, c.list != nullptr) << c.given;
        if (ok && c.list) {
            EXPECT_EQ(list, c.list) << c.given;
        } else {
            EXPECT_FALSE(error.empty()) << c.given;
        }
    }
}

TEST(CarveOptions, FullCommandLine)
{
    CarveOptions o;
    std::string error;
    ASSERT_TRUE(parse({"-t", "photos", "-o", "out", "--list", "--report", "r.xml", "-q", "card.img"},
                      &o, &error))
        << error;
    EXPECT_EQ(o.types, "jpg,png,gif,bmp,heic,heif,avif,cr3,webp,tif,dng,cr2,nef,arw,orf,rw2,pef,srw");
    EXPECT_EQ(o.output_dir, "out");
    EXPECT_EQ(o.report_path, "r.xml");
    EXPECT_TRUE(o.list);
    EXPECT_TRUE(o.quiet);
    EXPECT_EQ(o.source, "card.img");
}

TEST(CarveOptions, Mistakes)
{
    const std::vector<std::vector<std::string>> bad = {
        {},                       // no source
        {"-t"},                   // missing value
        {"-o"},
        {"--frobnicate", "x"},
        {"a.img", "b.img"},
        {"-t", "nope", "a.img"},
        {"--partition", "x", "/dev/sdb"},
    };
    for (const auto& args : bad) {
        CarveOptions o;
        std::string error;
        EXPECT_FALSE(parse(args, &o, &error));
        EXPECT_FALSE(error.empty());
    }
}

// The usage text and the README's "What it finds" table name every type the
// engine takes by name, and the usage names nothing else.
TEST(CarveOptions, UsageAndReadmeListEveryType)
{
    const std::string usage = carve_usage();
    std::ifstream in(std::string(REVENNA_SOURCE_DIR) + "/README.md");
    const std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t table = readme.find("## What it finds");
    ASSERT_NE(table, std::string::npos);
    const std::string finds = readme.substr(table, readme.find("\n## ", table + 1) - table);
    int named = 0;
    for (int i = 0; i < g_type_row_count; ++i) {
        const type_row& row = g_type_rows[i];
        EXPECT_NE(finds.find(std::string("`") + row.name + "`"), std::string::npos) << row.name;
        if (!row.named) continue;
        ++named;
        EXPECT_TRUE(has_word(usage, row.name)) << row.name;
        std::string list, error;
        EXPECT_TRUE(expand_type_list(row.name, &list, &error)) << row.name;
        EXPECT_EQ(list, row.name);
    }
    // The -t paragraph holds the names and the group words, nothing more.
    const size_t from = usage.find("comma-separated types:");
    const size_t to = usage.find("(default: all)");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    std::istringstream words(usage.substr(from + 22, to - from - 22));
    int listed = 0;
    for (std::string w; words >> w;) {
        if (w == "or" || w == "the" || w == "groups" || w == "photos," || w == "media," ||
            w == "documents," || w == "all")
            continue;
        if (w.back() == ',') w.pop_back();
        EXPECT_NE(find_type_row(w.c_str()), nullptr) << w;
        ++listed;
    }
    EXPECT_EQ(listed, named);
}
