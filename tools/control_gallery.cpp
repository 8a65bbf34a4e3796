// Renders every skinned control, in its looks and states, on the theme's
// background and writes PNG files for review: one of the whole gallery and
// one per control.
//
//   control_gallery <output folder> [install base]
//
// The install base (default: the "dist" folder beside this program's
// folder) provides Themes/default.zip and Themes/face.xml; without them the
// controls get plain stand-in images. Needs a display (xvfb-run).
#include <cstdio>
#include <vector>

#include <wx/app.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/settings.h>

#include "common/image_util.h"
#include "common/paths.h"
#include "theme/face.h"
#include "ui/widgets/jt_bitmap_button.h"
#include "ui/widgets/jt_bottom_word_button.h"
#include "ui/widgets/jt_check_button.h"
#include "ui/widgets/jt_disk_radio_button.h"
#include "ui/widgets/jt_skin.h"
#include "ui/widgets/jt_tree_ctrl.h"
#include "ui/widgets/jt_word_button.h"
#include "ui/widgets/jt_hyperlink_ctrl.h"
#include "ui/widgets/jt_static_bitmap.h"
#include "ui/widgets/jt_static_text.h"

namespace {

// Runs the event loop by wall clock for ms milliseconds, yielding (only if needed) and sleeping 10
// ms per pass, so pending paint and size events are handled before the next step.
void Settle(int ms)
{
    const wxLongLong end = wxGetLocalTimeMillis() + ms;
    while (wxGetLocalTimeMillis() < end) {
        wxTheApp->Yield(true);
        wxMilliSleep(10);
    }
}

// A theme image, or a plain stand-in of the given size and colour.
wxBitmap Image(const wxString& name, const wxSize& size, const wxColour& colour)
{
    wxBitmap bitmap = GetThemeBitmap(name);
    if (bitmap.IsOk()) return bitmap;
    wxImage stand_in(size.x, size.y);
    stand_in.SetRGB(wxRect(size), colour.Red(), colour.Green(), colour.Blue());
    return wxBitmap(stand_in);
}

wxColour FaceColourOf(const char* path, const wxColour& fallback)
{
    // The entry is checked first because the result of GetFaceRect is dereferenced.
    if (!GetFaceTable().Has(path)) return fallback;
    return FaceColour(*GetFaceRect(path));
}

// Paints the full background bitmap at the origin and is sized to it. The paint style is set
// before Create so the window is never erased and the buffered DC alone draws it.
class Panel : public wxWindow {
public:
    Panel(wxWindow* parent, const wxBitmap& background) : background_(background)
    {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Create(parent, wxID_ANY, wxPoint(0, 0), background.GetSize(), wxBORDER_NONE);
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxBufferedPaintDC dc(this);
            dc.DrawBitmap(background_, 0, 0, false);
        });
    }
    wxBitmap background_;
};

// Forces a repaint, settles, then copies the client area from a client DC into a 24-bit bitmap.
// The inner block releases both DCs before the bitmap is converted to an image.
bool SaveWindow(wxWindow* window, const wxString& path)
{
    window->Refresh(false);
    window->Update();
    Settle(50);
    const wxSize size = window->GetClientSize();
    wxBitmap shot(size.x, size.y, 24);
    {
        wxClientDC from(window);
        wxMemoryDC to(shot);
        to.Blit(0, 0, size.x, size.y, &from, 0, 0);
    }
    return shot.ConvertToImage().SaveFile(path, wxBITMAP_TYPE_PNG);
}

// The whole frame as the screen shows it, children included.
bool SaveScreenArea(wxWindow* window, const wxString& path)
{
    // Copies from the screen DC rather than the window, so child controls appear in the shot.
    const wxRect area(window->GetScreenPosition(), window->GetClientSize());
    wxBitmap shot(area.width, area.height, 24);
    {
        wxScreenDC from;
        wxMemoryDC to(shot);
        to.Blit(0, 0, area.width, area.height, &from, area.x, area.y);
    }
    return shot.ConvertToImage().SaveFile(path, wxBITMAP_TYPE_PNG);
}

// OnInit checks the arguments and loads paths and theme. OnRun builds, captures and saves the
// gallery and returns the exit code, so the usual main loop never runs; Settle yields events
// instead.
class GalleryApp : public wxApp {
public:
    bool OnInit() override
    {
        // Returning false from OnInit ends the program before OnRun.
        if (argc < 2) {
            std::fprintf(stderr, "usage: control_gallery <output folder> [install base]\n");
            return false;
        }
        wxInitAllImageHandlers();
        InstallAssertReporter();
        RegisterArchiveHandler();
        const wxString out = argv[1];
        // A missing or empty second argument falls back to dist beside the program's own folder.
        wxString base = argc > 2 ? wxString(argv[2]) : wxString();
        if (base.empty()) {
            wxFileName self(argv[0]);
            self.MakeAbsolute();
            base = self.GetPath() + "/../dist";
        }
        wxFileName::Mkdir(out, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
        // The program path is set as though the tool lived in the install base's bin folder,
        // before the theme and face paths are asked for. The themed flag only chooses the message;
        // the face file is loaded either way.
        SetProgramPath(base + "/bin/control_gallery");
        const bool themed = wxFileExists(GetThemeArchivePath());
        LoadFaceFile(GetFaceFilePath());
        std::printf("theme: %s\n", themed
                                       ? static_cast<const char*>(GetThemeArchivePath().utf8_str())
                                       : "none, stand-in images");
        out_ = out;
        return true;
    }
    // Exit code 0 means every PNG was written, 1 that any failed.
    int OnRun() override { return Build(out_) ? 0 : 1; }

private:
    bool Build(const wxString& out)
    {
        // The frame's client area is sized to the background, and the panel covers it.
        wxBitmap background = Image("image/base/bg.png", wxSize(900, 640), wxColour(36, 60, 96));
        auto* frame =
            new wxFrame(nullptr, wxID_ANY, "controls", wxPoint(0, 0), wxDefaultSize, wxBORDER_NONE);
        frame->SetClientSize(background.GetSize());
        auto* panel = new Panel(frame, background);
        // Each captured window is paired with its file name; all are saved only after everything
        // is shown and settled.
        std::vector<std::pair<wxWindow*, wxString>> shots;

        // Title bar buttons: close, minimize, settings; close also hovered and pressed.
        const char* titles[][3] = {{"close_normal", "close_hover", "close_pressed"},
                                   {"minimize_normal", "minimize_hover", "minimize_pressed"},
                                   {"setting-normal", "setting-current", "setting-pressed"}};
        int x = 20;
        std::vector<std::pair<JtBitmapButton*, int>> title_states;
        for (int row = 0; row < 5; ++row) {
            const auto& names = titles[row < 3 ? row : 0];
            const wxBitmap normal =
                Image(wxString("image/titlebar/") + names[0] + ".png", wxSize(44, 32), *wxRED);
            auto* button = new JtBitmapButton(panel, 1 + row, wxPoint(x, 20), normal.GetSize());
            button->normal_ = new wxBitmap(normal);
            button->current_ = new wxBitmap(
                Image(wxString("image/titlebar/") + names[1] + ".png", wxSize(44, 32), *wxGREEN));
            button->pressed_ = new wxBitmap(
                Image(wxString("image/titlebar/") + names[2] + ".png", wxSize(44, 32), *wxBLUE));
            // The button's background is cropped from the big background at the button's own
            // position, so it blends with the panel.
            button->background_bitmap_ =
                CropBitmap(background, x, 20, normal.GetWidth(), normal.GetHeight());
            button->has_background_ = true;
            const int state = row == 3   ? JT_BUTTON_CURRENT
                              : row == 4 ? JT_BUTTON_PRESSED
                                         : JT_BUTTON_NORMAL;
            title_states.push_back({button, state});
            // The index follows the same rows as the state: row 4 gives
            // "bitmap_button_close_normal_pressed.png", because names[0] is "close_normal".
            static const char* state_names[] = {"normal", "current", "pressed"};
            shots.push_back({button, wxString::Format("bitmap_button_%s_%s.png", names[0],
                                                      state_names[row == 3   ? 1
                                                                  : row == 4 ? 2
                                                                             : 0])});
            x += normal.GetWidth() + 8;
        }

        // Tool bar buttons with the label under the icon.
        const FaceRect& home = *GetFaceRect("/face/toolwindow/home-button");
        const wxColour tool_colour =
            FaceColourOf("/face/toolwindow/home-button/textcolour", *wxWHITE);
        // The height of the textsize entry serves as the point size; without that entry it is 9.
        const int tool_points = GetFaceTable().Has("/face/toolwindow/home-button/textsize")
                                    ? GetFaceRect("/face/toolwindow/home-button/textsize")->height
                                    : 9;
        std::vector<std::pair<JtWordButton*, int>> word_states;
        // The tool row starts at 320, clear of the title row. Button 0 is Home, normal; buttons 1
        // and 2 are Help, current and pressed. The file names end in the index i.
        x = 320;
        for (int i = 0; i < 3; ++i) {
            const wxString name = i == 0 ? "home" : "help";
            auto* button = new JtBottomWordButton;
            button->Create(panel, 3 + i, wxPoint(x, 10));
            button->SetImages(
                Image("image/toolbar/" + name + "-normal.png", wxSize(60, 40), *wxRED), 0, 0,
                Image("image/toolbar/" + name + "-current.png", wxSize(60, 40), *wxGREEN),
                Image("image/toolbar/" + name + "-pressed.png", wxSize(60, 40), *wxBLUE));
            // These buttons get the whole background, not a crop as the title buttons do.
            button->background_mode_ = 0;
            button->background_[0] = background;
            button->SetForegroundColour(tool_colour);
            button->text_gap_ = home.height;
            wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
            if (tool_points > 0) font.SetPointSize(tool_points);
            button->SetLabelAndFont(i == 0 ? "Home" : "Help", font);
            word_states.push_back({button, i == 2   ? JT_BUTTON_PRESSED
                                           : i == 1 ? JT_BUTTON_CURRENT
                                                    : JT_BUTTON_NORMAL});
            shots.push_back({button, wxString::Format("bottom_word_button_%s_%d.png", name, i)});
            x += button->GetSize().x + 12;
        }

        // Big word buttons in their four looks.
        const FaceRect& crop = *GetFaceRect("/face/base-button/big-button-crop");
        const bool have_crop = GetFaceTable().Has("/face/base-button/big-button-crop");
        const wxColour big_colour =
            FaceColourOf("/face/base-button/big-button-crop/textcolour", *wxWHITE);
        const char* looks[] = {"normal", "current", "pressed", "disabled"};
        x = 20;
        for (int i = 0; i < 4; ++i) {
            auto* button = new JtWordButton;
            button->Create(panel, 10 + i, wxPoint(x, 90));
            button->SetImages(
                Image("image/base/big-normal.png", wxSize(48, 44), wxColour(40, 120, 200)),
                have_crop ? crop.x : 22, have_crop ? crop.width : 4,
                Image("image/base/big-current.png", wxSize(48, 44), wxColour(60, 150, 230)),
                Image("image/base/big-pressed.png", wxSize(48, 44), wxColour(20, 80, 160)));
            button->background_mode_ = 0;
            button->background_[0] = background;
            button->SetForegroundColour(big_colour);
            button->text_y_ = have_crop ? crop.y : 10;
            wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold();
            if (have_crop && crop.height > 0) font.SetPointSize(crop.height);
            button->SetLabelAndFont(i == 0   ? "Next"
                                    : i == 1 ? "Scan"
                                    : i == 2 ? "Recover"
                                             : "Back",
                                    font);
            // The fourth button is disabled and left out of word_states, so no state is forced on
            // it.
            if (i == 3)
                button->Disable();
            else
                word_states.push_back({button, i == 1   ? JT_BUTTON_CURRENT
                                               : i == 2 ? JT_BUTTON_PRESSED
                                                        : JT_BUTTON_NORMAL});
            shots.push_back({button, wxString::Format("word_button_%s.png", looks[i])});
            x += button->GetSize().x + 12;
        }

        // File type check buttons, label under the picture; All checked.
        const wxColour type_colour =
            FaceColourOf("/face/type-window/check-button/textcolour", *wxWHITE);
        const char* kinds[] = {"all", "photo"};
        x = 20;
        for (int i = 0; i < 2; ++i) {
            const wxString name = kinds[i];
            const wxBitmap normal = Image("image/content/" + name + "-normal.png", wxSize(191, 200),
                                          wxColour(80, 80, 80));
            auto* check = new JtCheckButton;
            check->Create(panel, 20 + i, normal,
                          Image("image/content/" + name + "-pressed.png", wxSize(191, 200),
                                wxColour(200, 160, 40)),
                          wxPoint(x, 160), normal.GetSize());
            check->background_piece_ =
                CropBitmap(background, x, 160, normal.GetWidth(), normal.GetHeight());
            check->gap_ = 0;
            check->text_y_ = 164;
            check->SetForegroundColour(type_colour);
            check->SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold());
            check->label_ = i == 0 ? "All" : "Photo";
            check->label_below_ = 1;
            check->checked_ = i == 0;
            shots.push_back({check, "check_button_" + name + (i == 0 ? "_checked.png" : ".png")});
            x += normal.GetWidth() + 22;
        }

        // Drive buttons on a white list, the first selected and half full, the
        // second full.
        auto* list = new wxWindow(panel, wxID_ANY, wxPoint(450, 160), wxSize(420, 200));
        list->SetBackgroundColour(*wxWHITE);
        RadioGroup* group = new RadioGroup;
        const wxBitmap disk = Image("image/base/disk.png", wxSize(64, 64), wxColour(120, 120, 120));
        for (int i = 0; i < 2; ++i) {
            auto* drive = new JtDiskRadioButton;
            drive->Create(list, 20 + i, disk, disk, wxPoint(10, 10 + i * (disk.GetHeight() + 26)),
                          wxSize(disk.GetWidth() + 200, disk.GetHeight() + 16));
            drive->label_ = i == 0 ? "SD card (E:) [FAT32]" : "disk.img [exFAT]";
            drive->label_below_ = 0;
            drive->SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
            drive->FitToLabel();
            drive->SetSize(disk.GetWidth() + 200, disk.GetHeight() + 16);
            drive->gap_ = 10;
            // The first drive is drawn half used (50 of 100), the second full.
            drive->used_ = i == 0 ? 50.0f : 100.0f;
            drive->total_ = 100.0f;
            drive->SetBackgroundColour(*wxWHITE);
            AddButton(group, drive);
            shots.push_back({drive, wxString::Format("disk_radio_button_%d.png", i)});
        }
        // The first drive is marked checked, selected in its group and synced, so the group shows
        // it as chosen.
        group->buttons[0]->checked_ = true;
        SelectButton(group, group->buttons[0]);
        SyncSelection(group);

        // Static text, link and picture over the background.
        auto* text = new JtStaticText;
        text->Create(panel, wxID_ANY, "Found 1234 files", wxPoint(20, 400));
        text->SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold());
        text->SetSize(text->GetBestSize());
        // bg_ points at the panel's own bitmap, so these controls paint over the same image the
        // panel shows.
        text->bg_ = &panel->background_;
        shots.push_back({text, "static_text.png"});
        auto* link = new JtHyperLinkCtrl;
        link->Create(panel, 3, "If you have disk image,you can import it. >>", "", wxPoint(20, 440),
                     wxDefaultSize, wxHL_DEFAULT_STYLE);
        const wxColour link_colour =
            FaceColourOf("/face/partition-window/hyperlink/textcolour", wxColour(255, 220, 0));
        link->SetNormalColour(link_colour);
        link->SetVisitedColour(link_colour);
        link->bg_ = &panel->background_;
        shots.push_back({link, "hyperlink_ctrl.png"});
        auto* logo = new JtStaticBitmap;
        logo->Create(panel, wxID_ANY,
                     Image("application/application.png", wxSize(64, 64), wxColour(200, 60, 60)),
                     wxPoint(320, 400));
        logo->bg_ = &panel->background_;
        shots.push_back({logo, "static_bitmap.png"});

        // Folder tree with ticks.
        auto* tree = new JtTreeCtrl(panel, wxPoint(450, 400), wxSize(300, 180));
        // The root and the jpg and mp4 folders are ticked, png is not; expanding the root shows
        // the folders in the shot.
        const wxTreeItemId root =
            tree->AddRoot("SD card (E:) [FAT32]", JT_TREE_IMAGE_ROOT, JT_TREE_IMAGE_ROOT_SELECTED);
        tree->SetItemState(root, JT_TREE_TICKED);
        const char* folders[] = {"jpg", "png", "mp4"};
        for (int i = 0; i < 3; ++i) {
            const wxTreeItemId item = tree->AppendItem(root, folders[i], JT_TREE_IMAGE_FOLDER,
                                                       JT_TREE_IMAGE_FOLDER_SELECTED);
            tree->SetItemState(item, i == 1 ? JT_TREE_UNTICKED : JT_TREE_TICKED);
        }
        tree->Expand(root);
        shots.push_back({tree, "tree_ctrl.png"});

        // The states are forced only after the first settle, and the second settle lets the
        // refreshed buttons repaint before any capture.
        frame->Show();
        Settle(300);
        for (auto& [button, state] : title_states) {
            button->state_ = state;
            button->Refresh();
        }
        for (auto& [button, state] : word_states) {
            button->state_ = state;
            button->Refresh();
        }
        Settle(300);

        // The gallery is captured from the screen first. Putting ok after the call still tries
        // every file after a failure. With 20 windows the count printed is 21, counting the
        // gallery.
        bool ok = SaveScreenArea(frame, out + "/gallery.png");
        for (auto& [window, name] : shots) ok = SaveWindow(window, out + "/" + name) && ok;
        std::printf("%s %zu PNG files into %s\n", ok ? "wrote" : "FAILED writing", shots.size() + 1,
                    static_cast<const char*>(out.utf8_str()));
        // The frame is destroyed and the group freed before the result becomes the exit code.
        frame->Destroy();
        delete group;
        return ok;
    }

    wxString out_;
};

}  // namespace

// Supplies the program's entry point, which creates GalleryApp and runs OnInit and then OnRun.
wxIMPLEMENT_APP(GalleryApp);
