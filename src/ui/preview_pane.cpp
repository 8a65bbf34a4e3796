/*
 * Shows one photo at a time from a list of found files in a floating frame, fetching each picture
 * in the background. ShowFiles and Step set the index and call Request, which raises serial_,
 * clears the old picture and asks RecoveryController for a preview tagged with that serial.
 * PreviewReady hops over to the GUI thread with CallAfter, and OnPreviewReady keeps the pixels
 * only while the serial still matches. OnPaint draws the picture scaled to fit and centred on
 * black, or a line of text when there is no picture.
 */
#include "ui/preview_pane.h"

#include <cstdlib>

#include <wx/dcbuffer.h>
#include <wx/display.h>
#include <wx/intl.h>
#include <wx/toplevel.h>

#include "domain/recovery_controller.h"
#include "domain/result_model.h"
#include "ui/results_browser.h"

namespace {

// Share of the display the window takes when it first opens.
constexpr double kDisplayShare = 0.8;

}  // namespace

// The frame hangs off the top-level parent, and wxFRAME_FLOAT_ON_PARENT keeps it above that frame.
PreviewPane::PreviewPane(wxWindow* parent)
    : wxFrame(wxGetTopLevelParent(parent), wxID_ANY, wxEmptyString, wxDefaultPosition,
              wxDefaultSize, wxDEFAULT_FRAME_STYLE | wxFRAME_FLOAT_ON_PARENT),
      index_(0), serial_(0), canvas_(nullptr)
{
    canvas_ = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                          wxBORDER_NONE | wxWANTS_CHARS);
    // OnPaint paints every pixel itself, and wxAutoBufferedPaintDC needs this style.
    canvas_->SetBackgroundStyle(wxBG_STYLE_PAINT);
    canvas_->Bind(wxEVT_PAINT, &PreviewPane::OnPaint, this);
    // A char hook on the frame sees the keys before the focused canvas does.
    Bind(wxEVT_CHAR_HOOK, &PreviewPane::OnKey, this);
    Bind(wxEVT_CLOSE_WINDOW, &PreviewPane::OnClose, this);

    const int display = wxDisplay::GetFromWindow(parent);
    // When the parent's display is not found, display 0 is used. For example, a 1920 x 1040 client
    // area gives a 1536 x 832 window.
    const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0 : display).GetClientArea();
    SetSize(wxSize(static_cast<int>(area.width * kDisplayShare),
                   static_cast<int>(area.height * kDisplayShare)));
    CentreOnScreen();
}

void PreviewPane::ShowFiles(const std::vector<FileRecord*>& files, size_t index)
{
    files_ = files;
    // The index is clamped to the last file: 5 files with index 9 give 4.
    index_ = files_.empty() ? 0 : wxMin(index, files_.size() - 1);
    Request();
    Show();
    Raise();
    canvas_->SetFocus();
}

void PreviewPane::Step(int delta)
{
    if (files_.empty()) return;
    long next = static_cast<long>(index_) + delta;
    if (next < 0) next = 0;
    // For example, index 2 of 5 with delta 10 clamps to 4. Home and End pass the list size, which
    // always lands on the first or the last file.
    if (next >= static_cast<long>(files_.size())) next = static_cast<long>(files_.size()) - 1;
    // A step that cannot move makes no request and does not call on_step_.
    if (static_cast<size_t>(next) == index_) return;
    index_ = static_cast<size_t>(next);
    Request();
    if (on_step_) on_step_(files_[index_]);
}

void PreviewPane::Forget()
{
    files_.clear();
    index_ = 0;
    // Raising the serial makes any picture still on its way be dropped when it arrives.
    ++serial_;
    image_ = wxImage();
    Hide();
}

void PreviewPane::Request()
{
    // The picture of the file before goes at once; one still on its way is
    // dropped when it comes.
    ++serial_;
    image_ = wxImage();
    canvas_->Refresh(false);
    if (files_.empty()) {
        SetTitle(wxEmptyString);
        return;
    }
    FileRecord* file = files_[index_];
    // Index 2 of 5 files gives the title "name (3 of 5)".
    SetTitle(wxString::Format(_("%s (%d of %d)"), wxString::FromUTF8(file->name.c_str()),
                              static_cast<int>(index_) + 1, static_cast<int>(files_.size())));
    const std::string path = RecoveryController::PreviewPath(file);
    // With no preview path nothing is requested, and OnPaint keeps showing its text.
    if (!path.empty()) RecoveryController::RequestPreview(file, path, this, serial_);
}

void PreviewPane::OnKey(wxKeyEvent& event)
{
    switch (event.GetKeyCode()) {
    case WXK_LEFT:
    case WXK_UP:
    case WXK_PAGEUP:
        Step(-1);
        break;
    case WXK_RIGHT:
    case WXK_DOWN:
    case WXK_PAGEDOWN:
    case WXK_SPACE:
        Step(1);
        break;
    case WXK_HOME:
        Step(-static_cast<int>(files_.size()));
        break;
    case WXK_END:
        Step(static_cast<int>(files_.size()));
        break;
    case WXK_ESCAPE:
        Hide();
        break;
    default:
        event.Skip();
    }
}

void PreviewPane::OnClose(wxCloseEvent& event)
{
    // Kept for the next use; the browser destroys it with itself.
    if (event.CanVeto()) {
        event.Veto();
        Hide();
        return;
    }
    event.Skip();
}

void PreviewPane::PreviewReady(int serial, std::unique_ptr<PreviewPixels> pixels)
{
    // The lambda is copied by the queue: the block travels as a shared one.
    std::shared_ptr<const PreviewPixels> block(std::move(pixels));
    // The lambda captures this, so the window has to outlive the queued call.
    CallAfter([this, serial, block] { OnPreviewReady(serial, block.get()); });
}

void PreviewPane::OnPreviewReady(int serial, const PreviewPixels* pixels)
{
    // A missing block, or one answering a request that has been replaced, is ignored.
    if (!pixels || serial != serial_) return;
    image_ = wxImage(pixels->width, pixels->height);
    // wxImage(width, height) allocates an RGB buffer, and the block's rgb bytes are copied into it
    // in order.
    std::copy(pixels->rgb.begin(), pixels->rgb.end(), image_.GetData());
    canvas_->Refresh(false);
}

void PreviewPane::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(canvas_);
    const wxSize pane = canvas_->GetClientSize();
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.Clear();
    if (image_.IsOk()) {
        const wxSize picture = image_.GetSize();
        const wxSize drawn = FitPreview(pane, picture);
        // The picture is scaled only when FitPreview gives a different size; otherwise it is drawn
        // as it is.
        const wxBitmap bitmap(
            drawn == picture ? image_ : image_.Scale(drawn.x, drawn.y, wxIMAGE_QUALITY_HIGH));
        dc.DrawBitmap(bitmap, (pane.x - drawn.x) / 2, (pane.y - drawn.y) / 2, false);
        return;
    }
    dc.SetTextForeground(*wxWHITE);
    // With no files the text is empty, leaving a plain black pane.
    const wxString text = files_.empty() ? wxString() : _("No preview...");
    const wxSize extent = dc.GetTextExtent(text);
    dc.DrawText(text, (pane.x - extent.x) / 2, (pane.y - extent.y) / 2);
}
