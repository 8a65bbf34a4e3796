/*
 * Lets code that works in UTF-8 std::string reach the toolkit's catalogs, number and date
 * formatting and error texts, converting through wxString on each call. TextFormat measures with
 * vsnprintf before it writes. IsUtf8 checks bytes on its own, without the toolkit.
 */
#include "common/texts.h"

#include <cstdarg>
#include <vector>

#include <wx/datetime.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/numformatter.h>

#include "common/file_util.h"

namespace {

// The text's UTF-8 bytes are copied into a std::string.
std::string utf8(const wxString& text) { return std::string(text.utf8_str()); }

}  // namespace

std::string Tr(const char* id) { return utf8(wxGetTranslation(wxString::FromUTF8(id))); }

std::string TrPlural(const char* one, const char* many, unsigned long count)
{
    // The catalogs choose by a 32-bit count. Past that, a stand-in with the
    // same last nine digits and above one keeps the form (2^32 + 1 would
    // otherwise read as 1).
    const unsigned long kNine = 1000000000ul;
    // For example, 4294967297 gives 4294967297 % 1000000000 = 294967297, plus 1000000000 =
    // 1294967297, which fits in 32 bits and is above one. Counts up to 0xFFFFFFFF pass unchanged.
    const unsigned long chosen = count > 0xFFFFFFFFul ? kNine + count % kNine : count;
    return utf8(wxGetTranslation(wxString::FromUTF8(one), wxString::FromUTF8(many),
                                 static_cast<unsigned>(chosen)));
}

std::string TextFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    // The first pass with a null buffer only measures and uses up args, so the second pass needs
    // the copy made before it.
    const int needed = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    // A result of 0 (empty output) or a negative one (an encoding error) leaves the text empty.
    if (needed > 0) {
        std::vector<char> buffer(static_cast<size_t>(needed) + 1);
        vsnprintf(buffer.data(), buffer.size(), format, again);
        // Exactly needed bytes are taken, so the terminating null is not part of the string.
        text.assign(buffer.data(), static_cast<size_t>(needed));
    }
    va_end(again);
    return text;
}

std::string CountText(uint64_t count)
{
    return utf8(wxNumberFormatter::ToString(static_cast<wxLongLong_t>(count),
                                            wxNumberFormatter::Style_WithThousandsSep));
}

std::string SizeText(uint64_t bytes) { return utf8(FormatSize(bytes)); }

std::string LocalTimeText(time_t when, const char* format)
{
    return utf8(wxDateTime(when).Format(wxString::FromUTF8(format)));
}

std::string TodayIsoDate() { return utf8(wxDateTime::Now().FormatISODate()); }

std::string SystemErrorText(int error) { return utf8(wxSysErrorMsgStr(error)); }

bool IsUtf8(const std::string& text)
{
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        size_t more;
        unsigned long point;
        // The lead byte fixes how many continuation bytes follow and which of its bits start the
        // code point.
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            more = 1;
            point = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            more = 2;
            point = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            more = 3;
            point = lead & 0x07;
        } else {
            return false;
        }
        // The sequence must fit: "\xE4\xB8" at the end has 2 bytes left for a lead that needs 3,
        // so it fails.
        if (size - i <= more) return false;
        for (size_t k = 1; k <= more; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            point = (point << 6) | (next & 0x3F);
        }
        // The shortest form only, and no UTF-16 halves.
        static const unsigned long kLeast[] = {0, 0x80, 0x800, 0x10000};
        // "\xC0\x80" decodes to 0, below 0x80, and is rejected as overlong. "\xED\xA0\x80" gives
        // 0xD800, and leads F5–F7 give values above 0x10FFFF.
        if (point < kLeast[more] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return false;
        i += more + 1;
    }
    return true;
}
