#include "common/language.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <wx/filefn.h>
#include <wx/log.h>

#include "common/file_util.h"
#include "common/paths.h"

namespace {

// Menu order; the labels are shown as written, never translated.
const LanguageEntry kLanguages[] = {
    {"\xE4\xB8\xAD\xE6\x96\x87\xE7\xAE\x80\xE4\xBD\x93", 46,
     wxLANGUAGE_CHINESE_SIMPLIFIED},  // 中文简体
    {"\xE4\xB8\xAD\xE6\x96\x87\xE7\xB9\x81\xE9\xAB\x94", 47,
     wxLANGUAGE_CHINESE_TRADITIONAL},  // 中文繁體
    {"Deutsch", 89, wxLANGUAGE_GERMAN},
    {"English", 58, wxLANGUAGE_ENGLISH},
    {"Fran\xC3\xA7"
     "ais",
     80, wxLANGUAGE_FRENCH},
    {"Italiano", 110, wxLANGUAGE_ITALIAN},
    {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 112, wxLANGUAGE_JAPANESE},  // 日本語
};

const size_t kLanguageCount = sizeof(kLanguages) / sizeof(kLanguages[0]);

// The language file holds at most this many meaningful bytes.
const size_t kLanguageFileBytes = 8;

}  // namespace

const LanguageEntry* GetLanguageTable() { return kLanguages; }

size_t GetLanguageCount() { return kLanguageCount; }

bool IsOfferedLanguage(int code)
{
    for (size_t i = 0; i < kLanguageCount; ++i) {
        if (kLanguages[i].code == code) return true;
    }
    return false;
}

int ToolkitLanguage(int code)
{
    for (size_t i = 0; i < kLanguageCount; ++i) {
        if (kLanguages[i].code == code) return kLanguages[i].wx_language;
    }
    return wxLANGUAGE_DEFAULT;
}

int ReadLanguageFile(const wxString& path)
{
    // A link in the user's folder is not followed, for reading either.
    const int fd = open(path.utf8_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[kLanguageFileBytes + 1] = {0};
    const ssize_t read_bytes = read(fd, text, kLanguageFileBytes);
    close(fd);
    const size_t got = read_bytes > 0 ? static_cast<size_t>(read_bytes) : 0;
    text[got] = '\0';
    int code = 0;
    for (size_t i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i) {
        code = code * 10 + (text[i] - '0');  // 8 digits at most: no overflow
    }
    return code;
}

bool WriteLanguageFile(const wxString& path, int code)
{
    const wxString name = path.AfterLast('/');
    const wxString folder_path =
        path.Find('/') == wxNOT_FOUND ? wxString(wxS(".")) : path.BeforeLast('/');
    const int folder = OpenOwnFolder(folder_path.empty() ? "/" : folder_path.utf8_str().data());
    if (folder < 0) return false;
    const bool ok = ReplaceFileAt(folder, name.utf8_str(), std::to_string(code));
    close(folder);
    return ok;
}

int ReadLanguage()
{
    const wxString path = GetLanguageFilePath();
    if (path.empty()) return DEFAULT_LANGUAGE_CODE;  // no settings folder of our own
    struct stat st;
    if (lstat(path.utf8_str(), &st) != 0) {
        WriteLanguage(DEFAULT_LANGUAGE_CODE);
        return DEFAULT_LANGUAGE_CODE;
    }
    return ReadLanguageFile(path);
}

void WriteLanguage(int code)
{
    const int folder = OpenUserFolder();
    if (folder < 0) return;
    ReplaceFileAt(folder, kLanguageFileName, std::to_string(code));
    close(folder);
}

void ApplyLanguage(wxLocale*& locale, int code, const wxString& catalog_dir)
{
    // The toolkit reports a locale the system lacks in a message box; the
    // program says nothing then and keeps the English texts.
    wxLogNull no_log;
    delete locale;
    locale = nullptr;
    // The stored code goes through the table: its number is not the toolkit's
    // constant. A code outside the table (a damaged language file) gets the
    // system's language, like a file that holds no number.
    wxLocale* fresh = new wxLocale;
    fresh->Init(ToolkitLanguage(code), wxLOCALE_LOAD_DEFAULT);
    wxLocale::AddCatalogLookupPathPrefix(catalog_dir.empty() ? GetCatalogDir() : catalog_dir);
    fresh->AddCatalog(wxS("language"));
    locale = fresh;
}
