/*
 * Walks medium text one unit at a time. text_unit_at decodes one strict UTF-8 character, or falls
 * back to a single stray byte. terminal_text uses it with acts_on_terminal to escape what a
 * terminal would act on, and copies the bytes of every other unit unchanged. xml_char is a
 * separate test for the XML report.
 */
#include "cli/card_text.h"

#include <cstdio>

TextUnit text_unit_at(const std::string& text, size_t at)
{
    const unsigned char lead = (unsigned char)text[at];
    TextUnit stray;
    stray.code = lead;
    if (lead < 0x80) {
        stray.utf8 = true;
        return stray;
    }
    size_t length = 0;
    char32_t code = 0;
    // Only the second byte's range depends on the lead. For example, E0 followed by 9F would be an
    // overlong form, so it is rejected.
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
        return stray;
    }
    // A sequence cut off by the end of the text falls back to one stray byte, so the next step
    // starts at the byte after it.
    if (at + length > text.size()) return stray;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char b = (unsigned char)text[at + k];
        if (k == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return stray;
        // Example: C3 A9 gives (0x03 << 6) | 0x29 = U+00E9.
        code = code << 6 | (b & 0x3F);
    }
    return {code, length, true};
}

bool acts_on_terminal(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool xml_char(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

std::string terminal_text(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const TextUnit u = text_unit_at(text, at);
        char escape[12] = "";
        if (!u.utf8)
            std::snprintf(escape, sizeof escape, "\\x%02x", (unsigned)u.code);
        else if (u.code == '\\')
            std::snprintf(escape, sizeof escape, "\\\\");
        else if (u.code == '\t')
            std::snprintf(escape, sizeof escape, "\\t");
        else if (u.code == '\n')
            std::snprintf(escape, sizeof escape, "\\n");
        else if (u.code == '\r')
            std::snprintf(escape, sizeof escape, "\\r");
        else if (u.code < 0x80 && acts_on_terminal(u.code))
            std::snprintf(escape, sizeof escape, "\\x%02x", (unsigned)u.code);
        else if (acts_on_terminal(u.code))
            std::snprintf(escape, sizeof escape, "\\u%04x", (unsigned)u.code);
        if (escape[0])
            out += escape;
        else
            out.append(text, at, u.length);
        // Every unit is at least one byte long, so the loop ends even on input that is not UTF-8.
        at += u.length;
    }
    return out;
}
