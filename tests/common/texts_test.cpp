// The toolkit-free texts: formatting that is never cut short, counted
// words as English forms them, counts grouped as the language groups them,
// and sizes written as the screens write them.
#include <cstdint>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <wx/intl.h>
#include <wx/log.h>

#include "common/file_util.h"
#include "common/language.h"
#include "common/texts.h"

namespace {

const char kLanguageDir[] = REVENNA_BINARY_DIR "/dist/Language";

// Switches to a language of the language menu, with the install's catalogs,
// as the main window does; back to the one before at the end.
class InLanguage {
public:
    explicit InLanguage(int code)
    {
        wxLogNull quiet;
        ApplyLanguage(locale_, code, wxString::FromUTF8(kLanguageDir));
    }
    ~InLanguage() { delete locale_; }
    bool ok() const { return locale_ != nullptr; }

private:
    wxLocale* locale_ = nullptr;
};

TEST(TextFormat, LongTextWithUtf8ArgumentsComesBackWhole)
{
    // Longer than any buffer on the stack, with multi-byte characters on
    // both sides of the cut a fixed buffer would make.
    std::string folder;
    for (int i = 0; i < 2000; ++i) folder += "\xc3\xa9t\xc3\xa9/";
    const std::string name = "\xe5\x86\x99\xe7\x9c\x9f IMG_0001.JPG";
    const std::string text = TextFormat("%s%s (%d of %lu)", folder.c_str(), name.c_str(), 3, 12ul);
    EXPECT_EQ(text, folder + name + " (3 of 12)");
    EXPECT_GT(text.size(), 8192u);
    EXPECT_EQ(TextFormat("%s", ""), "");
}

struct PluralCase {
    unsigned long count;
    const char* text;
};

void PrintTo(const PluralCase& c, std::ostream* os) { *os << c.count; }

class TrPluralEnglish : public ::testing::TestWithParam<PluralCase> {};

// Counts past 2^32 keep their form: 2^32 + 1 is many, not one.
TEST_P(TrPluralEnglish, SingularForOnePluralOtherwise)
{
    InLanguage english(DEFAULT_LANGUAGE_CODE);
    ASSERT_TRUE(english.ok());
    const PluralCase& c = GetParam();
    EXPECT_EQ(TrPlural("%llu byte", "%llu bytes", c.count), c.text) << c.count;
}

INSTANTIATE_TEST_SUITE_P(Counts, TrPluralEnglish,
                         ::testing::Values(PluralCase{0, "%llu bytes"}, PluralCase{1, "%llu byte"},
                                           PluralCase{2, "%llu bytes"},
                                           PluralCase{211, "%llu bytes"},
                                           PluralCase{4294967297ul, "%llu bytes"},
                                           PluralCase{4294967296ul, "%llu bytes"}));

struct CountCase {
    int language;
    uint64_t count;
    const char* text;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.language << ": " << c.count; }

class CountTextIn : public ::testing::TestWithParam<CountCase> {};

TEST_P(CountTextIn, GroupsThousandsAsTheLanguageDoes)
{
    const CountCase& c = GetParam();
    InLanguage language(c.language);
    ASSERT_TRUE(language.ok());
    EXPECT_EQ(CountText(c.count), c.text);
}

// German groups with a dot, English with a comma; below a thousand there is
// nothing to group.
INSTANTIATE_TEST_SUITE_P(Languages, CountTextIn,
                         ::testing::Values(CountCase{89, 1234567, "1.234.567"},
                                           CountCase{89, 1204, "1.204"}, CountCase{89, 999, "999"},
                                           CountCase{DEFAULT_LANGUAGE_CODE, 1234567, "1,234,567"},
                                           CountCase{DEFAULT_LANGUAGE_CODE, 0, "0"}));

TEST(SizeText, WritesSizesAsFormatSize)
{
    InLanguage english(DEFAULT_LANGUAGE_CODE);
    ASSERT_TRUE(english.ok());
    for (uint64_t bytes : {0ull, 1ull, 211ull, 1023ull, 1024ull, 1536ull, 50646630ull,
                           3221225472ull, 5497558138880ull}) {
        EXPECT_EQ(SizeText(bytes), std::string(FormatSize(bytes).utf8_str())) << bytes;
    }
    EXPECT_EQ(SizeText(1), "1 byte");
    EXPECT_EQ(SizeText(50646630), "48.3 MB");
}

// Names read from a medium are kept only when well-formed: the screens
// could not show the rest. Stricter than the toolkit, which lets UTF-16
// halves and code points past U+10FFFF through.
TEST(IsUtf8, AcceptsWellFormedTextOnly)
{
    struct Case {
        const char* bytes;
        bool utf8;
    };
    const Case cases[] = {
        {"", true},
        {"IMG_0001.JPG", true},
        {"Fotos \xc3\xa9t\xc3\xa9", true},   // two-byte letters
        {"\xe5\x86\x99\xe7\x9c\x9f", true},  // three-byte letters
        {"\xf0\x9f\x93\xb7.jpg", true},      // four bytes
        {"Fotos \xe9t\xe9", false},          // Latin-1, as old cards write
        {"\xe5\x86", false},                 // cut short
        {"\xc0\xaf", false},                 // overlong "/"
        {"\xed\xa0\x80", false},             // a UTF-16 half
        {"\xf4\x90\x80\x80", false},         // past U+10FFFF
        {"a\x80", false},                    // a lone continuation byte
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(IsUtf8(cases[i].bytes), cases[i].utf8) << "case " << i;
}

}  // namespace
