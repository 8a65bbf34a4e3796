/*
 * Works out where the program's installed resources and per-user files live, from text rules and a
 * few file-system checks. The program path, which is either the override kept in one static string
 * or the resolved first argument, is cut to the executable's folder and then to its parent, the
 * base. The data folder and the fixed resource paths are derived from the base. The user folder is
 * opened one level at a time below the documents folder through descriptors. Every caller gets the
 * descriptor or the path text only after that check.
 */
#include "common/paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include <wx/app.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include "common/file_util.h"
#include "common/product.h"

// The data folder below an install prefix, e.g. "share/revenna"; set by the
// build from the GNU install directories.
#ifndef REVENNA_DATA_SUBDIR
#define REVENNA_DATA_SUBDIR "share/revenna"
#endif

namespace {

// A function-local static is built on first use, so SetProgramPath and GetProgramPath share it
// whatever the order of static initialisation.
wxString& ProgramPathOverride()
{
    static wxString path;
    return path;
}

// For example, "/opt/app/bin/prog" gives "/opt/app/bin". "/prog" gives "" because the slash is at
// position 0, and so does text without any slash.
wxString CutBeforeLastSlash(const wxString& text)
{
    int slash = text.Find('/', true);
    if (slash == wxNOT_FOUND) return wxString();
    return text.Left(static_cast<size_t>(slash));
}

}  // namespace

wxString ResolveProgramPath(const wxString& arg)
{
    if (arg.empty()) return arg;
    // A bare name was found through the search path, and realpath would resolve it against the
    // current directory instead. The argument is kept only when the toolkit cannot give the
    // executable's path.
    if (arg.Find('/') == wxNOT_FOUND) {
        wxString exe = wxStandardPaths::Get().GetExecutablePath();
        return exe.empty() ? arg : exe;
    }
    char resolved[PATH_MAX];
    // If realpath fails, for example because the file is gone, the path is only made absolute
    // against the current directory, and any links in it stay.
    if (realpath(arg.utf8_str(), resolved) != nullptr) return wxString::FromUTF8(resolved);
    wxFileName name(arg);
    name.MakeAbsolute();
    return name.GetFullPath();
}

void SetProgramPath(const wxString& program_path) { ProgramPathOverride() = program_path; }

wxString GetProgramPath()
{
    if (!ProgramPathOverride().empty()) return ProgramPathOverride();
    // The instance may be a console application (tools, tests), so it is not
    // taken as wxApp.
    wxAppConsole* app = wxAppConsole::GetInstance();
    // With no application object or no arguments the result is "", and GetExeDir and GetBaseDir
    // are then "" as well.
    if (app == nullptr || app->argc < 1) return wxString();
    return ResolveProgramPath(app->argv[0]);
}

wxString ExeDirOf(const wxString& program_path)
{
    wxString path = program_path;
    path.Replace(wxS("\\"), wxS("/"));
    return CutBeforeLastSlash(path);
}

// "/opt/app/bin" gives "/opt/app". A trailing slash only removes that slash: "/opt/app/bin/" gives
// "/opt/app/bin".
wxString ParentDirOf(const wxString& dir) { return ExeDirOf(dir); }

wxString GetExeDir() { return ExeDirOf(GetProgramPath()); }

wxString GetBaseDir() { return ParentDirOf(GetExeDir()); }

wxString DataDirOf(const wxString& base_dir)
{
    const wxString installed = base_dir + wxS("/") + wxString::FromUTF8(REVENNA_DATA_SUBDIR);
    // The test runs on every call, so the layout follows whatever exists on disk at that moment.
    return wxDirExists(installed) ? installed : base_dir;
}

wxString GetDataDir() { return DataDirOf(GetBaseDir()); }

wxString GetOptionFilePath() { return GetDataDir() + wxS("/option.cfg"); }

wxString GetFaceFilePath() { return GetDataDir() + wxS("/Themes/face.xml"); }

wxString GetThemeArchivePath() { return GetDataDir() + wxS("/Themes/default.zip"); }

wxString GetCatalogDir() { return GetDataDir() + wxS("/Language"); }

wxString GetShellFolder(int folder_code)
{
    // Only the documents code is answered; any other code gives "".
    if (folder_code != SHELL_FOLDER_DOCUMENTS) return wxString();
    return wxStandardPaths::Get().GetDocumentsDir();
}

const char kLanguageFileName[] = "language.txt";

namespace {

wxString DocumentsFolder()
{
    // Toolkit logging is muted while the system is asked for the folder.
    wxLogNull no_log;
    wxString folder = GetShellFolder(SHELL_FOLDER_DOCUMENTS);
    folder.Replace(wxS("\\"), wxS("/"));
    return folder;
}

// The two levels below the documents folder, each opened relative to the one
// above it: a link swapped in between two steps is not followed either.
int OpenUserFolderBelow(const wxString& documents)
{
    if (documents.empty()) return -1;
    const int base = open(documents.utf8_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (base < 0) return -1;
    // The second level is opened relative to the first one's descriptor. The base descriptor is
    // closed right away because only the newest level is needed for the next step.
    const int company = OpenOwnFolderAt(base, (GetCompanyName() + wxS(" files")).utf8_str());
    close(base);
    if (company < 0) return -1;
    const int product = OpenOwnFolderAt(company, GetProductName().utf8_str());
    close(company);
    return product;
}

}  // namespace

int OpenUserFolder() { return OpenUserFolderBelow(DocumentsFolder()); }

wxString GetUserFolder()
{
    const wxString documents = DocumentsFolder();
    // The folder is opened only to check or create both levels and is closed at once. The path
    // text is then rebuilt from the same name pieces.
    const int folder = OpenUserFolderBelow(documents);
    if (folder < 0) return wxString();
    close(folder);
    return documents + wxS("/") + GetCompanyName() + wxS(" files/") + GetProductName();
}

wxString GetLanguageFilePath()
{
    const wxString folder = GetUserFolder();
    // A refused folder passes on as "", so callers can tell that there is no settings folder.
    if (folder.empty()) return folder;
    return folder + wxS("/") + wxString::FromUTF8(kLanguageFileName);
}

wxString GetTempFolder() { return wxStandardPaths::Get().GetTempDir(); }
