// Byte builders of the engine's tests: values and runs of bytes laid into a
// buffer at a given position, as the formats' own writers lay them.
#ifndef REVENNA_TESTS_ENGINE_BYTE_BUILDERS_H
#define REVENNA_TESTS_ENGINE_BYTE_BUILDERS_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Copies bytes (or a text without its NUL) to `at`, growing the buffer with
// zeros when it ends before them.
inline void put(std::vector<uint8_t>& b, size_t at, const std::vector<uint8_t>& bytes)
{
    if (b.size() < at + bytes.size()) b.resize(at + bytes.size(), 0);
    if (!bytes.empty()) std::memcpy(b.data() + at, bytes.data(), bytes.size());
}
inline void put_text(std::vector<uint8_t>& b, size_t at, const std::string& text)
{
    if (b.size() < at + text.size()) b.resize(at + text.size(), 0);
    std::memcpy(b.data() + at, text.data(), text.size());
}

// Writes an integer of n bytes at `at`, which must lie inside the buffer.
template <int n>
inline void put_le(std::vector<uint8_t>& b, size_t at, uint64_t v)
{
    for (int i = 0; i < n; ++i) b[at + (size_t)i] = (uint8_t)(v >> (8 * i));
}
template <int n>
inline void put_be(std::vector<uint8_t>& b, size_t at, uint64_t v)
{
    for (int i = 0; i < n; ++i) b[at + (size_t)i] = (uint8_t)(v >> (8 * (n - 1 - i)));
}
inline void put_le16(std::vector<uint8_t>& b, size_t at, uint16_t v) { put_le<2>(b, at, v); }
inline void put_le32(std::vector<uint8_t>& b, size_t at, uint32_t v) { put_le<4>(b, at, v); }
inline void put_le64(std::vector<uint8_t>& b, size_t at, uint64_t v) { put_le<8>(b, at, v); }
inline void put_be16(std::vector<uint8_t>& b, size_t at, uint16_t v) { put_be<2>(b, at, v); }
inline void put_be32(std::vector<uint8_t>& b, size_t at, uint32_t v) { put_be<4>(b, at, v); }

// Reads back a little-endian integer at `at`.
inline uint16_t get_le16(const std::vector<uint8_t>& b, size_t at)
{
    return (uint16_t)(b[at] | b[at + 1] << 8);
}
inline uint32_t get_le32(const std::vector<uint8_t>& b, size_t at)
{
    return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 |
           (uint32_t)b[at + 3] << 24;
}

#endif
