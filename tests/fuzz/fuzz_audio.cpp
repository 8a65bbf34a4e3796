// Audio rules: MP3 (both signatures), FLAC, Ogg and Opus.
#include "fuzz_harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_setup("mp3,flac,ogg,opus");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz_run(data, size);
}
