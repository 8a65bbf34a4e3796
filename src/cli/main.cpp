// revenna-carve: finds and recovers files in a disk image or a block device.
#include <cstdio>
#include <string>

#include "cli/card_text.h"
#include "cli/carve.h"
#include "cli/cli_options.h"
#include "platform/disk_access.h"

int main(int argc, char** argv)
{
    CarveOptions options;
    std::string error;
    if (!parse_carve_options(argc, argv, &options, &error)) {
        // The message quotes the arguments, which may be names copied from a card.
        std::fprintf(stderr, "revenna-carve: %s\nTry 'revenna-carve --help'.\n",
                     terminal_text(error).c_str());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(carve_usage(), stdout);
        return kExitDone;
    }
    if (options.version) {
        std::fputs(carve_version_text().c_str(), stdout);
        return kExitDone;
    }
    if (options.list_types) {
        std::fputs(carve_type_words().c_str(), stdout);
        return kExitDone;
    }
    // A user without rights to a disk node gets it through the system's
    // disk service, where its policy lets them.
    rvn_use_disk_service();
    if (options.devices) return cli_list_devices(options);
    return run_carve(options);
}
