// Whether a found file is whole: each kind's own structure checked to its end
// (JPEG decoded, PNG chunk CRCs and image data inflated, GIF blocks and BMP
// headers walked, ZIP members' CRCs, ISO-BMFF boxes, PDF trailer and xref).
// Computed on demand for one file at a time, never during the scan.
#ifndef REVENNA_RVN_INTEGRITY_H
#define REVENNA_RVN_INTEGRITY_H

#include <cstddef>
#include <cstdint>

#include "rvn/rvn_handle.h"

enum class Integrity {
    Unchecked,   // no check for this kind, or too large to check
    Intact,      // the structure holds together to the end
    Damaged,     // a CRC, a decode or the structure failed, or the data ends early
};

// "unchecked", "intact", "damaged"
const char* integrity_name(Integrity mark);

// Checks the bytes of a file of the given kind (the category name: "jpg",
// "png", "gif", "bmp", "zip", "sxw", "sxc", "sxi", "mov", "pdf").
Integrity check_integrity(const char* kind, const uint8_t* data, size_t size);

// Reads the found file from the source and checks it. A file that cannot be
// read whole is damaged; files over max_size stay unchecked.
Integrity check_found_file(rvn_handle source, uint64_t offset, uint64_t size, const char* kind,
                           uint64_t max_size = 512ull << 20);

#endif
