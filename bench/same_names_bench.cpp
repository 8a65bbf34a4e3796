// same_names_bench DIR COUNT [SIZE]: writes COUNT found files all named
// "aaaaaa.jpg" (SIZE bytes each, default 1000, read from memory) into the new
// folder DIR/out through one recovery writer, as a card of many same-named
// photos is recovered, and prints "<count> files in <seconds> s, <names
// tried> names tried". The folder is left for the caller to remove.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "service/recovery_writer.h"
#include "media/source.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: same_names_bench DIR COUNT [SIZE]\n");
        return 2;
    }
    const std::string out = std::string(argv[1]) + "/out";
    const long count = std::atol(argv[2]);
    const size_t size = argc > 3 ? (size_t)std::atol(argv[3]) : 1000;
    std::vector<uint8_t> bytes(size + 4096, 0x5A);
    rvn_handle source = rvn_open_memory(bytes.data(), bytes.size(), 0);
    rvn_file file{};
    file.offset = 4096;
    file.size = size;
    recovery_writer writer;
    int error = 0;
    if (writer.open(out, true, &error) != output_refusal::none) {
        std::fprintf(stderr, "same_names_bench: %s cannot be used\n", out.c_str());
        return 1;
    }
    const auto began = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i) {
        recovery_request request;
        request.file = &file;
        request.holder = source;
        request.folder = "jpg";
        request.name = "aaaaaa.jpg";
        if (!writer.write(request).whole) {
            std::fprintf(stderr, "same_names_bench: file %ld not written\n", i);
            return 1;
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("%ld files in %.2f s, %llu names tried\n", count, seconds,
                (unsigned long long)writer.names_tried());
    rvn_close(source);
    return 0;
}
