// Damage to one chunk of a one-segment E01 made by ewfacquirestream, for the
// tests of what a damaged evidence file reads as. An E01 segment is a chain of
// sections, each led by a 76-byte descriptor (type, offset of the next
// section, size); the "table" section lists where each chunk's data starts,
// relative to its base offset, with the top bit set for a compressed chunk.
// A chunk stored uncompressed is followed by the Adler-32 of its data.
#ifndef REVENNA_TESTS_EWF_CHUNKS_H
#define REVENNA_TESTS_EWF_CHUNKS_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "test_files.h"

namespace ewf_chunks {

inline uint64_t le(const std::vector<uint8_t>& b, size_t at, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + (size_t)i];
    return v;
}

inline uint32_t adler32(const uint8_t* data, size_t n)
{
    uint32_t a = 1, b = 0;
    for (size_t i = 0; i < n; ++i) {
        a = (a + data[i]) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

// Where chunk `index` starts in the segment file and whether it is
// compressed; false when the file has no table that lists it.
inline bool chunk_at(const std::vector<uint8_t>& e01, uint32_t index, uint64_t* at, bool* packed)
{
    constexpr size_t kFileHeader = 13, kDescriptor = 76;
    for (size_t off = kFileHeader; off + kDescriptor <= e01.size();) {
        const std::string type(reinterpret_cast<const char*>(&e01[off]),
                               strnlen(reinterpret_cast<const char*>(&e01[off]), 16));
        const uint64_t next = le(e01, off + 16, 8);
        if (type == "table") {
            const size_t head = off + kDescriptor;
            const uint32_t entries = (uint32_t)le(e01, head, 4);
            const uint64_t base = le(e01, head + 8, 8);
            const size_t entry = head + 24 + 4 * (size_t)index;
            if (index >= entries || entry + 4 > e01.size()) return false;
            const uint32_t value = (uint32_t)le(e01, entry, 4);
            *at = base + (value & 0x7FFFFFFFu);
            *packed = (value & 0x80000000u) != 0;
            return true;
        }
        if (type == "done" || next <= off) return false;
        off = (size_t)next;
    }
    return false;
}

// Flips one byte `into` bytes inside the stored data of chunk `index` of the
// E01 at `path`. With `keep_checksum` (an uncompressed chunk only) the
// chunk's Adler-32 is made to fit the changed data, so that only the media's
// stored hash can tell. False when the chunk cannot be found or changed.
inline bool flip_chunk_byte(const std::string& path, uint32_t index, size_t into,
                            bool keep_checksum, uint32_t chunk_size = 32768)
{
    std::vector<uint8_t> e01 = ReadBytes(path);
    uint64_t at = 0;
    bool packed = false;
    if (!chunk_at(e01, index, &at, &packed) || at + into >= e01.size()) return false;
    e01[(size_t)(at + into)] ^= 0xFF;
    if (keep_checksum) {
        if (packed || at + chunk_size + 4 > e01.size()) return false;
        const uint32_t sum = adler32(&e01[(size_t)at], chunk_size);
        for (int i = 0; i < 4; ++i)
            e01[(size_t)at + chunk_size + (size_t)i] = (uint8_t)(sum >> (8 * i));
    }
    return WriteBytes(path, e01);
}

}  // namespace ewf_chunks

#endif
