// End to end: the installed program is started as its own process on the
// test's display and driven with the mouse and keyboard as a user would
// (xdotool): choose photos, import a memory-card image, scan it, tick the
// results, recover them into a folder, close. The recovered files must equal
// the photos on the card byte for byte, and closing must leave no cache
// folder behind. Screenshots of every step are kept in
// <build>/e2e-artifacts.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include "common/cache_folder.h"
#include "common/image_util.h"
#include "theme/face.h"

namespace {

const std::string kDist = REVENNA_BINARY_DIR "/dist";
const std::string kArtifacts = REVENNA_BINARY_DIR "/e2e-artifacts";

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

std::string Output(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  pclose(pipe);
  return text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Sleep(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

// The program under test, started in its own process.
class Program {
 public:
  ~Program() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Start(const std::string& dir, const std::string& home, const std::string& tmp) {
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      setenv("HOME", home.c_str(), 1);
      setenv("TMPDIR", tmp.c_str(), 1);
      unsetenv("XDG_CONFIG_HOME");
      const std::string log = dir + "/program.log";
      if (freopen(log.c_str(), "w", stdout) == nullptr || freopen(log.c_str(), "a", stderr) == nullptr) _exit(126);
      const std::string program = kDist + "/bin/revenna";
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return true;
  }
  // Waits up to `ms` for the process to end; its exit status, or -1.
  int WaitExit(int ms) {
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
wxRect WaitForWindow(const std::string& title, int ms = 10000) {
  for (int waited = 0; waited <= ms; waited += 100) {
    const std::string ids = Output("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
    if (!ids.empty()) {
      const std::string id = ids.substr(0, ids.find('\n'));
      const std::string geometry = Output("xdotool getwindowgeometry --shell " + id);
      std::map<std::string, int> values;
      size_t at = 0;
      while (at < geometry.size()) {
        const size_t end = geometry.find('\n', at);
        const std::string line = geometry.substr(at, end - at);
        const size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
        if (end == std::string::npos) break;
        at = end + 1;
      }
      if (values["WIDTH"] > 1) return wxRect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]);
    }
    Sleep(100);
  }
  return wxRect();
}

bool WindowGone(const std::string& title, int ms = 10000) {
  for (int waited = 0; waited <= ms; waited += 100) {
    if (Output("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null").empty()) return true;
    Sleep(100);
  }
  return false;
}

void Click(const wxPoint& at) {
  Shell("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " sleep 0.2 click 1");
  Sleep(400);
}

void Keys(const std::string& keys) {
  Shell("xdotool key " + keys);
  Sleep(500);
}

// Typed slowly: the file chooser completes names while one types.
void Type(const std::string& text) {
  Shell("xdotool type --delay 120 '" + text + "'");
  Sleep(600);
}

// The whole screen now, also kept as an artifact.
wxImage Shot(const std::string& name) {
  const std::string path = kArtifacts + "/" + name + ".png";
  Shell("import -window root '" + path + "' 2>/dev/null");
  wxImage image;
  image.LoadFile(wxString::FromUTF8(path.c_str()), wxBITMAP_TYPE_PNG);
  return image;
}

// An image with alpha as it looks drawn over an opaque colour.
wxImage Over(const wxImage& source, const wxColour& under) {
  wxImage flat(source.GetWidth(), source.GetHeight());
  for (int y = 0; y < source.GetHeight(); ++y) {
    for (int x = 0; x < source.GetWidth(); ++x) {
      const int a = source.HasAlpha() ? source.GetAlpha(x, y) : 255;
      flat.SetRGB(x, y, static_cast<unsigned char>((source.GetRed(x, y) * a + under.Red() * (255 - a)) / 255),
                  static_cast<unsigned char>((source.GetGreen(x, y) * a + under.Green() * (255 - a)) / 255),
                  static_cast<unsigned char>((source.GetBlue(x, y) * a + under.Blue() * (255 - a)) / 255));
    }
  }
  return flat;
}

// Where a picture shows on the screen inside `region`: the top-left corner
// of the best place whose pixels all lie within `tolerance` of the
// picture's, or (-1, -1).
wxPoint Find(const wxImage& screen, const wxImage& picture, const wxRect& region, int tolerance = 12) {
  const int w = picture.GetWidth();
  const int h = picture.GetHeight();
  const wxRect area = region.Intersect(wxRect(0, 0, screen.GetWidth() - w + 1, screen.GetHeight() - h + 1));
  for (int y = area.y; y < area.GetBottom() + 1; ++y) {
    for (int x = area.x; x < area.GetRight() + 1; ++x) {
      bool match = true;
      for (int py = 0; py < h && match; ++py) {
        for (int px = 0; px < w && match; ++px) {
          match = std::abs(screen.GetRed(x + px, y + py) - picture.GetRed(px, py)) <= tolerance &&
                  std::abs(screen.GetGreen(x + px, y + py) - picture.GetGreen(px, py)) <= tolerance &&
                  std::abs(screen.GetBlue(x + px, y + py) - picture.GetBlue(px, py)) <= tolerance;
        }
      }
      if (match) return wxPoint(x, y);
    }
  }
  return wxPoint(-1, -1);
}

wxImage ThemeImage(const char* name) {
  wxBitmap* bitmap = LoadArchiveBitmap(wxString::FromUTF8((kDist + "/Themes/default.zip").c_str()), name);
  wxImage image = bitmap ? bitmap->ConvertToImage() : wxImage();
  delete bitmap;
  return image;
}

// Width of a big word button with this label: its caps around the label.
int BigButtonWidth(const wxString& label) {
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

// The unticked tick box of the results tree, as the toolkit draws it on the
// tree's white background.
wxImage UntickedBox() {
  wxFrame* host = new wxFrame(nullptr, wxID_ANY, "box");
  const wxSize size = wxRendererNative::Get().GetCheckBoxSize(host);
  wxImage clear(size.x, size.y);
  clear.InitAlpha();
  std::fill(clear.GetAlpha(), clear.GetAlpha() + size.x * size.y, 0);
  wxBitmap box(clear);
  {
    wxMemoryDC dc(box);
    wxRendererNative::Get().DrawCheckBox(host, dc, wxRect(size), 0);
  }
  host->Destroy();
  return Over(box.ConvertToImage(), *wxWHITE);
}

struct Photo {
  std::string name;
  std::string type;
};

class RecoverCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Shell("mkdir -p '" + kArtifacts + "'");
    Shell("rm -f '" + kArtifacts + "'/*.png");
    char pattern[] = "/tmp/revenna-e2e-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    dir_ = pattern;
    // The card image and the output folder lie in the user's home folder,
    // where the choosers are sent with alt+Home: short names to type.
    home_ = dir_ + "/home";
    out_ = home_ + "/out";
    ASSERT_EQ(0, Shell("mkdir -p " + home_ + " " + out_ + " " + dir_ + "/tmp " + dir_ + "/photos"));
    ASSERT_EQ(0, LoadFaceFile(wxString::FromUTF8((kDist + "/Themes/face.xml").c_str())));
  }
  void TearDown() override {
    if (!dir_.empty()) RemoveTreeNoFollow(wxString::FromUTF8(dir_.c_str()));
  }

  // A FAT32 memory card with photos of the four kinds; one was deleted
  // after it was written, as happens on a camera.
  void MakeCard() {
    const std::string photos = dir_ + "/photos";
    ASSERT_EQ(0, Shell("cd " + photos +
                       " && convert -seed 31 -size 640x480 plasma:fractal -quality 90 holiday.jpg"
                       " && convert -seed 32 -size 400x300 plasma:fractal -quality 75 deleted.jpg"
                       " && convert -seed 33 -size 300x200 plasma:fractal beach.png"
                       " && convert -seed 34 -size 120x90 plasma:fractal -colors 64 wave.gif"
                       " && convert -seed 35 -size 200x150 plasma:fractal BMP3:scan.bmp"));
    photos_ = {{"holiday.jpg", "jpg"}, {"deleted.jpg", "jpg"}, {"beach.png", "png"}, {"wave.gif", "gif"},
               {"scan.bmp", "bmp"}};
    card_ = home_ + "/card.img";
    ASSERT_EQ(0, Shell("mkfs.vfat -F 32 -n CARD -C " + card_ + " 40960 >/dev/null 2>&1"));
    ASSERT_EQ(0, Shell("cd " + photos + " && mcopy -i " + card_ +
                       " holiday.jpg deleted.jpg beach.png wave.gif scan.bmp ::/ && mdel -i " + card_ +
                       " ::/deleted.jpg"));
  }

  wxPoint At(int x, int y) const { return frame_.GetTopLeft() + wxPoint(x, y); }

  std::string dir_;
  std::string home_;
  std::string out_;
  std::string card_;
  std::vector<Photo> photos_;
  wxRect frame_;
};

TEST_F(RecoverCardTest, PhotosOfACardImageAreRecoveredWhole) {
  ASSERT_EQ(0, access((kDist + "/bin/revenna").c_str(), X_OK)) << "the installed program is missing";
  MakeCard();

  // Places of the windows from the face file and the theme images.
  const wxImage background = ThemeImage("image/base/bg.png");
  ASSERT_TRUE(background.IsOk());
  const int width = background.GetWidth();
  const FaceRect& title = *GetFaceRect("/face/titlewindow");
  const int content_top = title.y + title.height + GetFaceRect("/face/toolwindow")->height;
  const int content_height = background.GetHeight() - content_top;
  const wxImage big = ThemeImage("image/base/big-normal.png");
  const int button_top = content_top + content_height - big.GetHeight() - 10;
  const int button_middle = button_top + big.GetHeight() / 2;
  const int row_top = content_top + GetFaceRect("/face/type-window/check-button")->y;
  const wxImage all = ThemeImage("image/content/all-normal.png");
  const wxImage photo = ThemeImage("image/content/photo-normal.png");
  const wxPoint all_at(34 + all.GetWidth() / 2, row_top + all.GetHeight() / 2);
  const wxPoint photo_at(56 + photo.GetWidth() + photo.GetWidth() / 2, row_top + photo.GetHeight() / 2);
  const int second_button_x = 30 + BigButtonWidth("Back") + 10;

  Program program;
  ASSERT_TRUE(program.Start(dir_, home_, dir_ + "/tmp"));
  frame_ = WaitForWindow("Tessarin Revenna");
  ASSERT_FALSE(frame_.IsEmpty()) << "the main window did not show";
  EXPECT_EQ(wxSize(width, background.GetHeight()), frame_.GetSize());
  Sleep(800);
  Shot("01-file-types");

  // Photos only: All off, Photo on, Next.
  Click(At(all_at.x, all_at.y));
  Click(At(photo_at.x, photo_at.y));
  Shot("02-photos-chosen");
  Click(At(30 + 22, button_middle));
  Sleep(800);
  Shot("03-drives");

  // The import link ends 10 pixels from the right edge, level with the
  // buttons; the chooser takes the image's path.
  const int link_top = button_top + GetFaceRect("/face/partition-window/import-file")->y;
  Click(At(width - 10 - 15, link_top + 8));
  ASSERT_FALSE(WaitForWindow("Open disk image file").IsEmpty()) << "no file chooser";
  Sleep(500);
  Keys("alt+Home");
  Keys("ctrl+l");
  Type("card.img");
  Shot("04-file-chooser");
  Keys("Return");
  ASSERT_TRUE(WindowGone("Open disk image file"));
  Sleep(800);
  wxImage screen = Shot("05-imported");

  // The image's partition: the disk picture in the list.
  const wxImage disk = Over(ThemeImage("image/base/disk.png"), *wxWHITE);
  const wxPoint disk_at = Find(screen, disk, wxRect(At(0, content_top), wxSize(width, content_height)));
  ASSERT_NE(wxPoint(-1, -1), disk_at) << "the imported card is not listed";
  Click(disk_at + wxPoint(disk.GetWidth() / 2, disk.GetHeight() / 2));
  Shot("06-partition-chosen");
  Click(At(second_button_x + 22, button_middle));

  // The scan has ended when the progress row stops changing.
  wxImage last;
  for (int waited = 0, still = 0; waited < 60000 && still < 3; waited += 500) {
    Sleep(500);
    screen = Shot("07-scanned");
    const wxImage row = screen.GetSubImage(wxRect(At(0, content_top), wxSize(width, 40)));
    still = (last.IsOk() && memcmp(last.GetData(), row.GetData(), row.GetWidth() * row.GetHeight() * 3) == 0)
                ? still + 1
                : 0;
    last = row;
  }

  // Tick the card in the results tree: its tick box is the only one shown.
  const wxPoint box = Find(screen, UntickedBox(), wxRect(At(0, content_top + 40), wxSize(250, 120)), 16);
  ASSERT_NE(wxPoint(-1, -1), box) << "no tick box in the results tree";
  Click(box + wxPoint(4, 4));
  Shot("08-ticked");

  // Recover into the output folder.
  Click(At(second_button_x + 22, button_middle));
  ASSERT_FALSE(WaitForWindow("Recovery output dir can not in scanning disk.").IsEmpty()) << "no folder chooser";
  Sleep(500);
  Keys("alt+Home");
  Keys("ctrl+l");
  Type("out");
  Shot("09-folder-chooser");
  Keys("Return");
  Keys("Return");
  Keys("Return");
  const wxRect dialog = WaitForWindow("Recovery progress dialog.");
  ASSERT_FALSE(dialog.IsEmpty()) << "no recovery dialog";
  Sleep(1500);
  Shot("10-recovered");
  // Its Close button ends the dialog once the recovery is over.
  Click(wxPoint(dialog.GetRight() - 45, dialog.GetBottom() - 24));
  EXPECT_TRUE(WindowGone("Recovery progress dialog."));
  Shot("11-results");

  // Every photo, the deleted one too, is back whole; nothing else was written.
  std::map<std::string, std::string> recovered;  // content -> relative path
  const std::string listing = Output("cd " + out_ + " && find . -type f | sort");
  size_t at = 0;
  int files = 0;
  while (at < listing.size()) {
    const size_t end = listing.find('\n', at);
    const std::string path = listing.substr(at, end - at);
    if (!path.empty()) {
      recovered[ReadFile(out_ + "/" + path)] = path.substr(2);
      ++files;
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  EXPECT_EQ(static_cast<int>(photos_.size()), files) << listing;
  for (const Photo& p : photos_) {
    const std::string original = ReadFile(dir_ + "/photos/" + p.name);
    ASSERT_FALSE(original.empty());
    auto found = recovered.find(original);
    ASSERT_NE(recovered.end(), found) << p.name << " was not recovered whole";
    EXPECT_EQ(p.type + "/", found->second.substr(0, p.type.size() + 1)) << p.name << " in " << found->second;
  }

  // The title bar's close button ends the program; its cache folder goes.
  ASSERT_NE(0u, Output("ls " + dir_ + "/tmp").size()) << "no preview cache folder was made";
  wxImage close_image = ThemeImage("image/titlebar/close_normal.png");
  Click(At(width - close_image.GetWidth() / 2, close_image.GetHeight() / 2));
  EXPECT_EQ(0, program.WaitExit(10000));
  EXPECT_EQ("", Output("ls -A " + dir_ + "/tmp"));
  // The first start stored English as the language.
  EXPECT_EQ("58", Output("cat " + home_ + "/*/\"Tessarin files/Tessarin Revenna/language.txt\" " + home_ +
                         "/\"Tessarin files/Tessarin Revenna/language.txt\" 2>/dev/null"));
}

}  // namespace
