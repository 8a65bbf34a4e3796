/*
 * Tests the path and product-text functions: fixed product strings, the version checked against
 * build files, splitting a program path into executable and base folder, install file locations
 * derived from a set program path, resolving relative or linked arguments, creating the user
 * folder below documents, and an installed-data check that runs only under the install script.
 * SetProgramPath sets process-wide state that every path getter derives from, so each test that
 * sets it clears it again. HOME and XDG_CONFIG_HOME are swapped only for the user folder test and
 * are restored before its checks.
 */
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <unistd.h>
#include <string>

#include <gtest/gtest.h>
#include <wx/filefn.h>
#include <wx/intl.h>

#include "common/image_util.h"
#include "common/language.h"
#include "common/paths.h"
#include "common/product_settings.h"
#include "common/product.h"
#include "test_support.h"
#include "theme/face.h"

// The company and product names here are the same folder names that the user folder test expects
// below documents.
TEST(ProductTexts, FixedValues)
{
    EXPECT_EQ(GetProductId(), "REVENNA_TSRN_WIN");
    EXPECT_EQ(GetCompanyName(), "Tessarin");
    EXPECT_EQ(GetProductName(), "Tessarin Revenna");
    EXPECT_EQ(GetVersion(), "1.0.8");
}

// The version the About box shows and the update check compares is the one
// the package, the metainfo and the command-line tool carry.
struct VersionSource {
    const char* name;
    const char* file;
    const char* pattern;  // its first group is the version
};

class ProductVersion : public ::testing::TestWithParam<VersionSource> {};

// Reads the whole file into one string and takes the first regex match. Group 1 is the version,
// compared with GetVersion, so a release that changes only one source fails here.
TEST_P(ProductVersion, IsTheBuildsVersion)
{
    std::ifstream in(GetParam().file);
    ASSERT_TRUE(in) << GetParam().file;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex(GetParam().pattern))) << GetParam().file;
    EXPECT_EQ(GetVersion().ToStdString(), m[1].str()) << GetParam().file;
}

// REVENNA_SOURCE_DIR and REVENNA_BINARY_DIR come from the build and are joined to the literals.
// The metainfo is read from the binary folder, so it must already be generated. With default
// std::regex flags, ^ in the changelog pattern matches only at the start of the text, so the entry
// must come first.
INSTANTIATE_TEST_SUITE_P(
    Sources, ProductVersion,
    ::testing::Values(VersionSource{"project", REVENNA_SOURCE_DIR "/CMakeLists.txt",
                                    "project\\(revenna VERSION ([0-9.]+)"},
                      VersionSource{"changelog", REVENNA_SOURCE_DIR "/data/debian/changelog",
                                    "^revenna \\(([^)]+)\\)"},
                      VersionSource{"metainfo",
                                    REVENNA_BINARY_DIR "/data/example.revenna.Revenna.metainfo.xml",
                                    "<release version=\"([^\"]+)\""}),
    [](const ::testing::TestParamInfo<VersionSource>& info) {
        // Gives each case a readable name instead of an index.
        return std::string(info.param.name);
    });

// Program path, expected executable folder, expected base folder.
struct DirCase {
    const char* program;
    const char* exe_dir;
    const char* base_dir;
};

class PathsDirs : public ::testing::TestWithParam<DirCase> {};

// ExeDirOf accepts both separators and returns forward slashes. For example,
// "C:/mixed\\sep/bin\\x" gives "C:/mixed/sep/bin", and ParentDirOf then drops the last segment to
// give "C:/mixed/sep". A name without a separator, or one directly in the root such as "/revenna",
// gives an empty folder and an empty base.
TEST_P(PathsDirs, ExeAndBaseDir)
{
    const DirCase& c = GetParam();
    EXPECT_EQ(ExeDirOf(wxString::FromUTF8(c.program)), wxString::FromUTF8(c.exe_dir));
    EXPECT_EQ(ParentDirOf(ExeDirOf(wxString::FromUTF8(c.program))), wxString::FromUTF8(c.base_dir));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathsDirs,
    ::testing::Values(DirCase{"C:\\Apps\\Tool\\bin\\tool.exe", "C:/Apps/Tool/bin", "C:/Apps/Tool"},
                      DirCase{"/opt/revenna/bin/revenna", "/opt/revenna/bin", "/opt/revenna"},
                      DirCase{"tool.exe", "", ""}, DirCase{"/revenna", "", ""},
                      DirCase{"C:/mixed\\sep/bin\\x", "C:/mixed/sep/bin", "C:/mixed/sep"}));

// Clearing the program path keeps one test's process-wide value from reaching the next.
class PathsProgram : public ::testing::Test {
protected:
    void TearDown() override { SetProgramPath(wxString()); }
};

// Without a share/revenna folder on disk, each data file sits directly below the base
// "/opt/revenna".
TEST_F(PathsProgram, InstallFilesBesideExecutableFolder)
{
    SetProgramPath("/opt/revenna/bin/revenna");
    EXPECT_EQ(GetExeDir(), "/opt/revenna/bin");
    EXPECT_EQ(GetBaseDir(), "/opt/revenna");
    EXPECT_EQ(GetOptionFilePath(), "/opt/revenna/option.cfg");
    EXPECT_EQ(GetFaceFilePath(), "/opt/revenna/Themes/face.xml");
    EXPECT_EQ(GetThemeArchivePath(), "/opt/revenna/Themes/default.zip");
    EXPECT_EQ(GetCatalogDir(), "/opt/revenna/Language");
}

// The empty base still gets "/option.cfg" appended, so the option file lands at the root.
TEST_F(PathsProgram, ArgumentWithoutSeparatorGivesRootOptionFile)
{
    SetProgramPath("tool.exe");
    EXPECT_EQ(GetExeDir(), "");
    EXPECT_EQ(GetBaseDir(), "");
    EXPECT_EQ(GetOptionFilePath(), "/option.cfg");
}

// Installed under a prefix (<prefix>/bin/revenna), the program finds its
// data in <prefix>/share/revenna; without that folder (build/dist, a
// self-contained folder) the data stays beside bin.
TEST_F(PathsProgram, PrefixInstallFindsDataBelowShare)
{
    // share/revenna is created before SetProgramPath, because GetDataDir picks it only when it
    // exists.
    TempDir prefix;
    ASSERT_TRUE(RunCommand("mkdir -p " + ShellQuote(prefix / "bin") + " " +
                           ShellQuote(prefix / "share/revenna")));
    const wxString base = wxString::FromUTF8(prefix.path().c_str());
    const wxString data = base + "/share/revenna";
    SetProgramPath(base + "/bin/revenna");
    EXPECT_EQ(GetDataDir(), data);
    EXPECT_EQ(GetOptionFilePath(), data + "/option.cfg");
    EXPECT_EQ(GetFaceFilePath(), data + "/Themes/face.xml");
    EXPECT_EQ(GetThemeArchivePath(), data + "/Themes/default.zip");
    EXPECT_EQ(GetCatalogDir(), data + "/Language");
    // base/share has no share/revenna below it, so DataDirOf returns the folder unchanged.
    EXPECT_EQ(DataDirOf(base + "/share"), base + "/share");
}

// The running test binary's first argument is resolved to an absolute path
// without links: build-x/bin/test_common gives the base build-x.
TEST_F(PathsProgram, DefaultComesFromRunningProgram)
{
    // With no path set, the getter falls back to the resolved path of the running test binary. The
    // last check proves GetExeDir is exactly that binary's folder.
    wxString program = GetProgramPath();
    ASSERT_FALSE(program.empty());
    EXPECT_TRUE(program.StartsWith("/"));
    EXPECT_TRUE(wxFileExists(program)) << program;
    EXPECT_EQ(GetExeDir() + "/" + program.AfterLast('/'), program);
}

// A program started as "usr/bin/revenna" through a link finds the install
// the link points into, not the folder of the link.
TEST(PathsResolve, RelativeArgumentThroughLink)
{
    TempDir dir;
    ASSERT_TRUE(
        RunCommand("mkdir -p " + ShellQuote(dir / "opt/bin") + " " + ShellQuote(dir / "usr/bin")));
    WriteAll(dir / "opt/bin/revenna", "x");
    ASSERT_EQ(symlink((dir / "opt/bin/revenna").c_str(), (dir / "usr/bin/revenna").c_str()), 0);
    // Both resolutions run between the two chdir calls with no assertion in between, so a failure
    // cannot leave the process in the temporary folder.
    char old_cwd[PATH_MAX];
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    wxString resolved = ResolveProgramPath("usr/bin/revenna");
    wxString plain = ResolveProgramPath("./opt/bin/revenna");
    ASSERT_EQ(chdir(old_cwd), 0);
    // The link path and the "./" path resolve to the same absolute file, so the base is dir/opt
    // and not dir/usr.
    EXPECT_EQ(resolved, wxString::FromUTF8((dir / "opt/bin/revenna").c_str()));
    EXPECT_EQ(plain, resolved);
    EXPECT_EQ(ParentDirOf(ExeDirOf(resolved)), wxString::FromUTF8((dir / "opt").c_str()));
}

// Found on the search path: the running executable stands for the argument.
TEST(PathsResolve, BareNameUsesRunningExecutable)
{
    // The result only has to be an absolute path to an existing file.
    wxString resolved = ResolveProgramPath("revenna");
    EXPECT_TRUE(resolved.StartsWith("/")) << resolved;
    EXPECT_TRUE(wxFileExists(resolved)) << resolved;
}

TEST(PathsUser, UserFolderCreatedBelowDocuments)
{
    TempDir home;
    // An empty saved XDG value is treated as unset on restore, so the restore after the look-ups
    // puts back the original environment before any assertion can return early.
    std::string old_home = getenv("HOME") ? getenv("HOME") : "";
    std::string old_xdg = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);

    // All three look-ups run while the temporary home is in effect. The wxDirExists checks below
    // show that the folders exist afterwards.
    wxString documents = GetShellFolder(SHELL_FOLDER_DOCUMENTS);
    wxString folder = GetUserFolder();
    wxString language = GetLanguageFilePath();

    setenv("HOME", old_home.c_str(), 1);
    if (old_xdg.empty())
        unsetenv("XDG_CONFIG_HOME");
    else
        setenv("XDG_CONFIG_HOME", old_xdg.c_str(), 1);

    ASSERT_FALSE(documents.empty());
    EXPECT_TRUE(documents.StartsWith(wxString::FromUTF8(home.path().c_str()))) << documents;
    EXPECT_EQ(folder, documents + "/Tessarin files/Tessarin Revenna");
    EXPECT_TRUE(wxDirExists(documents + "/Tessarin files"));
    EXPECT_TRUE(wxDirExists(folder));
    EXPECT_EQ(language, folder + "/language.txt");
    // For the id 26 the result is an empty string.
    EXPECT_EQ(GetShellFolder(26), "");
}

// Run by tests/install/install_test.sh against the program of a scratch
// install under /usr: the look-ups the program makes at start find the
// settings, face file, theme images and catalogs there.
TEST(InstalledData, FoundFromInstalledProgram)
{
    // Skipped unless the install script sets REVENNA_INSTALLED_PROGRAM. The prefix is the parent
    // of the executable's folder, and the data must sit below its share/revenna.
    const char* program = std::getenv("REVENNA_INSTALLED_PROGRAM");
    if (program == nullptr) GTEST_SKIP() << "only run by the install test";
    const wxString path = wxString::FromUTF8(program);
    SetProgramPath(path);
    const wxString prefix = ParentDirOf(ExeDirOf(path));
    EXPECT_EQ(GetDataDir(), prefix + "/share/revenna");

    ProductSettings settings(GetOptionFilePath());
    EXPECT_TRUE(settings.Load());
    EXPECT_EQ(settings.GetProduct(), "Tessarin Revenna");
    // LoadFaceFile returns 0 for the installed face file. RegisterArchiveHandler is called before
    // looking up an image path inside the theme archive.
    EXPECT_EQ(LoadFaceFile(GetFaceFilePath()), 0);
    RegisterArchiveHandler();
    EXPECT_TRUE(GetThemeBitmap("image/base/bg.png").IsOk());

    // The two-argument ApplyLanguage has to find the German catalog in the installed data. The
    // locale it creates is deleted here, before the program path is cleared.
    wxLocale* locale = nullptr;
    ApplyLanguage(locale, 89);  // German
    EXPECT_EQ(wxGetTranslation("Recover"), wxString("Wiederherstellen"));
    delete locale;
    SetProgramPath(wxString());
}
