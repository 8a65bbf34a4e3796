// The one copy step of every recovery: names never overwrite, a copy not made
// whole leaves either its readable part as ".partial" or nothing, the
// original's times are set on whole copies, a folder that cannot be made is
// reported with its reason, names from a card (long, numbered, clashing with
// sector names or folders) always find a place, and nothing is written
// outside the output folder.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "service/recovery_writer.h"
#include "test_files.h"
#include "media/test_sources.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> bytes_of(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = (uint8_t)(i * 7 + i / 251);
    return v;
}

int stop_at_once(uint64_t, uint64_t, rvn_file*, void*) { return -2; }

std::string repeat(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

struct stat stat_of(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

class RecoveryWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.path().empty());
        file.offset = 4096;
        file.size = 300000;
    }

    recovery_request request_for(const std::string& name, rvn_handle holder)
    {
        recovery_request r;
        r.file = &file;
        r.holder = holder;
        r.folder = "jpg";
        r.name = name;
        return r;
    }
    void open(recovery_writer& writer) { ASSERT_EQ(writer.open(out, false), output_refusal::none); }
    std::vector<uint8_t> expected() const
    {
        return std::vector<uint8_t>(source.begin() + (long)file.offset,
                                    source.begin() + (long)(file.offset + file.size));
    }

    std::vector<uint8_t> source = bytes_of(1 << 20);
    rvn_file file{};
    TempDir dir{"revenna-writer"};
    std::string out = dir.path().string();
};

TEST_F(RecoveryWriter, TakenNamesGetNumberedAndNothingIsOverwritten)
{
    FailingSource good(source.data(), source.size(), {});
    fs::create_directories(out + "/jpg");
    std::ofstream(out + "/jpg/IMG_0001.JPG") << "earlier recovery";
    std::ofstream(out + "/jpg/IMG_0001_2.JPG.partial") << "kept part";
    recovery_writer writer;
    open(writer);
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
    EXPECT_EQ(writer.write(request_for("noext", good.handle())).path, out + "/jpg/noext_2");
    EXPECT_EQ(ReadBytes(out + "/jpg/IMG_0001.JPG").size(), 16u);
}

TEST_F(RecoveryWriter, CopiesNotMadeWholeLeavePartsOnlyWhenTrustworthy)
{
    const FailingSource::Range bad{100352, 101376};  // two whole sectors
    FailingSource failing(source.data(), source.size(), {bad});
    FailingSource cut(source.data(), source.size(), {});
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
        open(writer);
        recovery_request r = request_for("a.jpg", k.holder);
        r.progress = k.progress;
        const recovery_result done = writer.write(r);
        EXPECT_FALSE(done.whole);
        EXPECT_FALSE(fs::exists(done.path)) << "a file not written whole looks recovered";
        EXPECT_EQ(fs::exists(done.path + ".partial"), k.partial);
        EXPECT_EQ(done.partial.empty(), !k.partial);
        fs::remove_all(out + "/jpg");
    }
    // The kept part holds the readable bytes, zeros for the unreadable ones.
    recovery_writer writer;
    open(writer);
    const recovery_result done = writer.write(request_for("b.jpg", failing.handle()));
    std::vector<uint8_t> want = expected();
    for (uint64_t i = bad.start; i < bad.end; ++i) want[(size_t)(i - file.offset)] = 0;
    EXPECT_EQ(ReadBytes(done.partial), want);
}

TEST_F(RecoveryWriter, FolderThatCannotBeMadeIsReportedWithItsReason)
{
    FailingSource good(source.data(), source.size(), {});
    std::ofstream(out + "/jpg") << "a file where the folder should be";
    recovery_writer writer;
    open(writer);
    const recovery_result done = writer.write(request_for("a.jpg", good.handle()));
    EXPECT_FALSE(done.whole);
    EXPECT_TRUE(done.path.empty());
    EXPECT_NE(done.error, 0);
    // Once the folder can be made, the same writer makes it.
    fs::remove(out + "/jpg");
    EXPECT_TRUE(writer.write(request_for("a.jpg", good.handle())).whole);
}

// Names as long as cards hold them: the file, numbered when taken and with
// ".partial" when kept in part, still fits the folder, cut on a character.
TEST_F(RecoveryWriter, LongNamesAreCutToFitTheFolder)
{
    FailingSource good(source.data(), source.size(), {});
    FailingSource failing(source.data(), source.size(), {{100352, 101376}});
    struct Case {
        const char* what;
        std::string name;
        std::string ext;  // kept at the end; "" for none
    } cases[] = {
        {"a FAT long name of 200 accented letters", repeat("\xC3\xA9", 200) + ".jpg", ".jpg"},
        {"a long CJK name", repeat("\xE5\xA4\x8F\xE4\xBC\x91\xE3\x81\xBF", 30) + ".JPG", ".JPG"},
        {"four-byte characters", repeat("\xF0\x9F\x93\xB7", 70) + ".jpeg", ".jpeg"},
        {"the longest safe name", repeat("a", 251) + ".jpg", ".jpg"},
        {"248 bytes", repeat("b", 244) + ".png", ".png"},
        {"an extension too long to keep", "x." + repeat("y", 300), ""},
    };
    const long name_max = ::pathconf(out.c_str(), _PC_NAME_MAX);
    ASSERT_GT(name_max, 0);
    recovery_writer writer;
    open(writer);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::set<std::string> names;
        for (int copy = 0; copy < 3; ++copy) {
            // The third is kept in part: "<name>.partial" must fit as well.
            const bool part = copy == 2;
            const recovery_result done =
                writer.write(request_for(k.name, part ? failing.handle() : good.handle()));
            ASSERT_EQ(done.whole, !part) << done.error;
            const std::string written = part ? done.partial : done.path;
            ASSERT_TRUE(fs::is_regular_file(written)) << written;
            const std::string name = fs::path(written).filename().string();
            EXPECT_LE((long)name.size() + (part ? 0 : 8), name_max) << name;
            names.insert(fs::path(done.path).filename().string());
            if (!part) {
                EXPECT_EQ(ReadBytes(written), expected());
            }
            // What is left of the stem is the name's start, cut between characters.
            const std::string tail = (copy == 0 ? "" : "_" + std::to_string(copy + 1)) + k.ext;
            const std::string base = fs::path(done.path).filename().string();
            ASSERT_GE(base.size(), tail.size());
            EXPECT_EQ(base.substr(base.size() - tail.size()), tail);
            const std::string stem = base.substr(0, base.size() - tail.size());
            ASSERT_FALSE(stem.empty());
            EXPECT_EQ(k.name.compare(0, stem.size(), stem), 0) << stem;
            EXPECT_NE((unsigned char)k.name[stem.size()] & 0xC0, 0x80) << "cut inside a character";
        }
        EXPECT_EQ(names.size(), 3u);
    }
}

// A thousand files of one name: each takes the next number after one try.
TEST_F(RecoveryWriter, SameNamesCostOneTryEach)
{
    FailingSource good(source.data(), source.size(), {});
    file.size = 1000;
    recovery_writer writer;
    open(writer);
    std::set<std::string> paths;
    for (int i = 0; i < 1000; ++i) {
        const recovery_result done = writer.write(request_for("aaaaaa.jpg", good.handle()));
        ASSERT_TRUE(done.whole) << i;
        paths.insert(done.path);
    }
    EXPECT_EQ(paths.size(), 1000u);
    EXPECT_TRUE(fs::is_regular_file(out + "/jpg/aaaaaa_1000.jpg"));
    EXPECT_LE(writer.names_tried(), 1000u);
}

// A name whose numbers are taken far up: a stop is heard before they are all tried.
TEST_F(RecoveryWriter, StopIsHeardWhileNamesAreTried)
{
    FailingSource good(source.data(), source.size(), {});
    fs::create_directories(out + "/jpg");
    std::ofstream(out + "/jpg/a.jpg") << "taken";
    for (int n = 2; n <= 1000; ++n) std::ofstream(out + "/jpg/a_" + std::to_string(n) + ".jpg");
    recovery_writer writer;
    open(writer);
    recovery_request r = request_for("a.jpg", good.handle());
    r.progress = stop_at_once;
    const recovery_result done = writer.write(r);
    EXPECT_FALSE(done.whole);
    EXPECT_TRUE(done.copy.stopped);
    EXPECT_LT(writer.names_tried(), 1000u);
    EXPECT_FALSE(fs::exists(out + "/jpg/a_1001.jpg"));
}

// The carve names a file it found at sector 1236 "1236.jpg": a file system
// name of that form gives way, whichever comes first.
TEST_F(RecoveryWriter, SectorNamesStayWithTheFilesFoundThere)
{
    FailingSource good(source.data(), source.size(), {});
    char carved_name[] = "1236.jpg";
    char other_name[] = "2050.jpg";
    rvn_file carved = file;
    carved.name = carved_name;
    rvn_file named = file;  // found at sector 2050, named by its entry
    named.name = other_name;
    struct Case {
        const char* asked;
        rvn_file* found;
        const char* written;
    } cases[] = {
        {"1236.jpg", &named, "1236_2.jpg"},       {"1236.jpg", &carved, "1236.jpg"},
        {"1236.jpg", &named, "1236_3.jpg"},       {"77.JPG", &named, "77_2.JPG"},
        {"IMG_1236.jpg", &named, "IMG_1236.jpg"}, {"2023.05.01.jpg", &named, "2023.05.01.jpg"},
        {"2050.jpg", &named, "2050.jpg"},
    };
    recovery_writer writer;
    open(writer);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.asked);
        recovery_request r = request_for(k.asked, good.handle());
        r.file = k.found;
        const recovery_result done = writer.write(r);
        ASSERT_TRUE(done.whole);
        EXPECT_EQ(done.path, out + "/jpg/" + k.written);
    }
}

// A card with a file "x" beside a folder "x/" (an entry deleted and made
// again, names that differ only where a file system folds them): the folder
// asked for after the file takes a number, and keeps it.
TEST_F(RecoveryWriter, FolderBesideAFileOfItsNameIsNumbered)
{
    FailingSource good(source.data(), source.size(), {});
    recovery_writer writer;
    open(writer);
    struct Case {
        const char* folder;
        const char* name;
        const char* written;
    } cases[] = {
        {"jpg", "x", "jpg/x"},
        {"jpg/x", "y.jpg", "jpg/x_2/y.jpg"},
        {"jpg/x/sub", "z.jpg", "jpg/x_2/sub/z.jpg"},
        {"jpg/x", "w.jpg", "jpg/x_2/w.jpg"},
        {"jpg", "x", "jpg/x_3"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.written);
        recovery_request r = request_for(k.name, good.handle());
        r.folder = k.folder;
        const recovery_result done = writer.write(r);
        ASSERT_TRUE(done.whole) << std::strerror(done.error);
        EXPECT_EQ(done.path, out + "/" + k.written);
        EXPECT_EQ(done.relative, k.written);
    }
    EXPECT_TRUE(fs::is_regular_file(out + "/jpg/x"));
}

// Links planted in the output folder once it was opened: nothing is written
// where they point, and they stay as they were.
TEST_F(RecoveryWriter, PlantedLinksNeverLeadOutOfTheOutputFolder)
{
    FailingSource good(source.data(), source.size(), {});
    TempDir elsewhere{"revenna-elsewhere"};
    recovery_writer writer;
    open(writer);
    fs::create_directory_symlink(elsewhere.path(), out + "/jpg");
    fs::create_directories(out + "/png");
    fs::create_directory_symlink(elsewhere.path(), out + "/png/DCIM");
    fs::create_symlink(elsewhere / "planted.png", out + "/png/a.png");
    struct Case {
        const char* folder;
        const char* name;
        bool whole;
    } cases[] = {{"jpg", "a.jpg", false}, {"png/DCIM", "b.png", false}, {"png", "a.png", true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        recovery_request r = request_for(k.name, good.handle());
        r.folder = k.folder;
        const recovery_result done = writer.write(r);
        EXPECT_EQ(done.whole, k.whole);
        if (!k.whole) {
            EXPECT_NE(done.error, 0);
        }
    }
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    EXPECT_TRUE(fs::is_symlink(out + "/jpg"));
    EXPECT_TRUE(fs::is_symlink(out + "/png/a.png"));
    EXPECT_TRUE(fs::is_regular_file(out + "/png/a_2.png"));
}

// The output folder must be the user's own: nobody else may put names in it.
TEST_F(RecoveryWriter, OutputFolderOfAnotherOrWritableByOthersIsRefused)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give folders away";
    using Make = std::function<std::string(const std::string&)>;
    auto folder = [](mode_t mode, uid_t uid, gid_t gid) -> Make {
        return [=](const std::string& path) {
            fs::create_directory(path);
            EXPECT_EQ(::chown(path.c_str(), uid, gid), 0);
            EXPECT_EQ(::chmod(path.c_str(), mode), 0);
            return path;
        };
    };
    struct Case {
        const char* what;
        Make make;
        bool must_be_empty;
        output_refusal want;
        int error;
    } cases[] = {
        {"new, with its parents", [](const std::string& p) { return p + "/a/b"; }, true,
         output_refusal::none, 0},
        {"own", folder(0755, 0, 0), true, output_refusal::none, 0},
        {"sticky, as /tmp", folder(01777, 0, 0), true, output_refusal::none, 0},
        {"written by all", folder(0777, 0, 0), false, output_refusal::others_write, 0},
        {"written by a shared group", folder(0775, 0, 100), false, output_refusal::others_write, 0},
        {"another user's", folder(0755, 12345, 12345), false, output_refusal::other_owner, 0},
        {"another user's link to an own folder",
         [](const std::string& p) {
             fs::create_directory(p + ".real");
             fs::create_directory_symlink(p + ".real", p);
             EXPECT_EQ(::lchown(p.c_str(), 12345, 12345), 0);
             return p;
         },
         false, output_refusal::other_owner, 0},
        {"an own link to an own folder",
         [](const std::string& p) {
             fs::create_directory(p + ".real");
             fs::create_directory_symlink(p + ".real", p);
             return p;
         },
         true, output_refusal::none, 0},
        {"a file",
         [](const std::string& p) {
             std::ofstream(p) << "x";
             return p;
         },
         false, output_refusal::not_a_folder, 0},
        {"under a file",
         [](const std::string& p) {
             std::ofstream(p) << "x";
             return p + "/sub";
         },
         false, output_refusal::cannot_make, ENOTDIR},
        {"not empty",
         [](const std::string& p) {
             fs::create_directory(p);
             std::ofstream(p + "/keep") << "x";
             return p;
         },
         true, output_refusal::not_empty, 0},
        {"not empty, where that is allowed",
         [](const std::string& p) {
             fs::create_directory(p);
             std::ofstream(p + "/keep") << "x";
             return p;
         },
         false, output_refusal::none, 0},
    };
    int i = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string path = k.make(out + "/case" + std::to_string(i++));
        recovery_writer writer;
        int error = 0;
        EXPECT_EQ(writer.open(path, k.must_be_empty, &error), k.want);
        if (k.error) {
            EXPECT_EQ(error, k.error) << std::strerror(error);
        }
        if (k.want == output_refusal::none) {
            EXPECT_TRUE(fs::is_directory(path));
        } else {
            // A refused folder is left as it was: nothing is made in it.
            FailingSource good(source.data(), source.size(), {});
            EXPECT_FALSE(writer.write(request_for("a.jpg", good.handle())).whole);
            EXPECT_FALSE(fs::exists(path + "/jpg"));
        }
    }
}

// Root running for a user under sudo: everything the recovery makes is the
// user's, the output folder and its parents included.
TEST_F(RecoveryWriter, WhatRootMakesUnderSudoGoesToTheUser)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only root gives files away";
    struct SudoEnv {
        SudoEnv()
        {
            setenv("SUDO_UID", "12345", 1);
            setenv("SUDO_GID", "12346", 1);
        }
        ~SudoEnv()
        {
            unsetenv("SUDO_UID");
            unsetenv("SUDO_GID");
        }
    };
    FailingSource good(source.data(), source.size(), {});
    FailingSource failing(source.data(), source.size(), {{100352, 101376}});
    recovery_result whole, part;
    {
        SudoEnv sudo;
        recovery_writer writer;
        ASSERT_EQ(writer.open(out + "/new/recovered", true), output_refusal::none);
        recovery_request r = request_for("a.jpg", good.handle());
        r.folder = "jpg/DCIM";
        whole = writer.write(r);
        r.holder = failing.handle();
        part = writer.write(r);
    }
    ASSERT_TRUE(whole.whole);
    ASSERT_FALSE(part.partial.empty());
    for (const std::string& made :
         {out + "/new", out + "/new/recovered", out + "/new/recovered/jpg",
          out + "/new/recovered/jpg/DCIM", whole.path, part.partial}) {
        SCOPED_TRACE(made);
        const struct stat st = stat_of(made);
        EXPECT_EQ(st.st_uid, 12345u);
        EXPECT_EQ(st.st_gid, 12346u);
    }
    EXPECT_EQ(stat_of(out).st_uid, 0u) << "a folder the recovery did not make keeps its owner";
}

// An output that takes no file: the first failure says so, for the caller
// to stop; an error of one folder does not.
TEST_F(RecoveryWriter, OutputThatTakesNoFileIsSaidLost)
{
    FailingSource good(source.data(), source.size(), {});
    struct Case {
        const char* what;
        const char* options;  // "" for no tmpfs
        bool fill;
        int error;
        bool lost;
    } cases[] = {
        {"read-only", "ro,size=1m,mode=755", false, EROFS, true},
        {"full", "size=1m,mode=755", true, ENOSPC, true},
        {"a file where the folder goes", "", false, ENOTDIR, false},
    };
    int i = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string dir = out + "/case" + std::to_string(i++);
        std::unique_ptr<TmpfsMount> mount;
        if (*k.options) {
            mount = std::make_unique<TmpfsMount>(dir, k.options);
            if (!mount->mounted()) GTEST_SKIP() << "tmpfs cannot be mounted here";
        } else {
            fs::create_directory(dir);
            std::ofstream(dir + "/jpg") << "not a folder";
        }
        if (k.fill) {
            std::ofstream filler(dir + "/filler", std::ios::binary);
            const std::string block(65536, 'x');
            while (filler.write(block.data(), (std::streamsize)block.size())) {}
        }
        recovery_writer writer;
        ASSERT_EQ(writer.open(dir, false), output_refusal::none);
        const recovery_result done = writer.write(request_for("a.jpg", good.handle()));
        EXPECT_FALSE(done.whole);
        EXPECT_EQ(done.error, k.error) << std::strerror(done.error);
        EXPECT_EQ(done.output_lost, k.lost);
        EXPECT_TRUE(done.partial.empty());
        EXPECT_FALSE(fs::exists(dir + "/jpg/a.jpg"));
    }
}

}  // namespace
