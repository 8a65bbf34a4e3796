// Audio rules: MP3 (an ID3v2 tag or a Xing/Info frame, a run of consistent
// MPEG audio layer III frames, then APE and ID3v1 tags), FLAC (metadata
// blocks, then frames to the last one) and Ogg (pages checked by their CRC to
// the end of every logical stream).
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/crc_tables.h"
#include "engine/rule_api.h"
#include "formats/check_io.h"
#include "formats/file_kind.h"
#include "formats/rules.h"

namespace {

// --- MP3 --------------------------------------------------------------------

constexpr uint64_t kId3HeaderLen = 10;
constexpr uint8_t kId3FooterFlag = 0x10;
constexpr uint64_t kId3v1Len = 128;
constexpr uint64_t kApeTagLen = 32;  // APE tag header or footer
constexpr uint32_t kApeHasHeader = 0x80000000u;
constexpr uint32_t kApeIsHeader = 0x20000000u;
constexpr uint64_t kMp3MaxPadding = 65536;  // zeros a tagger leaves after the tag
constexpr int kMp3MinFrames = 3;
constexpr uint64_t kMp3FrameHeaderLen = 4;
constexpr uint64_t kMp3LookBack = 4 * kMiB;  // how far back an ID3 tag before a frame is sought

// An MPEG audio frame header, as the rule and the check both read it.
struct Mp3Frame {
    int version;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    int layer;    // 1, 2 or 3
    int rate_index;
    uint32_t length;  // bytes, header included
};

enum class Mp3Header { Valid, Invalid, FreeFormat };

Mp3Header mp3_frame(const uint8_t* h, Mp3Frame* fr)
{
    static const uint16_t kBitrates[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG-1 II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG-1 III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG-2 I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG-2 II, III
    };
    static const uint32_t kRates[3] = {44100, 48000, 32000};
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return Mp3Header::Invalid;
    const int version = h[1] >> 3 & 3;
    const int layer = 4 - (h[1] >> 1 & 3);
    const int bitrate_index = h[2] >> 4;
    const int rate_index = h[2] >> 2 & 3;
    const uint32_t padding = h[2] >> 1 & 1;
    if (version == 1 || layer == 4 || bitrate_index == 15 || rate_index == 3)
        return Mp3Header::Invalid;
    if (bitrate_index == 0) return Mp3Header::FreeFormat;
    const int table = version == 3 ? layer - 1 : (layer == 1 ? 3 : 4);
    const uint32_t bitrate = kBitrates[table][bitrate_index] * 1000u;
    const uint32_t rate = kRates[rate_index] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    fr->version = version;
    fr->layer = layer;
    fr->rate_index = rate_index;
    if (layer == 1)
        fr->length = (12 * bitrate / rate + padding) * 4;
    else if (layer == 3 && version != 3)
        fr->length = 72 * bitrate / rate + padding;
    else
        fr->length = 144 * bitrate / rate + padding;
    return Mp3Header::Valid;
}

// Length of the MPEG audio layer III frame whose header is at p, 0 when the
// bytes are not one (nor one with the reserved emphasis).
uint32_t mp3_frame_length(const uint8_t* p)
{
    Mp3Frame fr{};
    if (mp3_frame(p, &fr) != Mp3Header::Valid || fr.layer != 3 || (p[3] & 3) == 2) return 0;
    return fr.length;
}

// Frames of one stream share version, layer, protection, sample rate and
// whether they are mono. Stereo, joint stereo and dual channel may change
// from frame to frame (LAME writes its info frame as stereo and the audio as
// joint stereo); a frame never turns mono.
bool same_stream(const uint8_t* a, const uint8_t* b)
{
    const bool mono_a = (a[3] & 0xC0) == 0xC0;
    const bool mono_b = (b[3] & 0xC0) == 0xC0;
    return a[1] == b[1] && (a[2] & 0x0C) == (b[2] & 0x0C) && mono_a == mono_b;
}

// An encoder's info frame (Xing/Info from LAME and ffmpeg, VBRI from
// Fraunhofer) stands first in a file: where the side information ends.
bool is_info_frame(const rule_call& c, uint64_t p, uint32_t length)
{
    const uint8_t* d = c.data;
    const bool mpeg1 = ((d[p + 1] >> 3) & 3) == 3;
    const bool mono = (d[p + 3] >> 6) == 3;
    const uint64_t side = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    const uint64_t at = p + kMp3FrameHeaderLen + side;
    if (at + 4 <= p + length &&
        (std::memcmp(d + at, "Xing", 4) == 0 || std::memcmp(d + at, "Info", 4) == 0))
        return true;
    return 36 + 4 <= length && std::memcmp(d + p + 36, "VBRI", 4) == 0;
}

// An ID3v2 tag at p: its length with the header (and footer), 0 when the
// bytes are not one.
uint64_t id3_tag_length(const uint8_t* p)
{
    if (p[0] != 'I' || p[1] != 'D' || p[2] != '3') return 0;
    if (p[3] < 2 || p[3] > 4 || p[4] == 0xFF || (p[5] & 0x0F) != 0) return 0;
    uint64_t size = 0;
    for (int i = 6; i < 10; ++i) {
        if (p[i] & 0x80) return 0;
        size = size << 7 | p[i];
    }
    return kId3HeaderLen + size + ((p[5] & kId3FooterFlag) ? kId3HeaderLen : 0);
}

// True when an ID3v2 tag, maybe followed by zero padding, ends at h: the
// frame at h is then the first of a file that starts with that tag.
bool tag_ends_at(const rule_call& c, uint64_t h)
{
    const uint8_t* d = c.data;
    uint64_t zeros = h;
    while (zeros > 0 && h - zeros < kMp3MaxPadding && d[zeros - 1] == 0) --zeros;
    const uint64_t low = h > kMp3LookBack ? h - kMp3LookBack : 0;
    for (uint64_t q = h >= kId3HeaderLen ? h - kId3HeaderLen : 0; q + 1 > low + 1 && q < h; --q) {
        if (d[q] == 'I' && d[q + 1] == 'D' && d[q + 2] == '3') {
            const uint64_t n = id3_tag_length(d + q);
            if (n && q + n >= zeros && q + n <= h) return true;
        }
        if (q == 0) break;
    }
    return false;
}

// --- FLAC -------------------------------------------------------------------

constexpr uint64_t kFlacMarkerLen = 4;
constexpr uint64_t kFlacBlockHeaderLen = 4;
constexpr uint32_t kFlacStreamInfoLen = 34;
constexpr uint8_t kFlacLastBlock = 0x80;
constexpr uint8_t kFlacInvalidBlock = 127;
constexpr uint64_t kFlacMaxHeader = 16;

struct flac_stream {
    uint32_t max_block;
    uint32_t min_frame, max_frame;  // 0: not known
    uint32_t rate;
    int channels;
    int bps;
    uint64_t total;  // samples per channel; 0: not known
};

struct flac_frame {
    uint64_t header_len;  // with its CRC-8
    uint32_t block;       // samples in the frame
    uint64_t number;      // frame number, or first sample when variable
    bool variable;
    int side_channel;  // the channel carrying a difference, or -1
};

struct FlacFrame {
    bool variable;     // numbered by sample, not by frame
    uint64_t number;   // frame number or first sample number
    uint32_t block;    // samples per channel
    uint32_t rate;     // Hz; 0: STREAMINFO's
    int channels;      // channel count
    int bits;          // bits per sample; 0: STREAMINFO's
    int side_channel;  // the channel carrying a difference, or -1
};

// The FLAC frame header in p[0, avail), as the rule and the check both read
// it: its length, or 0 when it is not one.
size_t flac_frame_header(const uint8_t* p, size_t avail, FlacFrame* fr)
{
    if (avail < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8) return 0;
    const int block_code = p[2] >> 4, rate_code = p[2] & 15;
    const int channels = p[3] >> 4, sample_size = p[3] >> 1 & 7;
    if (block_code == 0 || rate_code == 15 || channels > 10 || sample_size == 3 || (p[3] & 1))
        return 0;
    // The number, UTF-8 coded in up to 7 bytes.
    const uint8_t lead = p[4];
    size_t more;
    uint64_t number;
    if (lead < 0x80)
        more = 0, number = lead;
    else if ((lead & 0xE0) == 0xC0)
        more = 1, number = lead & 0x1F;
    else if ((lead & 0xF0) == 0xE0)
        more = 2, number = lead & 0x0F;
    else if ((lead & 0xF8) == 0xF0)
        more = 3, number = lead & 0x07;
    else if ((lead & 0xFC) == 0xF8)
        more = 4, number = lead & 0x03;
    else if ((lead & 0xFE) == 0xFC)
        more = 5, number = lead & 0x01;
    else if (lead == 0xFE)
        more = 6, number = 0;
    else
        return 0;
    size_t i = 5;
    if (avail < i + more + 1) return 0;
    for (size_t k = 0; k < more; ++k, ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        number = number << 6 | (p[i] & 0x3F);
    }
    uint32_t block;
    if (block_code == 1)
        block = 192;
    else if (block_code <= 5)
        block = 576u << (block_code - 2);
    else if (block_code >= 8)
        block = 256u << (block_code - 8);
    else if (block_code == 6) {
        if (avail < i + 2) return 0;
        block = p[i++] + 1u;
    } else {
        if (avail < i + 3) return 0;
        block = (uint32_t)(p[i] << 8 | p[i + 1]) + 1u;
        i += 2;
    }
    static const uint32_t kRates[12] = {0,     88200, 176400, 192000, 8000,  16000,
                                        22050, 24000, 32000,  44100,  48000, 96000};
    static const int kBits[8] = {0, 8, 12, 0, 16, 20, 24, 32};
    uint32_t rate = 0;
    if (rate_code >= 1 && rate_code <= 11) {
        rate = kRates[rate_code];
    } else if (rate_code == 12) {
        if (avail < i + 2) return 0;
        rate = (uint32_t)p[i++] * 1000;
    } else if (rate_code == 13 || rate_code == 14) {
        if (avail < i + 3) return 0;
        rate = (uint32_t)rd_be16(p + i) * (rate_code == 14 ? 10 : 1);
        i += 2;
    }
    if (avail < i + 1 || flac_crc8(p, i) != p[i]) return 0;
    fr->rate = rate;
    fr->channels = channels <= 7 ? channels + 1 : 2;
    fr->bits = kBits[sample_size];
    fr->side_channel = channels == 8 || channels == 10 ? 1 : channels == 9 ? 0 : -1;
    fr->variable = p[1] & 1;
    fr->number = number;
    fr->block = block;
    return i + 1;
}

// Reads a frame header at p that fits the stream. 0 when it is not one, -1
// when it runs past the data.
int read_flac_frame(const rule_call& c, uint64_t p, const flac_stream& s, flac_frame* f)
{
    const uint8_t* d = c.data;
    if (!in_data(c, p, 4)) return -1;
    if (d[p] != 0xFF || (d[p + 1] & 0xFE) != 0xF8) return 0;
    const int bs = d[p + 2] >> 4;
    const int sr = d[p + 2] & 15;
    const int ch = d[p + 3] >> 4;
    const int ss = (d[p + 3] >> 1) & 7;
    if (bs == 0 || sr == 15 || ch > 10 || ss == 3 || (d[p + 3] & 1)) return 0;
    if (!in_data(c, p, kFlacMaxHeader)) return -1;
    FlacFrame fr{};
    const size_t len = flac_frame_header(d + p, kFlacMaxHeader, &fr);
    if (!len || fr.channels != s.channels) return 0;
    if (fr.bits != 0 && fr.bits != s.bps) return 0;
    if (fr.rate != 0 && fr.rate != s.rate) return 0;
    if (s.max_block >= 16 && fr.block > s.max_block) return 0;
    f->header_len = len;
    f->block = fr.block;
    f->number = fr.number;
    f->variable = fr.variable;
    f->side_channel = fr.side_channel;
    return 1;
}

// Reads bits MSB first from [pos, end) of the data.
struct bit_reader {
    const uint8_t* d;
    uint64_t bit;  // absolute bit position
    uint64_t end_bit;
    bool fail = false;

    uint32_t get(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (bit >= end_bit) {
                fail = true;
                return 0;
            }
            v = v << 1 | ((d[bit >> 3] >> (7 - (bit & 7))) & 1);
            ++bit;
        }
        return v;
    }
    void skip(uint64_t n)
    {
        if (n > end_bit - bit) {
            fail = true;
            bit = end_bit;
        } else {
            bit += n;
        }
    }
    // Zeros up to the next one bit, which is consumed.
    uint64_t unary()
    {
        uint64_t n = 0;
        while (!fail && get(1) == 0) ++n;
        return n;
    }
};

bool skip_residual(bit_reader& r, uint32_t block, uint32_t order)
{
    const uint32_t method = r.get(2);
    if (method > 1) return false;
    const int param_bits = method == 0 ? 4 : 5;
    const uint32_t escape = method == 0 ? 15 : 31;
    const uint32_t partition_order = r.get(4);
    const uint32_t partitions = 1u << partition_order;
    if ((block >> partition_order) < order || (block % partitions) != 0) return false;
    for (uint32_t i = 0; i < partitions && !r.fail; ++i) {
        const uint32_t n = (block >> partition_order) - (i == 0 ? order : 0);
        const uint32_t param = r.get(param_bits);
        if (param == escape) {
            r.skip((uint64_t)n * r.get(5));
            continue;
        }
        for (uint32_t k = 0; k < n && !r.fail; ++k) {
            r.unary();
            r.skip(param);
        }
    }
    return !r.fail;
}

// The end of the frame at p, found by reading its subframes; 0 when they do
// not parse within the data or the frame's CRC-16 does not hold.
uint64_t flac_frame_end(const rule_call& c, uint64_t p, const flac_frame& f, const flac_stream& s)
{
    bit_reader r{c.data, (p + f.header_len) * 8, c.len * 8};
    for (int ch = 0; ch < s.channels; ++ch) {
        int bits = s.bps + (ch == f.side_channel ? 1 : 0);
        if (r.get(1) != 0) return 0;
        const uint32_t type = r.get(6);
        if (r.get(1)) bits -= (int)r.unary() + 1;
        if (bits <= 0 || r.fail) return 0;
        if (type == 0) {
            r.skip((uint64_t)bits);
        } else if (type == 1) {
            r.skip((uint64_t)bits * f.block);
        } else if (type >= 8 && type <= 12) {
            const uint32_t order = type - 8;
            r.skip((uint64_t)bits * order);
            if (!skip_residual(r, f.block, order)) return 0;
        } else if (type >= 32) {
            const uint32_t order = type - 31;
            r.skip((uint64_t)bits * order);
            const uint32_t precision = r.get(4);
            if (precision == 15) return 0;
            r.skip(5 + (uint64_t)(precision + 1) * order);
            if (!skip_residual(r, f.block, order)) return 0;
        } else {
            return 0;
        }
        if (r.fail) return 0;
    }
    const uint64_t end = (r.bit + 7) / 8 + 2;
    if (end > c.len) return 0;
    uint16_t crc = 0;
    for (uint64_t i = p; i < end; ++i) crc = crc16_step(crc, c.data[i]);
    return crc == 0 ? end : 0;
}

// --- Ogg --------------------------------------------------------------------

constexpr uint64_t kOggPageHeaderLen = 27;
constexpr uint64_t kOggCrcAt = 22;
constexpr uint64_t kOggSerialAt = 14;
constexpr uint64_t kOggSegmentsAt = 26;
constexpr uint8_t kOggBos = 0x02;
constexpr uint8_t kOggEos = 0x04;
constexpr int kOggMaxStreams = 16;

// The length of the Ogg page whose header and segment table stand at p.
uint64_t ogg_page_span(const uint8_t* p)
{
    const uint64_t segments = p[kOggSegmentsAt];
    uint64_t length = kOggPageHeaderLen + segments;
    for (uint64_t i = 0; i < segments; ++i) length += p[kOggPageHeaderLen + i];
    return length;
}

// Whether the CRC-32 the page at p[0, length) stores holds: it is computed
// over the page with its own four bytes taken as zeros.
bool ogg_crc_holds(const uint8_t* p, uint64_t length)
{
    const uint8_t zero[4] = {0, 0, 0, 0};
    uint32_t crc = ogg_crc(0, p, kOggCrcAt);
    crc = ogg_crc(crc, zero, 4);
    crc = ogg_crc(crc, p + kOggCrcAt + 4, length - kOggCrcAt - 4);
    return crc == rd_le32(p + kOggCrcAt);
}

// The length of the Ogg page at p when its CRC holds; 0 when it is not a
// page; kRuleMore when it runs past the data.
uint64_t ogg_page_length(const rule_call& c, uint64_t p)
{
    const uint8_t* d = c.data;
    if (!in_data(c, p, kOggPageHeaderLen)) return kRuleMore;
    if (std::memcmp(d + p, "OggS", 4) != 0 || d[p + 4] != 0 || (d[p + 5] & ~0x07) != 0) return 0;
    if (!in_data(c, p, kOggPageHeaderLen + d[p + kOggSegmentsAt])) return kRuleMore;
    const uint64_t length = ogg_page_span(d + p);
    if (!in_data(c, p, length)) return kRuleMore;
    return ogg_crc_holds(d + p, length) ? length : 0;
}

}  // namespace

uint64_t rule_mp3(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.header;
    const uint8_t* d = c.data;
    const uint64_t reject = h + 2;
    if (!in_data(c, h, kId3HeaderLen)) return ask_more(c, kId3HeaderLen);
    uint64_t p = h;
    if (d[h] == 'I') {
        const uint64_t tag = id3_tag_length(d + h);
        if (!tag) return reject;
        p = h + tag;
        for (;;) {
            if (!in_data(c, p, kMp3FrameHeaderLen)) return ask_more(c, p + kMp3FrameHeaderLen - h);
            if (d[p] != 0) break;
            if (++p - h - tag > kMp3MaxPadding) return reject;
        }
        if (!mp3_frame_length(d + p)) return reject;
    } else {
        // No tag: only a file whose first frame is an encoder's info frame,
        // and which no ID3 tag before it starts.
        const uint32_t length = mp3_frame_length(d + h);
        if (!length) return reject;
        if (!in_data(c, h, length)) return ask_more(c, length);
        if (!is_info_frame(c, h, length) || tag_ends_at(c, h)) return reject;
    }

    const uint64_t first = p;
    int frames = 0;
    for (;;) {
        if (p - h > spec->max_size) return reject;
        if (!in_data(c, p, kMp3FrameHeaderLen)) {
            if (data_ends_source(state, c)) break;
            return ask_more(c, p + kMp3FrameHeaderLen - h);
        }
        const uint32_t length = mp3_frame_length(d + p);
        if (!length || !same_stream(d + first, d + p)) break;
        if (!in_data(c, p, length)) {
            if (data_ends_source(state, c)) break;
            return ask_more(c, p + length - h);
        }
        p += length;
        ++frames;
    }
    if (frames < kMp3MinFrames) return reject;

    // Tags after the frames: APEv2 (with its header), then ID3v1.
    if (!in_data(c, p, kId3v1Len) && !data_ends_source(state, c))
        return ask_more(c, p + kId3v1Len - h);
    if (in_data(c, p, kApeTagLen) && std::memcmp(d + p, "APETAGEX", 8) == 0) {
        const uint32_t size = rd_le32(d + p + 12);
        const uint32_t flags = rd_le32(d + p + 20);
        if ((flags & kApeHasHeader) && (flags & kApeIsHeader) && size >= kApeTagLen) {
            if (!in_data(c, p, kApeTagLen + size)) {
                if (!data_ends_source(state, c)) return ask_more(c, p + kApeTagLen + size - h);
            } else {
                p += kApeTagLen + size;
            }
        }
    }
    if (!in_data(c, p, kId3v1Len) && !data_ends_source(state, c))
        return ask_more(c, p + kId3v1Len - h);
    if (in_data(c, p, kId3v1Len) && d[p] == 'T' && d[p + 1] == 'A' && d[p + 2] == 'G')
        p += kId3v1Len;
    if (p - h > spec->max_size) return reject;
    record_file(spec, state, p - h, absolute(c));
    return p;
}

uint64_t rule_flac(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.header;
    const uint8_t* d = c.data;
    const uint64_t reject = h + 4;
    const uint64_t info = h + kFlacMarkerLen;
    if (!in_data(c, info, kFlacBlockHeaderLen + kFlacStreamInfoLen))
        return ask_more(c, kFlacMarkerLen + kFlacBlockHeaderLen + kFlacStreamInfoLen);
    if ((d[info] & 0x7F) != 0 || (rd_be32(d + info) & 0xFFFFFF) != kFlacStreamInfoLen)
        return reject;
    const uint8_t* si = d + info + kFlacBlockHeaderLen;
    flac_stream s{};
    const uint32_t min_block = rd_be16(si);
    s.max_block = rd_be16(si + 2);
    s.min_frame = (uint32_t)si[4] << 16 | (uint32_t)si[5] << 8 | si[6];
    s.max_frame = (uint32_t)si[7] << 16 | (uint32_t)si[8] << 8 | si[9];
    s.rate = (uint32_t)si[10] << 12 | (uint32_t)si[11] << 4 | si[12] >> 4;
    s.channels = ((si[12] >> 1) & 7) + 1;
    s.bps = ((si[12] & 1) << 4 | si[13] >> 4) + 1;
    s.total = (uint64_t)(si[13] & 15) << 32 | rd_be32(si + 14);
    if (min_block < 16 || s.max_block < min_block || s.rate == 0 || s.bps < 4) return reject;
    if (s.max_frame && s.min_frame > s.max_frame) return reject;

    // The metadata blocks.
    uint64_t p = info;
    for (;;) {
        if (!in_data(c, p, kFlacBlockHeaderLen)) return ask_more(c, p + kFlacBlockHeaderLen - h);
        const uint8_t type = d[p] & 0x7F;
        if (type == kFlacInvalidBlock) return reject;
        const uint64_t n = rd_be32(d + p) & 0xFFFFFF;
        const bool last = d[p] & kFlacLastBlock;
        p += kFlacBlockHeaderLen + n;
        if (p - h > spec->max_size) return reject;
        if (last) break;
    }

    // The frames: each ends where its CRC-16 holds and the next frame's
    // header follows; the last one, told by the sample count or by the lack
    // of a next header, is read through its subframes.
    const uint64_t bound =
        s.max_frame ? s.max_frame
                    : (uint64_t)s.max_block * (uint64_t)s.channels * (uint64_t)(s.bps + 1) / 8 + 64;
    uint64_t samples = 0;
    uint64_t expected = 0;
    int frames = 0;
    for (;;) {
        if (p - h > spec->max_size) return reject;
        flac_frame f{};
        int got = read_flac_frame(c, p, s, &f);
        if (got < 0) {
            if (!data_ends_source(state, c)) return ask_more(c, p + kFlacMaxHeader - h);
            got = 0;
        }
        if (got == 0 || f.number != expected) {
            if (frames == 0) return reject;
            break;  // the previous frame was the last one the walk can vouch for
        }
        const uint64_t after = samples + f.block;
        const bool last = s.total && after >= s.total;
        uint64_t end = 0;
        if (!last) {
            const uint64_t next_number = f.variable ? f.number + f.block : f.number + 1;
            const uint64_t stop = p + bound < c.len ? p + bound : c.len;
            uint16_t crc = 0;
            uint64_t e = p;
            while (e < stop && !end) {
                crc = crc16_step(crc, d[e++]);
                if (crc != 0 || e < p + f.header_len + 3) continue;
                flac_frame next{};
                const int n = read_flac_frame(c, e, s, &next);
                if (n < 0 && !data_ends_source(state, c))
                    return ask_more(c, e + kFlacMaxHeader - h);
                if (n == 1 && next.number == next_number) end = e;
            }
            // The data ended before the frame could: more may show the next one.
            if (!end && stop == c.len && p + bound > c.len && !data_ends_source(state, c))
                return ask_more(c, p + bound - h);
        }
        if (!end) {
            // The last frame (or what the walk takes for it).
            end = flac_frame_end(c, p, f, s);
            if (!end) {
                if (!in_data(c, p, bound) && !data_ends_source(state, c))
                    return ask_more(c, p + bound - h);
                if (frames == 0) return reject;
                break;
            }
            p = end;
            samples = after;
            ++frames;
            break;
        }
        p = end;
        samples = after;
        expected = f.variable ? f.number + f.block : f.number + 1;
        ++frames;
    }
    // A stream that names its length must be all there.
    if (s.total && samples < s.total) return reject;
    record_file(spec, state, p - h, absolute(c));
    return p;
}

uint64_t rule_ogg(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.header;
    const uint8_t* d = c.data;
    const uint64_t reject = h + 4;
    uint64_t length = ogg_page_length(c, h);
    if (length == kRuleMore) return ask_more(c);
    if (length == 0) return reject;

    // The first packet names the codec.
    const uint64_t segments = d[h + kOggSegmentsAt];
    const uint64_t packet = h + kOggPageHeaderLen + segments;
    const uint64_t packet_len = length - kOggPageHeaderLen - segments;
    const char* kind = nullptr;
    if (packet_len >= 8 && std::memcmp(d + packet, "OpusHead", 8) == 0)
        kind = "opus";
    else if ((packet_len >= 7 && std::memcmp(d + packet, "\x01vorbis", 7) == 0) ||
             (packet_len >= 5 && std::memcmp(d + packet,
                                             "\x7f"
                                             "FLAC",
                                             5) == 0) ||
             (packet_len >= 8 && std::memcmp(d + packet, "Speex   ", 8) == 0) ||
             (packet_len >= 7 && std::memcmp(d + packet, "\x80theora", 7) == 0))
        kind = "ogg";
    if (!kind || !admits(c, kind)) return reject;

    // Every logical stream begins on a page of its own before any data page
    // and ends on its end-of-stream page.
    uint32_t serials[kOggMaxStreams];
    bool ended[kOggMaxStreams];
    int streams = 0;
    int open = 0;
    uint64_t p = h;
    for (;;) {
        if (p - h > spec->max_size) return reject;
        length = ogg_page_length(c, p);
        if (length == kRuleMore) return ask_more(c);
        if (length == 0) return reject;  // the chain broke before every stream ended
        const uint8_t flags = d[p + 5];
        const uint32_t serial = rd_le32(d + p + kOggSerialAt);
        int k = 0;
        while (k < streams && serials[k] != serial) ++k;
        if (flags & kOggBos) {
            if (k < streams || streams == kOggMaxStreams) return reject;
            serials[streams] = serial;
            ended[streams] = false;
            ++streams;
            ++open;
        } else if (k == streams || ended[k]) {
            return reject;
        }
        if (flags & kOggEos) {
            ended[k] = true;
            --open;
        }
        p += length;
        if (open == 0) break;
    }
    if (p - h > spec->max_size) return reject;
    record_file(spec, state, p - h, absolute(c));
    return p;
}

// ---------------------------------------------------------------------------
// Integrity checks
// ---------------------------------------------------------------------------

namespace {

// Ogg (Vorbis, FLAC, Opus, Theora): the pages follow one another from the
// first byte to the last, each page's CRC-32 holds, each logical stream
// starts with its beginning-of-stream page, numbers its pages without a gap
// and ends with its end-of-stream page, and the file ends after the last.
Integrity check_ogg(FileReader& f, const char*)
{
    const uint64_t end = f.size();
    struct Stream {
        uint32_t next_page;
        bool ended;
    };
    std::map<uint32_t, Stream> streams;
    uint64_t pos = 0;
    uint8_t last_flags = 0;
    while (pos < end) {
        if (end - pos < kOggPageHeaderLen) return Integrity::Damaged;
        const uint8_t* h = f.at(pos, kOggPageHeaderLen);
        if (!h || std::memcmp(h, "OggS", 4) != 0 || h[4] != 0) return Integrity::Damaged;
        const size_t segments = h[kOggSegmentsAt];
        if (end - pos < kOggPageHeaderLen + segments) return Integrity::Damaged;
        h = f.at(pos, kOggPageHeaderLen + segments);
        if (!h) return Integrity::Damaged;
        const uint64_t page = ogg_page_span(h);
        if (end - pos < page || !(h = f.at(pos, (size_t)page))) return Integrity::Damaged;
        if (!ogg_crc_holds(h, page)) return Integrity::Damaged;
        const uint8_t flags = h[5];
        const uint32_t serial = rd_le32(h + kOggSerialAt), number = rd_le32(h + 18);
        auto s = streams.find(serial);
        if (s == streams.end()) {
            if (!(flags & kOggBos)) return Integrity::Damaged;
            s = streams.emplace(serial, Stream{number, false}).first;
        } else if (flags & kOggBos) {
            return Integrity::Damaged;
        }
        if (s->second.ended || number != s->second.next_page) return Integrity::Damaged;
        s->second.next_page = number + 1;
        s->second.ended = flags & kOggEos;
        last_flags = flags;
        pos += page;
    }
    for (const auto& s : streams)
        if (!s.second.ended) return Integrity::Damaged;
    return mark(!streams.empty() && (last_flags & kOggEos));
}

// MP3: after any ID3v2 tags, MPEG audio frames follow one another, each
// header valid and of the first frame's version, layer and sample rate, each
// frame ending where the next begins, up to the file's end or to an APE tag
// and an ID3v1 tag there. Frames carry no checksum over their audio.

Integrity check_mp3(FileReader& f, const char*)
{
    uint64_t end = f.size();
    const uint8_t* p;
    if (end >= kId3v1Len && (p = f.at(end - kId3v1Len, 3)) && !std::memcmp(p, "TAG", 3))
        end -= kId3v1Len;
    if (end >= kApeTagLen && (p = f.at(end - kApeTagLen, kApeTagLen)) &&
        !std::memcmp(p, "APETAGEX", 8)) {
        const uint64_t tag =
            (uint64_t)rd_le32(p + 12) + (rd_le32(p + 20) & kApeHasHeader ? kApeTagLen : 0);
        if (tag > end) return Integrity::Damaged;
        end -= tag;
    }
    uint64_t pos = 0;
    bool tagged = false;
    while (end - pos >= kId3HeaderLen && (p = f.at(pos, kId3HeaderLen)) &&
           !std::memcmp(p, "ID3", 3)) {
        if ((p[6] | p[7] | p[8] | p[9]) & 0x80) return Integrity::Damaged;
        const uint64_t tag = kId3HeaderLen +
                             ((uint64_t)p[6] << 21 | p[7] << 14 | p[8] << 7 | p[9]) +
                             (p[5] & kId3FooterFlag ? kId3HeaderLen : 0);
        if (tag > end - pos) return Integrity::Damaged;
        pos += tag;
        tagged = true;
    }
    // Some taggers pad past the size the tag gives.
    while (tagged && pos < end && (p = f.at(pos, 1)) && *p == 0) ++pos;
    Mp3Frame first{}, fr{};
    uint64_t frames = 0;
    while (pos < end) {
        if (end - pos < 4 || !(p = f.at(pos, 4))) return Integrity::Damaged;
        Mp3Header got = mp3_frame(p, &fr);
        if (got == Mp3Header::FreeFormat) return Integrity::Unchecked;
        if (got == Mp3Header::Invalid) return Integrity::Damaged;
        if (frames == 0) first = fr;
        if (fr.version != first.version || fr.layer != first.layer ||
            fr.rate_index != first.rate_index || fr.length > end - pos)
            return Integrity::Damaged;
        pos += fr.length;
        ++frames;
    }
    return mark(frames > 0);
}

// FLAC: the metadata blocks from STREAMINFO to the one marked last, then the
// audio frames to the file's end. Frames carry no length: a frame ends where
// the next frame header begins (valid header CRC-8, the next frame or sample
// number) and the CRC-16 of the frame up to there holds. Every frame is thus
// checked whole; the first frame is number 0 and, where STREAMINFO gives the
// stream's sample count, the frames add up to it.
Integrity check_flac(FileReader& f, const char*)
{
    const uint64_t end = f.size();
    const uint8_t* p = f.at(0, 4);
    if (!p || std::memcmp(p, "fLaC", 4) != 0) return Integrity::Damaged;
    uint64_t pos = 4, total_samples = 0;
    for (bool first = true;; first = false) {
        if (end - pos < kFlacBlockHeaderLen || !(p = f.at(pos, kFlacBlockHeaderLen)))
            return Integrity::Damaged;
        const bool last = p[0] & kFlacLastBlock;
        const int type = p[0] & 0x7F;
        const uint32_t len = (uint32_t)p[1] << 16 | p[2] << 8 | p[3];
        if (type == kFlacInvalidBlock || (first && (type != 0 || len != kFlacStreamInfoLen)))
            return Integrity::Damaged;
        if (end - pos - kFlacBlockHeaderLen < len) return Integrity::Damaged;
        if (first) {
            const uint8_t* s = f.at(pos + kFlacBlockHeaderLen, kFlacStreamInfoLen);
            if (!s) return Integrity::Damaged;
            total_samples = (uint64_t)(s[13] & 0x0F) << 32 | rd_be32(s + 14);
        }
        pos += kFlacBlockHeaderLen + len;
        if (last) break;
    }
    uint8_t head[kFlacMaxHeader];
    auto header_at = [&](uint64_t at, FlacFrame* fr) {
        size_t n = (size_t)std::min<uint64_t>(kFlacMaxHeader, end - at);
        return f.copy(at, head, n) ? flac_frame_header(head, n, fr) : 0;
    };
    FlacFrame frame{};
    size_t header = pos < end ? header_at(pos, &frame) : 0;
    if (!header || frame.number != 0) return Integrity::Damaged;
    uint64_t samples = 0;
    uint16_t crc = 0;
    uint64_t frame_at = pos;
    // One pass: the CRC-16 runs from the frame's start; a header where the
    // CRC is 0 (the frame's own CRC just went through it) that carries the
    // next number starts the next frame.
    for (uint64_t q = pos; q < end;) {
        const size_t n = (size_t)std::min<uint64_t>(kPiece, end - q);
        if (!(p = f.at(q, n))) return Integrity::Damaged;
        for (size_t i = 0; i < n; ++i) {
            const uint64_t at = q + i;
            if (p[i] == 0xFF && crc == 0 && at > frame_at + header) {
                FlacFrame next{};
                const uint64_t want =
                    frame.variable ? frame.number + frame.block : frame.number + 1;
                const size_t len = header_at(at, &next);
                if (len && next.variable == frame.variable && next.number == want) {
                    samples += frame.block;
                    frame = next;
                    frame_at = at;
                    header = len;
                }
            }
            crc = crc16_step(crc, p[i]);
        }
        q += n;
    }
    if (crc != 0) return Integrity::Damaged;
    samples += frame.block;
    return mark(total_samples == 0 || samples == total_samples);
}

}  // namespace

// ---------------------------------------------------------------------------
// The kinds
// ---------------------------------------------------------------------------

using namespace kinds;

namespace {

constexpr uint8_t kId3Header[] = {'I', 'D', '3'};
constexpr uint8_t kMp3Mpeg1Header[] = {0xFF, 0xFB};
constexpr uint8_t kMp3Mpeg2Header[] = {0xFF, 0xF3};
constexpr uint8_t kFlacHeader[] = {'f', 'L', 'a', 'C'};
constexpr uint8_t kOggHeader[] = {'O', 'g', 'g', 'S', 0x00, 0x02};

}  // namespace

extern const file_kind kind_mp3 = {row("mp3", 113, kGroupMedia, "MP3")
                                       .sig(B(kId3Header))
                                       .sig(B(kMp3Mpeg1Header))
                                       .sig(B(kMp3Mpeg2Header))
                                       .max(512 * MiB)
                                       .rule(rule_mp3)
                                       .all(),
                                   {nullptr, check_mp3},
                                   false};
extern const file_kind kind_flac = {row("flac", 114, kGroupMedia, "FLAC")
                                        .sig(B(kFlacHeader))
                                        .max(1 * GiB)
                                        .rule(rule_flac)
                                        .all()
                                        .holds_no_files(),
                                    {nullptr, check_flac},
                                    false};
extern const file_kind kind_ogg = {row("ogg", 115, kGroupMedia, "Ogg Vorbis and FLAC")
                                       .sig(B(kOggHeader))
                                       .max(1 * GiB)
                                       .rule(rule_ogg, "ogg")
                                       .all(),
                                   {nullptr, check_ogg},
                                   false};
extern const file_kind kind_opus = {row("opus", 116, kGroupMedia, "Ogg Opus")
                                        .sig(B(kOggHeader))
                                        .max(1 * GiB)
                                        .rule(rule_ogg, "opus")
                                        .all(),
                                    {nullptr, check_ogg},
                                    false};
