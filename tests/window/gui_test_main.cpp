// The main of the GUI test binary: starts the toolkit with its display (the
// tests run under xvfb-run), reports failed assertions to the standard error
// stream instead of a dialog, runs the tests, and shuts the toolkit down.
#include <cstdio>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>

#include "window/base/jt_skin.h"

namespace {

class GuiTestApp : public wxApp {
 public:
  // No command-line parsing: the remaining arguments belong to the tests.
  bool OnInit() override {
    wxInitAllImageHandlers();
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  wxApp::SetInstance(new GuiTestApp);
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "the GUI tests need a display (run them under xvfb-run)\n");
    return 1;
  }
  InstallAssertReporter();
  if (!wxTheApp->CallOnInit()) {
    wxEntryCleanup();
    return 1;
  }
  const int result = RUN_ALL_TESTS();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return result;
}
