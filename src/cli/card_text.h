// Text read from the medium (file names, volume labels, disk models) on its
// way out: to a terminal, the JSON listing or the DFXML report. Such text is
// bytes as the medium stores them: any character set, any control character.
#ifndef REVENNA_CLI_CARD_TEXT_H
#define REVENNA_CLI_CARD_TEXT_H

#include <cstddef>
#include <string>

// One step through text: a well-formed UTF-8 character, or one byte that is
// not part of one (another character set, an overlong form, a surrogate, a
// cut sequence, anything past U+10FFFF).
struct TextUnit {
    char32_t code = 0;  // the character; the byte itself when !utf8
    size_t length = 1;  // bytes it takes
    bool utf8 = false;
};

// The unit starting at text[at] (at < text.size()).
TextUnit text_unit_at(const std::string& text, size_t at);

// Characters a terminal acts on instead of showing (C0 controls, DEL, C1
// controls) and the bidirectional marks, embeddings, overrides and isolates
// that reorder what is shown after them.
bool acts_on_terminal(char32_t c);

// Characters XML 1.0 allows in a document.
bool xml_char(char32_t c);

// `text` as it may be shown on a terminal or in a tab-separated line: each
// character acts_on_terminal names (tabs and line breaks too) and each byte
// that is not UTF-8 becomes a visible escape (\t, \n, \r, \x1b for a byte,
// \u202e for a character); a backslash is doubled, so that the escapes read
// back unambiguously. Other UTF-8 text passes unchanged.
std::string terminal_text(const std::string& text);

#endif
