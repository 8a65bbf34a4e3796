// The JPEG rejoin: a walk of the marker stream and the Huffman-coded scans
// over the file's pieces, kept at every cluster start, and the search of the
// clusters after a break for the one the walk goes on through to EOI.
#include "formats/jpeg_rejoin.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <memory>
#include <utility>

#include "formats/file_kind.h"

// JPEG's kind: its integrity check confirms a join.
extern const file_kind kind_jpg;

namespace {

// Markers the walk reads (ITU T.81, table B.1).
constexpr uint8_t kSoi = 0xD8;
constexpr uint8_t kEoi = 0xD9;
constexpr uint8_t kSos = 0xDA;
constexpr uint8_t kDqt = 0xDB;
constexpr uint8_t kDri = 0xDD;
constexpr uint8_t kDht = 0xC4;
constexpr uint8_t kSofBaseline = 0xC0;
constexpr uint8_t kSofExtended = 0xC1;
constexpr uint8_t kSofProgressive = 0xC2;
constexpr uint8_t kRst0 = 0xD0;
constexpr uint8_t kCom = 0xFE;
constexpr int kMaxFill = 16;  // fill bytes (FF) before a marker

constexpr int kMaxComponents = 4;
constexpr int kMaxTables = 4;
constexpr int kCoefficients = 64;
// 8-bit samples: a DC difference has at most 11 bits, an AC value 10, and a
// quantised DC value lies within +-2047.
constexpr int kMaxDcBits = 11;
constexpr int kMaxAcBits = 10;
constexpr int kMaxDcValue = 2047;
constexpr uint8_t kZeroRun = 0xF0;     // ZRL: sixteen zero coefficients
constexpr int kMaxSuccessiveBit = 13;  // Ah and Al of a progressive scan

constexpr int kLookBits = 9;  // codes up to this long are decoded by one lookup
constexpr int kMaxCodeBits = 16;

constexpr uint64_t kChunk = 256 << 10;
constexpr size_t kChunksKept = 8;
constexpr size_t kMaxPieces = 8;
// Cluster starts before the failure tried as the break: within scan data a
// wrong byte shows within a few hundred bytes; a segment skipped by its
// length (an Exif block) shows nothing until the marker after it.
constexpr int kMaxScanBreaks = 4;
constexpr int kMaxSegmentBreaks = 16;
constexpr uint64_t kMaxJoined = 64ull << 20;
// Runs of the image's data told apart after a break, and how many of them,
// nearest first, are taken as the next piece.
constexpr size_t kMaxRuns = 64;
constexpr size_t kMaxForks = 3;
constexpr int kStepsPerClockCheck = 4096;

struct Huffman {
    bool defined = false;
    uint8_t look_len[1 << kLookBits] = {};  // 0: the code is longer than kLookBits
    uint8_t look_sym[1 << kLookBits] = {};
    int32_t maxcode[kMaxCodeBits + 1] = {};  // -1: no code of that length
    int32_t valptr[kMaxCodeBits + 1] = {};   // vals index of a code, less the code
    uint8_t vals[256] = {};
};

// The tables a DHT defines; a later DHT makes a new set, so that a saved walk
// still points at the tables it used.
struct TableSet {
    Huffman dc[kMaxTables];
    Huffman ac[kMaxTables];
};

// Builds a table from the DHT's counts of codes per length (canonical codes,
// T.81 annex C); false when the counts overflow the code space.
bool build_huffman(Huffman& h, const uint8_t* counts, const uint8_t* vals, int n)
{
    h = Huffman{};
    std::memcpy(h.vals, vals, (size_t)n);
    int32_t code = 0;
    int k = 0;
    for (int len = 1; len <= kMaxCodeBits; ++len) {
        const int count = counts[len - 1];
        h.valptr[len] = k - code;
        for (int i = 0; i < count; ++i, ++code, ++k) {
            if (len <= kLookBits) {
                const int shift = kLookBits - len;
                for (int fill = 0; fill < (1 << shift); ++fill) {
                    h.look_len[(code << shift) | fill] = (uint8_t)len;
                    h.look_sym[(code << shift) | fill] = vals[k];
                }
            }
        }
        h.maxcode[len] = count ? code - 1 : -1;
        if (code > (1 << len)) return false;
        code <<= 1;
    }
    h.defined = true;
    return true;
}

// ---------------------------------------------------------------------------
// The bytes: source chunks, and the file's logical bytes over its pieces
// ---------------------------------------------------------------------------

class ChunkCache {
public:
    ChunkCache(const source_read_fn& read, uint64_t end) : read_(read), end_(end) {}

    // The bytes from phys to the end of its chunk; null past the end or when
    // the source gives nothing there.
    const uint8_t* at(uint64_t phys, size_t* avail)
    {
        if (phys >= end_) return nullptr;
        const uint64_t base = phys - phys % kChunk;
        Chunk* hit = nullptr;
        for (Chunk& c : chunks_)
            if (c.base == base && c.used) hit = &c;
        if (!hit) hit = load(base);
        if (phys - base >= hit->have) return nullptr;
        hit->used = ++clock_;
        *avail = hit->have - (size_t)(phys - base);
        return hit->bytes.data() + (phys - base);
    }

private:
    struct Chunk {
        uint64_t base = 0;
        size_t have = 0;
        uint64_t used = 0;  // 0: empty
        std::vector<uint8_t> bytes;
    };

    Chunk* load(uint64_t base)
    {
        Chunk* slot;
        if (chunks_.size() < kChunksKept) {
            chunks_.emplace_back();
            slot = &chunks_.back();
        } else {
            slot =
                &*std::min_element(chunks_.begin(), chunks_.end(),
                                   [](const Chunk& a, const Chunk& b) { return a.used < b.used; });
        }
        const size_t want = (size_t)std::min<uint64_t>(kChunk, end_ - base);
        slot->bytes.resize(kChunk);
        const long long got = read_(base, slot->bytes.data(), want);
        slot->base = base;
        slot->have = got > 0 ? (size_t)got : 0;
        slot->used = ++clock_;
        return slot;
    }

    const source_read_fn& read_;
    uint64_t end_;
    std::deque<Chunk> chunks_;  // a deque: a slot stays where it is
    uint64_t clock_ = 0;
};

// The file's bytes in file order over its pieces; the last piece is open and
// runs to the region's end.
class Stream {
public:
    Stream(ChunkCache& cache, uint64_t region_end) : cache_(cache), end_(region_end) {}

    void set(const jpeg_piece* pieces, size_t n)
    {
        n_ = std::min(n, kMaxPieces);
        std::copy(pieces, pieces + n_, pieces_.begin());
        span_lo_ = span_hi_ = 0;
        span_ = nullptr;
    }

    // The byte at a file position, -1 past the data.
    int byte(uint64_t pos)
    {
        if (pos - span_lo_ < span_hi_ - span_lo_) return span_[pos - span_lo_];
        return slow_byte(pos);
    }

    // Whether every byte of the cluster at file position `at` is the same.
    bool uniform(uint64_t at, uint64_t cluster)
    {
        const int first = byte(at);
        if (first < 0) return false;
        for (uint64_t p = at; p < at + cluster;) {
            if (byte(p) < 0) break;
            const uint64_t n = std::min(span_hi_ - p, at + cluster - p);
            const uint8_t* s = span_ + (p - span_lo_);
            for (uint64_t i = 0; i < n; ++i)
                if (s[i] != first) return false;
            p += n;
        }
        return true;
    }

private:
    int slow_byte(uint64_t pos)
    {
        uint64_t logical = 0;
        for (size_t i = 0; i < n_; ++i) {
            const jpeg_piece& p = pieces_[i];
            const bool open = i + 1 == n_;
            const uint64_t len = open ? (p.offset < end_ ? end_ - p.offset : 0) : p.length;
            if (pos - logical < len) {
                size_t avail = 0;
                const uint64_t phys = p.offset + (pos - logical);
                const uint8_t* d = cache_.at(phys, &avail);
                if (!d) return -1;
                const uint64_t n = std::min<uint64_t>(avail, len - (pos - logical));
                span_lo_ = pos;
                span_hi_ = pos + n;
                span_ = d;
                return d[0];
            }
            logical += len;
        }
        return -1;
    }

    ChunkCache& cache_;
    uint64_t end_;
    std::array<jpeg_piece, kMaxPieces> pieces_{};
    size_t n_ = 0;
    uint64_t span_lo_ = 0, span_hi_ = 0;  // file positions the span holds
    const uint8_t* span_ = nullptr;
};

// ---------------------------------------------------------------------------
// The walk
// ---------------------------------------------------------------------------

enum class Step { kOn, kEnd, kBad, kUnsupported };

// File positions [at, at + length).
struct Range {
    uint64_t at, length;
};

struct Component {
    uint8_t id, h, v;
};

struct ScanComponent {
    uint8_t component;  // index in the frame
    uint8_t dc, ac;     // table numbers
};

// Where the walk stands: plain values, copied at every step so that the
// walk can be taken up again from any cluster start.
struct Cursor {
    uint64_t pos = 2;  // the next byte not yet taken, as a file position
    bool in_scan = false;
    // The bit reader: `nbits` low bits of `acc` not yet used.
    uint64_t acc = 0;
    int nbits = 0;
    bool at_marker = false;  // the reader stands at a marker (or the data's end)
    bool dead = false;       // the data ended, or a cluster of one byte came
    uint64_t next_check = 0;
    // The frame.
    bool have_frame = false;
    uint16_t width = 0, height = 0;
    uint8_t ncomp = 0, hmax = 1, vmax = 1;
    Component comp[kMaxComponents] = {};
    bool progressive = false;
    uint8_t scanned = 0;  // bit per component: in a finished scan (progressive: DC first scan)
    const TableSet* tables = nullptr;
    uint16_t restart_interval = 0;
    // The scan.
    uint8_t ns = 0;
    ScanComponent sc[kMaxComponents] = {};
    uint32_t mcus = 0, mcu = 0;
    uint32_t mcus_per_row = 0;
    uint8_t rst_next = 0;
    int32_t dc_pred[kMaxComponents] = {};
    // A progressive scan's band of coefficients and its bit positions, and
    // the blocks an end-of-band run still covers.
    uint8_t ss = 0, se = 63, ah = 0, al = 0;
    uint32_t eobrun = 0;
    // Progressive: the bit each coefficient of each component is known down
    // to (-1: not yet in a scan), which the scans must take one by one to 0.
    int8_t coef_bit[kMaxComponents][kCoefficients] = {};
    // How long the walker's journal of nonzero coefficients was here.
    size_t journal = 0;
    // Where the last Huffman symbol was read: bits between two symbols
    // (refinement bits) take any value, so a stretch of them is not checked.
    uint64_t last_symbol = 0;
    // The walk's end: the file position after EOI.
    uint64_t end = 0;
};

class Walker {
public:
    Walker(uint64_t cluster) : cluster_(cluster) { sets_.push_back(std::make_unique<TableSet>()); }

    Cursor start() const
    {
        Cursor c;
        c.tables = sets_.front().get();
        c.next_check = cluster_;
        return c;
    }

    Step step(Cursor& c, Stream& s)
    {
        s_ = &s;
        // The nonzero coefficients as they were at this state. A walk is only
        // ever taken up from a state no later than the last one taken up.
        while (journal_.size() > c.journal) {
            masks_[journal_.back().block] = journal_.back().mask;
            journal_.pop_back();
        }
        return c.in_scan ? mcu(c) : marker(c);
    }

    // Where the walks from here on note the segments they step over unread.
    void note_unread(std::vector<Range>* unread) { unread_ = unread; }

private:
    // --- the marker segments ---
    int u16(uint64_t at)
    {
        const int a = s_->byte(at), b = s_->byte(at + 1);
        return a < 0 || b < 0 ? -1 : a << 8 | b;
    }

    Step marker(Cursor& c)
    {
        if (s_->byte(c.pos) != 0xFF) return Step::kBad;
        int fill = 0;
        while (s_->byte(c.pos + 1) == 0xFF) {
            if (++fill > kMaxFill) return Step::kBad;
            ++c.pos;
        }
        const int m = s_->byte(c.pos + 1);
        if (m < 0) return Step::kBad;
        if (m == kEoi) {
            const uint8_t all = (uint8_t)((1u << c.ncomp) - 1);
            if (!c.have_frame || c.scanned != all) return Step::kBad;
            // A progressive image ends with every coefficient to its last bit.
            for (int i = 0; c.progressive && i < c.ncomp; ++i)
                for (int8_t bit : c.coef_bit[i])
                    if (bit != 0) return Step::kBad;
            c.end = c.pos + 2;
            return Step::kEnd;
        }
        if (m == 0x00 || m == kSoi || m == 0x01 || (m >= kRst0 && m <= kRst0 + 7))
            return Step::kBad;
        const int len = u16(c.pos + 2);
        if (len < 2) return Step::kBad;
        const uint64_t body = c.pos + 4;
        const uint64_t next = c.pos + 2 + (uint64_t)len;
        Step r = Step::kOn;
        if (m == kSofBaseline || m == kSofExtended || m == kSofProgressive)
            r = frame(c, body, len - 2, m == kSofProgressive);
        else if (m >= 0xC0 && m <= 0xCF && m != kDht && m != 0xC8 && m != 0xCC)
            return Step::kUnsupported;  // lossless, hierarchical or arithmetic
        else if (m == 0xCC || m == 0xDC)
            return Step::kUnsupported;  // arithmetic conditioning, DNL
        else if (m == kDht)
            r = huffman_tables(c, body, len - 2);
        else if (m == kDri) {
            if (len != 4) return Step::kBad;
            c.restart_interval = (uint16_t)u16(body);
        } else if (m == kSos) {
            r = scan(c, body, len - 2);
            if (r == Step::kOn && !tables_defined(c)) r = Step::kBad;
        } else if (!((m >= 0xE0 && m <= 0xEF) || m == kCom || m == kDqt)) {
            return Step::kBad;
        }
        // APPn, COM and DQT are stepped over by their length.
        if (r != Step::kOn) return r;
        if (unread_ && m != kSos && m != kDht && m != kDri && !(m >= 0xC0 && m <= 0xCF))
            unread_->push_back({body, (uint64_t)len - 2});
        c.pos = next;
        if (m == kSos) begin_scan(c);
        return Step::kOn;
    }

    Step frame(Cursor& c, uint64_t at, int len, bool progressive)
    {
        if (c.have_frame || len < 6) return Step::kBad;
        const int precision = s_->byte(at);
        const int height = u16(at + 1), width = u16(at + 3), n = s_->byte(at + 5);
        if (precision != 8 || height == 0) return Step::kUnsupported;  // 12-bit, DNL
        if (width <= 0 || n < 1 || n > kMaxComponents || len != 6 + 3 * n) return Step::kBad;
        c.width = (uint16_t)width;
        c.height = (uint16_t)height;
        c.ncomp = (uint8_t)n;
        c.hmax = c.vmax = 1;
        for (int i = 0; i < n; ++i) {
            const int id = s_->byte(at + 6 + 3 * i), hv = s_->byte(at + 7 + 3 * i);
            if (id < 0 || hv < 0) return Step::kBad;
            const int h = hv >> 4, v = hv & 15;
            if (h < 1 || h > 4 || v < 1 || v > 4) return Step::kBad;
            c.comp[i] = {(uint8_t)id, (uint8_t)h, (uint8_t)v};
            c.hmax = (uint8_t)std::max<int>(c.hmax, h);
            c.vmax = (uint8_t)std::max<int>(c.vmax, v);
        }
        c.have_frame = true;
        c.progressive = progressive;
        if (progressive) {
            // One word of nonzero coefficients per block of each component,
            // in the component's own order of blocks.
            uint64_t blocks = 0;
            for (int i = 0; i < n; ++i) {
                block_base_[i] = (uint32_t)blocks;
                blocks += (uint64_t)blocks_across(c, i) * blocks_down(c, i);
            }
            masks_.assign((size_t)blocks, 0);
            std::memset(c.coef_bit, -1, sizeof c.coef_bit);
            journal_.clear();
            c.journal = 0;
        }
        return Step::kOn;
    }

    static uint32_t ceil_div(uint32_t a, uint32_t b) { return (a + b - 1) / b; }
    // A component's blocks across and down the image (T.81 A.1.1).
    static uint32_t blocks_across(const Cursor& c, int i)
    {
        return ceil_div(ceil_div((uint32_t)c.width * c.comp[i].h, c.hmax), 8);
    }
    static uint32_t blocks_down(const Cursor& c, int i)
    {
        return ceil_div(ceil_div((uint32_t)c.height * c.comp[i].v, c.vmax), 8);
    }

    Step huffman_tables(Cursor& c, uint64_t at, int len)
    {
        auto set = std::make_unique<TableSet>(*c.tables);
        const uint64_t end = at + (uint64_t)len;
        while (at < end) {
            const int tc_th = s_->byte(at);
            if (tc_th < 0 || (tc_th >> 4) > 1 || (tc_th & 15) >= kMaxTables) return Step::kBad;
            uint8_t counts[kMaxCodeBits], vals[256];
            int n = 0;
            for (int i = 0; i < kMaxCodeBits; ++i) {
                const int k = s_->byte(at + 1 + i);
                if (k < 0) return Step::kBad;
                counts[i] = (uint8_t)k;
                n += k;
            }
            if (n > 256 || at + 1 + kMaxCodeBits + (uint64_t)n > end) return Step::kBad;
            for (int i = 0; i < n; ++i) {
                const int v = s_->byte(at + 1 + kMaxCodeBits + i);
                if (v < 0) return Step::kBad;
                vals[i] = (uint8_t)v;
            }
            Huffman& h = (tc_th >> 4) ? set->ac[tc_th & 15] : set->dc[tc_th & 15];
            if (!build_huffman(h, counts, vals, n)) return Step::kBad;
            at += 1 + kMaxCodeBits + (uint64_t)n;
        }
        c.tables = set.get();
        sets_.push_back(std::move(set));
        return Step::kOn;
    }

    Step scan(Cursor& c, uint64_t at, int len)
    {
        const int ns = s_->byte(at);
        if (!c.have_frame || ns < 1 || ns > c.ncomp || len != 4 + 2 * ns) return Step::kBad;
        uint32_t blocks = 0;
        for (int i = 0; i < ns; ++i) {
            const int id = s_->byte(at + 1 + 2 * i), td_ta = s_->byte(at + 2 + 2 * i);
            if (id < 0 || td_ta < 0) return Step::kBad;
            int k = 0;
            while (k < c.ncomp && c.comp[k].id != id) ++k;
            if (k == c.ncomp) return Step::kBad;
            const int dc = td_ta >> 4, ac = td_ta & 15;
            if (dc >= kMaxTables || ac >= kMaxTables) return Step::kBad;
            c.sc[i] = {(uint8_t)k, (uint8_t)dc, (uint8_t)ac};
            blocks += ns == 1 ? 1 : (uint32_t)c.comp[k].h * c.comp[k].v;
        }
        const uint64_t tail = at + 1 + 2 * (uint64_t)ns;
        const int ss = s_->byte(tail), se = s_->byte(tail + 1), ahl = s_->byte(tail + 2);
        if (ss < 0 || se < 0 || ahl < 0) return Step::kBad;
        const int ah = ahl >> 4, al = ahl & 15;
        if (!c.progressive) {
            // A sequential scan takes every coefficient at full precision.
            if (ss != 0 || se != 63 || ahl != 0) return Step::kBad;
        } else {
            // A DC scan, or a band of one component's AC coefficients after
            // its DC; a refinement takes one bit more (T.81 G.1.1.1).
            const bool dc = ss == 0;
            if ((dc && se != 0) || (!dc && (se < ss || se > 63 || ns != 1)) ||
                al > kMaxSuccessiveBit || (ah != 0 && ah != al + 1))
                return Step::kBad;
            // Each coefficient's first scan, then each refinement, in turn
            // (T.81 G.1.1.1.2).
            for (int i = 0; i < ns; ++i) {
                const ScanComponent& k = c.sc[i];
                if (!dc && !(c.scanned & (1u << k.component))) return Step::kBad;
                int8_t* bits = c.coef_bit[k.component];
                for (int j = ss; j <= se; ++j) {
                    if (bits[j] != (ah == 0 ? -1 : ah)) return Step::kBad;
                    bits[j] = (int8_t)al;
                }
            }
        }
        if (blocks > 10) return Step::kBad;  // T.81 B.2.3: at most 10 blocks an MCU
        c.ns = (uint8_t)ns;
        c.ss = (uint8_t)ss;
        c.se = (uint8_t)se;
        c.ah = (uint8_t)ah;
        c.al = (uint8_t)al;
        if (ns == 1) {
            // One component alone: an MCU is one of its blocks.
            c.mcus_per_row = blocks_across(c, c.sc[0].component);
            c.mcus = c.mcus_per_row * blocks_down(c, c.sc[0].component);
        } else {
            c.mcus_per_row = ceil_div(c.width, 8u * c.hmax);
            c.mcus = c.mcus_per_row * ceil_div(c.height, 8u * c.vmax);
        }
        return Step::kOn;
    }

    // The tables the scan decodes with are defined by now.
    bool tables_defined(const Cursor& c)
    {
        const bool dc = !c.progressive || (c.ss == 0 && c.ah == 0);
        const bool ac = !c.progressive || c.ss != 0;
        for (int i = 0; i < c.ns; ++i) {
            if (dc && !c.tables->dc[c.sc[i].dc].defined) return false;
            if (ac && !c.tables->ac[c.sc[i].ac].defined) return false;
        }
        return true;
    }

    void begin_scan(Cursor& c)
    {
        c.in_scan = true;
        c.mcu = 0;
        c.rst_next = 0;
        c.eobrun = 0;
        c.last_symbol = c.pos;
        restart_reader(c);
    }

    static void restart_reader(Cursor& c)
    {
        c.acc = 0;
        c.nbits = 0;
        c.at_marker = false;
        std::fill(std::begin(c.dc_pred), std::end(c.dc_pred), 0);
    }

    // --- the entropy-coded data ---
    void fill(Cursor& c)
    {
        while (c.nbits <= 56 && !c.at_marker) {
            if (c.pos >= c.next_check) {
                const uint64_t at = c.pos - c.pos % cluster_;
                c.next_check = at + cluster_;
                if (s_->uniform(at, cluster_)) {
                    c.at_marker = c.dead = true;
                    return;
                }
            }
            const int b = s_->byte(c.pos);
            if (b < 0) {
                c.at_marker = c.dead = true;
                return;
            }
            if (b == 0xFF) {
                const int m = s_->byte(c.pos + 1);
                if (m != 0x00) {
                    c.at_marker = true;
                    if (m < 0) c.dead = true;
                    return;
                }
                c.pos += 2;
            } else {
                ++c.pos;
            }
            c.acc = c.acc << 8 | (uint64_t)b;
            c.nbits += 8;
        }
    }

    static uint32_t peek(const Cursor& c, int n)
    {
        const uint64_t mask = (1ull << n) - 1;
        if (c.nbits >= n) return (uint32_t)((c.acc >> (c.nbits - n)) & mask);
        return (uint32_t)((c.acc << (n - c.nbits)) & mask);
    }

    // The next symbol of table h; -1 for a code the table lacks or bits past
    // the data.
    int decode(Cursor& c, const Huffman& h)
    {
        if (c.nbits < kMaxCodeBits) fill(c);
        const uint32_t look = peek(c, kLookBits);
        const int len = h.look_len[look];
        if (len) {
            if (len > c.nbits) return -1;
            c.nbits -= len;
            symbol_read(c);
            return h.look_sym[look];
        }
        for (int l = kLookBits + 1; l <= kMaxCodeBits; ++l) {
            const int32_t code = (int32_t)peek(c, l);
            if (code <= h.maxcode[l]) {
                if (l > c.nbits) return -1;
                c.nbits -= l;
                symbol_read(c);
                return h.vals[h.valptr[l] + code];
            }
        }
        return -1;
    }

public:
    // Notes a stretch of a cluster or more without a symbol, up to `here`:
    // as a scan goes on, and where a walk of the file's own pieces failed.
    void unchecked_up_to(Cursor& c, uint64_t here)
    {
        if (unread_ && here - c.last_symbol >= cluster_)
            unread_->push_back({c.last_symbol, here - c.last_symbol});
        c.last_symbol = here;
    }

private:
    void symbol_read(Cursor& c)
    {
        // Roughly: the byte of the next bit (stuffed bytes aside).
        const uint64_t here = c.pos - (uint64_t)(c.nbits / 8);
        if (here - c.last_symbol >= cluster_) unchecked_up_to(c, here);
    }

    // n raw bits as a signed value (T.81 F.2.2.1, EXTEND); false past the data.
    static bool receive(Cursor& c, int n, int32_t* v)
    {
        if (n == 0) {
            *v = 0;
            return true;
        }
        if (n > c.nbits) return false;
        const int32_t bits = (int32_t)peek(c, n);
        c.nbits -= n;
        *v = bits < (1 << (n - 1)) ? bits - (1 << n) + 1 : bits;
        return true;
    }

    // The DC difference of the block's component added to its predictor;
    // false where no code of the table or no value of that size follows.
    bool dc_predict(Cursor& c, const ScanComponent& sc, int32_t** pred)
    {
        const int t = decode(c, c.tables->dc[sc.dc]);
        if (t < 0 || t > kMaxDcBits) return false;
        if (c.nbits < kMaxDcBits) fill(c);
        int32_t diff;
        if (!receive(c, t, &diff)) return false;
        *pred = &c.dc_pred[sc.component];
        **pred += diff;
        return true;
    }

    bool block(Cursor& c, const ScanComponent& sc)
    {
        int32_t* dc = nullptr;
        if (!dc_predict(c, sc, &dc)) return false;
        const int32_t pred = *dc;
        if (pred > kMaxDcValue || pred < -kMaxDcValue - 1) return false;
        const Huffman& ac = c.tables->ac[sc.ac];
        for (int k = 1; k < kCoefficients;) {
            const int rs = decode(c, ac);
            if (rs < 0) return false;
            const int run = rs >> 4, size = rs & 15;
            if (size == 0) {
                if (rs == 0) return true;  // EOB
                // ZRL, which must leave a coefficient to follow it.
                if (rs != kZeroRun || k + 16 >= kCoefficients) return false;
                k += 16;
                continue;
            }
            if (size > kMaxAcBits) return false;
            k += run;
            if (k >= kCoefficients) return false;
            if (c.nbits < kMaxAcBits) fill(c);
            int32_t v;
            if (!receive(c, size, &v)) return false;
            ++k;
        }
        return true;
    }

    // --- progressive scans (T.81 G.1.2) ---
    bool bit(Cursor& c, uint32_t* b)
    {
        if (c.nbits < 1) fill(c);
        if (c.nbits < 1) return false;
        *b = peek(c, 1);
        c.nbits -= 1;
        return true;
    }

    bool dc_first(Cursor& c, const ScanComponent& sc)
    {
        int32_t* dc = nullptr;
        if (!dc_predict(c, sc, &dc)) return false;
        const int64_t value = (int64_t)*dc * (1 << c.al);
        return value <= kMaxDcValue && value >= -kMaxDcValue - 1;
    }

    // The block's nonzero coefficients are now `mask`, noted in the journal.
    void set_mask(Cursor& c, uint32_t block, uint64_t mask)
    {
        if (masks_[block] == mask) return;
        journal_.push_back({block, masks_[block]});
        masks_[block] = mask;
        c.journal = journal_.size();
    }

    bool ac_first(Cursor& c, const ScanComponent& sc, uint32_t block)
    {
        if (c.eobrun > 0) {
            --c.eobrun;
            return true;
        }
        const Huffman& ac = c.tables->ac[sc.ac];
        uint64_t mask = masks_[block];
        for (int k = c.ss; k <= c.se;) {
            const int rs = decode(c, ac);
            if (rs < 0) return false;
            const int run = rs >> 4, size = rs & 15;
            if (size == 0) {
                if (run < 15) {
                    // An end-of-band run over this block and 2^run - 1 + bits more.
                    uint32_t more = 0;
                    if (run) {
                        if (c.nbits < run) fill(c);
                        if (c.nbits < run) return false;
                        more = peek(c, run);
                        c.nbits -= run;
                    }
                    c.eobrun = (1u << run) + more - 1;
                    break;
                }
                if (k + 16 > c.se) return false;  // ZRL: a coefficient follows it
                k += 16;
                continue;
            }
            if (size > kMaxAcBits) return false;
            k += run;
            if (k > c.se) return false;
            if (c.nbits < kMaxAcBits) fill(c);
            int32_t v;
            if (!receive(c, size, &v)) return false;
            mask |= 1ull << k;
            ++k;
        }
        set_mask(c, block, mask);
        return true;
    }

    // A refinement: a bit for each coefficient already nonzero in the band,
    // and new coefficients of +-1 (libjpeg's decode_mcu_AC_refine).
    bool ac_refine(Cursor& c, const ScanComponent& sc, uint32_t block)
    {
        uint64_t mask = masks_[block];
        int k = c.ss;
        uint32_t b;
        if (c.eobrun == 0) {
            const Huffman& ac = c.tables->ac[sc.ac];
            for (; k <= c.se; ++k) {
                const int rs = decode(c, ac);
                if (rs < 0) return false;
                int run = rs >> 4;
                const int size = rs & 15;
                if (size) {
                    if (size != 1 || !bit(c, &b)) return false;  // the new value's sign
                } else if (run != 15) {
                    uint32_t more = 0;
                    if (run) {
                        if (c.nbits < run) fill(c);
                        if (c.nbits < run) return false;
                        more = peek(c, run);
                        c.nbits -= run;
                    }
                    c.eobrun = (1u << run) + more;
                    break;
                }
                // Over `run` zero coefficients, with a bit for each nonzero
                // one met, to where the new coefficient goes.
                for (; k <= c.se; ++k) {
                    if (mask >> k & 1) {
                        if (!bit(c, &b)) return false;
                    } else if (--run < 0) {
                        break;
                    }
                }
                if (size) {
                    if (k > c.se) return false;
                    mask |= 1ull << k;
                } else if (k > c.se) {
                    return false;  // a ZRL past the band's end
                }
            }
        }
        if (c.eobrun > 0) {
            for (; k <= c.se; ++k)
                if ((mask >> k & 1) && !bit(c, &b)) return false;
            --c.eobrun;
        }
        set_mask(c, block, mask);
        return true;
    }

    // At a marker with nothing but the 1-bits that pad the last byte left.
    static bool padded_to_marker(const Cursor& c)
    {
        if (!c.at_marker || c.dead || c.nbits >= 8) return false;
        const uint64_t ones = (1ull << c.nbits) - 1;
        return (c.acc & ones) == ones;
    }

    bool progressive_block(Cursor& c, const ScanComponent& sc)
    {
        if (!c.progressive) return block(c, sc);
        if (c.ss == 0) {
            if (c.ah == 0) return dc_first(c, sc);
            uint32_t refinement;
            return bit(c, &refinement);
        }
        const uint32_t index = block_base_[sc.component] + c.mcu;
        return c.ah == 0 ? ac_first(c, sc, index) : ac_refine(c, sc, index);
    }

    Step mcu(Cursor& c)
    {
        if (c.restart_interval && c.mcu > 0 && c.mcu % c.restart_interval == 0) {
            fill(c);
            if (!padded_to_marker(c) || c.eobrun || s_->byte(c.pos + 1) != kRst0 + c.rst_next)
                return Step::kBad;
            c.pos += 2;
            c.rst_next = (uint8_t)((c.rst_next + 1) & 7);
            restart_reader(c);
        }
        for (int i = 0; i < c.ns; ++i) {
            const ScanComponent& sc = c.sc[i];
            const Component& k = c.comp[sc.component];
            const int blocks = c.ns == 1 ? 1 : k.h * k.v;
            for (int b = 0; b < blocks; ++b)
                if (!progressive_block(c, sc)) return Step::kBad;
        }
        if (++c.mcu < c.mcus) return Step::kOn;
        // The scan's last MCU: its data ends here, at the next marker, and
        // no end-of-band run reaches past it.
        fill(c);
        if (!padded_to_marker(c) || c.eobrun) return Step::kBad;
        unchecked_up_to(c, c.pos);
        if (!c.progressive || (c.ss == 0 && c.ah == 0))
            for (int i = 0; i < c.ns; ++i) c.scanned |= (uint8_t)(1u << c.sc[i].component);
        c.in_scan = false;
        c.nbits = 0;
        c.at_marker = false;
        return Step::kOn;
    }

    uint64_t cluster_;
    Stream* s_ = nullptr;
    std::vector<std::unique_ptr<TableSet>> sets_;
    std::vector<Range>* unread_ = nullptr;
    // Progressive images: per block, the coefficients known nonzero so far
    // (a refinement reads a bit for each), and the journal of their changes
    // that takes them back to an earlier state.
    struct Undo {
        uint32_t block;
        uint64_t mask;
    };
    std::vector<uint64_t> masks_;
    std::vector<Undo> journal_;
    uint32_t block_base_[kMaxComponents] = {};
};

// ---------------------------------------------------------------------------
// The search
// ---------------------------------------------------------------------------

struct Outcome {
    Step got;
    uint64_t at;  // after EOI; on a failure, the end of the bytes the walk looked at
    bool progressive = false;
};

// The walk's state at each cluster start of the file: the last one taken
// before that cluster's first byte was read. Only the latest are kept.
struct Saved {
    uint64_t next;  // the next cluster start to save a state for
    std::deque<std::pair<uint64_t, Cursor>> at;
};

class Rejoiner {
public:
    explicit Rejoiner(const jpeg_rejoin_request& r)
        : r_(r), cluster_(r.cluster ? r.cluster : 4096), cache_(r.read, r.region_end),
          walker_(cluster_), stream_(cache_, r.region_end)
    {}

    std::vector<jpeg_piece> run()
    {
        if (!r_.read || r_.start >= r_.region_end) return {};
        std::vector<jpeg_piece> pieces{{r_.start, 0}};
        stream_.set(pieces.data(), pieces.size());
        if (stream_.byte(0) != 0xFF || stream_.byte(1) != kSoi) return {};
        Cursor c = walker_.start();
        Saved saved{cluster_, {}};
        const Outcome out = walk(c, &saved);
        if (out.got != Step::kBad) return {};  // whole, not walked here, or out of time
        std::vector<jpeg_piece> found;
        extend(pieces, 0, saved, out.at, &found);
        return found;
    }

private:
    bool out_of_time()
    {
        if (r_.stop && r_.stop()) return timed_out_ = true;
        if (std::chrono::steady_clock::now() >= r_.deadline) return timed_out_ = true;
        return false;
    }

    // A walk with `saved` is one of the file's own: its state is kept at each
    // cluster start, and the segments it steps over are noted.
    Outcome walk(Cursor& c, Saved* saved)
    {
        walker_.note_unread(saved ? &unread_ : nullptr);
        Cursor before = c;
        for (int n = 0;; ++n) {
            if (n % kStepsPerClockCheck == kStepsPerClockCheck - 1 && out_of_time())
                return {Step::kUnsupported, c.pos};
            if (saved) {
                save_before(saved, before, seen_from(c));
                before = c;
            }
            const Step got = walker_.step(c, stream_);
            if (got == Step::kOn) continue;
            if (got == Step::kEnd) return {got, c.end, c.progressive};
            // The bytes the failing step looked at: a marker and its length,
            // or the bytes the bit reader took and the marker it stopped at.
            const uint64_t seen = c.in_scan ? seen_from(c) : c.pos + 4;
            if (saved && got == Step::kBad) {
                save_before(saved, before, seen);
                if (c.in_scan) walker_.unchecked_up_to(c, seen);
            }
            return {got, seen};
        }
    }

    // Where a walk that stands at `c` has looked up to: the bit reader
    // stopped at a marker has read its two bytes.
    static uint64_t seen_from(const Cursor& c)
    {
        return c.in_scan && c.at_marker ? c.pos + 2 : c.pos;
    }

    // Keeps `before`, which has looked at nothing from saved->next on, for
    // each cluster start up to `seen`: the state a walk through a break
    // there is taken up from.
    void save_before(Saved* saved, const Cursor& before, uint64_t seen)
    {
        while (saved->next < seen) {
            saved->at.emplace_back(saved->next, before);
            if (saved->at.size() > (size_t)kMaxSegmentBreaks) saved->at.pop_front();
            saved->next += cluster_;
        }
    }

    // The pieces so far end in an open one that starts at file position
    // `from`; the walk failed at file position `failed`. Tries the saved
    // cluster starts before the failure as the break, and each unclaimed
    // cluster after it as the continuation.
    //
    // A continuation that lands later in the image's own data decodes on as
    // well: Huffman codes fall back into step within a few symbols. Only the
    // count of MCUs at EOI tells such a skip from the true next piece. So
    // when no join ends the image, the continuations that decoded a whole
    // cluster or more are grouped by the cluster where they failed: a run of
    // the image's data, entered at any of its clusters, fails at its one
    // end, and its first cluster is the one a piece can start at. Each such
    // start, nearest first, is taken as the next piece, and its own break
    // looked for in turn.
    bool extend(const std::vector<jpeg_piece>& pieces, uint64_t from, const Saved& saved,
                uint64_t failed, std::vector<jpeg_piece>* found)
    {
        const jpeg_piece open = pieces.back();
        std::vector<jpeg_piece> trial = pieces;
        trial.push_back({0, 0});
        const bool may_fork = trial.size() < std::min<size_t>((size_t)r_.max_pieces, kMaxPieces);
        int scan_breaks = 0, segment_breaks = 0;
        // A progressive image's last scans are refinements, whose bits take
        // any value and whose end-of-band runs can make up for a skipped
        // cluster: a join is only taken when it is the one that decodes.
        std::vector<std::vector<jpeg_piece>> joins;
        for (auto it = saved.at.rbegin(); it != saved.at.rend(); ++it) {
            const uint64_t brk = it->first;
            if (brk >= failed || brk <= from || unchecked(brk) || loose(it->second)) continue;
            int& tried = it->second.in_scan ? scan_breaks : segment_breaks;
            if (++tried > (it->second.in_scan ? kMaxScanBreaks : kMaxSegmentBreaks)) continue;
            const uint64_t brk_at = open.offset + (brk - from);
            trial[trial.size() - 2].length = brk - from;
            const uint64_t last = std::min(r_.region_end, brk_at + r_.search_span);
            struct Run {
                uint64_t first, fails_in;
            };
            std::vector<Run> runs;
            for (uint64_t cont = brk_at + cluster_; cont < last; cont += cluster_) {
                if (out_of_time()) return false;
                if (r_.claimed && r_.claimed(cont, cluster_)) continue;
                trial.back() = {cont, 0};
                stream_.set(trial.data(), trial.size());
                Cursor c = it->second;
                const Outcome out = walk(c, nullptr);
                if (timed_out_) return false;
                if (out.got == Step::kEnd) {
                    std::vector<jpeg_piece> joined = trial;
                    joined.back().length = out.at - brk;
                    if (!confirm(joined)) continue;
                    if (!out.progressive) {
                        *found = std::move(joined);
                        return true;
                    }
                    joins.push_back(std::move(joined));
                    if (joins.size() > 1) return false;
                } else if (may_fork && out.got == Step::kBad && out.at - brk >= cluster_) {
                    const uint64_t fails_in = (cont + (out.at - brk) - r_.start) / cluster_;
                    const bool known = std::any_of(runs.begin(), runs.end(), [&](const Run& r) {
                        return r.fails_in == fails_in;
                    });
                    if (!known && runs.size() < kMaxRuns) runs.push_back({cont, fails_in});
                }
            }
            for (size_t i = 0; joins.empty() && i < runs.size() && i < kMaxForks; ++i)
                if (fork(trial, from, brk, runs[i].first, it->second, found)) return true;
            if (timed_out_) return false;
        }
        if (joins.size() != 1) return false;
        *found = std::move(joins.front());
        return true;
    }

    // Takes the cluster `cont` as the piece after the break at `brk`, walks
    // on from the break to its own failure, and extends from there.
    bool fork(std::vector<jpeg_piece> trial, uint64_t from, uint64_t brk, uint64_t cont,
              const Cursor& at_break, std::vector<jpeg_piece>* found)
    {
        trial[trial.size() - 2].length = brk - from;
        trial.back() = {cont, 0};
        stream_.set(trial.data(), trial.size());
        Saved next{brk + cluster_, {}};
        Cursor c = at_break;
        const Outcome out = walk(c, &next);
        if (out.got != Step::kBad) return false;
        return extend(trial, brk, next, out.at, found);
    }

    // A progressive refinement scan: its correction bits take any value, and
    // its end-of-band runs make up for what a skip leaves out, so a join
    // through a break there can end cleanly at EOI with a cluster more or
    // less (seen with ImageMagick's photos and a cluster cut out).
    static bool loose(const Cursor& c) { return c.progressive && c.in_scan && c.ah > 0; }

    // Whether a whole cluster on either side of a cluster start lies in a
    // segment the walk stepped over unread: a break there decodes the same
    // with the continuation one cluster before or after, so where it lies
    // cannot be told.
    bool unchecked(uint64_t at) const
    {
        for (const Range& r : unread_) {
            const uint64_t end = r.at + r.length;
            if ((r.at + cluster_ <= at && at <= end) || (r.at <= at && at + cluster_ <= end))
                return true;
        }
        return false;
    }

    // The joined bytes pass JPEG's integrity check, and no piece after the
    // first lies on another found file.
    bool confirm(const std::vector<jpeg_piece>& pieces)
    {
        uint64_t total = 0;
        for (const jpeg_piece& p : pieces) total += p.length;
        if (total > kMaxJoined) return false;
        for (size_t i = 1; i < pieces.size(); ++i)
            if (r_.claimed && r_.claimed(pieces[i].offset, pieces[i].length)) return false;
        std::vector<uint8_t> bytes((size_t)total);
        uint64_t at = 0;
        for (const jpeg_piece& p : pieces) {
            if (r_.read(p.offset, bytes.data() + at, (size_t)p.length) != (long long)p.length)
                return false;
            at += p.length;
        }
        return kind_jpg.check.whole(bytes.data(), bytes.size()) == Integrity::Intact;
    }

    const jpeg_rejoin_request& r_;
    uint64_t cluster_;
    ChunkCache cache_;
    Walker walker_;
    Stream stream_;
    std::vector<Range> unread_;  // the segments the file's own walks stepped over
    bool timed_out_ = false;
};

}  // namespace

std::vector<jpeg_piece> jpeg_rejoin(const jpeg_rejoin_request& request)
{
    Rejoiner r(request);
    return r.run();
}

uint64_t rejoin_cluster_size(const std::vector<uint64_t>& starts)
{
    constexpr uint64_t kLargest = 64 << 10, kSmallest = 512, kFallback = 4096;
    constexpr size_t kMinStarts = 3;
    if (starts.size() < kMinStarts) return kFallback;
    for (uint64_t size = kLargest; size >= kSmallest; size /= 2) {
        std::vector<uint64_t> phase;
        phase.reserve(starts.size());
        for (uint64_t s : starts) phase.push_back(s % size);
        std::sort(phase.begin(), phase.end());
        size_t most = 0;
        for (size_t i = 0, j; i < phase.size(); i = j) {
            for (j = i; j < phase.size() && phase[j] == phase[i];) ++j;
            most = std::max(most, j - i);
        }
        if (most * 10 >= starts.size() * 9) return size;
    }
    return kFallback;
}
