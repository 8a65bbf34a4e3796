// Where the program finds its installed resources and its per-user files.
//
// Install layout: the executable inside one folder of the install base (its
// "bin"); the data folder holds "option.cfg", "Themes/face.xml",
// "Themes/default.zip" and the "Language" folder with one sub-folder per
// language. Installed under a prefix, the data folder is
// <base>/share/revenna; the runnable build/dist and a self-contained folder
// keep the data in the base itself.
#pragma once

#include <wx/string.h>

// The program path that GetExeDir starts from. By default it is the first
// command-line argument of the running application, resolved to an absolute
// path without links. Tests and tools may set another one; an empty text
// restores the default.
void SetProgramPath(const wxString& program_path);
wxString GetProgramPath();

// A program path as given on the command line made absolute and free of
// links; an argument without any "/" was found on the search path, so the
// running executable's own path stands for it.
wxString ResolveProgramPath(const wxString& argument);

// Pure text rules behind GetExeDir and GetBaseDir: every backslash becomes "/",
// then the text is cut before its last "/" (no "/" at all gives "").
wxString ExeDirOf(const wxString& program_path);
wxString ParentDirOf(const wxString& dir);

// The program's own folder, with "/" separators.
wxString GetExeDir();
// The parent of the executable's folder: the install base.
wxString GetBaseDir();

// <base>/share/revenna when that folder exists (installed under a prefix),
// else the base itself.
wxString DataDirOf(const wxString& base_dir);
wxString GetDataDir();

// GetDataDir() + "/option.cfg"
wxString GetOptionFilePath();
// GetDataDir() + "/Themes/face.xml"
wxString GetFaceFilePath();
// GetDataDir() + "/Themes/default.zip"
wxString GetThemeArchivePath();
// GetDataDir() + "/Language": the look-up prefix of the translation catalogs.
wxString GetCatalogDir();

// Shell folder codes understood by GetShellFolder.
enum { SHELL_FOLDER_DOCUMENTS = 5 };

// The folder path of a shell folder code; "" when the system cannot give it
// (and for codes other than SHELL_FOLDER_DOCUMENTS).
wxString GetShellFolder(int folder_code);

// "<documents>/Tessarin files/Tessarin Revenna", both levels created when
// missing; "" when either level is a link or another user's folder (see
// OpenOwnFolderAt): the program then keeps no settings.
wxString GetUserFolder();
// The user folder opened as GetUserFolder() checks it; -1 when refused. The
// caller closes the descriptor.
int OpenUserFolder();
// GetUserFolder() + "/language.txt"; "" when the user folder is refused.
wxString GetLanguageFilePath();
// The language file's name inside the user folder.
extern const char kLanguageFileName[];

// The user's temporary folder.
wxString GetTempFolder();
