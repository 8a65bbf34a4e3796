// Opening files by UTF-8 paths and the human-readable size text.
#pragma once

#include <cstdint>
#include <cstdio>

#include <wx/string.h>

// Opens a file named by a UTF-8 path with a UTF-8 mode such as "r" or "wb";
// null when it cannot be opened.
FILE* OpenFileUtf8(const char* path, const char* mode);

// "0 bytes", "1 byte", "211 bytes" below 1 KB (translated), else "%.1f KB",
// "%.1f MB" or "%.1f GB" (1024-based, no larger unit).
wxString FormatSize(uint64_t bytes);
