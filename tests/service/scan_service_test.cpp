// The scan service's table and its texts: sizes, type lists and the
// engine's argument vector.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/type_table.h"
#include "formats/registry.h"
#include "service/scan_service.h"

namespace {

std::string size_text(uint64_t bytes)
{
    char* text = rvn_size_text(bytes);
    std::string out = text;
    free(text);
    return out;
}

}  // namespace

TEST(SizeText, Units)
{
    struct Case {
        uint64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0.0 Byte"},
        {1023, "1023.0 Byte"},
        {1024, "1.0 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {1073741824, "1.0 GB"},
        {5ULL * 1024 * 1024 * 1024 * 1024, "5120.0 GB"},
    };
    for (const Case& c : cases) EXPECT_EQ(size_text(c.bytes), c.text) << c.bytes;
}

// The names a scan of the type flags searches, comma-separated; null when none.
char* names_of_groups(int flags)
{
    std::string names;
    for (const search_entry& e : group_entries((unsigned)flags))
        names += (names.empty() ? "" : ",") + std::string(e.row->name);
    return names.empty() ? nullptr : strdup(names.c_str());
}

TEST(TypeList, FlagsToNames)
{
    EXPECT_EQ(names_of_groups(0), nullptr);
    // A scan of the photos searches exactly these kinds, in this order.
    char* photos = names_of_groups(1);
    ASSERT_NE(photos, nullptr);
    EXPECT_STREQ(photos,
                 "jpg,png,gif,bmp,heic,heif,avif,cr3,webp,tif,dng,cr2,nef,arw,orf,rw2,pef,srw,jxl");
    free(photos);
    // Each group lists the original types first, in their original order,
    // then the later kinds of that group.
    struct Case {
        int flags;
        const char* seed;
        std::vector<std::string> later;  // some of the kinds that follow
    };
    const Case cases[] = {
        {1,
         "jpg,png,gif,bmp,",
         {"heic", "heif", "avif", "cr3", "webp", "tif", "dng", "cr2", "nef", "arw", "orf", "rw2",
          "pef", "srw"}},
        {2,
         "mpg,avi,wmv,mov,wav,vjpeg,rif,",
         {"mp4", "m4v", "m4a", "qt", "3gp", "mkv", "webm", "mp3", "flac", "ogg", "opus"}},
        {6,
         "mpg,avi,wmv,mov,wav,vjpeg,rif,",
         {"mp4", "pdf", "doc", "wpd", "docx", "xlsx", "pptx", "odt", "ods", "odp", "epub"}},
        {7, "jpg,png,gif,bmp,", {"heic", "tif", "mpg", "mp4", "pdf", "sxi", "wpd", "docx"}},
    };
    for (const Case& c : cases) {
        char* list = names_of_groups(c.flags);
        ASSERT_NE(list, nullptr);
        const std::string text = std::string(",") + list + ",";
        EXPECT_EQ(std::string(list).rfind(c.seed, 0), 0u) << list;
        for (const std::string& name : c.later)
            EXPECT_NE(text.find("," + name + ","), std::string::npos) << name << " in " << list;
        free(list);
    }
    // Photos, media and documents are disjoint: all three list every
    // type of each once.
    char* all = names_of_groups(7);
    std::string joined;
    for (int flag : {1, 2, 4}) {
        char* one = names_of_groups(flag);
        joined += (joined.empty() ? "" : ",") + std::string(one);
        free(one);
    }
    EXPECT_EQ(joined, all);
    free(all);
    // Types found only by the all set are in no group.
    char* grouped = names_of_groups(7);
    const std::string text = std::string(",") + grouped + ",";
    for (const char* name : {"zip", "jar", "apk", "sqlite", "7z", "gz", "xz", "bz2", "elf"})
        EXPECT_EQ(text.find(std::string(",") + name + ","), std::string::npos) << name;
    free(grouped);
}

TEST(Table, SlotsFilled)
{
    scan_service* t = scan_service_new();
    ASSERT_NE(t, nullptr);
    EXPECT_NE(t->enum_devices, nullptr);
    EXPECT_NE(t->open_image, nullptr);
    EXPECT_NE(t->free_tree, nullptr);
    EXPECT_NE(t->clear_results, nullptr);
    EXPECT_NE(t->scan, nullptr);
    EXPECT_NE(t->recover_file, nullptr);
    free(t);
}
