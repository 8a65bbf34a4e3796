// Rejoining a JPEG whose data lies in pieces on a medium without a file
// system to say where they are: a camera card that was quick-formatted or
// whose table was lost. A camera writes a photo into the free clusters in
// order, so a photo that met a used cluster goes on further along the card.
//
// The entropy-coded data is walked here by its own Huffman decoder, not by
// libjpeg-turbo: the walk stops at the first symbol that cannot belong to
// the image (a code no table holds, a block run past its 64 coefficients, a
// DC value out of range, a marker inside an MCU, a restart out of turn, a
// cluster of one byte over and over), which locates the break to the cluster
// it lies in; its state at every cluster start is kept, so each candidate
// continuation is tried from the break without decoding the first piece
// again; and a join is only kept when its decode ends at EOI after exactly
// the image's number of MCUs, then decodes cleanly in libjpeg-turbo too.
// libjpeg-turbo decodes garbage without a word in many cases (a run past the
// block's end, a DC value out of range) and cannot resume from a saved
// state. Baseline, extended sequential and progressive (Huffman) images are
// walked; a progressive walk keeps which coefficients are nonzero, which its
// refinement scans need. Arithmetic-coded, lossless and 12-bit ones are not
// rejoined.
//
// Where the walk cannot check the bytes (a segment stepped over by its
// length, refinement bits between two Huffman symbols) for a whole cluster
// next to a break, a continuation one cluster earlier or later decodes just
// as well: such a break is not taken, and the photo is left as it was found.
// So is a break in a progressive image's refinement scan, whose end-of-band
// runs make up for a skipped cluster; and a progressive join is only taken
// when no other join decodes.
#ifndef REVENNA_FORMATS_JPEG_REJOIN_H
#define REVENNA_FORMATS_JPEG_REJOIN_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

// One run of the file's bytes on the source.
struct jpeg_piece {
    uint64_t offset;
    uint64_t length;
    bool operator==(const jpeg_piece& o) const { return offset == o.offset && length == o.length; }
};

// Reads n bytes at a source offset into out; the count read, below n (or
// negative) where the source ends or cannot be read.
using source_read_fn = std::function<long long(uint64_t offset, void* out, size_t n)>;
// Whether another found file holds any byte of [offset, offset + length).
using range_claimed_fn = std::function<bool(uint64_t offset, uint64_t length)>;

struct jpeg_rejoin_request {
    source_read_fn read;
    uint64_t start = 0;        // the JPEG's SOI, a cluster start
    uint64_t cluster = 4096;   // the file system's allocation unit
    uint64_t region_end = 0;   // no piece runs past it
    range_claimed_fn claimed;  // empty: nothing else is claimed
    // How far past a break its continuation is looked for.
    uint64_t search_span = 64ull << 20;
    int max_pieces = 4;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    std::function<bool()> stop;  // asked now and then; true: give up (empty: never)
};

// The pieces of the JPEG at request.start, in file order, when it breaks off
// and a continuation was found that decodes to its end; empty when the image
// is whole as it lies, no join decodes, the image is not walked here
// (arithmetic-coded, lossless, 12-bit), or the time ran out.
std::vector<jpeg_piece> jpeg_rejoin(const jpeg_rejoin_request& request);

// The cluster size the found files' starts agree on: the largest power of two
// up to 64 KiB by which nine in ten of at least three starts share one
// remainder; 4 KiB when they do not agree.
uint64_t rejoin_cluster_size(const std::vector<uint64_t>& starts);

#endif
