// Helpers of the end-to-end tests: the installed program as a separate
// process, windows of the display, mouse and keyboard through xdotool,
// screenshots, and finding theme pictures on the screen.
#pragma once

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/stattext.h>

#include "common/image_util.h"
#include "theme/face.h"
#include "test_files.h"

namespace e2e {

inline const std::string kDist = REVENNA_BINARY_DIR "/dist";
inline const std::string kArtifacts = REVENNA_BINARY_DIR "/e2e-artifacts";

inline int Shell(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

inline std::string Output(const std::string& command)
{
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    pclose(pipe);
    return text;
}

inline void Sleep(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

// The program under test, started in its own process.
class Program {
public:
    ~Program()
    {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Runs `program` in `dir` with its own home and temporary folders; its
    // output goes to dir/program.log. An `opener` stand-in takes the place
    // of the desktop's opener, /usr/bin/xdg-open, for the program alone: it
    // is mounted over it in a mount namespace of the program's own. The
    // program runs as root, as a user starts it with sudo: SUDO_UID names
    // nobody, the user the opener then runs as.
    bool Start(const std::string& program, const std::string& dir, const std::string& home,
               const std::string& tmp, const std::string& opener = std::string())
    {
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            setenv("HOME", home.c_str(), 1);
            setenv("TMPDIR", tmp.c_str(), 1);
            unsetenv("XDG_CONFIG_HOME");
            if (!opener.empty()) {
                if (unshare(CLONE_NEWNS) != 0 ||
                    mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                    mount(opener.c_str(), "/usr/bin/xdg-open", nullptr, MS_BIND, nullptr) != 0)
                    _exit(125);
                setenv("SUDO_UID", "65534", 1);
                unsetenv("PKEXEC_UID");
            }
            const std::string log = dir + "/program.log";
            if (freopen(log.c_str(), "w", stdout) == nullptr ||
                freopen(log.c_str(), "a", stderr) == nullptr)
                _exit(126);
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return true;
    }
    // Waits up to `ms` for the process to end; its exit status, or -1.
    int WaitExit(int ms)
    {
        for (int waited = 0; waited <= ms; waited += 50) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            Sleep(50);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
};

// A visible top-level window of the display by its exact title: its
// screen rectangle, or an empty one when it does not show within `ms`.
inline wxRect WaitForWindow(const std::string& title, int ms = 10000)
{
    for (int waited = 0; waited <= ms; waited += 100) {
        const std::string ids =
            Output("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
        if (!ids.empty()) {
            const std::string id = ids.substr(0, ids.find('\n'));
            const std::string geometry = Output("xdotool getwindowgeometry --shell " + id);
            std::map<std::string, int> values;
            size_t at = 0;
            while (at < geometry.size()) {
                const size_t end = geometry.find('\n', at);
                const std::string line = geometry.substr(at, end - at);
                const size_t eq = line.find('=');
                if (eq != std::string::npos)
                    values[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
                if (end == std::string::npos) break;
                at = end + 1;
            }
            if (values["WIDTH"] > 1)
                return wxRect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]);
        }
        Sleep(100);
    }
    return wxRect();
}

// How many visible top-level windows carry exactly this title (the main
// window and a message box both carry the product's name).
inline int CountWindows(const std::string& title)
{
    const std::string ids =
        Output("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
    return static_cast<int>(std::count(ids.begin(), ids.end(), '\n'));
}

// The screen rectangle of the newest visible window of this title that is
// not `other`, or an empty one when none shows within `ms`.
inline wxRect WaitForSecondWindow(const std::string& title, const wxRect& other, int ms = 5000)
{
    for (int waited = 0; waited <= ms; waited += 100) {
        const std::string ids =
            Output("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
        size_t at = 0;
        while (at < ids.size()) {
            const size_t end = ids.find('\n', at);
            const std::string id = ids.substr(at, end - at);
            at = end == std::string::npos ? ids.size() : end + 1;
            if (id.empty()) continue;
            std::map<std::string, int> v;
            const std::string geometry = Output("xdotool getwindowgeometry --shell " + id);
            for (size_t p = 0; p < geometry.size();) {
                const size_t e = geometry.find('\n', p);
                const std::string line = geometry.substr(p, e - p);
                const size_t eq = line.find('=');
                if (eq != std::string::npos)
                    v[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
                p = e == std::string::npos ? geometry.size() : e + 1;
            }
            const wxRect rect(v["X"], v["Y"], v["WIDTH"], v["HEIGHT"]);
            if (rect.width > 1 && rect != other) return rect;
        }
        Sleep(100);
    }
    return wxRect();
}

inline bool WindowGone(const std::string& title, int ms = 10000)
{
    for (int waited = 0; waited <= ms; waited += 100) {
        if (Output("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null").empty())
            return true;
        Sleep(100);
    }
    return false;
}

inline void Click(const wxPoint& at)
{
    Shell("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) +
          " sleep 0.2 click 1");
    Sleep(400);
}

inline void Keys(const std::string& keys)
{
    Shell("xdotool key " + keys);
    Sleep(500);
}

// Typed slowly: the file chooser completes names while one types.
inline void Type(const std::string& text)
{
    Shell("xdotool type --delay 120 '" + text + "'");
    Sleep(600);
}

// The whole screen now, also kept as an artifact.
inline wxImage Shot(const std::string& name)
{
    const std::string path = kArtifacts + "/" + name + ".png";
    Shell("import -window root '" + path + "' 2>/dev/null");
    wxImage image;
    image.LoadFile(wxString::FromUTF8(path.c_str()), wxBITMAP_TYPE_PNG);
    return image;
}

// An image with alpha as it looks drawn over an opaque colour.
inline wxImage Over(const wxImage& source, const wxColour& under)
{
    wxImage flat(source.GetWidth(), source.GetHeight());
    for (int y = 0; y < source.GetHeight(); ++y) {
        for (int x = 0; x < source.GetWidth(); ++x) {
            const int a = source.HasAlpha() ? source.GetAlpha(x, y) : 255;
            flat.SetRGB(x, y,
                        static_cast<unsigned char>(
                            (source.GetRed(x, y) * a + under.Red() * (255 - a)) / 255),
                        static_cast<unsigned char>(
                            (source.GetGreen(x, y) * a + under.Green() * (255 - a)) / 255),
                        static_cast<unsigned char>(
                            (source.GetBlue(x, y) * a + under.Blue() * (255 - a)) / 255));
        }
    }
    return flat;
}

// Where a picture shows on the screen inside `region`: the top-left corner
// of the best place whose pixels all lie within `tolerance` of the
// picture's, or (-1, -1).
inline wxPoint Find(const wxImage& screen, const wxImage& picture, const wxRect& region,
                    int tolerance = 12)
{
    const int w = picture.GetWidth();
    const int h = picture.GetHeight();
    const wxRect area =
        region.Intersect(wxRect(0, 0, screen.GetWidth() - w + 1, screen.GetHeight() - h + 1));
    for (int y = area.y; y < area.GetBottom() + 1; ++y) {
        for (int x = area.x; x < area.GetRight() + 1; ++x) {
            bool match = true;
            for (int py = 0; py < h && match; ++py) {
                for (int px = 0; px < w && match; ++px) {
                    match = std::abs(screen.GetRed(x + px, y + py) - picture.GetRed(px, py)) <=
                                tolerance &&
                            std::abs(screen.GetGreen(x + px, y + py) - picture.GetGreen(px, py)) <=
                                tolerance &&
                            std::abs(screen.GetBlue(x + px, y + py) - picture.GetBlue(px, py)) <=
                                tolerance;
                }
            }
            if (match) return wxPoint(x, y);
        }
    }
    return wxPoint(-1, -1);
}

// Find over the opaque pixels of a picture with alpha only, whatever shows
// through the rest.
inline wxPoint FindOpaque(const wxImage& screen, const wxImage& picture, const wxRect& region,
                          int tolerance = 12)
{
    const int w = picture.GetWidth();
    const int h = picture.GetHeight();
    std::vector<wxPoint> opaque;
    for (int py = 0; py < h; ++py) {
        for (int px = 0; px < w; ++px) {
            if (!picture.HasAlpha() || picture.GetAlpha(px, py) == 255)
                opaque.push_back(wxPoint(px, py));
        }
    }
    if (opaque.empty()) return wxPoint(-1, -1);
    const wxRect area =
        region.Intersect(wxRect(0, 0, screen.GetWidth() - w + 1, screen.GetHeight() - h + 1));
    for (int y = area.y; y < area.GetBottom() + 1; ++y) {
        for (int x = area.x; x < area.GetRight() + 1; ++x) {
            bool match = true;
            for (size_t i = 0; i < opaque.size() && match; ++i) {
                const wxPoint& p = opaque[i];
                match = std::abs(screen.GetRed(x + p.x, y + p.y) - picture.GetRed(p.x, p.y)) <=
                            tolerance &&
                        std::abs(screen.GetGreen(x + p.x, y + p.y) - picture.GetGreen(p.x, p.y)) <=
                            tolerance &&
                        std::abs(screen.GetBlue(x + p.x, y + p.y) - picture.GetBlue(p.x, p.y)) <=
                            tolerance;
            }
            if (match) return wxPoint(x, y);
        }
    }
    return wxPoint(-1, -1);
}

// Where a line of text, shown by the toolkit's label in `colour` over
// `under`, shows on the screen inside `region`: the top-left corner of its
// inked part, or (-1, -1). The label is drawn here by a window of the test
// on the same display, so the glyphs come out as the program's do; pixels
// are compared as ink or not (far from `under`). What was drawn is kept as
// <artifacts>/<shot>.png.
inline wxPoint FindText(const wxImage& screen, const wxString& text, const wxColour& colour,
                        const wxColour& under, const wxRect& region, const std::string& shot)
{
    wxFrame* host =
        new wxFrame(nullptr, wxID_ANY, "label", wxPoint(0, 0), wxDefaultSize, wxBORDER_NONE);
    host->SetBackgroundColour(under);
    wxStaticText* label = new wxStaticText(host, wxID_ANY, text, wxPoint(4, 4));
    label->SetForegroundColour(colour);
    host->SetClientSize(label->GetBestSize() + wxSize(8, 8));
    host->Show();
    for (int i = 0; i < 30; ++i) {
        wxTheApp->Yield(true);
        Sleep(10);
    }
    const wxSize size = host->GetClientSize();
    wxBitmap drawn(size.x, size.y, 24);
    {
        wxClientDC from(host);
        wxMemoryDC to(drawn);
        to.Blit(0, 0, size.x, size.y, &from, 0, 0);
    }
    host->Destroy();
    wxTheApp->Yield(true);
    const wxImage ink = drawn.ConvertToImage();
    ink.SaveFile(wxString::FromUTF8((kArtifacts + "/" + shot + ".png").c_str()), wxBITMAP_TYPE_PNG);
    auto inked = [&under](const wxImage& image, int x, int y) {
        return std::abs(image.GetRed(x, y) - under.Red()) +
                   std::abs(image.GetGreen(x, y) - under.Green()) +
                   std::abs(image.GetBlue(x, y) - under.Blue()) >
               120;
    };
    // The inked box.
    int left = ink.GetWidth(), top = ink.GetHeight(), right = -1, bottom = -1;
    for (int y = 0; y < ink.GetHeight(); ++y) {
        for (int x = 0; x < ink.GetWidth(); ++x) {
            if (!inked(ink, x, y)) continue;
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return wxPoint(-1, -1);
    const int w = right - left + 1;
    const int h = bottom - top + 1;
    int ink_pixels = 0;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) ink_pixels += inked(ink, x, y) ? 1 : 0;
    }
    // Some of the ink may lie a pixel off.
    const int allowed = ink_pixels / 10;
    const wxRect area =
        region.Intersect(wxRect(0, 0, screen.GetWidth() - w + 1, screen.GetHeight() - h + 1));
    for (int y = area.y; y < area.GetBottom() + 1; ++y) {
        for (int x = area.x; x < area.GetRight() + 1; ++x) {
            int wrong = 0;
            for (int py = 0; py < h && wrong <= allowed; ++py) {
                for (int px = 0; px < w && wrong <= allowed; ++px) {
                    if (inked(screen, x + px, y + py) != inked(ink, left + px, top + py)) ++wrong;
                }
            }
            if (wrong <= allowed) return wxPoint(x, y);
        }
    }
    return wxPoint(-1, -1);
}

inline wxImage ThemeImage(const char* name)
{
    wxBitmap* bitmap =
        LoadArchiveBitmap(wxString::FromUTF8((kDist + "/Themes/default.zip").c_str()), name);
    wxImage image = bitmap ? bitmap->ConvertToImage() : wxImage();
    delete bitmap;
    return image;
}

// Width of a big word button with this label: its caps around the label.
inline int BigButtonWidth(const wxString& label)
{
    const FaceRect& crop = *GetFaceRect("/face/base-button/big-button-crop");
    const int caps = ThemeImage("image/base/big-normal.png").GetWidth() - crop.width;
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.MakeBold();
    font.SetPointSize(14);
    wxBitmap scratch(10, 10);
    wxMemoryDC dc(scratch);
    dc.SetFont(font);
    return caps + std::max(crop.width, dc.GetTextExtent(label).x);
}

// A tick box of the results tree, as the toolkit draws it on the tree's
// white background.
inline wxImage TickBox(bool ticked)
{
    wxFrame* host = new wxFrame(nullptr, wxID_ANY, "box");
    const wxSize size = wxRendererNative::Get().GetCheckBoxSize(host);
    wxImage clear(size.x, size.y);
    clear.InitAlpha();
    std::fill(clear.GetAlpha(), clear.GetAlpha() + size.x * size.y, 0);
    wxBitmap box(clear);
    {
        wxMemoryDC dc(box);
        wxRendererNative::Get().DrawCheckBox(host, dc, wxRect(size),
                                             ticked ? static_cast<int>(wxCONTROL_CHECKED) : 0);
    }
    host->Destroy();
    return Over(box.ConvertToImage(), *wxWHITE);
}

struct Layout {
    int width = 0;
    int height = 0;
    int content_top = 0;
    int content_height = 0;
    int button_top = 0;  // the big word buttons' row
    int button_middle = 0;
    int second_button_x = 0;  // Scan and Recover: right of Back
    int link_top = 0;         // the import link
    wxPoint all_at;           // centres of the All and Photo check buttons
    wxPoint photo_at;
    wxPoint close_at;  // centre of the title bar's close button
};

inline Layout ComputeLayout()
{
    Layout l;
    const wxImage background = ThemeImage("image/base/bg.png");
    if (!background.IsOk()) return l;
    l.width = background.GetWidth();
    l.height = background.GetHeight();
    const FaceRect& title = *GetFaceRect("/face/titlewindow");
    l.content_top = title.y + title.height + GetFaceRect("/face/toolwindow")->height;
    l.content_height = l.height - l.content_top;
    const wxImage big = ThemeImage("image/base/big-normal.png");
    l.button_top = l.content_top + l.content_height - big.GetHeight() - 10;
    l.button_middle = l.button_top + big.GetHeight() / 2;
    l.second_button_x = 30 + BigButtonWidth("Back") + 10;
    l.link_top = l.button_top + GetFaceRect("/face/partition-window/import-file")->y;
    const int row_top = l.content_top + GetFaceRect("/face/type-window/check-button")->y;
    const wxImage all = ThemeImage("image/content/all-normal.png");
    const wxImage photo = ThemeImage("image/content/photo-normal.png");
    l.all_at = wxPoint(34 + all.GetWidth() / 2, row_top + all.GetHeight() / 2);
    l.photo_at =
        wxPoint(56 + photo.GetWidth() + photo.GetWidth() / 2, row_top + photo.GetHeight() / 2);
    const wxImage close = ThemeImage("image/titlebar/close_normal.png");
    l.close_at = wxPoint(l.width - close.GetWidth() / 2, close.GetHeight() / 2);
    return l;
}

// The progress row of the results screen as it looks on `screen`.
inline wxImage ProgressRow(const wxImage& screen, const wxRect& frame, const Layout& l)
{
    return screen.GetSubImage(
        wxRect(frame.GetTopLeft() + wxPoint(0, l.content_top), wxSize(l.width, 40)));
}

inline bool SamePixels(const wxImage& a, const wxImage& b)
{
    return a.IsOk() && b.IsOk() && a.GetSize() == b.GetSize() &&
           std::memcmp(a.GetData(), b.GetData(),
                       static_cast<size_t>(a.GetWidth()) * a.GetHeight() * 3) == 0;
}

// Through the drive screen's import link and the file chooser (sent to the
// home folder, where `name` lies): the image is listed.
inline void ImportThroughChooser(const wxRect& frame, const Layout& l, const std::string& name,
                                 const std::string& shot)
{
    Click(frame.GetTopLeft() + wxPoint(l.width - 10 - 15, l.link_top + 8));
    if (WaitForWindow("Open disk image file").IsEmpty()) return;
    Sleep(500);
    Keys("alt+Home");
    Keys("ctrl+l");
    Type(name);
    Shot(shot);
    Keys("Return");
    WindowGone("Open disk image file");
    Sleep(800);
}

// Clicks the disk picture of the first partition listed on the drive
// screen; false when none shows.
inline bool ChooseListedPartition(const wxImage& screen, const wxRect& frame, const Layout& l)
{
    const wxImage picture = ThemeImage("image/base/disk.png");
    const wxImage disk = Over(picture, *wxWHITE);
    const wxRect content(frame.GetTopLeft() + wxPoint(0, l.content_top),
                         wxSize(l.width, l.content_height));
    wxPoint at = Find(screen, disk, content);
    // A chosen entry (a new import is chosen at once) is drawn over a tint:
    // then only the picture's opaque pixels are compared.
    if (at == wxPoint(-1, -1)) at = FindOpaque(screen, picture, content);
    if (at == wxPoint(-1, -1)) return false;
    Click(at + wxPoint(disk.GetWidth() / 2, disk.GetHeight() / 2));
    return true;
}

}  // namespace e2e
