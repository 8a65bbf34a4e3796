// Archive and program rules: ZIP with the documents and packages stored as
// ZIP, RAR, PE executables.
#include "fuzz_harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_setup("sxw,sxc,sxi,all:zip,all:rar,all:exe,docx,xlsx,pptx,odt,ods,odp,epub,jar,apk");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz_run(data, size);
}
