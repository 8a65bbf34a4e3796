// Hands UTF-8 std::string texts to and from the toolkit's strings, for code
// that keeps its own texts as UTF-8 but still meets records or services
// that hold toolkit strings. The std::string overload passes through, so a
// caller compiles unchanged once such a field is UTF-8 itself.
#pragma once

#include <string>

#include <wx/string.h>

inline std::string Utf8(const wxString& text) { return text.utf8_string(); }
inline const std::string& Utf8(const std::string& text) { return text; }
inline wxString FromUtf8(const std::string& text)
{
    return wxString::FromUTF8(text.data(), text.size());
}
