// The source opener over small damaged containers: the fuzzer's bytes are
// written to a file and opened as a user's image would be, through whichever
// library the bytes' signature picks (libewf, libvhdi, libvmdk, libqcow) or
// raw. An open may fail; it must never crash, hang or leak, and a source it
// gives must answer reads anywhere and report a size it can hold to.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "service/partition_table.h"
#include "media/source.h"

namespace {

std::string g_path;  // the file each input is written to

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz open: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // In a folder of its own: a VMDK descriptor names its extent files
    // beside it, an E01 its further segments.
    char dir[] = "/tmp/revenna-fuzz-open-XXXXXX";
    if (!mkdtemp(dir)) fail("no temporary folder");
    // The name an evidence file's first segment has, so that the segment
    // glob runs as it does on a real one.
    g_path = std::string(dir) + "/image.E01";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(g_path.c_str(), "wb");
    if (!f) fail("cannot write the input");
    if (size && std::fwrite(data, 1, size, f) != size) fail("cannot write the input");
    std::fclose(f);

    char* error = nullptr;
    rvn_handle source = rvn_open_source(g_path.c_str(), &error);
    if (source == RVN_NO_HANDLE) {
        if (!error || !error[0]) fail("an open failed without a reason");
        free(error);
        return 0;
    }
    if (error) fail("an open succeeded with a reason");
    uint64_t media = 0;
    if (!rvn_source_size(source, &media)) fail("a source without a size");
    // Only a raw file may be empty; a container states its media.
    if (media == 0 && std::string(rvn_source_format(source)) != "raw")
        fail("a container without media");
    // Reads at the start, the end, past the end and across the middle.
    std::vector<uint8_t> buf(65536);
    const uint64_t points[] = {0, media / 2, media > 4096 ? media - 4096 : 0, media, media + 512};
    for (uint64_t at : points) {
        long long got = rvn_read_at(source, at, buf.data(), buf.size());
        if (got > (long long)buf.size()) fail("a read gave more than asked");
        if (got > 0 && at >= media) fail("a read past the media's end gave bytes");
    }
    std::vector<disk_layout_entry> layout;
    rvn_read_partition_table(source, &layout);
    for (const disk_layout_entry& e : layout)
        if (e.length && (e.start >= media || e.length > media - e.start))
            fail("a partition past the media");
    rvn_stored_hash hashes[2];
    rvn_source_hashes(source, hashes, 2);
    rvn_close(source);
    return 0;
}
