// JPEG XL: the codestream walk, the extraction rule and the whole-file check.
#include "formats/jpeg_xl.h"

#include <cstring>
#include <vector>

#include "engine/rule_api.h"
#include "formats/bmff_box.h"
#include "formats/file_kind.h"
#include "formats/rules.h"

namespace {

// --- the codestream ----------------------------------------------------------

// Fields are packed least significant bit first. Reading past the bytes given
// marks the reader short rather than failing: the caller asks for more.
class bits {
public:
    // avail counts bytes after d; no read ever touches d at or past avail, because u checks the
    // byte index before each bit.
    bits(const uint8_t* d, uint64_t avail) : d_(d), avail_(avail) {}
    bool short_of_data() const { return short_; }
    // Rounds a part-used byte up, so after zero_pad it is the offset of the next whole byte: 13
    // bits read gives 2.
    uint64_t byte_pos() const { return (pos_ + 7) / 8; }
    // Bit i of the result is the i-th next bit of the stream. On running out it sets short_ and
    // returns 0 without moving pos_ past the missing bit, so every later read stays short too.
    uint64_t u(int n)
    {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i, ++pos_) {
            if (pos_ / 8 >= avail_) {
                short_ = true;
                return 0;
            }
            // A field wider than 64 bits keeps its low 64 (such fields are
            // only stepped over).
            if (i < 64) v |= (uint64_t)(d_[pos_ / 8] >> (pos_ % 8) & 1) << i;
        }
        return v;
    }
    bool flag() { return u(1) != 0; }
    // A 32-bit field: a 2-bit selector picks one of four distributions, each
    // a constant (bits 0) or `bits` bits plus an offset.
    struct dist {
        int bits;
        uint32_t offset;
    };
    // The 2-bit selector is read before the value bits, and a short selector reads as 0 and picks
    // a. With enumeration's distributions, selector 2 and a 4-bit value of 5 give 2 + 5 = 7.
    uint32_t u32(dist a, dist b, dist c, dist d)
    {
        const dist pick[4] = {a, b, c, d};
        const dist& k = pick[u(2)];
        return (uint32_t)(k.offset + u(k.bits));
    }
    // Selector 0 gives 0, 1 gives 1..16, and 2 gives 17..272. Selector 3 reads 12 bits, then 8
    // more at each next shift while a continue flag is set, and at shift 60 ends with 4 bits that
    // fill the top of the 64.
    uint64_t u64()
    {
        switch (u(2)) {
        case 0:
            return 0;
        case 1:
            return 1 + u(4);
        case 2:
            return 17 + u(8);
        default: {
            uint64_t v = u(12);
            // A short reader's flag reads as 0, so the loop ends once the data runs out.
            for (int shift = 12; flag() && !short_; shift += 8) {
                if (shift == 60) return v | u(4) << 60;
                v |= u(8) << shift;
            }
            return v;
        }
        }
    }
    // Gives 0, 1, 2..17 or 18..81.
    uint32_t enumeration() { return u32({0, 0}, {0, 1}, {4, 2}, {6, 18}); }
    // Steps over n 16-bit floats.
    void f16s(int n) { skip(16 * (uint64_t)n); }
    // The first branch clamps pos_ for an n too large to add safely; the second marks a skip that
    // ends past the data. Either way the reader is then short.
    void skip(uint64_t n)
    {
        if (n > avail_ * 8) {
            short_ = true;
            pos_ = avail_ * 8;
            return;
        }
        pos_ += n;
        if (pos_ > avail_ * 8) short_ = true;
    }
    // Fields that end at a byte boundary are padded with zero bits.
    bool zero_pad()
    {
        // Bits left to the next byte boundary, 0 when already aligned: pos_ 13 gives 3.
        const int n = (int)((8 - pos_ % 8) % 8);
        return u(n) == 0;
    }

private:
    const uint8_t* d_;
    uint64_t avail_;
    uint64_t pos_ = 0;
    bool short_ = false;
};

using dist = bits::dist;
// V is a constant distribution that reads no bits; B reads n bits and adds offset.
constexpr dist V(uint32_t v) { return {0, v}; }
constexpr dist B(int n, uint32_t offset = 0) { return {n, offset}; }

// A bundle's extension mask. No extension is defined and no encoder writes
// one, so a set bit is taken as noise: random bytes after FF 0A would
// otherwise parse as headers four times as often.
bool extensions(bits& b) { return b.u64() == 0; }

struct size_header {
    uint32_t xsize, ysize;
};

// The small form stores a size as a multiple of 8 from 8 to 256 in 5 bits, otherwise as a u32 plus
// 1. A nonzero ratio derives xsize from ysize through the tables: ratio 2 with ysize 100 gives 100
// * 12 / 10 = 120. Nothing here rejects a size.
size_header image_size(bits& b)
{
    const bool small = b.flag();
    const uint32_t y = small ? ((uint32_t)b.u(5) + 1) * 8 : b.u32(B(9), B(13), B(18), B(30)) + 1;
    const uint32_t ratio = (uint32_t)b.u(3);
    static const uint32_t kNum[8] = {0, 1, 12, 4, 3, 16, 5, 2};
    static const uint32_t kDen[8] = {1, 1, 10, 3, 2, 9, 4, 1};
    uint32_t x;
    if (ratio == 0)
        x = small ? ((uint32_t)b.u(5) + 1) * 8 : b.u32(B(9), B(13), B(18), B(30)) + 1;
    else
        x = (uint32_t)((uint64_t)y * kNum[ratio] / kDen[ratio]);
    return {x, y};
}

// An integer depth passes up to 31 bits. A float depth needs at most 32 bits, an exponent of 2 to
// 8 bits, and at least exponent + 3 bits in all: 16 with exponent 5 passes, 8 with exponent 8
// fails.
bool bit_depth(bits& b)
{
    if (!b.flag()) {
        const uint32_t n = b.u32(V(8), V(10), V(12), B(6, 1));
        return n <= 31;
    }
    const uint32_t n = b.u32(V(32), V(16), V(24), B(6, 1));
    const uint32_t exp = (uint32_t)b.u(4) + 1;
    return n <= 32 && exp >= 2 && exp <= 8 && n >= exp + 3;
}

// Steps over two values; none are checked.
void customxy(bits& b)
{
    for (int i = 0; i < 2; ++i) b.u32(B(19), B(19, 524288), B(20, 1048576), B(21, 2097152));
}

bool valid_of(uint32_t v, std::initializer_list<uint32_t> set)
{
    for (uint32_t s : set)
        if (v == s) return true;
    return false;
}

// Colour encoding; sets want_icc when an ICC profile follows the headers.
bool colour_encoding(bits& b, bool* want_icc)
{
    *want_icc = false;
    if (b.flag()) return true;  // all default: sRGB
    *want_icc = b.flag();
    // Colour spaces above 3 are rejected.
    const uint32_t space = b.enumeration();
    if (space > 3) return false;
    // When an ICC profile is wanted, the function returns without reading the rest of the bundle;
    // metadata then stops the walk.
    if (*want_icc) return true;
    const bool xyb = space == 2;
    if (!xyb) {
        const uint32_t white = b.enumeration();
        if (!valid_of(white, {1, 2, 10, 11})) return false;
        if (white == 2) customxy(b);
    }
    // Primaries are read only for spaces other than 1 and 2.
    if (!xyb && space != 1) {
        const uint32_t primaries = b.enumeration();
        if (!valid_of(primaries, {1, 2, 9, 11})) return false;
        if (primaries == 2)
            for (int i = 0; i < 3; ++i) customxy(b);
    }
    // A set flag means a 24-bit value follows; otherwise the enumeration must be one of the listed
    // values.
    if (!xyb) {
        if (b.flag())
            b.u(24);
        else if (!valid_of(b.enumeration(), {1, 2, 8, 13, 16, 17, 18}))
            return false;
    }
    // The bundle's last enumeration must be 0..3.
    return b.enumeration() <= 3;
}

// Fails only on a type outside 0..6 and 15, or on a bit depth bit_depth rejects. A set first flag
// means every field is default and nothing more is read.
bool extra_channel(bits& b)
{
    if (b.flag()) return true;  // all default: 8-bit alpha
    const uint32_t type = b.enumeration();
    if (type > 6 && type != 15) return false;
    if (!bit_depth(b)) return false;
    b.u32(V(0), V(3), V(4), B(3, 1));  // dim_shift
    const uint32_t name = b.u32(V(0), B(4), B(5, 16), B(10, 48));
    // The name length counts bytes; skip marks the reader short when the name runs past the data.
    b.skip(8ull * name);
    if (type == 0) b.flag();                              // alpha: premultiplied
    if (type == 2) b.f16s(4);                             // spot colour
    if (type == 5) b.u32(V(1), B(2), B(4, 3), B(8, 19));  // CFA channel
    return true;
}

// xyb starts true because the xyb flag is read only when the metadata is not all default.
// animation and timecodes likewise stay false in that case.
struct image_facts {
    size_header size;
    bool xyb = true;
    uint32_t extra_channels = 0;
    bool animation = false;
    bool timecodes = false;
};

// Image metadata and the custom transform data after it.
jxl_walk metadata(bits& b, image_facts* m)
{
    // A set first flag means all-default metadata; only the transform-data flag follows it.
    if (!b.flag()) {
        const bool extra_fields = b.flag();
        if (extra_fields) {
            b.u(3);                                      // orientation
            if (b.flag()) image_size(b);                 // intrinsic size
            // A preview makes the walk report unwalkable rather than bad.
            if (b.flag()) return jxl_walk::kUnwalkable;  // a preview frame comes first
            m->animation = b.flag();
            if (m->animation) {
                // Three u32 fields are read and dropped; of the animation header only the
                // timecodes flag is kept.
                b.u32(V(100), V(1000), B(10, 1), B(30, 1));
                b.u32(V(1), V(1001), B(8, 1), B(10, 1));
                b.u32(V(0), B(3), B(16), B(32));
                m->timecodes = b.flag();
            }
        }
        if (!bit_depth(b)) return jxl_walk::kBad;
        b.flag();  // 16-bit buffers suffice
        // 1..4096 channels for the last distribution. The loop stops early when the reader runs
        // short; the caller then sees the shortness and asks for more.
        m->extra_channels = b.u32(V(0), V(1), B(4, 2), B(12, 1));
        for (uint32_t i = 0; i < m->extra_channels && !b.short_of_data(); ++i)
            if (!extra_channel(b)) return jxl_walk::kBad;
        m->xyb = b.flag();
        bool want_icc = false;
        if (!colour_encoding(b, &want_icc)) return jxl_walk::kBad;
        if (extra_fields && !b.flag()) {  // tone mapping not all default
            b.f16s(2);
            b.flag();
            b.f16s(1);
        }
        if (!extensions(b)) return jxl_walk::kBad;
        // Unwalkable is returned only after the extensions are checked, so a bundle with bad
        // fields is still called bad.
        if (want_icc) return jxl_walk::kUnwalkable;
    }
    // The matrix is read only for XYB images whose own default flag is clear. Each of the three
    // weight bits adds a fixed count of 16-bit floats.
    if (!b.flag()) {                                 // custom transform data
        if (m->xyb && !b.flag()) b.f16s(9 + 3 + 4);  // opsin inverse matrix
        const uint64_t weights = b.u(3);
        if (weights & 1) b.f16s(15);
        if (weights & 2) b.f16s(55);
        if (weights & 4) b.f16s(210);
    }
    return jxl_walk::kEnd;
}

// Rounds up, so div_ceil(257, 256) = 2. b must not be zero; callers pass group sizes and
// upsampling factors of at least 1.
uint64_t div_ceil(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// Frame types as the header's type field gives them. kUseDcFrame is the flag bit that drops the
// upsampling fields.
constexpr uint32_t kRegularFrame = 0;
constexpr uint32_t kDcFrame = 1;
constexpr uint32_t kReferenceOnly = 2;
constexpr uint32_t kSkipProgressive = 3;
constexpr uint64_t kUseDcFrame = 32;
// Noise, patches, splines, DC frame, no adaptive DC smoothing: any other
// flag bit is unknown to every encoder.
constexpr uint64_t kKnownFlags = 1 | 2 | 16 | 32 | 128;

// The defaults describe one frame with one TOC entry that ends the image.
struct frame_facts {
    bool last = true;
    uint64_t toc_entries = 1;
};

// Fails only on a mode above 4. The last distribution gives 3..6, so 5 and 6 are rejected. The
// final field is read for any mode but 0, and for any partial frame.
bool blending(bits& b, uint32_t extra_channels, bool partial)
{
    const uint32_t mode = b.u32(V(0), V(1), V(2), B(2, 3));
    if (mode > 4) return false;
    if (extra_channels && (mode == 2 || mode == 3)) b.u32(V(0), V(1), V(2), B(3, 3));
    if (extra_channels && (mode == 2 || mode == 3 || mode == 4)) b.flag();
    if (mode != 0 || partial) b.u32(V(0), V(1), V(2), V(3));
    return true;
}

bool restoration_filter(bits& b, bool modular)
{
    if (b.flag()) return true;
    // && reads the second flag only when the first is set.
    if (b.flag() && b.flag()) b.f16s(6);  // Gabor-like weights
    // The float counts depend on whether the frame is modular, and are read only for a nonzero
    // epf.
    const uint64_t epf = b.u(2);
    if (epf) {
        if (!modular && b.flag()) b.f16s(8);
        if (b.flag()) b.f16s(5);
        if (b.flag()) b.f16s(modular ? 3 : 4);
        if (modular) b.f16s(1);
    }
    return extensions(b);
}

// A frame header and the layout of its groups.
jxl_walk frame_header(bits& b, const image_facts& m, frame_facts* f)
{
    // All-default frame with 256-pixel groups. 1000 x 600 gives 4 x 3 = 12 groups and 1 x 1 of the
    // 2048-pixel units, so 1 + 1 + 1 + 12 = 15 TOC entries. A single group needs 1.
    if (b.flag()) {  // all default: one VarDCT frame, the last
        const uint64_t gx = div_ceil(m.size.xsize, 256), gy = div_ceil(m.size.ysize, 256);
        f->last = true;
        f->toc_entries =
            gx * gy == 1
                ? 1
                : 1 + div_ceil(m.size.xsize, 2048) * div_ceil(m.size.ysize, 2048) + 1 + gx * gy;
        return jxl_walk::kEnd;
    }
    const uint32_t type = b.u32(V(0), V(1), V(2), V(3));
    const bool modular = b.flag();
    const uint64_t flags = b.u64();
    if (flags & ~kKnownFlags) return jxl_walk::kBad;
    // && keeps the flag unread for XYB images.
    const bool ycbcr = !m.xyb && b.flag();
    uint32_t upsampling = 1;
    // With a DC frame in use, these fields are absent and upsampling stays 1.
    if (!(flags & kUseDcFrame)) {
        if (ycbcr)
            for (int i = 0; i < 3; ++i) b.u(2);
        upsampling = b.u32(V(1), V(2), V(4), V(8));
        for (uint32_t i = 0; i < m.extra_channels && !b.short_of_data(); ++i)
            b.u32(V(1), V(2), V(4), V(8));
    }
    uint32_t group_shift = 1;
    // Modular frames store the shift, giving groups of 128 << shift pixels; other frames keep
    // shift 1, 256-pixel groups.
    if (modular) group_shift = (uint32_t)b.u(2);
    if (!modular && m.xyb) b.u(6);  // quantisation matrix scales
    uint32_t passes = 1;
    if (type != kReferenceOnly) {
        // 1, 2, 3 or 4..11 passes. With more than one, the downsample count must stay below
        // passes. The per-pass 2-bit fields and the two lists are stepped over.
        passes = b.u32(V(1), V(2), V(3), B(3, 4));
        if (passes != 1) {
            const uint32_t downsample = b.u32(V(0), V(1), V(2), B(1, 3));
            if (downsample >= passes) return jxl_walk::kBad;
            b.u(2 * (int)(passes - 1));
            for (uint32_t i = 0; i < downsample; ++i) b.u32(V(1), V(2), V(4), V(8));
            for (uint32_t i = 0; i < downsample; ++i) b.u32(V(0), V(1), V(2), B(3));
        }
    }
    uint32_t dc_level = 0;
    if (type == kDcFrame) dc_level = b.u32(V(1), V(2), V(3), V(4));
    uint64_t xsize = m.size.xsize, ysize = m.size.ysize;
    bool partial = false;
    // DC frames never read a crop. A set flag on another frame means a crop follows; only regular
    // and skip-progressive frames store its origin.
    if (type != kDcFrame && b.flag()) {
        const dist d0 = B(8), d1 = B(11, 256), d2 = B(14, 2304), d3 = B(30, 18688);
        uint32_t x0 = 0, y0 = 0;
        if (type == kRegularFrame || type == kSkipProgressive) {
            x0 = b.u32(d0, d1, d2, d3);
            y0 = b.u32(d0, d1, d2, d3);
        }
        xsize = b.u32(d0, d1, d2, d3);
        ysize = b.u32(d0, d1, d2, d3);
        if (xsize == 0 || ysize == 0) return jxl_walk::kBad;
        // Origins are stored signed: odd values are negative.
        const int64_t sx = x0 & 1 ? -(int64_t)(x0 / 2) - 1 : (int64_t)(x0 / 2);
        const int64_t sy = y0 & 1 ? -(int64_t)(y0 / 2) - 1 : (int64_t)(y0 / 2);
        // True when the crop leaves any edge of the image uncovered. A crop that reaches past
        // every edge is not partial.
        partial = sx > 0 || sy > 0 || sx + (int64_t)xsize < (int64_t)m.size.xsize ||
                  sy + (int64_t)ysize < (int64_t)m.size.ysize;
    }
    bool replace = true;
    uint32_t duration = 0;
    f->last = true;
    if (type == kRegularFrame || type == kSkipProgressive) {
        // Only the frame's own blending mode matters below.
        bits probe = b;
        replace = probe.u32(V(0), V(1), V(2), B(2, 3)) == 0;
        if (!blending(b, m.extra_channels, partial)) return jxl_walk::kBad;
        for (uint32_t i = 0; i < m.extra_channels && !b.short_of_data(); ++i)
            if (!blending(b, m.extra_channels, partial)) return jxl_walk::kBad;
        if (m.animation) {
            duration = b.u32(V(0), V(1), B(8), B(32));
            if (m.timecodes) b.u(32);
        }
        // Only regular and skip-progressive frames carry the last flag; every other type is taken
        // as not last.
        f->last = b.flag();
    } else {
        f->last = false;
    }
    uint64_t save_as = 0;
    if (type != kDcFrame && !f->last) save_as = b.u(2);
    // The flag is present for reference-only frames. It is also present for regular or
    // skip-progressive frames that may be saved, replace with mode 0, and cover the whole image.
    const bool may_save = !f->last && (duration == 0 || save_as != 0);
    if (type == kReferenceOnly ||
        (may_save && replace && !partial && (type == kRegularFrame || type == kSkipProgressive)))
        b.flag();  // saved before the colour transform
    // The name length counts bytes, as with extra channels.
    const uint32_t name = b.u32(V(0), B(4), B(5, 16), B(10, 48));
    b.skip(8ull * name);
    if (!restoration_filter(b, modular)) return jxl_walk::kBad;
    if (!extensions(b)) return jxl_walk::kBad;

    if (type == kDcFrame) {
        // Each DC level shrinks each side 8-fold: level 1 over a 1000-pixel width gives 125.
        xsize = div_ceil(xsize, 1ull << (3 * dc_level));
        ysize = div_ceil(ysize, 1ull << (3 * dc_level));
    }
    // Upsampling shrinks the coded size the same way before groups are counted.
    xsize = div_ceil(xsize, upsampling);
    ysize = div_ceil(ysize, upsampling);
    const uint64_t group = 128ull << group_shift;
    const uint64_t groups = div_ceil(xsize, group) * div_ceil(ysize, group);
    const uint64_t dc_groups = div_ceil(xsize, group * 8) * div_ceil(ysize, group * 8);
    // A single group in a single pass needs one entry. Otherwise there are two fixed entries, one
    // per 8-group-wide unit, and one per group and pass. Two passes over 3000 x 2000 in 256-pixel
    // groups give 12 x 8 = 96 groups and 2 x 1 units, so 1 + 2 + 1 + 192 = 196.
    f->toc_entries = groups == 1 && passes == 1 ? 1 : 1 + dc_groups + 1 + groups * passes;
    return jxl_walk::kEnd;
}

// Group sizes beyond this sum are not taken as a photo's.
constexpr uint64_t kMaxCodestream = 1ull << 34;
// Caps the TOC loop; with entries each below 2^31, the sum of a frame's sizes stays far inside 64
// bits.
constexpr uint64_t kMaxTocEntries = 1 << 20;
// Bytes asked for past a frame's end for the next frame's headers.
constexpr uint64_t kFrameHeaderRoom = 4096;

}  // namespace

// Walks the headers, then frame after frame. Each frame's TOC sums its group sizes, and those
// bytes are stepped over unread until a frame marked last gives the codestream's length. Every
// call starts again from d, so a caller given kMore calls again with more bytes.
jxl_codestream_end jxl_walk_codestream(const uint8_t* d, uint64_t avail)
{
    // Asks for at bytes. When at is not past avail (0 included), it asks for avail plus
    // kFrameHeaderRoom instead, so each kMore asks beyond what was given.
    const auto more = [avail](uint64_t at) {
        return jxl_codestream_end{jxl_walk::kMore, at > avail ? at : avail + kFrameHeaderRoom};
    };
    if (avail < 2) return more(2);
    if (d[0] != 0xFF || d[1] != 0x0A) return {jxl_walk::kBad, 0};
    bits b(d + 2, avail - 2);
    image_facts m;
    m.size = image_size(b);
    const jxl_walk head = metadata(b, &m);
    // Shortness is checked before the result, because fields read short come back as zeros and the
    // result then says nothing.
    if (b.short_of_data()) return more(0);
    if (head != jxl_walk::kEnd) return {head, 0};
    if (!b.zero_pad()) return {jxl_walk::kBad, 0};
    // at counts from the FF 0A signature, 2 bytes ahead of the reader's data.
    uint64_t at = 2 + b.byte_pos();
    for (;;) {
        if (at >= avail) return more(at + kFrameHeaderRoom);
        bits fb(d + at, avail - at);
        frame_facts f;
        const jxl_walk frame = frame_header(fb, m, &f);
        if (fb.short_of_data()) return more(0);
        if (frame != jxl_walk::kEnd) return {frame, 0};
        if (f.toc_entries > kMaxTocEntries) return {jxl_walk::kBad, 0};
        if (fb.flag()) return {jxl_walk::kUnwalkable, 0};  // permuted TOC
        if (!fb.zero_pad()) return {jxl_walk::kBad, 0};
        uint64_t groups = 0;
        for (uint64_t i = 0; i < f.toc_entries && !fb.short_of_data(); ++i)
            groups += fb.u32(B(10), B(14, 1024), B(22, 17408), B(30, 4211712));
        if (fb.short_of_data()) return more(0);
        if (!fb.zero_pad()) return {jxl_walk::kBad, 0};
        if (fb.short_of_data()) return more(0);
        at += fb.byte_pos() + groups;
        // Checked after each frame, so a chain of frames stops as soon as its running length
        // passes 16 GiB.
        if (at > kMaxCodestream) return {jxl_walk::kBad, 0};
        if (f.last) return {jxl_walk::kEnd, at};
    }
}

// --- the container ------------------------------------------------------------

namespace {

// The signature box is whole in the signature; "ftyp" follows with the
// major brand "jxl ".
constexpr uint64_t kSignatureBoxLen = 12;
constexpr uint64_t kFtypMinLen = 16;
constexpr uint64_t kFtypMaxLen = 1024;
// A "jxlp" box starts with its part's index; the top bit marks the last part.
constexpr uint64_t kPartIndexLen = 4;

bool box_is(const uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// Boxes a JPEG XL container holds after "ftyp".
bool is_jxl_box(const uint8_t* type)
{
    static const char* const kTypes[] = {"jxlc", "jxlp", "jxll", "jxli", "jbrd", "Exif",
                                         "xml ", "jumb", "brob", "free", "skip"};
    for (const char* k : kTypes)
        if (box_is(type, k)) return true;
    return false;
}

bool is_codestream_box(const uint8_t* type) { return box_is(type, "jxlc") || box_is(type, "jxlp"); }

// f must hold kFtypMinLen bytes. The length must be 16..1024 and a multiple of 4, and the type and
// major brand must match.
bool ftyp_is_jxl(const uint8_t* f)
{
    const uint64_t len = rd_be32(f);
    return len >= kFtypMinLen && len <= kFtypMaxLen && len % 4 == 0 && box_is(f + 4, "ftyp") &&
           box_is(f + 8, "jxl ");
}

// Where the codestream starts in a codestream box's body.
uint64_t codestream_in_box(const uint8_t* type) { return box_is(type, "jxlp") ? kPartIndexLen : 0; }

// Walks boxes from the end of ftyp, reading a header that lies past the buffer from the source
// through far_bytes. It stops at the first box that is not a JPEG XL box or has a bad size. The
// file ends at that stop and is recorded only if a codestream box was seen.
uint64_t rule_container(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.header;
    const uint8_t* d = c.data;
    // A rejected match lets the search go on just past the signature box.
    const uint64_t reject = h + kSignatureBoxLen;
    const uint64_t ftyp = h + kSignatureBoxLen;
    if (!in_data(c, ftyp, kFtypMinLen)) return ask_more(c, kSignatureBoxLen + kFtypMinLen);
    if (!ftyp_is_jxl(d + ftyp)) return reject;
    // p counts from c.data, as in_data does; ask_more and record_file take lengths counted from h.
    uint64_t p = ftyp + rd_be32(d + ftyp);
    bool codestream = false;
    uint8_t far[kBoxLargeHeaderLen];
    for (;;) {
        const uint8_t* box = d + p;
        if (!in_data(c, p, kBoxLargeHeaderLen)) {
            const far_read got = far_bytes(state, c, p, far, kBoxLargeHeaderLen);
            if (got == far_read::kRead) {
                box = far;
            } else if (got == far_read::kPastEnd || got == far_read::kFailed) {
                break;
            } else if (!in_data(c, p, kBoxHeaderLen)) {
                // What follows the last box decides whether the file goes on.
                if (p <= c.len && data_ends_source(state, c)) break;
                return ask_more(c, p + kBoxHeaderLen - h);
            }
        }
        const uint8_t* type = box + 4;
        if (!is_jxl_box(type)) break;
        // The header bytes at hand are the far copy's kBoxLargeHeaderLen, or the rest of the
        // buffer.
        const bmff_box b = read_box_header(box, box == far ? kBoxLargeHeaderLen : c.len - p);
        // Only a 64-bit size can be short: the 8 bytes are at hand.
        if (b.got == box_read::kMore) return ask_more(c, p + kBoxLargeHeaderLen - h);
        if (b.got == box_read::kBad) break;
        uint64_t size = b.size;
        const uint64_t header = b.header;
        if (b.runs_to_end()) {
            // To the end of the file, which only the end of the source tells.
            const uint64_t source_end = state->source_start + state->source_size;
            // The box's source offset: the match's absolute position plus p's distance from the
            // header.
            const uint64_t box_at = absolute(c) + (p - h);
            if (!data_ends_source(state, c) || source_end <= box_at) break;
            size = source_end - box_at;
        }
        // A size of at least the header keeps p moving forward every pass. The file so far must
        // also fit the kind's max size.
        if (size < header || p - h + size > spec->max_size) break;
        // Only a codestream box whose header is in the buffer is looked into. The first such box
        // must open with FF 0A, or the whole match is rejected.
        if (is_codestream_box(type) && box == d + p) {
            const uint64_t at = p + header + codestream_in_box(type);
            if (!in_data(c, at, 2)) return ask_more(c, at + 2 - h);
            if (!codestream && (d[at] != 0xFF || d[at + 1] != 0x0A)) return reject;
        }
        codestream = codestream || is_codestream_box(type);
        p += size;
    }
    if (!codestream) return reject;
    const far_read end = far_end(state, c, p);
    // An end beyond the buffer that far_end leaves unsettled asks for the bytes up to it; an end
    // past the source rejects.
    if (p > c.len && end == far_read::kNotFar) return ask_more(c, p - h);
    if (end == far_read::kPastEnd) return reject;
    record_file(spec, state, p - h, absolute(c));
    return p;
}

// A codestream that is a box's content belongs to the container around it,
// which its own signature finds.
bool inside_container(const rule_call& c)
{
    const uint64_t h = c.header;
    // The look-backs stay inside data because of the h checks. A codestream right after a jxlc
    // header, or after a jxlp header and its part index, is left to the container rule.
    if (h >= kBoxHeaderLen && box_is(c.data + h - 4, "jxlc")) return true;
    return h >= kBoxHeaderLen + kPartIndexLen && box_is(c.data + h - 8, "jxlp");
}

uint64_t rule_codestream(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.header;
    if (inside_container(c)) return h + 2;
    const jxl_codestream_end got = jxl_walk_codestream(c.data + h, c.len - h);
    // A walk that needs more than the kind's max size, or that ends in anything but kEnd, lets the
    // search move on 2 bytes past the signature.
    if (got.walk == jxl_walk::kMore) {
        if (got.at > spec->max_size) return h + 2;
        return ask_more(c, got.at);
    }
    if (got.walk != jxl_walk::kEnd || got.at > spec->max_size) return h + 2;
    const uint64_t end = h + got.at;
    const far_read far = far_end(state, c, end);
    // got.at is both the codestream's length and the length ask_more takes, since both count from
    // h.
    if (end > c.len && far == far_read::kNotFar) return ask_more(c, got.at);
    if (far == far_read::kPastEnd) return h + 2;
    record_file(spec, state, got.at, absolute(c));
    return end;
}

}  // namespace

uint64_t rule_jpeg_xl(search_state* state, search_spec* spec, const rule_call& c)
{
    // The first byte tells a bare codestream, which opens with FF, from a container.
    if (c.data[c.header] == 0xFF) return rule_codestream(state, spec, c);
    return rule_container(state, spec, c);
}

// --- the whole-file check -----------------------------------------------------

jxl_whole jxl_file_whole(const uint8_t* data, size_t size)
{
    // joined gathers the codestream boxes' bytes; stream then points into it, or into data for a
    // bare codestream.
    std::vector<uint8_t> joined;
    const uint8_t* stream = data;
    uint64_t stream_len = size;
    // A file shorter than 2 bytes is walked as bare; the walk then asks for more, which comes out
    // broken.
    if (size >= 2 && data[0] != 0xFF) {
        static const uint8_t kSignature[kSignatureBoxLen] = {0,   0,   0,    0x0C, 'J',  'X',
                                                             'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
        if (size < kSignatureBoxLen + kFtypMinLen ||
            std::memcmp(data, kSignature, kSignatureBoxLen) != 0 ||
            !ftyp_is_jxl(data + kSignatureBoxLen))
            return jxl_whole::kBroken;
        uint64_t p = kSignatureBoxLen + rd_be32(data + kSignatureBoxLen);
        bool whole_box = false, last_part = false;
        // Every byte after ftyp must lie in JPEG XL boxes, each whole within data.
        while (p < size) {
            if (size - p < kBoxHeaderLen || !is_jxl_box(data + p + 4)) return jxl_whole::kBroken;
            const bmff_box b = read_box_header(data + p, size - p);
            if (b.got != box_read::kBox) return jxl_whole::kBroken;
            // A box that runs to the end takes the rest of data.
            const uint64_t len = b.runs_to_end() ? size - p : b.size, header = b.header;
            if (len > size - p) return jxl_whole::kBroken;
            const uint8_t* type = b.type;
            const uint8_t* body = data + p + header;
            const uint64_t body_len = len - header;
            if (box_is(type, "jxlc")) {
                // A jxlc box is refused after another jxlc or after any jxlp bytes were joined. A
                // jxlp box is refused after a jxlc.
                if (whole_box || !joined.empty()) return jxl_whole::kBroken;
                whole_box = true;
                joined.assign(body, body + body_len);
            } else if (box_is(type, "jxlp")) {
                // Parts come in order, none after the one marked last.
                if (whole_box || last_part || body_len < kPartIndexLen) return jxl_whole::kBroken;
                last_part = (rd_be32(body) & 0x80000000u) != 0;
                joined.insert(joined.end(), body + kPartIndexLen, body + body_len);
            }
            p += len;
        }
        // With neither a jxlc box nor a part marked last, the codestream is called broken.
        if (!whole_box && !last_part) return jxl_whole::kBroken;
        stream = joined.data();
        stream_len = joined.size();
    }
    const jxl_codestream_end got = jxl_walk_codestream(stream, stream_len);
    if (got.walk == jxl_walk::kUnwalkable) return jxl_whole::kUnknown;
    // Whole only when the walk ends exactly at the stream's end, so bytes after the last frame
    // also make it broken.
    return got.walk == jxl_walk::kEnd && got.at == stream_len ? jxl_whole::kWhole
                                                              : jxl_whole::kBroken;
}

namespace {

// A file whose codestream cannot be walked (an ICC profile, a preview) stays
// unchecked rather than called damaged.
Integrity check_jpeg_xl(const uint8_t* data, size_t size)
{
    const jxl_whole whole = jxl_file_whole(data, size);
    return whole == jxl_whole::kUnknown ? Integrity::Unchecked : mark(whole == jxl_whole::kWhole);
}

// The container's signature box, and the bare codestream.
constexpr uint8_t kJxlBoxHeader[] = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
constexpr uint8_t kJxlCodestreamHeader[] = {0xFF, 0x0A};

}  // namespace

using namespace kinds;

// Either signature starts a match, and rule_jpeg_xl tells the two apart. check_jpeg_xl judges each
// found file, and matches over 64 MiB are not recorded.
extern const file_kind kind_jxl = {row("jxl", 141, kGroupPhotos, "JPEG XL")
                                       .sig(B(kJxlBoxHeader))
                                       .sig(B(kJxlCodestreamHeader))
                                       .max(64 * MiB)
                                       .rule(rule_jpeg_xl)
                                       .all(),
                                   {check_jpeg_xl, nullptr},
                                   false};
