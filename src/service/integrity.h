// Whether a found file is whole: each kind's own structure checked to its end
// (JPEG decoded, PNG chunk CRCs and image data inflated, GIF blocks and BMP
// headers walked, PDF trailer and xref; ZIP members' CRCs, ISO-BMFF boxes
// with their samples placed in the media data and video samples' framing,
// Matroska elements, their CRC-32s and blocks of declared tracks, Ogg pages
// and their CRCs, MP3 frame
// chains, FLAC frames and their CRCs, gzip members inflated with their CRCs,
// RIFF chunks). Computed on demand for one file at a time, never during the
// scan. The containers are read through the source a piece at a time, so a
// video of any size is checked in bounded memory; the whole-file checks of
// images and PDFs hold the file and have a size cap.
#ifndef REVENNA_SERVICE_INTEGRITY_H
#define REVENNA_SERVICE_INTEGRITY_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "formats/integrity_mark.h"
#include "media/source.h"

// "unchecked", "intact", "damaged"
const char* integrity_name(Integrity mark);

// Checks the bytes of a file of the given kind, the category (folder) name
// the carve gives it, with the check its kind's descriptor names (src/formats).
// A kind without one is unchecked.
Integrity check_integrity(const char* kind, const uint8_t* data, size_t size);

// Whether the results screens can draw the files of a folder kind ("jpg").
bool kind_previewable(const char* folder);

// Reads the found file from the source and checks it. A file that cannot be
// read whole is damaged. Containers are read in pieces of at most 1 MiB at
// any size; kinds checked as a whole (JPEG, PNG, GIF, BMP, PDF, JPEG XL) over
// max_whole bytes stay unchecked. When `stop` (may be null) turns true, the
// check ends before its next piece and the file stays unchecked: a long
// video's check need not be waited for.
Integrity check_found_file(rvn_handle source, uint64_t offset, uint64_t size, const char* kind,
                           uint64_t max_whole = 64ull << 20,
                           const std::atomic<bool>* stop = nullptr);
// The same for a found file in pieces (none: the run [offset, offset + size)),
// read through a source over them.
Integrity check_found_file(rvn_handle source, const rvn_piece* pieces, size_t piece_count,
                           uint64_t offset, uint64_t size, const char* kind,
                           uint64_t max_whole = 64ull << 20,
                           const std::atomic<bool>* stop = nullptr);

#endif
