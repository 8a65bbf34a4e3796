// End to end: an install without its settings file starts all the same,
// and closing the window while a scan runs (or is paused) asks first, then
// ends the process with status 0, without a crash, and removes the cache
// folder.
#include <string>

#include <gtest/gtest.h>

#include "common/cache_folder.h"
#include "e2e_support.h"
#include "theme/face.h"

namespace {

using namespace e2e;

struct CloseCase {
    const char* name;
    bool pause_first;  // press Pause before closing
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class CloseWhileScanningTest : public ::testing::TestWithParam<CloseCase> {
protected:
    void SetUp() override
    {
        Shell("mkdir -p '" + kArtifacts + "'");
        prefix_ = std::string("close-") + GetParam().name;
        Shell("rm -f '" + kArtifacts + "'/" + prefix_ + "-*.png");
        char pattern[] = "/tmp/revenna-e2e-close-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir_ = pattern;
        home_ = dir_ + "/home";
        // An install of its own: the program, the theme and the catalogs, but
        // no option.cfg.
        install_ = dir_ + "/install";
        ASSERT_EQ(0, Shell("mkdir -p " + home_ + " " + dir_ + "/tmp " + install_ + "/bin && cp " +
                           kDist + "/bin/revenna " + install_ + "/bin/ && ln -s " + kDist +
                           "/Themes " + install_ + "/Themes && ln -s " + kDist + "/Language " +
                           install_ + "/Language"));
        // A large card: it takes the scan some seconds to read. The file is
        // sparse, so it costs no room.
        ASSERT_EQ(0, Shell("mkfs.vfat -F 32 -C " + home_ + "/large.img 8388608 >/dev/null 2>&1"));
        ASSERT_EQ(0, LoadFaceFile(wxString::FromUTF8((kDist + "/Themes/face.xml").c_str())));
    }
    void TearDown() override
    {
        if (!dir_.empty()) RemoveTreeNoFollow(wxString::FromUTF8(dir_.c_str()));
    }

    std::string Name(const char* step) const { return prefix_ + "-" + step; }

    std::string prefix_;
    std::string dir_;
    std::string home_;
    std::string install_;
};

TEST_P(CloseWhileScanningTest, EndsAtOnceWithStatusZeroAndRemovesTheCache)
{
    const Layout l = ComputeLayout();
    ASSERT_GT(l.width, 0) << "no theme";
    Program program;
    ASSERT_TRUE(program.Start(install_ + "/bin/revenna", dir_, home_, dir_ + "/tmp"));
    const wxRect frame = WaitForWindow("Tessarin Revenna");
    ASSERT_FALSE(frame.IsEmpty()) << "the main window did not show without option.cfg";
    Sleep(800);
    Shot(Name("01-started"));

    Click(frame.GetTopLeft() + wxPoint(30 + 22, l.button_middle));  // Next, all kinds
    Sleep(800);
    ImportThroughChooser(frame, l, "large.img", Name("02-file-chooser"));
    ASSERT_TRUE(ChooseListedPartition(Shot(Name("03-imported")), frame, l))
        << "the image is not listed";
    Click(frame.GetTopLeft() + wxPoint(l.second_button_x + 22, l.button_middle));  // Scan
    Sleep(1000);

    if (GetParam().pause_first) {
        // Pause sits left of Stop at the right end of the progress row.
        const wxImage before = ProgressRow(Shot(Name("04-scanning")), frame, l);
        Sleep(700);
        ASSERT_FALSE(SamePixels(before, ProgressRow(Shot(Name("04-scanning")), frame, l)))
            << "the scan is not running";
        const int stop_left = l.width - 10 - 80;
        Click(frame.GetTopLeft() + wxPoint(stop_left - 10 - 40, l.content_top + 12 + 10));
        Sleep(1000);
        const wxImage paused = ProgressRow(Shot(Name("05-paused")), frame, l);
        Sleep(1000);
        ASSERT_TRUE(SamePixels(paused, ProgressRow(Shot(Name("05-paused")), frame, l)))
            << "the scan did not pause";
    } else {
        // The progress row still changes: the scan runs.
        const wxImage before = ProgressRow(Shot(Name("04-scanning")), frame, l);
        Sleep(700);
        ASSERT_FALSE(SamePixels(before, ProgressRow(Shot(Name("05-scanning")), frame, l)))
            << "the scan is not running";
    }
    ASSERT_NE("", Output("ls -A " + dir_ + "/tmp")) << "no preview cache folder was made";

    // Closing asks first (nothing found yet: whether to stop the scan and
    // quit); the question is centred over the window, No is its default.
    Click(frame.GetTopLeft() + l.close_at);
    Sleep(1000);
    EXPECT_EQ(-1, program.WaitExit(500)) << "closed without asking";
    Shot(Name("06-asked"));
    Shell("xdotool mousemove " + std::to_string(frame.x + frame.width / 2) + " " +
          std::to_string(frame.y + frame.height / 2));
    // No has the focus: the key before it reaches Yes, space presses it.
    Keys("shift+Tab");
    Sleep(200);
    Keys("space");
    EXPECT_EQ(0, program.WaitExit(5000));
    EXPECT_EQ("", Output("ls -A " + dir_ + "/tmp"));
    const std::string log = ReadAll(dir_ + "/program.log");
    EXPECT_EQ(std::string::npos, log.find("ssert")) << log;
}

INSTANTIATE_TEST_SUITE_P(Scans, CloseWhileScanningTest,
                         ::testing::Values(CloseCase{"running", false}, CloseCase{"paused", true}),
                         [](const ::testing::TestParamInfo<CloseCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
