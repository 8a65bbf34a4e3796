#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "common/cache_folder.h"
#include "common/paths.h"
#include "common/product.h"
#include "test_support.h"

namespace {

class CacheFolder : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(RemoveCacheFolder()); }
    void TearDown() override { RemoveCacheFolder(); }
    TempDir tmp_;
};

}  // namespace

TEST_F(CacheFolder, PrivateUniqueFolderNamedAfterProduct)
{
    ASSERT_TRUE(CreateCacheFolder(wxString::FromUTF8(tmp_.path().c_str())));
    const std::string path(GetCacheFolder().utf8_str());
    const std::string prefix = tmp_ / "REVENNA_TSRN_WIN-";
    ASSERT_EQ(path.compare(0, prefix.size(), prefix), 0) << path;
    EXPECT_EQ(path.size(), prefix.size() + 6);

    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());

    // A second call keeps the folder already made.
    EXPECT_TRUE(CreateCacheFolder(wxString::FromUTF8(tmp_.path().c_str())));
    EXPECT_EQ(std::string(GetCacheFolder().utf8_str()), path);
}

// Another local user may have planted a link under the name a predictable
// scheme would use; the program must write somewhere else entirely.
TEST_F(CacheFolder, PlantedLinkUnderProductNameIsNotUsed)
{
    TempDir victim;
    const std::string planted = tmp_ / GetProductId().ToStdString();
    ASSERT_EQ(symlink(victim.path().c_str(), planted.c_str()), 0);
    ASSERT_TRUE(CreateCacheFolder(wxString::FromUTF8(tmp_.path().c_str())));
    const std::string path(GetCacheFolder().utf8_str());
    EXPECT_NE(path, planted);
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));  // a directory of ours, not the link

    WriteAll(path + "/f0001.jpg", "x");
    ASSERT_TRUE(RemoveCacheFolder());
    EXPECT_TRUE(PathExists(planted));
    EXPECT_TRUE(PathExists(victim.path()));
}

TEST_F(CacheFolder, RemovalTakesContentButNeverFollowsLinks)
{
    TempDir outside;
    WriteAll(outside / "keep.txt", "precious");
    ASSERT_TRUE(RunCommand("mkdir -p " + ShellQuote(outside / "dir")));
    WriteAll(outside / "dir/keep2.txt", "precious");

    ASSERT_TRUE(CreateCacheFolder(wxString::FromUTF8(tmp_.path().c_str())));
    const std::string path(GetCacheFolder().utf8_str());
    WriteAll(path + "/f0001.jpg", "jpeg");
    ASSERT_TRUE(RunCommand("mkdir -p " + ShellQuote(path + "/sub/deeper")));
    WriteAll(path + "/sub/deeper/f0002.png", "png");
    ASSERT_EQ(symlink((outside / "keep.txt").c_str(), (path + "/link-to-file").c_str()), 0);
    ASSERT_EQ(symlink((outside / "dir").c_str(), (path + "/sub/link-to-dir").c_str()), 0);

    EXPECT_TRUE(RemoveCacheFolder());
    EXPECT_FALSE(PathExists(path));
    EXPECT_EQ(GetCacheFolder(), "");
    EXPECT_EQ(ReadAll(outside / "keep.txt"), "precious");
    EXPECT_EQ(ReadAll(outside / "dir/keep2.txt"), "precious");
}

TEST_F(CacheFolder, ParentThatIsNoFolderFails)
{
    WriteAll(tmp_ / "file", "x");
    EXPECT_FALSE(CreateCacheFolder(wxString::FromUTF8((tmp_ / "file").c_str())));
    EXPECT_EQ(GetCacheFolder(), "");
    EXPECT_FALSE(CreateCacheFolder(wxString::FromUTF8((tmp_ / "missing").c_str())));
    EXPECT_EQ(GetCacheFolder(), "");
}

TEST_F(CacheFolder, DefaultParentIsTemporaryFolder)
{
    ASSERT_TRUE(CreateCacheFolder());
    wxString path = GetCacheFolder();
    EXPECT_TRUE(path.StartsWith(GetTempFolder() + "/REVENNA_TSRN_WIN-")) << path;
}

TEST(RemoveTree, LinkGivenAsTopIsRemovedNotItsTarget)
{
    TempDir dir;
    TempDir target;
    WriteAll(target / "keep.txt", "x");
    ASSERT_EQ(symlink(target.path().c_str(), (dir / "link").c_str()), 0);
    EXPECT_TRUE(RemoveTreeNoFollow(wxString::FromUTF8((dir / "link").c_str())));
    EXPECT_FALSE(PathExists(dir / "link"));
    EXPECT_EQ(ReadAll(target / "keep.txt"), "x");
    EXPECT_TRUE(RemoveTreeNoFollow(wxString::FromUTF8((dir / "never-there").c_str())));
}
