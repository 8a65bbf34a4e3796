// Starts the toolkit once for every test of this binary, without a display:
// these layers never create windows.
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/init.h>

namespace {

class WxEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The update check talks to servers on 127.0.0.1 that the test starts;
        // a proxy from the environment must not stand in between.
        unsetenv("HTTP_PROXY");
        unsetenv("http_proxy");
        unsetenv("HTTPS_PROXY");
        unsetenv("https_proxy");
        unsetenv("ALL_PROXY");
        unsetenv("all_proxy");
        // The program's first argument, as the application gets it.
        std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
        std::getline(cmdline, argv0_, '\0');
        argv_[0] = &argv0_[0];
        argv_[1] = nullptr;
        int argc = 1;
        init_.reset(new wxInitializer(argc, argv_));
        ASSERT_TRUE(init_->IsOk());
        wxInitAllImageHandlers();
    }
    void TearDown() override { init_.reset(); }

private:
    std::string argv0_;
    char* argv_[2];
    std::unique_ptr<wxInitializer> init_;
};

::testing::Environment* const kWxEnvironment =
    ::testing::AddGlobalTestEnvironment(new WxEnvironment);

}  // namespace
