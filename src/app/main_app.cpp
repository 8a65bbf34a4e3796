// The program's application object: prepares what every window takes for
// granted (theme archive, image decoders, preview cache folder, settings,
// face table) and opens the main frame.
#include <wx/app.h>
#include <wx/image.h>
#include <wx/log.h>

#include "common/product_settings.h"
#include "common/cache_folder.h"
#include "common/image_util.h"
#include "common/paths.h"
#include "common/product.h"
#include "theme/face.h"
#include "ui/widgets/jt_skin.h"
#include "ui/main_window.h"

class MainApp : public wxApp {
public:
    bool OnInit() override;
    int OnExit() override;
};

wxIMPLEMENT_APP(MainApp);

bool MainApp::OnInit()
{
    // Failed assertions go to the standard error stream, never to a dialog.
    InstallAssertReporter();
    RegisterArchiveHandler();
    wxInitAllImageHandlers();

    // No log message of start-up reaches the user.
    wxLogNull quiet;
    CreateCacheFolder();

    SetProductSettings(new ProductSettings(GetOptionFilePath()));
    GetProductSettings()->Load();

    // A missing or broken face file leaves the values at zero.
    LoadFaceFile(GetFaceFilePath());

    MainWindow* frame = new MainWindow;
    if (!frame->Create(MainWindowBase::ID_MAIN_FRAME, GetProductName())) {
        // Without its window the program could only wait forever.
        delete frame;
        RemoveCacheFolder();
        return false;
    }
    SetTopWindow(frame);
    frame->Show();
    return true;
}

int MainApp::OnExit()
{
    SetProductSettings(nullptr);
    return 0;
}
