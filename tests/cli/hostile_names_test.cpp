// Names a card may hold that the output folder cannot take as they are: long
// FAT names of accented letters or CJK characters (more bytes than a name may
// have on Linux), and a name that looks like the carve's own "<sector>.<ext>".
// The cards are made by mkfs.vfat and mtools, the photos by ImageMagick.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "card_helpers.h"
#include "named_card.h"
#include "tool_run.h"

namespace {

using card::Bytes;

std::string repeat(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

class HostileNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = MakeTempDir("rvn-hostile");
        ASSERT_FALSE(dir_.empty());
        image_ = dir_ + "/card.img";
        out_ = dir_ + "/out";
    }
    void TearDown() override
    {
        if (!dir_.empty()) card::shell("rm -rf '" + dir_ + "'", "/dev/null");
    }
    ToolRun carve(const std::vector<std::string>& args)
    {
        std::vector<std::string> full{card::kCarve};
        full.insert(full.end(), args.begin(), args.end());
        return run_tool(full, dir_);
    }

    std::string dir_, image_, out_;
};

// Each long name is written whole under its start, cut so that a number and
// ".partial" would still fit, with its original time.
TEST_F(HostileNames, LongNamesAreWrittenUnderTheirStart)
{
    const std::vector<NamedCardFile> files = {
        {"", repeat("\xC3\xA9", 200) + ".jpg", "2024-05-01 09:00:00", false},
        {"DCIM", repeat("\xE5\xA4\x8F\xE4\xBC\x91\xE3\x81\xBF", 40) + ".JPG", "2024-05-02 10:00:00",
         false},
    };
    const std::vector<std::string> photos = MakeNamedCard(image_, dir_, files, 40, "160x120", 85);
    ASSERT_EQ(photos.size(), files.size()) << ReadAll(dir_ + "/make.log");
    const ToolRun r = carve({"-q", "-t", "jpg", "-o", out_, image_});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<card::Recovered> written;
    card::list_files(out_, "", &written);
    ASSERT_EQ(written.size(), files.size()) << r.err;
    const long name_max = pathconf((out_ + "/jpg").c_str(), _PC_NAME_MAX);
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        const card::Recovered* found = nullptr;
        for (const card::Recovered& w : written)
            if (std::string(w.bytes.begin(), w.bytes.end()) == photos[i]) found = &w;
        ASSERT_NE(found, nullptr) << "not written whole";
        const std::string name = found->path.substr(found->path.rfind('/') + 1);
        EXPECT_LE((long)(name.size() + std::string(".partial").size()), name_max) << name;
        // Its start is the card's name. (The file system library hands over
        // at most some 260 bytes of a long name, cut anywhere.)
        ASSERT_GT(name.size(), 200u) << name;
        EXPECT_EQ(files[i].name.compare(0, 200, name, 0, 200), 0) << name;
    }
    struct stat st {};
    for (const card::Recovered& w : written)
        if (std::string(w.bytes.begin(), w.bytes.end()) == photos[0]) {
            ASSERT_EQ(stat((out_ + "/" + w.path).c_str(), &st), 0);
            EXPECT_EQ(st.st_mtime, 1714554000);  // 2024-05-01 09:00:00 UTC
        }
}

// A photo with no entry at sector 24576 is "24576.jpg"; the card's file
// called "24576.jpg", found first, gives way and becomes "24576_2.jpg".
TEST_F(HostileNames, CardNameOfASectorNameGivesWay)
{
    const std::vector<NamedCardFile> files = {
        {"", "24576.jpg", "2024-05-01 09:00:00", false},
    };
    const std::vector<std::string> photos = MakeNamedCard(image_, dir_, files, 50, "160x120", 85);
    ASSERT_EQ(photos.size(), 1u) << ReadAll(dir_ + "/make.log");
    // A photo in free space past every file, at 12 MiB: sector 24576.
    ASSERT_EQ(card::shell("cd '" + dir_ +
                              "' && convert -seed 51 -size 180x120 plasma:fractal -quality 80 "
                              "loose.jpg && dd if=loose.jpg of=card.img bs=512 seek=24576 "
                              "conv=notrunc",
                          dir_ + "/dd.log"),
              0)
        << ReadAll(dir_ + "/dd.log");
    const ToolRun r = carve({"-q", "-t", "jpg", "-o", out_, image_});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadAll(out_ + "/jpg/24576.jpg"), ReadAll(dir_ + "/loose.jpg"));
    EXPECT_EQ(ReadAll(out_ + "/jpg/24576_2.jpg"), photos[0]);
}

}  // namespace
