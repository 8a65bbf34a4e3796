// Opening files by UTF-8 paths and the human-readable size text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <wx/string.h>

// Opens a file named by a UTF-8 path with a UTF-8 mode such as "r" or "wb";
// null when it cannot be opened.
FILE* OpenFileUtf8(const char* path, const char* mode);

// The program's own folders. Started as root (sudo -E keeps the user's HOME),
// the program must not let a link or a folder planted in the user's home
// redirect what it writes: an own folder is a real folder (never a symbolic
// link) owned by the program's effective user.

// Opens the own folder `name` inside the open folder `parent`, making it
// (mode 0700) when it is missing; -1 when it is a link, another user's, not
// a folder, or cannot be made. The caller closes the descriptor.
int OpenOwnFolderAt(int parent, const char* name);
// Opens the folder at `path` when it is an own folder (its last component
// not a link); -1 otherwise.
int OpenOwnFolder(const char* path);

// Replaces the file `name` in the open own folder `folder` with `bytes`: a
// new file made beside it (O_CREAT|O_EXCL|O_NOFOLLOW, never an existing
// one), written and synced, then renamed over `name`. A link at `name` is
// replaced, never followed. False, and nothing left behind, on any failure.
bool ReplaceFileAt(int folder, const char* name, const std::string& bytes);

// "0 bytes", "1 byte", "211 bytes" below 1 KB (translated), else "%.1f KB",
// "%.1f MB" or "%.1f GB" (1024-based, no larger unit).
wxString FormatSize(uint64_t bytes);
