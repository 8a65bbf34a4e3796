// The installed catalogs: every offered language finds "language.mo" below
// the install's Language folder and shows the screens' labels translated;
// English shows the polished English of its own catalog. The template lists
// every text the sources translate.
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/dir.h>
#include <wx/ffile.h>
#include <wx/init.h>
#include <wx/intl.h>
#include <wx/log.h>

#include "common/language.h"

namespace {

const char kLanguageDir[] = REVENNA_BINARY_DIR "/dist/Language";

struct LanguageCase {
    const char* folder;    // sub-folder of Language
    int wx_language;       // the toolkit's constant for it
    int stored_code;       // the code of the language file and the menu
    const char* scan;      // "Scan"
    const char* finished;  // "Recovery finish."
};

// Both Chinese catalogs translate "Next" alike; "Scan" tells them apart.
const LanguageCase kLanguages[] = {
    {"zh_CN", wxLANGUAGE_CHINESE_SIMPLIFIED, 46, "扫描", "恢复完成。"},
    {"zh_TW", wxLANGUAGE_CHINESE_TRADITIONAL, 47, "掃描", "復原完成。"},
    {"de", wxLANGUAGE_GERMAN, 89, "Scannen", "Wiederherstellung abgeschlossen."},
    {"fr", wxLANGUAGE_FRENCH, 80, "Analyser", "Récupération terminée."},
    {"it", wxLANGUAGE_ITALIAN, 110, "Scansiona", "Recupero completato."},
    {"ja", wxLANGUAGE_JAPANESE, 112, "スキャン", "復元が完了しました。"},
};

void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.folder; }

class TranslationsTest : public ::testing::TestWithParam<LanguageCase> {
protected:
    void TearDown() override { delete locale_; }
    wxInitializer init_;
    wxLocale* locale_ = nullptr;
};

std::string Translate(const char* text)
{
    return std::string(wxGetTranslation(wxString::FromUTF8(text)).utf8_str());
}

// The way the main frame switches: a locale for the language, the install's
// Language folder as look-up prefix, the catalog "language".
TEST_P(TranslationsTest, ToolkitFindsTheCatalogOfTheLanguage)
{
    const LanguageCase& c = GetParam();
    ASSERT_TRUE(wxDirExists(wxString::FromUTF8(kLanguageDir) + "/" + c.folder));
    wxLogNull quiet;
    locale_ = new wxLocale;
    ASSERT_TRUE(locale_->Init(c.wx_language, wxLOCALE_LOAD_DEFAULT)) << c.folder;
    wxLocale::AddCatalogLookupPathPrefix(wxString::FromUTF8(kLanguageDir));
    ASSERT_TRUE(locale_->AddCatalog("language")) << c.folder;
    EXPECT_EQ(c.scan, Translate("Scan"));
    EXPECT_EQ(c.finished, Translate("Recovery finish."));
}

// The program stores the codes of its language table (46 ... 112) in the
// language file and uses them as menu ids; switching with such a code must
// reach the same catalog.
TEST_P(TranslationsTest, StoredLanguageCodeReachesTheCatalog)
{
    const LanguageCase& c = GetParam();
    ApplyLanguage(locale_, c.stored_code, wxString::FromUTF8(kLanguageDir));
    ASSERT_NE(nullptr, locale_);
    // This toolkit numbers its languages differently from the stored codes
    // (wxLANGUAGE_GERMAN is not 89 here), so the code needs mapping first.
    const wxLanguageInfo* taken_as = wxLocale::GetLanguageInfo(c.stored_code);
    EXPECT_EQ(c.scan, Translate("Scan"))
        << "stored code " << c.stored_code << " (" << c.folder << "); the toolkit's own code "
        << c.stored_code << " is "
        << (taken_as ? std::string(taken_as->Description.utf8_str()) : std::string("unknown"));
}

INSTANTIATE_TEST_SUITE_P(Installed, TranslationsTest, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<LanguageCase>& info) {
                             return std::string(info.param.folder);
                         });

// English has its own catalog: the sources keep the design's wording as
// message ids, the catalog gives the English shown.
TEST(TranslationsEnglish, EnglishCatalogGivesThePolishedTexts)
{
    wxInitializer init;
    wxLocale* locale = nullptr;
    ApplyLanguage(locale, DEFAULT_LANGUAGE_CODE, wxString::FromUTF8(kLanguageDir));
    EXPECT_EQ("Scan", Translate("Scan"));
    EXPECT_EQ("Recovery finished.", Translate("Recovery finish."));
    EXPECT_EQ("Drives & partitions", Translate("Drivers/Partitions"));
    EXPECT_EQ("Have a disk image? Import it. >>",
              Translate("If you have disk image,you can import it. >>"));
    EXPECT_EQ("To get started, choose what to recover below.",
              Translate("To get started,please check Recovery Options below."));
    EXPECT_EQ("OK", Translate("Ok"));
    EXPECT_EQ("211 bytes",
              std::string(
                  wxString::Format(wxPLURAL("%llu byte", "%llu bytes", 211u), 211ull).utf8_str()));
    EXPECT_EQ(
        "1 byte",
        std::string(wxString::Format(wxPLURAL("%llu byte", "%llu bytes", 1u), 1ull).utf8_str()));
    delete locale;
}

// The msgids of a .po or .pot file (single-line entries; the header's empty
// msgid is left out).
std::set<std::string> ReadMsgids(const wxString& path)
{
    std::set<std::string> ids;
    wxFFile file(path, "rb");
    wxString text;
    if (!file.IsOpened() || !file.ReadAll(&text, wxConvUTF8)) return ids;
    std::string all(text.utf8_str());
    std::regex entry("^msgid \"((?:[^\"\\\\]|\\\\.)+)\"$", std::regex::multiline);
    for (std::sregex_iterator it(all.begin(), all.end(), entry), end; it != end; ++it) {
        ids.insert((*it)[1].str());
    }
    return ids;
}

// Every literal the GUI sources hand to the translation look-up must be in
// the template, or it would stay English in every language.
TEST(TranslationsTemplate, ListsEveryTranslatedLiteralOfTheSources)
{
    wxInitializer init;
    std::set<std::string> pot = ReadMsgids(REVENNA_SOURCE_DIR "/data/po/language.pot");
    ASSERT_GT(pot.size(), 30u);
    // The message is the whole run of adjacent literals, as the compiler
    // joins them ("... 'disk' " "group. ...").
    std::regex call("(?:wxGetTranslation|\\bTr|\\b_)\\(\\s*(?:wxS\\(|wxT\\()?\\s*"
                    "((?:\"(?:[^\"\\\\]|\\\\.)*\"\\s*)+)");
    std::regex piece("\"((?:[^\"\\\\]|\\\\.)*)\"");
    size_t literals = 0;
    for (const char* folder : {"src/app", "src/common", "src/domain", "src/ui"}) {
        wxString dir = wxString::FromUTF8(REVENNA_SOURCE_DIR) + "/" + folder;
        if (!wxDirExists(dir)) continue;
        wxArrayString files;
        wxDir::GetAllFiles(dir, &files, "*.cpp");
        wxDir::GetAllFiles(dir, &files, "*.h");
        for (const wxString& name : files) {
            wxFFile file(name, "rb");
            wxString text;
            ASSERT_TRUE(file.IsOpened() && file.ReadAll(&text, wxConvUTF8)) << name;
            std::string source(text.utf8_str());
            for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end;
                 ++it) {
                ++literals;
                const std::string run = (*it)[1].str();
                std::string message;
                for (std::sregex_iterator p(run.begin(), run.end(), piece), last; p != last; ++p)
                    message += (*p)[1].str();
                EXPECT_TRUE(pot.count(message))
                    << "\"" << message << "\" of " << name << " is not in data/po/language.pot";
            }
        }
    }
    RecordProperty("literals", static_cast<int>(literals));
}

// The check of the build, seen from the catalog side: each .po holds the
// template's texts, no more and no fewer.
TEST(TranslationsTemplate, EveryCatalogHasExactlyTheTemplateTexts)
{
    std::set<std::string> pot = ReadMsgids(REVENNA_SOURCE_DIR "/data/po/language.pot");
    std::vector<std::string> folders = {"en"};
    for (const LanguageCase& c : kLanguages) folders.push_back(c.folder);
    for (const std::string& folder : folders) {
        std::set<std::string> po = ReadMsgids(wxString::FromUTF8(REVENNA_SOURCE_DIR "/data/po/") +
                                              wxString::FromUTF8(folder) + ".po");
        EXPECT_EQ(pot, po) << folder;
    }
}

}  // namespace
