// The private folder that receives the files extracted for the preview.
//
// It is made fresh for every run with a unique name in the temporary folder
// ("REVENNA_TSRN_WIN-XXXXXX", mode 0700), so no other local user can have
// planted a file or a link under the name the program writes to. It is
// removed with its content when the main frame closes.
#pragma once

#include <wx/string.h>

// Creates the process's cache folder inside parent_dir (the temporary folder
// when empty) and remembers its path. Returns true when the folder exists
// afterwards; a second call keeps the folder already made.
bool CreateCacheFolder(const wxString& parent_dir = wxString());

// The process-wide cache folder path; "" before CreateCacheFolder succeeded.
wxString GetCacheFolder();

// Removes the cache folder with everything in it, never following a link out
// of it, and forgets its path. Returns true when nothing is left.
bool RemoveCacheFolder();

// Removes path and, when it is a real directory, everything below it. Links
// are removed themselves; what they point to is never touched. Returns true
// when path no longer exists afterwards.
bool RemoveTreeNoFollow(const wxString& path);
