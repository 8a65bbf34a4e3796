// The user's interface language: the language file "language.txt" in the
// user folder, the table of offered languages and the switch of the locale.
#pragma once

#include <cstddef>

#include <wx/intl.h>
#include <wx/string.h>

// One offered language: menu label (UTF-8, shown untranslated), the code that
// the language file stores and that is the menu command id, and the toolkit's
// language constant. The stored codes are fixed numbers (46 ... 112); the
// toolkit's constants have other values in current wxWidgets versions, so a
// code is always translated through this table before it reaches wxLocale.
struct LanguageEntry {
    const char* label;
    int code;
    int wx_language;
};

enum { DEFAULT_LANGUAGE_CODE = 58 };  // English

// The seven offered languages in menu order.
const LanguageEntry* GetLanguageTable();
size_t GetLanguageCount();
// Whether code is one of the seven.
bool IsOfferedLanguage(int code);
// The toolkit's language for a stored code; wxLANGUAGE_DEFAULT (the system's
// language) for 0 and for any code outside the table.
int ToolkitLanguage(int code);

// The stored code from GetLanguageFilePath(); a missing file is created
// holding 58 and 58 is returned (58 too when the user folder is refused).
int ReadLanguage();
// Stores code in GetLanguageFilePath() (nothing when the user folder is
// refused).
void WriteLanguage(int code);

// The same on a given file: at most 8 bytes are read and their leading
// decimal digits converted (no digits give 0, as does a link).
int ReadLanguageFile(const wxString& path);
// Replaces the file with one holding the decimal code and nothing else (see
// ReplaceFileAt); false when its folder is not an own folder or the file
// could not be written.
bool WriteLanguageFile(const wxString& path, int code);

// Replaces *locale (destroyed when not null) with a new locale for code,
// whose catalog "language" is looked up below catalog_dir (GetCatalogDir()
// when empty). Logs nothing.
void ApplyLanguage(wxLocale*& locale, int code, const wxString& catalog_dir = wxString());
