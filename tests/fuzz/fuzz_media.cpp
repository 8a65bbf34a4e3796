// Media rules: MPEG, RIFF (AVI, WAVE), ASF, QuickTime.
#include "fuzz_harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_setup("mpg,avi,wmv,mov,wav,vjpeg,rif");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz_run(data, size);
}
