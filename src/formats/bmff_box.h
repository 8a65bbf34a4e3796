// The header of an ISO base media box, as the MP4/HEIF rule, the MP4/HEIF
// check and the JPEG XL container read it. Each walker keeps its own policy:
// what a box that runs to the end of the file means, which types it follows,
// what it does with a box past the bytes it holds.
#ifndef REVENNA_FORMATS_BMFF_BOX_H
#define REVENNA_FORMATS_BMFF_BOX_H

#include <cstdint>

#include "formats/check_io.h"

// A box: size (BE32) and type; size 1: a 64-bit size follows the type;
// size 0: the box runs to the end of the file.
constexpr uint64_t kBoxHeaderLen = 8;
constexpr uint64_t kBoxLargeHeaderLen = 16;

enum class box_read {
    kMore,  // the header runs past the bytes given
    kBad,   // no box starts here
    kBox,
};

struct bmff_box {
    box_read got;
    uint64_t size;        // the whole box; 0: to the end of the file
    uint64_t header;      // kBoxHeaderLen, or kBoxLargeHeaderLen with a 64-bit size
    const uint8_t* type;  // 4 bytes
    bool runs_to_end() const { return size == 0; }
};

// The box header at p, of which avail bytes can be read. A 64-bit size of 0
// is no box: only the 32-bit size says "to the end".
inline bmff_box read_box_header(const uint8_t* p, uint64_t avail)
{
    if (avail < kBoxHeaderLen) return {box_read::kMore, 0, 0, nullptr};
    const uint8_t* type = p + 4;
    if (!is_box_type(type)) return {box_read::kBad, 0, 0, type};
    const uint64_t size = rd_be32(p);
    if (size == 0) return {box_read::kBox, 0, kBoxHeaderLen, type};
    if (size != 1)
        return {size < kBoxHeaderLen ? box_read::kBad : box_read::kBox, size, kBoxHeaderLen, type};
    if (avail < kBoxLargeHeaderLen) return {box_read::kMore, 0, kBoxLargeHeaderLen, type};
    const uint64_t large = rd_be64(p + 8);
    return {large < kBoxLargeHeaderLen ? box_read::kBad : box_read::kBox, large, kBoxLargeHeaderLen,
            type};
}

#endif
