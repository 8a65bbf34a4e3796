// revenna-carve --devices: the media tree as the program sees it.
#include <cstdio>

#include "cli/carve.h"

int cli_list_devices(const CarveOptions&)
{
    std::fprintf(stderr, "revenna-carve: listing devices is not available yet\n");
    return kExitSource;
}
