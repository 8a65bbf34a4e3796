#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <wx/intl.h>
#include <wx/translation.h>

#include "common/test_support.h"
#include "common/language.h"
#include "common/paths.h"

namespace {

// Points the documents folder (and so the user folder) into a fresh
// directory for the test's duration.
class LanguageFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        old_home_ = getenv("HOME") ? getenv("HOME") : "";
        setenv("HOME", home_.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    }
    void TearDown() override
    {
        setenv("HOME", old_home_.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }
    std::string FilePath() { return std::string(GetLanguageFilePath().utf8_str()); }
    TempDir home_;
    std::string old_home_;
};

}  // namespace

TEST(LanguageTable, SevenLanguagesInMenuOrder)
{
    ASSERT_EQ(GetLanguageCount(), 7u);
    const LanguageEntry* table = GetLanguageTable();
    const int codes[] = {wxLANGUAGE_CHINESE_SIMPLIFIED,
                         wxLANGUAGE_CHINESE_TRADITIONAL,
                         wxLANGUAGE_GERMAN,
                         wxLANGUAGE_ENGLISH,
                         wxLANGUAGE_FRENCH,
                         wxLANGUAGE_ITALIAN,
                         wxLANGUAGE_JAPANESE};
    const int numbers[] = {46, 47, 89, 58, 80, 110, 112};
    const char* labels[] = {"\xE4\xB8\xAD\xE6\x96\x87\xE7\xAE\x80\xE4\xBD\x93",
                            "\xE4\xB8\xAD\xE6\x96\x87\xE7\xB9\x81\xE9\xAB\x94",
                            "Deutsch",
                            "English",
                            "Fran\xC3\xA7"
                            "ais",
                            "Italiano",
                            "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(table[i].wx_language, codes[i]) << i;
        EXPECT_EQ(table[i].code, numbers[i]) << i;
        EXPECT_EQ(ToolkitLanguage(numbers[i]), codes[i]) << i;
        EXPECT_STREQ(table[i].label, labels[i]) << i;
        EXPECT_TRUE(IsOfferedLanguage(numbers[i]));
    }
    EXPECT_FALSE(IsOfferedLanguage(0));
    EXPECT_FALSE(IsOfferedLanguage(1));
    EXPECT_EQ(DEFAULT_LANGUAGE_CODE, 58);
    EXPECT_EQ(ToolkitLanguage(0), wxLANGUAGE_DEFAULT);
    EXPECT_EQ(ToolkitLanguage(1), wxLANGUAGE_DEFAULT);
    EXPECT_EQ(ToolkitLanguage(373), wxLANGUAGE_DEFAULT);  // no toolkit constant stands for a code
}

TEST_F(LanguageFile, FirstRunCreatesFileWithEnglish)
{
    ASSERT_FALSE(PathExists(FilePath()));
    EXPECT_EQ(ReadLanguage(), 58);
    EXPECT_EQ(ReadAll(FilePath()), "58");
    EXPECT_EQ(FilePath(), home_.path().string() + "/Tessarin files/Tessarin Revenna/language.txt");
}

TEST_F(LanguageFile, WriteThenReadBack)
{
    WriteLanguage(89);
    EXPECT_EQ(ReadAll(FilePath()), "89");
    EXPECT_EQ(ReadLanguage(), 89);
    WriteLanguage(112);
    EXPECT_EQ(ReadAll(FilePath()), "112");  // truncated, not overwritten in place
    EXPECT_EQ(ReadLanguage(), 112);
}

// Started as root under sudo -E, the program writes into the user's home:
// a link or a folder planted there must not make it write anywhere else, nor
// truncate what a link points at. Nothing outside the user folder changes,
// the settings stay readable as English, and no temporary file is left.
enum class Plant {
    DanglingFileLink,     // language.txt links to a file that does not exist
    FileLinkToOtherFile,  // language.txt links to an existing file elsewhere
    ProductFolderLink,    // "Tessarin Revenna" links to a folder elsewhere
    CompanyFolderLink,    // "Tessarin files" links to a folder elsewhere
    OtherUsersFolder,     // "Tessarin Revenna" belongs to another user
};

struct PlantCase {
    const char* name;
    Plant plant;
};

class LanguagePlanted : public LanguageFile, public ::testing::WithParamInterface<PlantCase> {};

TEST_P(LanguagePlanted, WritesNothingOutsideItsOwnFolder)
{
    TempDir elsewhere;
    const std::string company = home_ / "Tessarin files";
    const std::string product = company + "/Tessarin Revenna";
    ASSERT_TRUE(RunCommand("mkdir -p " + ShellQuote(company)));
    WriteAll(elsewhere / "file", "keep");
    switch (GetParam().plant) {
    case Plant::DanglingFileLink:
        ASSERT_TRUE(RunCommand("mkdir " + ShellQuote(product)));
        ASSERT_EQ(symlink((elsewhere / "made").c_str(), (product + "/language.txt").c_str()), 0);
        break;
    case Plant::FileLinkToOtherFile:
        ASSERT_TRUE(RunCommand("mkdir " + ShellQuote(product)));
        ASSERT_EQ(symlink((elsewhere / "file").c_str(), (product + "/language.txt").c_str()), 0);
        break;
    case Plant::ProductFolderLink:
        ASSERT_EQ(symlink(elsewhere.path().c_str(), product.c_str()), 0);
        break;
    case Plant::CompanyFolderLink:
        ASSERT_TRUE(RunCommand("rmdir " + ShellQuote(company)));
        ASSERT_EQ(symlink(elsewhere.path().c_str(), company.c_str()), 0);
        break;
    case Plant::OtherUsersFolder:
        ASSERT_TRUE(RunCommand("mkdir " + ShellQuote(product)));
        ASSERT_EQ(chown(product.c_str(), geteuid() + 4242, getegid() + 4242), 0);
        break;
    }
    WriteLanguage(89);
    EXPECT_EQ(ReadLanguage(), GetParam().plant == Plant::DanglingFileLink ||
                                      GetParam().plant == Plant::FileLinkToOtherFile
                                  ? 89
                                  : 58);
    EXPECT_EQ(ReadAll(elsewhere / "file"), "keep");
    EXPECT_FALSE(PathExists(elsewhere / "made"));
    EXPECT_FALSE(PathExists(elsewhere / "language.txt"));
    EXPECT_FALSE(PathExists(elsewhere / "Tessarin Revenna"));
    if (GetParam().plant == Plant::OtherUsersFolder) {
        EXPECT_FALSE(PathExists(product + "/language.txt"));
        EXPECT_EQ(GetLanguageFilePath(), "");
    }
    if (GetParam().plant == Plant::DanglingFileLink ||
        GetParam().plant == Plant::FileLinkToOtherFile) {
        // The link itself is replaced by the file, and nothing else is there.
        struct stat st;
        ASSERT_EQ(lstat((product + "/language.txt").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(ReadAll(product + "/language.txt"), "89");
        EXPECT_TRUE(RunCommand("test \"$(ls -A " + ShellQuote(product) + ")\" = language.txt"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LanguagePlanted,
    ::testing::Values(PlantCase{"DanglingFileLink", Plant::DanglingFileLink},
                      PlantCase{"FileLinkToOtherFile", Plant::FileLinkToOtherFile},
                      PlantCase{"ProductFolderLink", Plant::ProductFolderLink},
                      PlantCase{"CompanyFolderLink", Plant::CompanyFolderLink},
                      PlantCase{"OtherUsersFolder", Plant::OtherUsersFolder}),
    [](const ::testing::TestParamInfo<PlantCase>& info) { return std::string(info.param.name); });

struct ReadCase {
    const char* content;
    int code;
};

class LanguageRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(LanguageRead, LeadingDigitsOfFirstEightBytes)
{
    TempDir dir;
    WriteAll(dir / "language.txt", GetParam().content);
    EXPECT_EQ(ReadLanguageFile(wxString::FromUTF8((dir / "language.txt").c_str())), GetParam().code)
        << GetParam().content;
}

INSTANTIATE_TEST_SUITE_P(Cases, LanguageRead,
                         ::testing::Values(ReadCase{"58", 58}, ReadCase{"89\n", 89},
                                           ReadCase{"89\r\n", 89}, ReadCase{"1234567890", 12345678},
                                           ReadCase{"", 0}, ReadCase{"de", 0}, ReadCase{" 89", 0},
                                           ReadCase{"-1", 0}, ReadCase{"47abc", 47},
                                           ReadCase{"99999999", 99999999}));

TEST(LanguageWrite, UnwritablePlaceReportsFailure)
{
    TempDir dir;
    WriteAll(dir / "file", "x");
    // A regular file where the folder should be.
    EXPECT_FALSE(WriteLanguageFile(wxString::FromUTF8((dir / "file/language.txt").c_str()), 89));
    EXPECT_EQ(ReadLanguageFile(wxString::FromUTF8((dir / "file/language.txt").c_str())), 0);
}

namespace {

// Records toolkit assertions instead of letting them print or stop.
int g_asserts = 0;
void CountAssert(const wxString&, int, const wxString&, const wxString&, const wxString&)
{
    ++g_asserts;
}

// A German catalog "language" below <dir>/Language/de, made with msgfmt.
class LanguageSwitch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(RunCommand("mkdir -p " + ShellQuote(dir_ / "Language/de")));
        WriteAll(dir_ / "de.po",
                 "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                 "msgid \"Recover\"\nmsgstr \"Wiederherstellen\"\n");
        ASSERT_TRUE(RunCommand("msgfmt -o " + ShellQuote(dir_ / "Language/de/language.mo") + " " +
                               ShellQuote(dir_ / "de.po")));
        catalogs_ = wxString::FromUTF8((dir_ / "Language").c_str());
        g_asserts = 0;
        previous_handler_ = wxSetAssertHandler(CountAssert);
    }
    void TearDown() override
    {
        delete locale_;  // gives the process its earlier locale back
        locale_ = nullptr;
        wxSetAssertHandler(previous_handler_);
    }
    TempDir dir_;
    wxString catalogs_;
    wxLocale* locale_ = nullptr;
    wxAssertHandler_t previous_handler_ = nullptr;
};

}  // namespace

TEST_F(LanguageSwitch, GermanCatalogTakesEffectAndEnglishReturns)
{
    ApplyLanguage(locale_, 89, catalogs_);
    ASSERT_NE(locale_, nullptr);
    EXPECT_EQ(wxGetTranslation("Recover"), wxString("Wiederherstellen"));
    ApplyLanguage(locale_, 58, catalogs_);
    ASSERT_NE(locale_, nullptr);
    EXPECT_EQ(wxGetTranslation("Recover"), wxString("Recover"));
    EXPECT_EQ(g_asserts, 0);
}

TEST_F(LanguageSwitch, MissingCatalogKeepsEnglish)
{
    ApplyLanguage(locale_, 80, catalogs_);  // no French catalog
    ASSERT_NE(locale_, nullptr);
    EXPECT_EQ(wxGetTranslation("Recover"), wxString("Recover"));
    EXPECT_EQ(g_asserts, 0);
}

// A damaged language file must neither assert nor crash; such codes get the
// system's language.
TEST_F(LanguageSwitch, CodesOutsideTheTableAreHarmless)
{
    const int codes[] = {0, 1, -5, 99999999};
    for (int code : codes) {
        ApplyLanguage(locale_, code, catalogs_);
        EXPECT_NE(locale_, nullptr) << code;
    }
    EXPECT_EQ(g_asserts, 0);
}
