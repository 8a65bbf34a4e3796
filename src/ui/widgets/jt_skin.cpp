/*
 * Shared helpers for the skinned controls. They cut the part of a parent's background image that
 * lies under a control, build and copy images with alpha, shape rounded windows and draw dialog
 * titles. They also send button clicks, turn face records into colours and install an assertion
 * handler that writes to stderr and remembers the last failed condition. That text is shared
 * between threads and guarded by one mutex, which the handler, LastAssertion and
 * ClearLastAssertion all take.
 */
#include "ui/widgets/jt_skin.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include <wx/dc.h>
#include <wx/debug.h>

#include <wx/dcmemory.h>
#include <wx/event.h>
#include <wx/region.h>
#include <wx/settings.h>
#include <wx/window.h>

#include "common/image_util.h"

JtBackgroundPiece CutBackgroundPiece(const wxBitmap& source, const wxRect& rect)
{
    JtBackgroundPiece piece;
    // An invalid source or an empty rectangle gives an invalid piece.
    if (!source.IsOk() || rect.width <= 0 || rect.height <= 0) return piece;
    // Example: with a 100 x 50 source, rect (-5, 0, 20, 20) gives covered (0, 0, 15, 20) and
    // offset (5, 0); rect (90, 40, 20, 20) gives covered (90, 40, 10, 10) and offset (0, 0).
    const wxRect covered = rect.Intersect(wxRect(0, 0, source.GetWidth(), source.GetHeight()));
    if (covered.IsEmpty()) return piece;
    piece.bitmap = CropBitmap(source, covered.x, covered.y, covered.width, covered.height);
    piece.offset = wxPoint(covered.x - rect.x, covered.y - rect.y);
    return piece;
}

bool PieceCoversWindow(const JtBackgroundPiece& piece, const wxSize& window)
{
    // With no piece, only a window without area counts as covered.
    if (!piece.bitmap.IsOk()) return window.x <= 0 || window.y <= 0;
    // The piece must start at or before the window's top-left corner and reach its right and
    // bottom edges.
    return piece.offset.x <= 0 && piece.offset.y <= 0 &&
           piece.offset.x + piece.bitmap.GetWidth() >= window.x &&
           piece.offset.y + piece.bitmap.GetHeight() >= window.y;
}

wxImage TransparentImage(int width, int height)
{
    wxImage image(width, height, true);
    if (!image.IsOk()) return image;
    image.SetAlpha();
    // Every alpha byte is set to zero, so each pixel starts fully transparent.
    std::memset(image.GetAlpha(), 0, static_cast<size_t>(width) * height);
    return image;
}

void CopyPixels(wxImage& dst, const wxImage& src, int x, int y)
{
    if (!dst.IsOk() || !src.IsOk()) return;
    // Only the part of src that lands inside dst is visited; sx and sy map each dst pixel back to
    // src.
    const wxRect area =
        wxRect(x, y, src.GetWidth(), src.GetHeight()).Intersect(wxRect(dst.GetSize()));
    if (area.IsEmpty()) return;
    const bool src_alpha = src.HasAlpha();
    const bool src_mask = !src_alpha && src.HasMask();
    const bool dst_alpha = dst.HasAlpha();
    // GetBottom and GetRight are inclusive, hence the + 1.
    for (int row = area.y; row < area.GetBottom() + 1; ++row) {
        for (int col = area.x; col < area.GetRight() + 1; ++col) {
            const int sx = col - x;
            const int sy = row - y;
            const unsigned char r = src.GetRed(sx, sy);
            const unsigned char g = src.GetGreen(sx, sy);
            const unsigned char b = src.GetBlue(sx, sy);
            unsigned char a = 255;
            if (src_alpha) {
                a = src.GetAlpha(sx, sy);
            } else if (src_mask && r == src.GetMaskRed() && g == src.GetMaskGreen() &&
                       b == src.GetMaskBlue()) {
                a = 0;
            }
            if (!dst_alpha && a == 0) continue;  // masked pixel onto an opaque face
            dst.SetRGB(col, row, r, g, b);
            if (dst_alpha) dst.SetAlpha(col, row, a);
        }
    }
}

wxRegion RoundedWindowRegion(int width, int height, double radius)
{
    // Drawn white on black; the black outside the rounded rectangle is cut away.
    wxBitmap outline(width, height);
    {
        wxMemoryDC dc(outline);
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.Clear();
        dc.SetPen(*wxWHITE_PEN);
        dc.SetBrush(*wxWHITE_BRUSH);
        dc.DrawRoundedRectangle(0, 0, width, height, radius);
    }
    // Black is the transparent colour, so the region keeps just the white rounded rectangle.
    return wxRegion(outline, *wxBLACK);
}

wxFont DialogTitleFont()
{
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.SetPointSize(10);
    font.SetWeight(wxFONTWEIGHT_BOLD);
    return font;
}

void DrawDialogTitle(wxDC& dc, const wxString& title, const wxPoint& at)
{
    dc.SetFont(DialogTitleFont());
    dc.SetTextForeground(*wxWHITE);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.DrawText(title, at);
}

void SendButtonClick(wxWindow* window)
{
    wxCommandEvent click(wxEVT_BUTTON, window->GetId());
    click.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(click);
}

wxColour FaceColour(const FaceRect& rect, int alpha)
{
    // Example: x = 0x1234, y = 200, width = 7 give red 0x34, green 200, blue 7.
    return wxColour(
        static_cast<unsigned char>(rect.x & 0xFF), static_cast<unsigned char>(rect.y & 0xFF),
        static_cast<unsigned char>(rect.width & 0xFF), static_cast<unsigned char>(alpha & 0xFF));
}

namespace {

// An assertion may fail on a worker thread too.
std::mutex& assertion_mutex()
{
    static std::mutex mutex;
    return mutex;
}

wxString& last_assertion()
{
    static wxString text;
    return text;
}

void ReportAssertion(const wxString& file, int line, const wxString& func, const wxString& cond,
                     const wxString& msg)
{
    std::lock_guard<std::mutex> lock(assertion_mutex());
    // Only the condition is kept; file, line and message go to stderr alone.
    last_assertion() = cond;
    std::fprintf(stderr, "assertion \"%s\" failed in %s(%d) %s%s%s\n",
                 static_cast<const char*>(cond.utf8_str()),
                 static_cast<const char*>(file.utf8_str()), line,
                 static_cast<const char*>(func.utf8_str()), msg.empty() ? "" : ": ",
                 static_cast<const char*>(msg.utf8_str()));
    // Flushed at once so that the line is written even if the program stops right after.
    std::fflush(stderr);
}

}  // namespace

void InstallAssertReporter() { wxSetAssertHandler(ReportAssertion); }

wxString LastAssertion()
{
    std::lock_guard<std::mutex> lock(assertion_mutex());
    // Clone gives the caller its own copy, made while the lock is held.
    return last_assertion().Clone();
}

void ClearLastAssertion()
{
    std::lock_guard<std::mutex> lock(assertion_mutex());
    last_assertion().clear();
}
