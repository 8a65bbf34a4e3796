// Reads an image of the installed theme (build/dist) for the tests that
// check it against the layout.
#pragma once

#include <memory>

#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/string.h>

// The entry `name` of the installed theme archive decoded as PNG, the way
// the program opens it; an invalid image when it cannot be read. Needs the
// archive file system handler and the PNG handler registered.
inline wxImage InstalledThemeImage(const char* name)
{
    wxLogNull quiet;
    wxString location = wxFileSystem::FileNameToURL(wxFileName(
                            wxString::FromUTF8(REVENNA_BINARY_DIR) + "/dist/Themes/default.zip")) +
                        "#zip:" + name;
    wxFileSystem fs;
    std::unique_ptr<wxFSFile> file(fs.OpenFile(location, wxFS_READ));
    if (!file || file->GetStream() == nullptr) return wxImage();
    return wxImage(*file->GetStream(), wxBITMAP_TYPE_PNG);
}
