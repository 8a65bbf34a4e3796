// The main shared by the GUI and end-to-end test binaries: starts the
// toolkit with its display (the tests run under xvfb-run), so texts are
// measured and controls rendered the way the program does; reports failed
// assertions to the standard error stream instead of a dialog, runs the
// tests, and shuts the toolkit down.
#pragma once

#include <cstdio>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>

#include "ui/widgets/jt_skin.h"

class DisplayTestApp : public wxApp {
public:
    // No command-line parsing: the remaining arguments belong to the tests.
    bool OnInit() override
    {
        wxInitAllImageHandlers();
        return true;
    }
};

// `kind` names the tests in the message printed when there is no display.
inline int RunTestsOnDisplay(int argc, char** argv, const char* kind)
{
    testing::InitGoogleTest(&argc, argv);
    wxApp::SetInstance(new DisplayTestApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "the %s tests need a display (run them under xvfb-run)\n", kind);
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
