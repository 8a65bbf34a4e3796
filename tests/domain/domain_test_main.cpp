// The domain tests run with the toolkit initialised but without a display.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <wx/image.h>
#include <wx/init.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    wxInitializer initializer;
    if (!initializer.IsOk()) {
        std::fprintf(stderr, "cannot initialise the toolkit\n");
        return 1;
    }
    wxInitAllImageHandlers();
    const int result = RUN_ALL_TESTS();
    // Like the program, end at once: the preview thread never returns, and
    // tearing the toolkit down under it would race with it.
    std::fflush(nullptr);
    std::_Exit(result);
}
