// The large preview: a window of its own showing one found photo as large as
// it fits, opened by a double click (or Enter) on a photo row of the results
// list. Arrow keys page through the photos of the list's page; Escape or the
// close box hide it. The results browser makes it once and keeps it, hidden
// between uses, so that a picture arriving late never finds it gone.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>

#include "domain/domain_listeners.h"

struct FileRecord;

class PreviewPane : public wxFrame, public PreviewListener {
public:
    explicit PreviewPane(wxWindow* parent);

    // Shows the window on `files` (photos of one scan's results; not owned,
    // valid until Forget) at files[index], and asks for its picture.
    void ShowFiles(const std::vector<FileRecord*>& files, size_t index);
    // Moves by `delta` photos, stopping at the first and the last.
    void Step(int delta);
    // The results the files belong to are discarded: forgets them and the
    // picture, and hides.
    void Forget();

    std::vector<FileRecord*> files_;
    size_t index_;
    wxImage image_;  // the shown picture; invalid while none is there
    int serial_;     // of the request the window waits for
    wxPanel* canvas_;
    // Called with the new file after each step (the browser selects its row).
    std::function<void(FileRecord*)> on_step_;

    // PreviewListener: hops to the GUI thread through this window's queue.
    void PreviewReady(int serial, std::unique_ptr<PreviewPixels> pixels) override;

private:
    void Request();
    void OnKey(wxKeyEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnPreviewReady(int serial, const PreviewPixels* pixels);
};
