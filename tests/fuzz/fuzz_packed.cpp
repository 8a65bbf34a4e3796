// Database, compressed-file and ELF rules: SQLite, 7z, gzip, xz, bzip2, ELF.
#include "fuzz_harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_setup("sqlite,7z,gz,xz,bz2,elf");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz_run(data, size);
}
