// Labels wrapped for a width in every language: at spaces in English, between
// characters in Japanese and Chinese, never before closing punctuation.
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <wx/stattext.h>

#include "ui/gui_test_util.h"
#include "ui/widgets/jt_text_wrap.h"

namespace {

// A fixed-pitch measure: two units for a character of the wide scripts.
int Units(const wxString& line)
{
    int units = 0;
    for (wxUniChar c : line) units += c.GetValue() >= 0x2E80 ? 2 : 1;
    return units;
}

std::vector<wxString> Lines(const wxString& text)
{
    std::vector<wxString> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.Mid(start, end == wxString::npos ? wxString::npos : end - start));
        if (end == wxString::npos) return lines;
        start = end + 1;
    }
}

wxString U8(const char* text) { return wxString::FromUTF8(text); }

// The refusal a user sees when the system's policy says no, in Japanese.
const char kJapanese[] =
    "\xE3\x82\xB7\xE3\x82\xB9\xE3\x83\x86\xE3\x83\xA0\xE3\x81\xAE\xE3\x83\x9D\xE3\x83\xAA\xE3\x82"
    "\xB7\xE3\x83\xBC\xE3\x81\xAB\xE3\x82\x88\xE3\x82\x8A\xE3\x80\x81\xE3\x81\x93\xE3\x81\xAE\xE3"
    "\x83\x89\xE3\x83\xA9\xE3\x82\xA4\xE3\x83\x96\xE3\x82\x92\xE8\xAA\xAD\xE3\x81\xBF\xE5\x8F\x96"
    "\xE3\x82\x8B\xE3\x81\x93\xE3\x81\xA8\xE3\x81\xAF\xE8\xA8\xB1\xE5\x8F\xAF\xE3\x81\x95\xE3\x82"
    "\x8C\xE3\x81\xA6\xE3\x81\x84\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93\xE3\x80\x82\xE3\x82\xB3\xE3"
    "\x83\xB3\xE3\x83\x94\xE3\x83\xA5\xE3\x83\xBC\xE3\x82\xBF\xE3\x83\xBC\xE3\x81\xAE\xE7\xAE\xA1"
    "\xE7\x90\x86\xE8\x80\x85\xE3\x81\xAB\xE8\xA8\xB1\xE5\x8F\xAF\xE3\x82\x92\xE4\xBE\x9D\xE9\xA0"
    "\xBC\xE3\x81\x97\xE3\x81\xA6\xE3\x81\x8F\xE3\x81\xA0\xE3\x81\x95\xE3\x81\x84\xE3\x80\x82";

struct WrapCase {
    const char* what;
    const char* text;  // UTF-8
    int width;
    std::vector<const char*> lines;  // UTF-8; empty: checked by the rules below only
};

TEST(TextWrap, BreaksWhereEachScriptAllows)
{
    const std::vector<WrapCase> cases = {
        {"English breaks at spaces, which are dropped",
         "Ask the computer's administrator to allow it.",
         20,
         {"Ask the computer's", "administrator to", "allow it."}},
        {"a word longer than the width stays whole",
         "Datentragerabbilder sind da",
         8,
         {"Datentragerabbilder", "sind da"}},
        {"breaks already in the text are kept",
         "one two\nthree four five",
         10,
         {"one two", "three four", "five"}},
        {"a text that fits is left alone", "Scan", 10, {"Scan"}},
        // Seven wide characters a line; the eighth would be the full stop,
        // which may not start a line, so the character before it goes down too.
        {"Japanese breaks between characters, never before a full stop",
         "\xE8\xA8\xB1\xE5\x8F\xAF\xE3\x81\x95\xE3\x82\x8C\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93"
         "\xE3\x80\x82\xE7\xAE\xA1\xE7\x90\x86",
         14,
         {"\xE8\xA8\xB1\xE5\x8F\xAF\xE3\x81\x95\xE3\x82\x8C\xE3\x81\xBE\xE3\x81\x9B",
          "\xE3\x82\x93\xE3\x80\x82\xE7\xAE\xA1\xE7\x90\x86"}},
        {"Japanese mixed with a Latin word keeps the word whole",
         "\xE3\x83\x89\xE3\x83\xA9\xE3\x82\xA4\xE3\x83\x96 udisks2 \xE3\x82\x92\xE8\xAA\xAD"
         "\xE3\x82\x80",
         10,
         {"\xE3\x83\x89\xE3\x83\xA9\xE3\x82\xA4\xE3\x83\x96", "udisks2 \xE3\x82\x92",
          "\xE8\xAA\xAD\xE3\x82\x80"}},
        {"a whole Japanese sentence", kJapanese, 30, {}},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.what);
        const wxString text = U8(c.text);
        const std::vector<wxString> lines = Lines(WrapText(text, c.width, Units));
        if (!c.lines.empty()) {
            std::vector<wxString> expected;
            for (const char* line : c.lines) expected.push_back(U8(line));
            EXPECT_EQ(lines, expected);
        }
        wxString joined;
        for (const wxString& line : lines) {
            // A line over the width is one word that cannot be broken.
            if (Units(line) > c.width) {
                EXPECT_EQ(line.Find(' '), wxNOT_FOUND) << line;
            }
            EXPECT_FALSE(line.StartsWith(U8("\xE3\x80\x82")) || line.StartsWith(U8("\xE3\x80\x81")))
                << line;
            joined += line;
        }
        wxString original = text;
        original.Replace(wxS(" "), wxEmptyString);
        original.Replace(wxS("\n"), wxEmptyString);
        joined.Replace(wxS(" "), wxEmptyString);
        EXPECT_EQ(joined, original) << "no character lost or added";
    }
}

// Through a real label: the Japanese refusal fits the width it is given.
TEST(TextWrap, AJapaneseLabelFitsItsWidth)
{
    guitest::TestFrame frame(wxSize(600, 300));
    auto* label = new wxStaticText(frame.get(), wxID_ANY, U8(kJapanese));
    const int one_line = label->GetBestSize().x;
    const int width = 300;
    ASSERT_GT(one_line, width) << "the sentence must be wider than the width to test anything";
    WrapLabel(label, width);
    label->InvalidateBestSize();
    EXPECT_LE(label->GetBestSize().x, width);
    EXPECT_GE(label->GetLabel().Freq('\n'), 1);
}

}  // namespace
