// TIFF and camera raw rules.
#include "fuzz_harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Registers these types once, before libFuzzer passes in any input.
    fuzz_setup("tif,dng,cr2,nef,arw,orf,rw2,pef,srw");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Searches each input in quick then full mode; always returns 0.
    return fuzz_run(data, size);
}
