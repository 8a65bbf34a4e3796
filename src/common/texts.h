// Translated and formatted texts for code that does not see the toolkit
// (the domain). Texts are UTF-8; the look-ups go to the program's catalogs,
// in the language chosen at the time of the call.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// The current language's text for a message id; the id itself when the
// catalog has none. Message ids are literals (the catalog check reads them).
std::string Tr(const char* id);
// The singular or plural text for `count`, as the language forms it.
std::string TrPlural(const char* one, const char* many, unsigned long count);
// printf-style formatting into a UTF-8 text (arguments as for snprintf;
// texts as const char*).
std::string TextFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A count with the language's thousands separator ("12,345", "12.345").
std::string CountText(uint64_t count);
// "0 bytes", "1 byte", "211 bytes" below 1 KB (translated), else "%.1f KB",
// "%.1f MB" or "%.1f GB" (1024-based, no larger unit).
std::string SizeText(uint64_t bytes);
// A moment as local time in strftime's `format`.
std::string LocalTimeText(time_t when, const char* format);
// Today's local date as YYYY-MM-DD.
std::string TodayIsoDate();
// The system's words for an errno value.
std::string SystemErrorText(int error);
// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF). Names read from a medium may not be: the
// toolkit shows such a text as empty.
bool IsUtf8(const std::string& text);
