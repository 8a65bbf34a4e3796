#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_options.h"

namespace {

bool parse(std::vector<std::string> args, CarveOptions* o, std::string* error)
{
    args.insert(args.begin(), "revenna-carve");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return parse_carve_options((int)argv.size(), argv.data(), o, error);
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
        {"photos", "jpg,png,gif,bmp,tif,dng,cr2,nef,arw,orf,rw2,pef,srw"},
        {"photos,jpg,mov", "jpg,png,gif,bmp,tif,dng,cr2,nef,arw,orf,rw2,pef,srw,mov"},
        {"documents", "pdf,doc,htm,xls,ppt,cpp,sxw,sxc,sxi,wpd,docx,xlsx,pptx,odt,ods,odp,epub"},
        {"media,photos", "mpg,avi,wmv,mov,wav,vjpeg,rif,jpg,png,gif,bmp,tif,dng,cr2,nef,arw,orf,"
                         "rw2,pef,srw"},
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
    EXPECT_EQ(o.types, "jpg,png,gif,bmp,tif,dng,cr2,nef,arw,orf,rw2,pef,srw");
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
