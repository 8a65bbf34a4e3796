// JPEG XL: the bare codestream (FF 0A) and the ISO-BMFF container ("JXL "
// signature box, "ftyp" brand "jxl ", the codestream in "jxlc" or "jxlp"
// boxes). The codestream walk is shared by the extraction rule and the
// integrity check.
#ifndef REVENNA_FORMATS_JPEG_XL_H
#define REVENNA_FORMATS_JPEG_XL_H

#include <cstddef>
#include <cstdint>

enum class jxl_walk {
    kEnd,         // the last frame ends `at` bytes in
    kMore,        // the walk needs `at` bytes in all to go on
    kBad,         // no codestream: a header breaks its rules
    kUnwalkable,  // a part the walk cannot step over (an ICC profile coded
                  // with the entropy coder, a permuted TOC, a preview)
};

struct jxl_codestream_end {
    jxl_walk walk;
    uint64_t at;
};

// Walks the codestream at d (avail bytes of it given) from its signature
// through the headers and every frame's TOC to the end of the last frame.
jxl_codestream_end jxl_walk_codestream(const uint8_t* d, uint64_t avail);

enum class jxl_whole { kWhole, kBroken, kUnknown };

// Whether the size bytes at data are one JPEG XL file, bare or in its
// container: the container's boxes tile the file and hold one codestream,
// and the codestream's last frame ends where the codestream does. kUnknown
// when the codestream holds a part the walk cannot step over.
jxl_whole jxl_file_whole(const uint8_t* data, size_t size);

#endif
