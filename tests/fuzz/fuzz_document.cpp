// Document rules: PDF, compound documents (Word, Excel, PowerPoint, any), HTML,
// source text.
#include "fuzz_harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_setup("pdf,doc,xls,ppt,htm,cpp,all:ole");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz_run(data, size);
}
