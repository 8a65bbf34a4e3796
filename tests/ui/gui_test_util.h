// Helpers of the GUI tests: letting the event loop run, reading back what a
// window shows, simulated mouse input, and a parent that paints a
// background image the way the screens do.
#pragma once

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/window.h>

namespace guitest {

// Lets the event loop run for about `ms` milliseconds (paints, mouse events
// from the X server).
inline void Pump(int ms = 60)
{
    const wxLongLong end = wxGetLocalTimeMillis() + ms;
    do {
        wxTheApp->Yield(true);
        wxMilliSleep(5);
    } while (wxGetLocalTimeMillis() < end);
    wxTheApp->Yield(true);
}

// What the client area of a shown window looks like on the screen now.
inline wxImage Capture(wxWindow* window)
{
    window->Refresh(false);
    window->Update();
    Pump(20);
    const wxSize size = window->GetClientSize();
    wxBitmap shot(size.x, size.y, 24);
    {
        wxClientDC from(window);
        wxMemoryDC to(shot);
        to.Blit(0, 0, size.x, size.y, &from, 0, 0);
    }
    return shot.ConvertToImage();
}

inline bool SameRGB(const wxImage& a, int ax, int ay, const wxImage& b, int bx, int by)
{
    return a.GetRed(ax, ay) == b.GetRed(bx, by) && a.GetGreen(ax, ay) == b.GetGreen(bx, by) &&
           a.GetBlue(ax, ay) == b.GetBlue(bx, by);
}

inline bool HasRGB(const wxImage& image, int x, int y, const wxColour& colour)
{
    return image.GetRed(x, y) == colour.Red() && image.GetGreen(x, y) == colour.Green() &&
           image.GetBlue(x, y) == colour.Blue();
}

inline wxString RGBText(const wxImage& image, int x, int y)
{
    return wxString::Format("(%d,%d,%d) at %d,%d", image.GetRed(x, y), image.GetGreen(x, y),
                            image.GetBlue(x, y), x, y);
}

// An opaque image of one colour.
inline wxImage SolidImage(int width, int height, const wxColour& colour)
{
    wxImage image(width, height, false);
    image.SetRGB(wxRect(0, 0, width, height), colour.Red(), colour.Green(), colour.Blue());
    return image;
}

// A background whose every pixel differs from its neighbours, so that a
// piece shown at the wrong place is noticed.
inline wxBitmap PatternBitmap(int width, int height)
{
    wxImage image(width, height, false);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.SetRGB(x, y, static_cast<unsigned char>(x * 7 + y),
                         static_cast<unsigned char>(y * 5 + 40),
                         static_cast<unsigned char>((x * 3 + y * 11) & 0xFF));
        }
    }
    return wxBitmap(image);
}

// A parent that paints a background image at (0, 0), like a screen does.
// Where the image does not reach it paints `rest`.
class BackgroundPanel : public wxWindow {
public:
    BackgroundPanel(wxWindow* parent, const wxBitmap& background, const wxPoint& pos,
                    const wxSize& size, const wxColour& rest = wxColour(0, 0, 255))
        : background_(background), rest_(rest)
    {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Create(parent, wxID_ANY, pos, size, wxBORDER_NONE);
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxBufferedPaintDC dc(this);
            dc.SetBackground(wxBrush(rest_));
            dc.Clear();
            dc.DrawBitmap(background_, 0, 0, false);
        });
    }
    const wxBitmap& background() const { return background_; }
    wxBitmap background_;

private:
    wxColour rest_;
};

// A shown top-level frame at the screen's origin for one test; destroyed
// with the fixture.
class TestFrame {
public:
    explicit TestFrame(const wxSize& client = wxSize(500, 400))
    {
        frame_ =
            new wxFrame(nullptr, wxID_ANY, "test", wxPoint(0, 0), wxDefaultSize, wxBORDER_NONE);
        frame_->SetClientSize(client);
    }
    // The pointer is parked far outside before the frame goes (while a shown
    // window still exists for the simulator), so that the next test's
    // controls do not start hovered.
    ~TestFrame()
    {
        if (frame_->IsShown()) {
            wxUIActionSimulator().MouseMove(wxPoint(1270, 1010));
            Pump(20);
        }
        frame_->Destroy();
        Pump(10);
    }
    void Show()
    {
        frame_->Show();
        frame_->Raise();
        Pump(150);
    }
    wxFrame* get() const { return frame_; }

private:
    wxFrame* frame_;
};

// Simulated mouse input in window coordinates.
class Mouse {
public:
    void MoveTo(wxWindow* window, const wxPoint& point)
    {
        sim_.MouseMove(window->ClientToScreen(point));
        Pump();
    }
    void MoveToScreen(const wxPoint& point)
    {
        sim_.MouseMove(point);
        Pump();
    }
    void Down()
    {
        sim_.MouseDown();
        Pump();
    }
    void Up()
    {
        sim_.MouseUp();
        Pump();
    }
    void Click()
    {
        Down();
        Up();
    }
    void DoubleClick()
    {
        sim_.MouseDblClick();
        Pump(150);
    }

private:
    wxUIActionSimulator sim_;
};

}  // namespace guitest
