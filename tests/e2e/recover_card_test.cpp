// End to end: the installed program is started as its own process on the
// test's display and driven with the mouse and keyboard as a user would
// (xdotool): choose photos, import a memory-card image, scan it, tick the
// results, recover them into a folder, open that folder, close. The
// recovered files must equal the photos on the card byte for byte, "Open
// folder" must hand the folder to the desktop's opener (a stand-in that
// notes its argument), and closing must leave no cache folder behind. Screenshots of every step are kept in
// <build>/e2e-artifacts.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/cache_folder.h"
#include "e2e_support.h"
#include "theme/face.h"

namespace {

using namespace e2e;

struct Photo {
    std::string name;
    std::string type;
};

class RecoverCardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Shell("mkdir -p '" + kArtifacts + "'");
        Shell("rm -f '" + kArtifacts + "'/recover-*.png");
        char pattern[] = "/tmp/revenna-e2e-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir_ = pattern;
        // The card image and the output folder lie in the user's home folder,
        // where the choosers are sent with alt+Home: short names to type.
        home_ = dir_ + "/home";
        out_ = home_ + "/out";
        ASSERT_EQ(
            0, Shell("mkdir -p " + home_ + " " + out_ + " " + dir_ + "/tmp " + dir_ + "/photos"));
        ASSERT_EQ(0, LoadFaceFile(wxString::FromUTF8((kDist + "/Themes/face.xml").c_str())));
    }
    void TearDown() override
    {
        if (!dir_.empty()) RemoveTreeNoFollow(wxString::FromUTF8(dir_.c_str()));
    }

    // A FAT32 memory card with photos of the four kinds; one was deleted
    // after it was written, as happens on a camera.
    void MakeCard()
    {
        const std::string photos = dir_ + "/photos";
        ASSERT_EQ(0,
                  Shell("cd " + photos +
                        " && convert -seed 31 -size 640x480 plasma:fractal -quality 90 holiday.jpg"
                        " && convert -seed 32 -size 400x300 plasma:fractal -quality 75 deleted.jpg"
                        " && convert -seed 33 -size 300x200 plasma:fractal beach.png"
                        " && convert -seed 34 -size 120x90 plasma:fractal -colors 64 wave.gif"
                        " && convert -seed 35 -size 200x150 plasma:fractal BMP3:scan.bmp"));
        photos_ = {{"holiday.jpg", "jpg"},
                   {"deleted.jpg", "jpg"},
                   {"beach.png", "png"},
                   {"wave.gif", "gif"},
                   {"scan.bmp", "bmp"}};
        card_ = home_ + "/card.img";
        ASSERT_EQ(0, Shell("mkfs.vfat -F 32 -n CARD -C " + card_ + " 40960 >/dev/null 2>&1"));
        ASSERT_EQ(0, Shell("cd " + photos + " && mcopy -i " + card_ +
                           " holiday.jpg deleted.jpg beach.png wave.gif scan.bmp ::/ && mdel -i " +
                           card_ + " ::/deleted.jpg"));
    }

    wxPoint At(int x, int y) const { return frame_.GetTopLeft() + wxPoint(x, y); }

    std::string dir_;
    std::string home_;
    std::string out_;
    std::string card_;
    std::vector<Photo> photos_;
    wxRect frame_;
};

TEST_F(RecoverCardTest, PhotosOfACardImageAreRecoveredWhole)
{
    ASSERT_EQ(0, access((kDist + "/bin/revenna").c_str(), X_OK))
        << "the installed program is missing";
    MakeCard();

    const Layout l = ComputeLayout();
    ASSERT_GT(l.width, 0) << "no theme";

    // A stand-in for the desktop's opener that writes down what it was
    // given and as whom it ran; it runs as nobody, so its notes go to a
    // folder anyone may write.
    const std::string notes = dir_ + "/notes";
    ASSERT_EQ(0, Shell("chmod 0711 " + dir_ + " && mkdir -m 0777 " + notes));
    {
        std::ofstream script(dir_ + "/xdg-open");
        script << "#!/bin/sh\n{ id -u; printf '%s\\n' \"$@\"; } >" << notes << "/opened\n";
    }
    ASSERT_EQ(0, Shell("chmod 0755 " + dir_ + "/xdg-open"));

    Program program;
    ASSERT_TRUE(
        program.Start(kDist + "/bin/revenna", dir_, home_, dir_ + "/tmp", dir_ + "/xdg-open"));
    frame_ = WaitForWindow("Tessarin Revenna");
    ASSERT_FALSE(frame_.IsEmpty()) << "the main window did not show";
    EXPECT_EQ(wxSize(l.width, l.height), frame_.GetSize());
    Sleep(800);
    Shot("recover-01-file-types");

    // Photos only: All off, Photo on, Next.
    Click(At(l.all_at.x, l.all_at.y));
    Click(At(l.photo_at.x, l.photo_at.y));
    Shot("recover-02-photos-chosen");
    Click(At(30 + 22, l.button_middle));
    Sleep(800);
    Shot("recover-03-drives");

    // The import link ends 10 pixels from the right edge, level with the
    // buttons; the chooser takes the image's name.
    ImportThroughChooser(frame_, l, "card.img", "recover-04-file-chooser");
    wxImage screen = Shot("recover-05-imported");
    ASSERT_TRUE(ChooseListedPartition(screen, frame_, l)) << "the imported card is not listed";
    Shot("recover-06-partition-chosen");
    Click(At(l.second_button_x + 22, l.button_middle));

    // The scan has ended when the progress row stops changing.
    wxImage last;
    for (int waited = 0, still = 0; waited < 60000 && still < 3; waited += 500) {
        Sleep(500);
        screen = Shot("recover-07-scanned");
        const wxImage row = ProgressRow(screen, frame_, l);
        still = SamePixels(last, row) ? still + 1 : 0;
        last = row;
    }

    // Tick the card in the results tree: its tick box is the only one shown.
    const wxPoint box =
        Find(screen, TickBox(false), wxRect(At(0, l.content_top + 40), wxSize(250, 120)), 16);
    ASSERT_NE(wxPoint(-1, -1), box) << "no tick box in the results tree";
    Click(box + wxPoint(4, 4));
    screen = Shot("recover-08-ticked");

    // Open the card's branch and go down to its first type folder with the
    // arrow keys, then look at the folder's first file: the preview goes
    // through the cache folder.
    Click(box + wxPoint(60, 4));
    Keys("Right");
    Keys("Down");
    Shot("recover-08-folder");
    // The list panel starts right of the 240-pixel tree, its first row under
    // the column headings.
    Click(At(300, l.content_top + 94));
    Sleep(1500);
    Shot("recover-08-preview");
    EXPECT_NE("", Output("ls -A " + dir_ + "/tmp/*/")) << "nothing was extracted for the preview";

    // Recover into the output folder.
    Click(At(l.second_button_x + 22, l.button_middle));
    ASSERT_FALSE(WaitForWindow("Choose a folder for the recovered files").IsEmpty())
        << "no folder chooser";
    Sleep(500);
    Keys("alt+Home");
    Keys("ctrl+l");
    Type("out");
    Shot("recover-09-folder-chooser");
    Keys("Return");
    Keys("Return");
    Keys("Return");
    const wxRect dialog = WaitForWindow("Recovering files");
    ASSERT_FALSE(dialog.IsEmpty()) << "no recovery dialog";
    Sleep(1500);
    Shot("recover-10-recovered");
    // Files were written: "Open folder" is offered and has the focus; it
    // starts the opener, as the user sudo names and not as root, with the
    // output folder as its one argument.
    Keys("space");
    for (int waited = 0; waited < 3000 && ReadAll(notes + "/opened").empty(); waited += 100)
        Sleep(100);
    EXPECT_EQ("65534\n" + out_ + "\n", ReadAll(notes + "/opened"))
        << "Open folder did not start the opener with the folder as the user";
    // Its Close button ends the dialog once the recovery is over.
    Click(wxPoint(dialog.GetRight() - 45, dialog.GetBottom() - 24));
    EXPECT_TRUE(WindowGone("Recovering files"));
    Shot("recover-11-results");

    // Every photo, the deleted one too, is back whole; nothing else was written.
    std::map<std::string, std::string> recovered;  // content -> relative path
    const std::string listing = Output("cd " + out_ + " && find . -type f | sort");
    size_t at = 0;
    int files = 0;
    while (at < listing.size()) {
        const size_t end = listing.find('\n', at);
        const std::string path = listing.substr(at, end - at);
        if (!path.empty()) {
            recovered[ReadAll(out_ + "/" + path)] = path.substr(2);
            ++files;
        }
        if (end == std::string::npos) break;
        at = end + 1;
    }
    EXPECT_EQ(static_cast<int>(photos_.size()), files) << listing;
    for (const Photo& p : photos_) {
        const std::string original = ReadAll(dir_ + "/photos/" + p.name);
        ASSERT_FALSE(original.empty());
        auto found = recovered.find(original);
        ASSERT_NE(recovered.end(), found) << p.name << " was not recovered whole";
        EXPECT_EQ(p.type + "/", found->second.substr(0, p.type.size() + 1))
            << p.name << " in " << found->second;
    }

    // The title bar's close button ends the program; its cache folder goes.
    ASSERT_NE(0u, Output("ls " + dir_ + "/tmp").size()) << "no preview cache folder was made";
    Click(At(l.close_at.x, l.close_at.y));
    EXPECT_EQ(0, program.WaitExit(10000));
    EXPECT_EQ("", Output("ls -A " + dir_ + "/tmp"));
    // The first start stored English as the language.
    EXPECT_EQ("58",
              Output("cat " + home_ + "/*/\"Tessarin files/Tessarin Revenna/language.txt\" " +
                     home_ + "/\"Tessarin files/Tessarin Revenna/language.txt\" 2>/dev/null"));
}

}  // namespace
