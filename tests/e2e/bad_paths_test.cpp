// End to end, the paths where work could be lost or a failure hidden: Back
// while a scan runs and has found files asks first, and No keeps them; a
// recovery into a folder that cannot be written says why, not only how many
// files were not written. Screenshots are kept in <build>/e2e-artifacts.
#include <sys/mount.h>

#include <string>

#include <gtest/gtest.h>

#include "common/cache_folder.h"
#include "e2e_support.h"
#include "theme/face.h"

namespace {

using namespace e2e;

// The colour of the recovery dialog's lines about files not written.
const wxColour kNotAll(0xC0, 0x1C, 0x1C);

class BadPathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Shell("mkdir -p '" + kArtifacts + "'");
        char pattern[] = "/tmp/revenna-e2e-bad-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir_ = pattern;
        home_ = dir_ + "/home";
        ASSERT_EQ(0, Shell("mkdir -p " + home_ + " " + dir_ + "/tmp " + dir_ + "/photos"));
        ASSERT_EQ(
            0,
            Shell("cd " + dir_ +
                  "/photos && convert -seed 41 -size 640x480 plasma:fractal -quality 90 holiday.jpg"
                  " && convert -seed 42 -size 300x200 plasma:fractal beach.png"
                  " && convert -seed 43 -size 200x150 plasma:fractal BMP3:scan.bmp"));
        ASSERT_EQ(0, LoadFaceFile(wxString::FromUTF8((kDist + "/Themes/face.xml").c_str())));
        layout_ = ComputeLayout();
        ASSERT_GT(layout_.width, 0) << "no theme";
    }
    void TearDown() override
    {
        if (!mounted_.empty()) umount(mounted_.c_str());
        if (!dir_.empty()) RemoveTreeNoFollow(wxString::FromUTF8(dir_.c_str()));
    }

    // A FAT32 card image of `kib` KiB in the home folder holding the photos.
    void MakeCard(const std::string& name, const std::string& kib)
    {
        ASSERT_EQ(0, Shell("mkfs.vfat -F 32 -n CARD -C " + home_ + "/" + name + " " + kib +
                           " >/dev/null 2>&1"));
        ASSERT_EQ(0, Shell("cd " + dir_ + "/photos && mcopy -i " + home_ + "/" + name +
                           " holiday.jpg beach.png scan.bmp ::/"));
    }

    // Starts the program, imports the card and starts its scan (all kinds).
    void StartScanOf(const std::string& card, const std::string& prefix)
    {
        Shell("rm -f '" + kArtifacts + "'/" + prefix + "-*.png");
        ASSERT_TRUE(program_.Start(kDist + "/bin/revenna", dir_, home_, dir_ + "/tmp"));
        frame_ = WaitForWindow("Tessarin Revenna");
        ASSERT_FALSE(frame_.IsEmpty()) << "the main window did not show";
        Sleep(800);
        Click(At(30 + 22, layout_.button_middle));  // Next
        Sleep(800);
        ImportThroughChooser(frame_, layout_, card, prefix + "-01-chooser");
        ASSERT_TRUE(ChooseListedPartition(Shot(prefix + "-02-imported"), frame_, layout_))
            << "the card is not listed";
        Click(At(layout_.second_button_x + 22, layout_.button_middle));  // Scan
    }

    // The tick box of the card in the results tree, or (-1, -1).
    wxPoint CardTickBox(const wxImage& screen) const
    {
        return Find(screen, TickBox(false),
                    wxRect(At(0, layout_.content_top + 40), wxSize(250, 120)), 16);
    }

    wxPoint At(int x, int y) const { return frame_.GetTopLeft() + wxPoint(x, y); }

    std::string dir_;
    std::string home_;
    std::string mounted_;
    Layout layout_;
    Program program_;
    wxRect frame_;
};

TEST_F(BadPathsTest, BackDuringAScanAsksAndNoKeepsTheFoundFiles)
{
    // A large card (sparse: it costs no room) whose photos lie at its start:
    // they are found at once while the scan goes on for some seconds.
    MakeCard("large.img", "8388608");
    StartScanOf("large.img", "bad-back");

    wxImage screen;
    wxPoint box(-1, -1);
    for (int waited = 0; waited < 10000 && box == wxPoint(-1, -1); waited += 250) {
        Sleep(250);
        screen = Shot("bad-back-03-found");
        box = CardTickBox(screen);
    }
    ASSERT_NE(wxPoint(-1, -1), box) << "nothing found to lose";
    const wxImage before = ProgressRow(screen, frame_, layout_);
    Sleep(600);
    ASSERT_FALSE(SamePixels(before, ProgressRow(Shot("bad-back-04-scanning"), frame_, layout_)))
        << "the scan has already ended";

    Click(At(30 + 22, layout_.button_middle));  // Back
    const wxRect question = WaitForSecondWindow("Tessarin Revenna", frame_);
    ASSERT_FALSE(question.IsEmpty()) << "Back went on without asking";
    Shot("bad-back-05-asked");
    EXPECT_TRUE(frame_.Contains(question)) << "the question is not over the window";
    // No is the default button.
    Keys("Return");
    for (int waited = 0; waited < 3000 && CountWindows("Tessarin Revenna") > 1; waited += 100)
        Sleep(100);
    EXPECT_EQ(1, CountWindows("Tessarin Revenna"));

    // The results screen stays with the found files, and the scan goes on.
    screen = Shot("bad-back-06-kept");
    EXPECT_EQ(box, CardTickBox(screen)) << "the found files are gone";
    const wxImage after = ProgressRow(screen, frame_, layout_);
    Sleep(600);
    EXPECT_FALSE(
        SamePixels(after, ProgressRow(Shot("bad-back-07-still-scanning"), frame_, layout_)))
        << "the scan stopped";
    EXPECT_EQ(-1, program_.WaitExit(0));
}

TEST_F(BadPathsTest, RecoveryIntoAReadOnlyFolderSaysWhy)
{
    MakeCard("card.img", "40960");
    // A folder on a read-only file system; root may write anywhere else.
    mounted_ = home_ + "/ro";
    ASSERT_EQ(0,
              Shell("mkdir -p " + mounted_ + " && mount -t tmpfs -o ro,size=1m tmpfs " + mounted_));
    StartScanOf("card.img", "bad-ro");

    wxImage screen, last;
    for (int waited = 0, still = 0; waited < 60000 && still < 3; waited += 500) {
        Sleep(500);
        screen = Shot("bad-ro-03-scanned");
        const wxImage row = ProgressRow(screen, frame_, layout_);
        still = SamePixels(last, row) ? still + 1 : 0;
        last = row;
    }
    const wxPoint box = CardTickBox(screen);
    ASSERT_NE(wxPoint(-1, -1), box) << "no tick box in the results tree";
    Click(box + wxPoint(4, 4));

    Click(At(layout_.second_button_x + 22, layout_.button_middle));  // Recover
    ASSERT_FALSE(WaitForWindow("Choose a folder for the recovered files").IsEmpty())
        << "no folder chooser";
    Sleep(500);
    Keys("alt+Home");
    Keys("ctrl+l");
    Type("ro");
    Shot("bad-ro-04-folder-chooser");
    // Return takes the completed name, opens the folder, then chooses it: as
    // many as the chooser still needs, none more (the recovery dialog would
    // take the next one).
    for (int i = 0; i < 3 && !WindowGone("Choose a folder for the recovered files", 300); ++i)
        Keys("Return");
    const wxRect dialog = WaitForWindow("Recovering files");
    ASSERT_FALSE(dialog.IsEmpty()) << "no recovery dialog";
    Sleep(1500);
    screen = Shot("bad-ro-05-told");

    // The reason, in the colour of the lines about files not written.
    const wxColour under(screen.GetRed(dialog.x + 3, dialog.GetBottom() - 3),
                         screen.GetGreen(dialog.x + 3, dialog.GetBottom() - 3),
                         screen.GetBlue(dialog.x + 3, dialog.GetBottom() - 3));
    EXPECT_NE(wxPoint(-1, -1),
              FindText(screen, "The folder is read-only.", kNotAll, under, dialog, "bad-ro-text"))
        << "the reason is not shown";
    EXPECT_EQ("", Output("ls -A " + mounted_));

    Click(wxPoint(dialog.GetRight() - 45, dialog.GetBottom() - 24));  // Close
    EXPECT_TRUE(WindowGone("Recovering files"));
}

}  // namespace
