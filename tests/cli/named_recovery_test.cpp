// Recovery with the names the file system still holds: a FAT32 card made by
// mkfs.vfat, photos made by ImageMagick copied into folders with mtools
// (long names, the same name in two folders, known times), some deleted
// again. The carve finds every photo by content; --list, -o and the report
// add the original path, time and state.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include "card_helpers.h"
#include "tool_run.h"
#include "xml_check.h"

namespace {

using card::Bytes;

// One photo put on the card. SetUp fills in `bytes` from the source file and `offset` from a
// search of the finished image. `deleted` photos are removed with mdel after every photo has been
// copied.
struct CardPhoto {
    std::string folder;  // on the card
    std::string name;
    std::string stamp;  // UTC
    std::string iso;    // the same as --list prints it
    // Seconds since the epoch for `stamp` read as UTC, e.g. 2024-05-01 09:00:00 gives 1714554000.
    // This is compared with st_mtime of the file that -o writes.
    std::time_t mtime;
    bool deleted;
    Bytes bytes;
    // Byte offset in card.img. It must equal column 2 of the --list row, which is how row_at finds
    // the row.
    uint64_t offset = 0;  // where its bytes lie on the card
};

class NamedRecovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = MakeTempDir("rvn-named");
        ASSERT_FALSE(dir_.empty());
        image_ = dir_ + "/card.img";
        // The card is 40 MiB, FAT32, one sector per cluster. "Summer trip" is quoted because of
        // its space.
        ASSERT_EQ(card::shell("truncate -s 40M " + image_ + " && mkfs.vfat -F 32 -s 1 " + image_ +
                                  " && mmd -i " + image_ +
                                  " ::/DCIM ::/DCIM/100TEST ::/DCIM/101TEST"
                                  " '::/Summer trip'",
                              dir_ + "/mkfs.log"),
                  0);
        // Seeds 60 to 64 give each photo different content, so searching by bytes finds each at
        // its own place. Each photo also gets its own src folder, since two share the name
        // IMG_0001.JPG.
        int seed = 60;
        for (CardPhoto& p : photos_) {
            std::string src = dir_ + "/src" + std::to_string(seed) + "/" + p.name;
            // touch sets the source's mtime from `stamp` in UTC, and mcopy -m carries that time
            // into the card's entry.
            ASSERT_EQ(card::shell("mkdir -p " + dir_ + "/src" + std::to_string(seed) +
                                      " && convert -seed " + std::to_string(seed) +
                                      " -size 200x150 plasma:fractal -quality 90 '" + src +
                                      "' && TZ=UTC touch -d '" + p.stamp + "' '" + src +
                                      "' && TZ=UTC mcopy -m -i " + image_ + " '" + src + "' '::/" +
                                      p.folder + "/" + p.name + "'",
                                  dir_ + "/copy.log"),
                      0);
            p.bytes = ReadBytes(src);
            ++seed;
        }
        // Deletion runs only after every copy, so no later mcopy can be given clusters that a
        // deletion freed.
        for (const CardPhoto& p : photos_) {
            if (p.deleted) {
                ASSERT_EQ(card::shell("mdel -i " + image_ + " '::/" + p.folder + "/" + p.name + "'",
                                      dir_ + "/mdel.log"),
                          0);
            }
        }
        // Searching only the first 2048 bytes needs every photo to be at least that long. The
        // assert shows the data of deleted photos is still on the card.
        Bytes disk = ReadBytes(image_);
        for (CardPhoto& p : photos_) {
            auto it =
                std::search(disk.begin(), disk.end(), p.bytes.begin(), p.bytes.begin() + 2048);
            ASSERT_NE(it, disk.end());
            p.offset = (uint64_t)(it - disk.begin());
        }
    }
    void TearDown() override
    {
        // dir_ is empty if MakeTempDir failed, and then there is nothing to remove.
        if (!dir_.empty()) card::shell("rm -rf " + dir_, "/dev/null");
    }

    ToolRun carve(std::vector<std::string> args)
    {
        // The tool's path becomes argv[0]. run_tool leaves stdout.txt and stderr.txt in dir_.
        args.insert(args.begin(), card::kCarve);
        return run_tool(args, dir_);
    }

    // The --list row of the file found at this offset, split at tabs.
    static std::vector<std::string> row_at(const std::string& out, uint64_t offset)
    {
        // The output is walked line by line, and each line is cut at tabs. The first row whose
        // column 2 is the decimal offset is returned; otherwise an empty vector, which the
        // callers' size check of 11 reports with the whole output. A last line with no newline is
        // still read, because end is npos there.
        size_t start = 0;
        while (start < out.size()) {
            size_t end = out.find('\n', start);
            std::string line = out.substr(start, end - start);
            std::vector<std::string> cols;
            size_t a = 0;
            for (size_t b; (b = line.find('\t', a)) != std::string::npos; a = b + 1)
                cols.push_back(line.substr(a, b - a));
            cols.push_back(line.substr(a));
            // Lines with fewer than three columns are skipped rather than indexed.
            if (cols.size() > 2 && cols[2] == std::to_string(offset)) return cols;
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return {};
    }

    std::string dir_, image_;
    // There are two IMG_0001.JPG in different folders, one deleted short name and one deleted long
    // name.
    std::vector<CardPhoto> photos_ = {
        {"DCIM/100TEST",
         "IMG_0001.JPG",
         "2024-05-01 09:00:00",
         "2024-05-01T09:00:00Z",
         1714554000,
         false,
         {}},
        {"DCIM/100TEST",
         "IMG_0002.JPG",
         "2024-05-01 09:00:10",
         "2024-05-01T09:00:10Z",
         1714554010,
         true,
         {}},
        {"DCIM/101TEST",
         "IMG_0001.JPG",
         "2024-05-02 10:00:00",
         "2024-05-02T10:00:00Z",
         1714644000,
         false,
         {}},
        {"Summer trip",
         "Beach at sunset.jpg",
         "2023-07-15 19:45:30",
         "2023-07-15T19:45:30Z",
         1689450330,
         false,
         {}},
        {"Summer trip",
         "Harbour, early morning.jpg",
         "2023-07-16 06:10:00",
         "2023-07-16T06:10:00Z",
         1689487800,
         true,
         {}},
    };
};

TEST_F(NamedRecovery, ListShowsPathTimeAndState)
{
    ToolRun r = carve({"-q", "--list", "-t", "jpg", image_});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const CardPhoto& p : photos_) {
        SCOPED_TRACE(p.folder + "/" + p.name);
        std::vector<std::string> row = row_at(r.out, p.offset);
        ASSERT_EQ(row.size(), 11u) << r.out;
        EXPECT_EQ(row[3], std::to_string(p.bytes.size()));
        // mtools writes the deleted short name's first byte over: "_MG_0002.JPG".
        std::string name = p.deleted && p.name == "IMG_0002.JPG" ? "_MG_0002.JPG" : p.name;
        EXPECT_EQ(row[5], p.folder + "/" + name);
        EXPECT_EQ(row[6], p.iso);
        EXPECT_EQ(row[7], p.deleted ? "deleted" : "allocated");
        // Column 9 is the integrity state: "intact" unless the carved data is damaged.
        EXPECT_EQ(row[8], "-");  // the entry's size is the carved size
        EXPECT_EQ(row[9], "intact");
    }
}

TEST_F(NamedRecovery, WritesUnderOriginalNamesWithTimes)
{
    std::string out = dir_ + "/out";
    ToolRun r = carve({"-q", "-t", "jpg", "-o", out, "--report", dir_ + "/r.xml", image_});
    ASSERT_EQ(r.status, 0) << r.err;
    // The two IMG_0001.JPG meet in one folder: the second gets a number.
    std::map<std::string, Bytes> expected = {{"jpg/IMG_0001.JPG", photos_[0].bytes},
                                             {"jpg/IMG_0001_2.JPG", photos_[2].bytes},
                                             {"jpg/_MG_0002.JPG", photos_[1].bytes},
                                             {"jpg/Beach at sunset.jpg", photos_[3].bytes},
                                             {"jpg/Harbour, early morning.jpg", photos_[4].bytes}};
    std::vector<card::Recovered> written;
    card::list_files(out, "", &written);
    EXPECT_EQ(written.size(), expected.size());
    for (const card::Recovered& w : written) {
        SCOPED_TRACE(w.path);
        ASSERT_TRUE(expected.count(w.path));
        EXPECT_EQ(w.bytes, expected[w.path]);
        // The source photo is found by content, which works because every photo's bytes differ.
        const CardPhoto& p = *std::find_if(photos_.begin(), photos_.end(),
                                           [&](const CardPhoto& c) { return c.bytes == w.bytes; });
        struct stat st {};
        ASSERT_EQ(::stat((out + "/" + w.path).c_str(), &st), 0);
        // Every written file must carry the time of its entry on the card, deleted ones included.
        EXPECT_EQ(st.st_mtime, p.mtime);
    }
    EXPECT_TRUE(WellFormedXmlFile(dir_ + "/r.xml"));
    std::string report = ReadAll(dir_ + "/r.xml");
    // The report must hold the deleted photo's full card path, its size, unalloc 1 and its time,
    // in this order and with this indentation.
    EXPECT_NE(report.find("<filename>Summer trip/Harbour, early morning.jpg</filename>\n"
                          "    <filesize>" +
                          std::to_string(photos_[4].bytes.size()) +
                          "</filesize>\n    <unalloc>1</unalloc>\n"
                          "    <mtime>2023-07-16T06:10:00Z</mtime>"),
              std::string::npos)
        << report;
    EXPECT_NE(
        report.find("<fileobject integrity='intact'>\n    <filename>DCIM/101TEST/IMG_0001.JPG"),
        std::string::npos);
}

TEST_F(NamedRecovery, KeepFoldersRecreatesThem)
{
    std::string out = dir_ + "/out";
    // With --keep-folders the card's folders are rebuilt under jpg/, so both IMG_0001.JPG keep
    // their name with no number added.
    ToolRun r = carve({"-q", "-t", "jpg", "--keep-folders", "-o", out, image_});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(out + "/jpg/DCIM/100TEST/IMG_0001.JPG"), photos_[0].bytes);
    EXPECT_EQ(ReadBytes(out + "/jpg/DCIM/101TEST/IMG_0001.JPG"), photos_[2].bytes);
    EXPECT_EQ(ReadBytes(out + "/jpg/Summer trip/Beach at sunset.jpg"), photos_[3].bytes);
}

// The sectors holding DCIM/100TEST's entries overwritten with noise: the
// carve still finds every photo; those two come back unnamed, the rest named.
TEST_F(NamedRecovery, DamagedDirectoryLeavesTheCarveWhole)
{
    Bytes disk = ReadBytes(image_);
    // A FAT short entry stores the name as 8 plus 3 characters with no dot, so this finds the
    // directory entry itself.
    const std::string entry = "IMG_0001JPG";
    auto it = std::search(disk.begin(), disk.end(), entry.begin(), entry.end());
    ASSERT_NE(it, disk.end());
    // The match is rounded down to its sector, e.g. a match at byte 1049700 gives sector start
    // 1049600.
    size_t sector = (size_t)(it - disk.begin()) / 512 * 512;
    // 100TEST was made first: its entry is the first IMG_0001; its cluster
    // (one sector) holds ".", "..", and both entries.
    Bytes noise(512);
    // A fixed seed makes the noise the same on every run.
    card::fill_random(noise, 5);
    std::copy(noise.begin(), noise.end(), disk.begin() + (long)sector);
    ASSERT_TRUE(WriteBytes(image_, disk));

    ToolRun r = carve({"-q", "--list", "-t", "jpg", image_});
    ASSERT_EQ(r.status, 0) << r.err;
    for (size_t i = 0; i < photos_.size(); ++i) {
        SCOPED_TRACE(photos_[i].name);
        std::vector<std::string> row = row_at(r.out, photos_[i].offset);
        ASSERT_EQ(row.size(), 11u) << r.out;
        EXPECT_EQ(row[3], std::to_string(photos_[i].bytes.size()));
        bool in_damaged = photos_[i].folder == "DCIM/100TEST";
        if (in_damaged) {
            // "-" means no name was found, yet column 3 above still shows the photo carved at full
            // size.
            EXPECT_EQ(row[5], "-");
        } else {
            EXPECT_EQ(row[5], photos_[i].folder + "/" + photos_[i].name);
        }
    }
}

// One photo on the card with a marker byte in the middle of its entropy-coded
// data: listed as damaged, not written with --only-intact, written without.
TEST_F(NamedRecovery, OnlyIntactSkipsDamagedFiles)
{
    Bytes disk = ReadBytes(image_);
    const CardPhoto& hurt = photos_[3];
    // Only one byte is changed in the middle of the photo's data, so its length on the card stays
    // the same.
    disk[hurt.offset + hurt.bytes.size() / 2] = 0xFF;
    ASSERT_TRUE(WriteBytes(image_, disk));

    ToolRun list = carve({"-q", "--list", "-t", "jpg", image_});
    ASSERT_EQ(list.status, 0) << list.err;
    for (const CardPhoto& p : photos_) {
        std::vector<std::string> row = row_at(list.out, p.offset);
        ASSERT_EQ(row.size(), 11u) << list.out;
        // Addresses are compared because `hurt` refers to an element of photos_ itself.
        EXPECT_EQ(row[9], &p == &hurt ? "damaged" : "intact") << p.name;
    }

    std::string out = dir_ + "/out";
    ToolRun r = carve({"-q", "-t", "jpg", "--only-intact", "-o", out, image_});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<card::Recovered> written;
    card::list_files(out, "", &written);
    EXPECT_EQ(written.size(), photos_.size() - 1);
    for (const card::Recovered& w : written) EXPECT_NE(w.path, "jpg/Beach at sunset.jpg");
    // The summary on stderr must count the one file held back.
    EXPECT_NE(r.err.find("Not written: 1 damaged files"), std::string::npos) << r.err;

    std::string all = dir_ + "/all";
    ToolRun r2 = carve({"-q", "-t", "jpg", "-o", all, image_});
    ASSERT_EQ(r2.status, 0) << r2.err;
    // Without --only-intact the damaged photo is written at its full length.
    EXPECT_TRUE(ReadAll(all + "/jpg/Beach at sunset.jpg").size() == hurt.bytes.size());
}

}  // namespace
