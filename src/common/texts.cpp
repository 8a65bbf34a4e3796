#include "common/texts.h"

#include <cstdarg>
#include <vector>

#include <wx/datetime.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/numformatter.h>

#include "common/file_util.h"

namespace {

std::string utf8(const wxString& text) { return std::string(text.utf8_str()); }

}  // namespace

std::string Tr(const char* id) { return utf8(wxGetTranslation(wxString::FromUTF8(id))); }

std::string TrPlural(const char* one, const char* many, unsigned long count)
{
    return utf8(wxGetTranslation(wxString::FromUTF8(one), wxString::FromUTF8(many),
                                 static_cast<unsigned>(count)));
}

std::string TextFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int needed = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (needed > 0) {
        std::vector<char> buffer(static_cast<size_t>(needed) + 1);
        vsnprintf(buffer.data(), buffer.size(), format, again);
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
