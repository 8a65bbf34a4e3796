// The CRCs of the audio formats, shared by the audio rules and the integrity
// check: MSB-first tables of FLAC's CRC-8 (x^8+x^2+x+1) and CRC-16 (0x8005),
// and Ogg's CRC-32 (0x04C11DB7), all starting from 0 with no final xor.
#ifndef REVENNA_ENGINE_CRC_TABLES_H
#define REVENNA_ENGINE_CRC_TABLES_H

#include <cstddef>
#include <cstdint>

template <typename T, T kPoly>
struct crc_table {
    T v[256];
    constexpr crc_table() : v()
    {
        constexpr int bits = 8 * (int)sizeof(T);
        for (int i = 0; i < 256; ++i) {
            T r = (T)((T)i << (bits - 8));
            for (int k = 0; k < 8; ++k)
                r = (T)((r >> (bits - 1)) & 1 ? (T)(r << 1) ^ kPoly : (T)(r << 1));
            v[i] = r;
        }
    }
};
inline constexpr crc_table<uint8_t, 0x07> kCrc8{};
inline constexpr crc_table<uint16_t, 0x8005> kCrc16{};
inline constexpr crc_table<uint32_t, 0x04C11DB7> kCrc32{};

// FLAC's CRC-8 of n bytes (a frame header's).
inline uint8_t flac_crc8(const uint8_t* p, size_t n)
{
    uint8_t crc = 0;
    for (size_t i = 0; i < n; ++i) crc = kCrc8.v[crc ^ p[i]];
    return crc;
}
// FLAC's CRC-16 carried over one more byte.
inline uint16_t crc16_step(uint16_t crc, uint8_t b)
{
    return (uint16_t)((uint16_t)(crc << 8) ^ kCrc16.v[(uint8_t)(crc >> 8) ^ b]);
}
// Ogg's CRC-32 carried over n more bytes.
inline uint32_t ogg_crc(uint32_t crc, const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i) crc = (crc << 8) ^ kCrc32.v[(uint8_t)(crc >> 24) ^ p[i]];
    return crc;
}

#endif
