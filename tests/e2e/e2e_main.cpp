// The main of the end-to-end test binary: the toolkit is started on the
// display the program under test also uses (xvfb-run), so that the test can
// measure texts and render controls the way the program does.
#include <cstdio>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>

#include "window/base/jt_skin.h"

namespace {

class E2eTestApp : public wxApp {
 public:
  bool OnInit() override {
    wxInitAllImageHandlers();
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  wxApp::SetInstance(new E2eTestApp);
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "the end-to-end tests need a display (run them under xvfb-run)\n");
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
