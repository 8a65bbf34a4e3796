// Shared driver of the engine's fuzz targets: the fuzzer's bytes are the whole
// source, searched for every registered type in quick and in full mode.
#ifndef REVENNA_TESTS_FUZZ_FUZZ_HARNESS_H
#define REVENNA_TESTS_FUZZ_FUZZ_HARNESS_H

#include <cstddef>
#include <cstdint>

// `types` lists what to register, comma-separated: a type name registers that
// type ("jpg", "doc", or "all" for the whole all-types set); "all:NAME"
// registers the all-types set and keeps only its entry NAME (for "ole", "zip",
// "rar" and "exe", which exist only in that set).
void fuzz_setup(const char* types);

// Runs one input. Returns 0 (libFuzzer's convention).
int fuzz_run(const uint8_t* data, size_t size);

#endif
