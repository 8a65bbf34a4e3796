// The steps of a JPEG's marker stream, as the JPEG rule and the JPEG check
// take them: the marker segment at a position, and the end of the
// entropy-coded data after a scan header.
#ifndef REVENNA_FORMATS_JPEG_MARKER_H
#define REVENNA_FORMATS_JPEG_MARKER_H

#include <cstdint>
#include <cstring>

constexpr uint8_t kJpegSoi = 0xD8;
constexpr uint8_t kJpegEoi = 0xD9;
constexpr uint8_t kJpegSos = 0xDA;  // start of scan: entropy-coded data follows
constexpr uint8_t kJpegTem = 0x01;
// No limit on the fill bytes before a marker.
constexpr int kJpegAnyFill = -1;

inline bool jpeg_is_restart(uint8_t m) { return m >= 0xD0 && m <= 0xD7; }

// SOI, EOI, RST0-7 and TEM stand alone; every other marker is followed by
// the length of its segment, which counts itself.
inline bool jpeg_has_length(uint8_t m)
{
    return m != kJpegSoi && m != kJpegEoi && m != kJpegTem && !jpeg_is_restart(m);
}

enum class jpeg_read {
    kMore,    // the marker or its length runs past the bytes given
    kBad,     // no marker here, FF 00, too many fill bytes, or a length below 2
    kMarker,  // a marker, and its segment when it has one
};

struct jpeg_segment {
    jpeg_read got;
    uint8_t marker;
    uint64_t at;      // the marker's FF, after any fill bytes
    uint64_t length;  // the segment's length field; 0 for a marker without one
    uint64_t end;     // where the next marker stands (may lie past the bytes given)
};

// The marker segment at d[p], of d[0, avail). A marker may be led by fill
// bytes (FF), at most max_fill of them unless max_fill is kJpegAnyFill. With
// tem_has_length, TEM is read as a segment: among the headers it is a
// damaged marker byte whose segment's length still follows.
inline jpeg_segment jpeg_next_segment(const uint8_t* d, uint64_t p, uint64_t avail, int max_fill,
                                      bool tem_has_length = false)
{
    jpeg_segment s{jpeg_read::kMore, 0, p, 0, 0};
    const auto with = [&s](jpeg_read got) {
        s.got = got;
        return s;
    };
    if (p >= avail || avail - p < 2) return s;
    if (d[p] != 0xFF) return with(jpeg_read::kBad);
    for (int fill = 0; d[p + 1] == 0xFF; ++fill) {
        if (fill == max_fill) return with(jpeg_read::kBad);
        if (avail - ++p < 2) return s;
    }
    s.at = p;
    s.marker = d[p + 1];
    if (s.marker == 0x00) return with(jpeg_read::kBad);  // stuffing, not a marker
    if (!jpeg_has_length(s.marker) && !(tem_has_length && s.marker == kJpegTem)) {
        s.end = p + 2;
        return with(jpeg_read::kMarker);
    }
    if (avail - p < 4) return s;
    s.length = (uint64_t)(d[p + 2] << 8 | d[p + 3]);
    if (s.length < 2) return with(jpeg_read::kBad);
    s.end = p + 2 + s.length;
    return with(jpeg_read::kMarker);
}

// Where the entropy-coded data from d[p] ends: the FF of the first marker in
// it that is not a restart marker, with FF 00 (a stuffed data byte) and fill
// bytes stepped over. avail when no such marker lies within d[0, avail).
inline uint64_t jpeg_entropy_end(const uint8_t* d, uint64_t p, uint64_t avail)
{
    while (p < avail && avail - p >= 2) {
        const void* ff = std::memchr(d + p, 0xFF, (size_t)(avail - 1 - p));
        if (!ff) break;
        p = (uint64_t)(static_cast<const uint8_t*>(ff) - d);
        const uint8_t m = d[p + 1];
        if (m != 0x00 && m != 0xFF && !jpeg_is_restart(m)) return p;
        ++p;
    }
    return avail;
}

#endif
