#include "ui/widgets/jt_text_wrap.h"

#include <vector>

#include <wx/stattext.h>

namespace {

// Scripts written without spaces between words, where a line may break
// between any two characters.
bool BreaksAnywhere(wxUniChar c)
{
    const unsigned v = c.GetValue();
    return (v >= 0x2E80 && v <= 0x9FFF) ||  // CJK radicals, kana, CJK ideographs
           (v >= 0xAC00 && v <= 0xD7AF) ||  // Hangul syllables
           (v >= 0xF900 && v <= 0xFAFF) ||  // CJK compatibility ideographs
           (v >= 0xFF00 && v <= 0xFFEF);    // full-width and half-width forms
}

// Characters a line must not start with: closing brackets and punctuation,
// small kana and the prolonged sound mark.
bool NoLineStart(wxUniChar c)
{
    static const wxString kClosing = wxString::FromUTF8(
        "\xE3\x80\x81\xE3\x80\x82\xEF\xBC\x8C\xEF\xBC\x8E\xEF\xBC\x9A\xEF\xBC\x9B\xEF\xBC\x81"
        "\xEF\xBC\x9F\xEF\xBC\x89\xE3\x80\x8D\xE3\x80\x8F\xE3\x80\x91\xE3\x80\x89\xE3\x80\x8B"
        "\xE3\x83\xBC\xE3\x83\xBB\xE3\x81\x81\xE3\x81\x83\xE3\x81\x85\xE3\x81\x87\xE3\x81\x89"
        "\xE3\x81\xA3\xE3\x82\x83\xE3\x82\x85\xE3\x82\x87\xE3\x82\xA1\xE3\x82\xA3\xE3\x82\xA5"
        "\xE3\x82\xA7\xE3\x82\xA9\xE3\x83\x83\xE3\x83\xA3\xE3\x83\xA5\xE3\x83\xA7"
        ".,:;!?)]}>%");
    return kClosing.Find(c) != wxNOT_FOUND;
}

// Characters a line must not end with: opening brackets.
bool NoLineEnd(wxUniChar c)
{
    static const wxString kOpening = wxString::FromUTF8(
        "\xEF\xBC\x88\xE3\x80\x8C\xE3\x80\x8E\xE3\x80\x90\xE3\x80\x88\xE3\x80\x8A([{<");
    return kOpening.Find(c) != wxNOT_FOUND;
}

// Whether a line may break between a and b (no space between them).
bool MayBreakBetween(wxUniChar a, wxUniChar b)
{
    if (!BreaksAnywhere(a) && !BreaksAnywhere(b)) return false;
    return !NoLineStart(b) && !NoLineEnd(a);
}

wxString WrapParagraph(const wxString& text, int width,
                       const std::function<int(const wxString&)>& measure)
{
    wxString out;
    wxString line;          // the line being filled
    size_t line_start = 0;  // where `line` starts in text
    size_t last_break = 0;  // index in text after which the line may end; 0: none yet
    bool break_at_space = false;
    size_t i = 0;
    while (i < text.length()) {
        const wxUniChar c = text[i];
        if (i > line_start) {
            const wxUniChar prev = text[i - 1];
            if (c == ' ') {
                last_break = i;
                break_at_space = true;
            } else if (prev != ' ' && MayBreakBetween(prev, c)) {
                last_break = i;
                break_at_space = false;
            }
        }
        const wxString tried = line + c;
        if (c != ' ' && measure(tried) > width && last_break > line_start) {
            // End the line at the last break; a space there is dropped.
            out += text.Mid(line_start, last_break - line_start);
            out += '\n';
            line_start = last_break;
            while (break_at_space && line_start < text.length() && text[line_start] == ' ')
                ++line_start;
            line = text.Mid(line_start, i - line_start);
            last_break = line_start;
            break_at_space = false;
            continue;  // try c again on the new line
        }
        line = tried;
        ++i;
    }
    out += text.Mid(line_start);
    return out;
}

}  // namespace

wxString WrapText(const wxString& text, int width,
                  const std::function<int(const wxString&)>& measure)
{
    wxString out;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        const wxString paragraph =
            text.Mid(start, end == wxString::npos ? wxString::npos : end - start);
        out += WrapParagraph(paragraph, width, measure);
        if (end == wxString::npos) break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

void WrapLabel(wxStaticText* label, int width)
{
    const wxString wrapped = WrapText(label->GetLabel(), width, [label](const wxString& line) {
        return label->GetTextExtent(line).x;
    });
    label->SetLabel(wrapped);
}
