// The one copy step of every recovery: names never overwrite, a copy not made
// whole leaves either its readable part as ".partial" or nothing, the
// original's times are set on whole copies, and a folder that cannot be made
// is reported with its reason.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "rvn/recovery_writer.h"
#include "test_files.h"
#include "test_sources.h"

namespace {

namespace fs = std::filesystem;

// Deterministic bytes whose pattern shifts every 251 bytes, so a copy from the wrong offset would
// compare unequal.
std::vector<uint8_t> bytes_of(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = (uint8_t)(i * 7 + i / 251);
    return v;
}

// A progress callback that stops the copy on its first call.
int stop_at_once(uint64_t, uint64_t, rvn_file*, void*) { return -2; }

class RecoveryWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty path means TempDir could not make its folder, and every test would write
        // elsewhere.
        ASSERT_FALSE(dir.path().empty());
        file.offset = 4096;
        // The file spans source bytes 4096 to 304096, inside the 1 MiB source.
        file.size = 300000;
    }

    // Points at the fixture's file and the folder out/jpg, which the writer creates itself when it
    // is missing.
    recovery_request request_for(const std::string& name, rvn_handle holder)
    {
        recovery_request r;
        r.file = &file;
        r.holder = holder;
        r.folder = out + "/jpg";
        r.name = name;
        return r;
    }
    std::vector<uint8_t> expected() const
    {
        return std::vector<uint8_t>(source.begin() + (long)file.offset,
                                    source.begin() + (long)(file.offset + file.size));
    }

    std::vector<uint8_t> source = bytes_of(1 << 20);
    rvn_file file{};
    // Declared before out, because members initialize in declaration order and out reads dir's
    // path.
    TempDir dir{"revenna-writer"};
    std::string out = dir.path().string();
};

TEST_F(RecoveryWriter, TakenNamesGetNumberedAndNothingIsOverwritten)
{
    FailingSource good(source.data(), source.size(), {});
    fs::create_directories(out + "/jpg");
    std::ofstream(out + "/jpg/IMG_0001.JPG") << "earlier recovery";
    // A leftover .partial also claims its name, so IMG_0001_2 is skipped and the new copies get _3
    // and _4.
    std::ofstream(out + "/jpg/IMG_0001_2.JPG.partial") << "kept part";
    recovery_writer writer;
    // A leading-dot name and a name with no extension are kept as given while free.
    const std::string names[] = {"IMG_0001.JPG", "IMG_0001.JPG", ".hidden", "noext"};
    const std::string paths[] = {"IMG_0001_3.JPG", "IMG_0001_4.JPG", ".hidden", "noext"};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        recovery_request r = request_for(names[i], good.handle());
        r.modified = 1262304000;  // 2010-01-01 00:00:00 UTC
        const recovery_result done = writer.write(r);
        ASSERT_TRUE(done.whole);
        EXPECT_EQ(done.path, out + "/jpg/" + paths[i]);
        EXPECT_EQ(ReadBytes(done.path), expected());
        struct stat st {};
        ASSERT_EQ(::stat(done.path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, 1262304000);
    }
    // The same name again in the same recovery, after its file went away.
    fs::remove(out + "/jpg/noext");
    // noext is gone from disk, yet this writer does not give it out again, because it remembers
    // the names it has handed out.
    EXPECT_EQ(writer.write(request_for("noext", good.handle())).path, out + "/jpg/noext_2");
    // The earlier file still holds its 16 bytes and was not overwritten.
    EXPECT_EQ(ReadBytes(out + "/jpg/IMG_0001.JPG").size(), 16u);
}

TEST_F(RecoveryWriter, CopiesNotMadeWholeLeavePartsOnlyWhenTrustworthy)
{
    // 100352 is 196 * 512, so the bad range is sector-aligned and lies inside the file.
    const FailingSource::Range bad{100352, 101376};  // two whole sectors
    FailingSource failing(source.data(), source.size(), {bad});
    FailingSource cut(source.data(), source.size(), {});
    // The source ends 1000 bytes into the file.
    cut.cut_at(file.offset + 1000);
    struct Case {
        const char* what;
        rvn_handle holder;
        rvn_extract_callback progress;
        bool partial;
    } cases[] = {
        {"unreadable sectors", failing.handle(), nullptr, true},
        {"source cut short", cut.handle(), nullptr, true},
        {"stopped", failing.handle(), stop_at_once, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        recovery_writer writer;
        recovery_request r = request_for("a.jpg", k.holder);
        r.progress = k.progress;
        const recovery_result done = writer.write(r);
        EXPECT_FALSE(done.whole);
        EXPECT_FALSE(fs::exists(done.path)) << "a file not written whole looks recovered";
        EXPECT_EQ(fs::exists(done.path + ".partial"), k.partial);
        EXPECT_EQ(done.partial.empty(), !k.partial);
        // The folder is removed between cases, so each case starts from a fresh name.
        fs::remove_all(out + "/jpg");
    }
    // The kept part holds the readable bytes, zeros for the unreadable ones.
    recovery_writer writer;
    const recovery_result done = writer.write(request_for("b.jpg", failing.handle()));
    std::vector<uint8_t> want = expected();
    // Bad image offsets map to file index i - 4096 in the kept part.
    for (uint64_t i = bad.start; i < bad.end; ++i) want[(size_t)(i - file.offset)] = 0;
    EXPECT_EQ(ReadBytes(done.partial), want);
}

TEST_F(RecoveryWriter, FolderThatCannotBeMadeIsReportedWithItsReason)
{
    FailingSource good(source.data(), source.size(), {});
    // A regular file at the folder's path makes creating the folder fail.
    std::ofstream(out + "/jpg") << "a file where the folder should be";
    recovery_writer writer;
    const recovery_result done = writer.write(request_for("a.jpg", good.handle()));
    EXPECT_FALSE(done.whole);
    EXPECT_TRUE(done.path.empty());
    EXPECT_NE(done.error, 0);
    // Once the folder can be made, the same writer makes it.
    fs::remove(out + "/jpg");
    // The writer tries to make the folder again on each write instead of keeping the earlier
    // failure.
    EXPECT_TRUE(writer.write(request_for("a.jpg", good.handle())).whole);
}

}  // namespace
