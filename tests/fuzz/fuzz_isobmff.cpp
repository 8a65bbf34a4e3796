// ISO base media rule: every kind told by the ftyp brand.
#include "fuzz_harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_setup("mp4,m4v,m4a,qt,3gp,3g2,heic,heif,avif,cr3");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz_run(data, size);
}
