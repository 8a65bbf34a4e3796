// Every type at once: the all-types set and then every named type it does not
// hold under the same name (under the harness's size cap those would be exact
// copies of its entries).
#include "fuzz_harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_setup("all,avi,wav,vjpeg,doc,xls,ppt,cpp,sxw,sxc,sxi,wpd");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz_run(data, size);
}
