// ISO base media files (MP4, M4V, M4A, QuickTime led by "ftyp", 3GPP, HEIF,
// HEIC, AVIF, Canon CR3): the brand in the leading "ftyp" box names the kind,
// the walk over the top-level boxes sizes the file.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/rule_api.h"
#include "formats/bmff_box.h"
#include "formats/check_io.h"
#include "formats/file_kind.h"
#include "formats/rules.h"

namespace {

constexpr uint64_t kBoxSizeLen = 4;
// "ftyp": major brand, minor version, then compatible brands, 4 bytes each.
constexpr uint64_t kFtypMajorAt = 8;
constexpr uint64_t kFtypBrandsAt = 16;
constexpr uint64_t kFtypMinLen = 16;
constexpr uint64_t kFtypMaxLen = 1024;

// A brand is compared as one 32-bit word: an ftyp box may list up to 250
// brands, each looked up in both tables.
struct brand_kind {
    // brand: 4 bytes; a trailing '*' matches any last byte
    constexpr brand_kind(const char* brand, const char* kind_)
        : value((uint32_t)(uint8_t)brand[0] << 24 | (uint32_t)(uint8_t)brand[1] << 16 |
                (uint32_t)(uint8_t)brand[2] << 8 |
                (uint32_t)(uint8_t)(brand[3] == '*' ? 0 : brand[3])),
          mask(brand[3] == '*' ? 0xFFFFFF00u : 0xFFFFFFFFu), kind(kind_)
    {}
    uint32_t value;
    uint32_t mask;
    const char* kind;
};

// Specific brands first: a generic major brand (mif1, isom) is read with the
// compatible brands, which may name a more specific kind.
constexpr brand_kind kBrands[] = {
    {"qt  ", "mov"},  {"M4A ", "m4a"},  {"M4B ", "m4a"},  {"M4P ", "m4a"},  {"M4V ", "m4v"},
    {"M4VH", "m4v"},  {"M4VP", "m4v"},  {"3gp*", "3gp"},  {"3gg*", "3gp"},  {"3gs*", "3gp"},
    {"3ge*", "3gp"},  {"3g2*", "3g2"},  {"heic", "heic"}, {"heix", "heic"}, {"heim", "heic"},
    {"heis", "heic"}, {"hevc", "heic"}, {"hevx", "heic"}, {"hevm", "heic"}, {"hevs", "heic"},
    {"avif", "avif"}, {"avis", "avif"}, {"crx ", "cr3"},
};
constexpr brand_kind kGenericBrands[] = {
    {"mif1", "heif"}, {"msf1", "heif"}, {"mif2", "heif"}, {"miaf", "heif"},
    {"isom", "mp4"},  {"iso*", "mp4"},  {"mp41", "mp4"},  {"mp42", "mp4"},
    {"mp71", "mp4"},  {"avc1", "mp4"},  {"dash", "mp4"},  {"MSNV", "mp4"},
    {"XAVC", "mp4"},  {"NDAS", "mp4"},  {"f4v ", "mp4"},  {"mmp4", "mp4"},
};

template <size_t N>
const char* kind_in(const brand_kind (&table)[N], const uint8_t* b)
{
    const uint32_t v = rd_be32(b);
    for (const brand_kind& k : table)
        if ((v & k.mask) == k.value) return k.kind;
    return nullptr;
}

// The kind of the file from its ftyp box at f (len bytes of it readable).
const char* kind_of_brands(const uint8_t* f, uint64_t len)
{
    const uint8_t* major = f + kFtypMajorAt;
    if (const char* k = kind_in(kBrands, major)) return k;
    for (uint64_t at = kFtypBrandsAt; at + 4 <= len; at += 4)
        if (const char* k = kind_in(kBrands, f + at)) return k;
    if (const char* k = kind_in(kGenericBrands, major)) return k;
    for (uint64_t at = kFtypBrandsAt; at + 4 <= len; at += 4)
        if (const char* k = kind_in(kGenericBrands, f + at)) return k;
    return nullptr;
}

// Boxes that may stand at the top level of a file after "ftyp".
bool is_top_level_box(const uint8_t* t)
{
    static const char* const kTypes[] = {"moov", "mdat", "free", "skip", "wide", "meta",
                                         "uuid", "pdin", "moof", "mfra", "sidx", "ssix",
                                         "prft", "emsg", "meco", "styp"};
    for (const char* k : kTypes)
        if (std::memcmp(t, k, 4) == 0) return true;
    return false;
}

bool is_image_kind(const char* kind)
{
    return std::strcmp(kind, "heic") == 0 || std::strcmp(kind, "heif") == 0 ||
           std::strcmp(kind, "avif") == 0;
}

}  // namespace

// The signature is the type of the first box; the file starts 4 bytes before
// it with the box's size.
uint64_t rule_isobmff(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.header;
    const uint8_t* d = c.data;
    const uint64_t reject = h + 4;
    if (h < kBoxSizeLen) return reject;
    const uint64_t g = h - kBoxSizeLen;
    if (!in_data(c, g, kFtypMinLen)) return ask_more(c, kFtypMinLen);
    const uint64_t ftyp_len = rd_be32(d + g);
    if (ftyp_len < kFtypMinLen || ftyp_len > kFtypMaxLen || ftyp_len % 4 != 0) return reject;
    if (!in_data(c, g, ftyp_len + kBoxHeaderLen)) return ask_more(c, ftyp_len + kBoxHeaderLen);
    const char* kind = kind_of_brands(d + g, ftyp_len);
    if (!kind || !admits(c, kind)) return reject;

    bool movie = false;  // moov, or meta for an image file
    bool media_data = false;
    const bool image = is_image_kind(kind);
    uint64_t p = g;
    uint8_t far[kBoxLargeHeaderLen];  // a box header read from past the data
    for (;;) {
        const uint8_t* at = d + p;
        uint64_t avail = p <= c.len ? c.len - p : 0;
        if (!in_data(c, p, kBoxLargeHeaderLen)) {
            // Past a large box (the media data of a long video) the next
            // header is read where it lies.
            const far_read got = far_bytes(state, c, p, far, kBoxHeaderLen);
            if (got == far_read::kPastEnd) {
                if (p == g) return reject;
                break;
            }
            if (got == far_read::kRead) {
                at = far;
                avail = kBoxHeaderLen;
            } else if (!in_data(c, p, kBoxHeaderLen)) {
                // What follows the last box decides whether the file goes on.
                if (p <= c.len && data_ends_source(state, c)) break;
                return ask_more(c, p + kBoxHeaderLen - g - kBoxSizeLen);
            }
        }
        if (p != g && !is_top_level_box(at + 4)) break;
        bmff_box box = read_box_header(at, avail);
        if (box.got == box_read::kMore) {
            // A 64-bit size: the rest of its header.
            if (at != far) return ask_more(c, p + kBoxLargeHeaderLen - g - kBoxSizeLen);
            if (far_bytes(state, c, p, far, kBoxLargeHeaderLen) != far_read::kRead) break;
            box = read_box_header(far, kBoxLargeHeaderLen);
        }
        // A box of size 0 runs to the end of the file, which nothing here
        // tells: the walk ends before it. So does a size no box can have.
        if (box.got != box_read::kBox || box.runs_to_end()) break;
        const uint64_t size = box.size;
        if (size > spec->max_size || p - g + size > spec->max_size) {
            if (p == g) return reject;
            break;
        }
        if (std::memcmp(box.type, "moov", 4) == 0 && !image) movie = true;
        if (std::memcmp(box.type, "meta", 4) == 0 && image) movie = true;
        if (std::memcmp(box.type, "mdat", 4) == 0) media_data = true;
        p += size;
    }
    if (!movie || !media_data) return reject;
    const uint64_t size = p - g;
    record_file(spec, state, size, absolute(c) - kBoxSizeLen);
    return p;
}

// ---------------------------------------------------------------------------
// Integrity checks
// ---------------------------------------------------------------------------

namespace {

// ISO-BMFF / QuickTime: the top-level boxes tile the file exactly, and the
// boxes inside the container boxes tile their parents. A movie needs its movie
// box, an image its meta box, whose boxes tile it too. Every chunk offset of
// a track's chunk offset table (stco, co64) points into the data of a media
// data box of the file, and every item an image locates lies in one.
// The sample tables place each sample (stsc, stsz, stco/co64): every one
// lies inside one media data box. Media data carries no checksum, but a
// video sample has a shape noise does not: an H.264/HEVC sample is NAL units,
// each behind a length prefix of the size avcC/hvcC gives, that add up to the
// sample's size exactly, each NAL header with its forbidden bit clear; an
// MPEG-4 Part 2 sample starts with a start code, an H.263 sample with a
// picture start code, a Motion JPEG sample with SOI. Every video sample is
// checked so, which reads no more than the walk to the file's end does.

constexpr uint64_t kFullBoxHeaderLen = 4;  // version and flags
constexpr int kBmffMaxDepth = 6;

struct BmffWalk {
    bool image;                                        // HEIF: the top-level meta box is walked
    std::string top;                                   // top-level box types, each with a space
    std::vector<std::pair<uint64_t, uint64_t>> media;  // data of each mdat, [begin, end)
    struct Table {
        uint64_t body, end;
        bool wide;  // co64: 8-byte offsets
    };
    std::vector<Table> tables;                                  // stco and co64 boxes
    std::vector<std::pair<uint64_t, uint64_t>> item_locations;  // iloc boxes, [body, end)
    // The sample table boxes of each track, [body, end); empty when missing.
    struct Track {
        std::pair<uint64_t, uint64_t> stsd, stsz, stsc, chunks;
        bool wide = false;  // chunks is a co64
    };
    std::vector<Track> tracks;
};

bool bmff_boxes_tile(FileReader& f, uint64_t begin, uint64_t end, int depth, BmffWalk* walk)
{
    static const char* const kContainers[] = {"moov", "trak", "mdia", "minf", "stbl",
                                              "edts", "dinf", "moof", "traf", "mvex"};
    uint64_t pos = begin;
    while (pos < end) {
        if (end - pos < kBoxHeaderLen) return false;
        const uint64_t avail = std::min(end - pos, kBoxLargeHeaderLen);
        const uint8_t* h = f.at(pos, (size_t)avail);
        if (!h) return false;
        const bmff_box b = read_box_header(h, avail);
        if (b.got != box_read::kBox || (b.runs_to_end() && depth != 0)) return false;
        const uint64_t box = b.runs_to_end() ? end - pos : b.size;
        const uint64_t header = b.header;
        if (box > end - pos) return false;
        const std::string type(reinterpret_cast<const char*>(b.type), 4);
        if (depth == 0) walk->top += type + " ";
        if (depth == 0 && type == "mdat") walk->media.push_back({pos + header, pos + box});
        if (type == "stco" || type == "co64")
            walk->tables.push_back({pos + header, pos + box, type == "co64"});
        if (type == "iloc") walk->item_locations.push_back({pos + header, pos + box});
        if (type == "trak") walk->tracks.emplace_back();
        if (!walk->tracks.empty()) {
            BmffWalk::Track& t = walk->tracks.back();
            const std::pair<uint64_t, uint64_t> body{pos + header, pos + box};
            if (type == "stsd") t.stsd = body;
            if (type == "stsz") t.stsz = body;
            if (type == "stsc") t.stsc = body;
            if (type == "stco" || type == "co64") t.chunks = body, t.wide = type == "co64";
        }
        // An image's meta box is a full box whose boxes follow its version
        // and flags (a QuickTime meta box is not: only images' are walked).
        if (depth == 0 && walk->image && type == "meta" &&
            (box - header < kFullBoxHeaderLen ||
             !bmff_boxes_tile(f, pos + header + kFullBoxHeaderLen, pos + box, depth + 1, walk)))
            return false;
        for (const char* c : kContainers) {
            if (type == c && depth < kBmffMaxDepth &&
                !bmff_boxes_tile(f, pos + header, pos + box, depth + 1, walk))
                return false;
        }
        pos += box;
    }
    return true;
}

bool bmff_chunks_in_media(FileReader& f, const BmffWalk& walk)
{
    for (const BmffWalk::Table& t : walk.tables) {
        const uint64_t width = t.wide ? 8 : 4;
        if (t.end - t.body < kFullBoxHeaderLen + 4) return false;
        const uint8_t* n = f.at(t.body + kFullBoxHeaderLen, 4);
        if (!n) return false;
        const uint64_t count = rd_be32(n);
        const uint64_t first = t.body + kFullBoxHeaderLen + 4;
        if (count > (t.end - first) / width) return false;
        for (uint64_t i = 0; i < count; ++i) {
            const uint8_t* e = f.at(first + i * width, (size_t)width);
            if (!e) return false;
            const uint64_t offset = t.wide ? rd_be64(e) : rd_be32(e);
            bool inside = false;
            for (const auto& m : walk.media)
                inside = inside || (offset >= m.first && offset < m.second);
            if (!inside) return false;
        }
    }
    return true;
}

// HEIF item locations (iloc): every extent of an item stored at a file offset
// (construction method 0, in this file) lies within one media data box: an
// item that points at the file's boxes, or past its media, holds no picture.
// The box is judged when it fits in a piece, as it does in every image seen.
bool bmff_items_in_file(FileReader& f, const BmffWalk& walk)
{
    for (const auto& box : walk.item_locations) {
        const uint64_t len = box.second - box.first;
        if (len > kPiece) continue;
        const uint8_t* b = f.at(box.first, (size_t)len);
        if (!b) return false;
        size_t at = 0;
        bool ok = true;
        auto field = [&](unsigned bytes) -> uint64_t {
            uint64_t v = 0;
            if (!ok || bytes > 8 || len - at < bytes) return ok = false, 0;
            for (unsigned i = 0; i < bytes; ++i) v = v << 8 | b[at++];
            return v;
        };
        const unsigned version = (unsigned)field(1);
        field(3);  // flags
        const unsigned sizes = (unsigned)field(1), more = (unsigned)field(1);
        const unsigned offset_size = sizes >> 4, length_size = sizes & 15;
        const unsigned base_size = more >> 4,
                       index_size = version == 1 || version == 2 ? more & 15 : 0;
        auto valid = [](unsigned n) { return n == 0 || n == 4 || n == 8; };
        if (!ok || version > 2 || !valid(offset_size) || !valid(length_size) || !valid(base_size) ||
            !valid(index_size))
            return false;
        const uint64_t items = field(version < 2 ? 2 : 4);
        for (uint64_t i = 0; ok && i < items; ++i) {
            field(version < 2 ? 2 : 4);  // item ID
            const uint64_t method = version == 1 || version == 2 ? field(2) & 15 : 0;
            const uint64_t data_ref = field(2);
            const uint64_t base = field(base_size);
            const uint64_t extents = field(2);
            for (uint64_t e = 0; ok && e < extents; ++e) {
                field(index_size);
                const uint64_t offset = field(offset_size), length = field(length_size);
                if (!ok || method != 0 || data_ref != 0) continue;
                const uint64_t start = base + offset;
                if (start < base) return false;
                bool inside = false;
                for (const auto& m : walk.media)
                    inside = inside || (start >= m.first && start <= m.second &&
                                        length <= m.second - start && (length || start < m.second));
                if (!inside) return false;
            }
        }
        if (!ok) return false;
    }
    return true;
}

// The shape a track's samples must have, from its first sample entry.
enum class SampleShape {
    Unknown,  // audio, metadata, and video without a check
    Nal,      // H.264 / HEVC: length-prefixed NAL units
    Mpeg4,    // MPEG-4 Part 2: a start code first
    H263,     // a picture start code first
    Jpeg,     // Motion JPEG: SOI first
};

struct TrackShape {
    SampleShape shape = SampleShape::Unknown;
    unsigned length_size = 4;  // NAL length prefix, in bytes
    bool hevc = false;
};

// The fields of a visual sample entry before its boxes.
constexpr uint64_t kVisualEntryFields = 78;

TrackShape track_shape(FileReader& f, std::pair<uint64_t, uint64_t> stsd)
{
    TrackShape s;
    // Version and flags, the entry count, then the first entry's box header.
    if (stsd.second - stsd.first < kFullBoxHeaderLen + 4 + 8) return s;
    const uint64_t entry = stsd.first + kFullBoxHeaderLen + 4;
    const uint8_t* h = f.at(entry, 8);
    if (!h) return s;
    const uint64_t entry_end = std::min<uint64_t>(entry + rd_be32(h), stsd.second);
    const std::string type(reinterpret_cast<const char*>(h + 4), 4);
    if (type == "mp4v") s.shape = SampleShape::Mpeg4;
    if (type == "s263" || type == "h263") s.shape = SampleShape::H263;
    if (type == "jpeg" || type == "mjpa") s.shape = SampleShape::Jpeg;
    const bool avc = type == "avc1" || type == "avc3";
    const bool hevc = type == "hvc1" || type == "hev1";
    if (!avc && !hevc) return s;
    // The decoder configuration box among the entry's boxes gives the size
    // of the length prefix (lengthSizeMinusOne in its low two bits).
    const char* config = avc ? "avcC" : "hvcC";
    const size_t at = avc ? 4 : 21;
    for (uint64_t b = entry + 8 + kVisualEntryFields; b + 8 <= entry_end;) {
        const uint8_t* bh = f.at(b, 8);
        if (!bh || rd_be32(bh) < 8) break;
        if (std::memcmp(bh + 4, config, 4) == 0 && rd_be32(bh) >= 8 + at + 1) {
            const uint8_t* c = f.at(b + 8 + at, 1);
            if (!c) break;
            s.shape = SampleShape::Nal;
            s.hevc = hevc;
            s.length_size = (c[0] & 3) + 1;
            return s;
        }
        b += rd_be32(bh);
    }
    return s;
}

// `count` big-endian entries of `width` bytes from `first`; false when the
// box ending at `end` does not hold them.
bool read_table(FileReader& f, uint64_t first, uint64_t end, uint64_t count, unsigned width,
                std::vector<uint64_t>* out)
{
    if (first > end || count > (end - first) / width) return false;
    out->clear();
    out->reserve((size_t)count);
    uint8_t entry[8];
    unsigned have = 0;  // an entry may be split between two pieces
    return f.each(first, count * width, [&](const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            entry[have++] = p[i];
            if (have == width) {
                out->push_back(width == 8 ? rd_be64(entry) : rd_be32(entry));
                have = 0;
            }
        }
        return true;
    });
}

struct Sample {
    uint64_t offset, size;
    const TrackShape* shape;
};

// Places every sample of a track from its sample-to-chunk, sample size and
// chunk offset tables; false when a table is broken or a sample lies
// outside the media data. Samples of a shape to check are added to `out`.
bool place_samples(FileReader& f, const BmffWalk& walk, const BmffWalk::Track& t,
                   const TrackShape* shape, std::vector<Sample>* out)
{
    const auto& sz = t.stsz;
    const auto& sc = t.stsc;
    if (!sz.second || !sc.second || !t.chunks.second) return true;  // stz2, or none
    if (sz.second - sz.first < 12 || sc.second - sc.first < 8 ||
        t.chunks.second - t.chunks.first < 8)
        return false;
    const uint8_t* h = f.at(sz.first, 12);
    if (!h) return false;
    const uint64_t uniform = rd_be32(h + 4), samples = rd_be32(h + 8);
    std::vector<uint64_t> sizes, chunk_offsets, runs;
    if (uniform == 0 && !read_table(f, sz.first + 12, sz.second, samples, 4, &sizes)) return false;
    h = f.at(sc.first, 8);
    if (!h) return false;
    if (!read_table(f, sc.first + 8, sc.second, (uint64_t)rd_be32(h + 4) * 3, 4, &runs))
        return false;
    h = f.at(t.chunks.first, 8);
    if (!h) return false;
    if (!read_table(f, t.chunks.first + 8, t.chunks.second, rd_be32(h + 4), t.wide ? 8 : 4,
                    &chunk_offsets))
        return false;
    uint64_t sample = 0;
    for (size_t r = 0; r < runs.size(); r += 3) {
        const uint64_t first = runs[r], per_chunk = runs[r + 1];
        const uint64_t next = r + 3 < runs.size() ? runs[r + 3] : chunk_offsets.size() + 1;
        if (first == 0 || next <= first || next > chunk_offsets.size() + 1) return false;
        for (uint64_t chunk = first; chunk < next; ++chunk) {
            uint64_t at = chunk_offsets[(size_t)(chunk - 1)];
            const std::pair<uint64_t, uint64_t>* box = nullptr;
            for (const auto& m : walk.media)
                if (at >= m.first && at < m.second) box = &m;
            if (!box) return false;
            // Samples of one size (sound as PCM: millions of them) are placed
            // a chunk at a time.
            if (uniform && shape->shape == SampleShape::Unknown) {
                if (per_chunk > samples - sample || per_chunk > (box->second - at) / uniform)
                    return false;
                sample += per_chunk;
                continue;
            }
            for (uint64_t i = 0; i < per_chunk; ++i, ++sample) {
                if (sample >= samples) return false;
                const uint64_t size = uniform ? uniform : sizes[(size_t)sample];
                if (size > box->second - at) return false;
                if (shape->shape != SampleShape::Unknown && size) out->push_back({at, size, shape});
                at += size;
            }
        }
    }
    return sample == samples;
}

// Whether the sample at [s.offset, s.offset + s.size) has its track's shape.
bool sample_has_shape(FileReader& f, const Sample& s)
{
    if (!f.read_up_to(s.offset)) return false;
    const uint64_t end = s.offset + s.size;
    if (s.shape->shape != SampleShape::Nal) {
        if (s.size < 3) return false;
        const uint8_t* p = f.at(s.offset, 3);
        if (!p) return false;
        switch (s.shape->shape) {
        case SampleShape::Mpeg4:
            return p[0] == 0 && p[1] == 0 && p[2] == 1;
        case SampleShape::H263:
            return p[0] == 0 && p[1] == 0 && (p[2] & 0xFC) == 0x80;
        default:
            return p[0] == 0xFF && p[1] == 0xD8;
        }
    }
    const unsigned prefix = s.shape->length_size;
    const unsigned header = s.shape->hevc ? 2 : 1;
    for (uint64_t pos = s.offset; pos < end;) {
        if (end - pos < prefix + header) return false;
        if (!f.read_up_to(pos)) return false;
        const uint8_t* p = f.at(pos, prefix + header);
        if (!p) return false;
        uint64_t len = 0;
        for (unsigned i = 0; i < prefix; ++i) len = len << 8 | p[i];
        const uint8_t* nal = p + prefix;
        if (len < header || len > end - pos - prefix || (nal[0] & 0x80)) return false;
        // H.264: nal_unit_type 0 is unspecified. HEVC: nuh_temporal_id_plus1
        // is never 0.
        if (s.shape->hevc ? (nal[1] & 7) == 0 : (nal[0] & 0x1F) == 0) return false;
        pos += prefix + len;
    }
    return true;
}

bool bmff_samples_whole(FileReader& f, const BmffWalk& walk)
{
    std::vector<TrackShape> shapes(walk.tracks.size());
    std::vector<Sample> samples;
    for (size_t i = 0; i < walk.tracks.size(); ++i) {
        const BmffWalk::Track& t = walk.tracks[i];
        if (t.stsd.second) shapes[i] = track_shape(f, t.stsd);
        if (!place_samples(f, walk, t, &shapes[i], &samples)) return false;
    }
    // In file order, so that the samples are read in one pass.
    std::sort(samples.begin(), samples.end(),
              [](const Sample& a, const Sample& b) { return a.offset < b.offset; });
    for (const Sample& s : samples)
        if (!sample_has_shape(f, s)) return false;
    return true;
}

Integrity check_bmff(FileReader& f, const char* needed)
{
    BmffWalk walk;
    walk.image = std::string(needed) == "meta";
    if (!bmff_boxes_tile(f, 0, f.size(), 0, &walk) || !bmff_chunks_in_media(f, walk) ||
        !bmff_items_in_file(f, walk) || !bmff_samples_whole(f, walk))
        return Integrity::Damaged;
    return mark(walk.top.find(std::string(needed) + " ") != std::string::npos);
}

Integrity check_bmff_image(FileReader& f, const char*) { return check_bmff(f, "meta"); }

}  // namespace

Integrity check_movie(FileReader& f, const char*) { return check_bmff(f, "moov"); }

// ---------------------------------------------------------------------------
// The kinds
// ---------------------------------------------------------------------------

using namespace kinds;

namespace {

constexpr uint8_t kFtypHeader[] = {'f', 't', 'y', 'p'};

}  // namespace

extern const file_kind kind_mp4 = {row("mp4", 100, kGroupMedia, "MPEG-4 video")
                                       .sig(B(kFtypHeader))
                                       .offset(4)
                                       .max(4 * GiB)
                                       .rule(rule_isobmff, "mp4")
                                       .all(),
                                   {nullptr, check_movie},
                                   false};
extern const file_kind kind_m4v = {row("m4v", 101, kGroupMedia, "iTunes video")
                                       .sig(B(kFtypHeader))
                                       .offset(4)
                                       .max(4 * GiB)
                                       .rule(rule_isobmff, "m4v")
                                       .all(),
                                   {nullptr, check_movie},
                                   false};
extern const file_kind kind_m4a = {row("m4a", 102, kGroupMedia, "MPEG-4 audio")
                                       .sig(B(kFtypHeader))
                                       .offset(4)
                                       .max(1 * GiB)
                                       .rule(rule_isobmff, "m4a")
                                       .all(),
                                   {nullptr, check_movie},
                                   false};
extern const file_kind kind_qt = {
    row("qt", 103, kGroupMedia, "QuickTime led by ftyp (found as .mov)")
        .folder("mov")
        .sig(B(kFtypHeader))
        .offset(4)
        .max(4 * GiB)
        .rule(rule_isobmff, "mov")
        .all(),
    {nullptr, check_movie},
    false};
extern const file_kind kind_3gp = {row("3gp", 104, kGroupMedia, "3GPP video")
                                       .sig(B(kFtypHeader))
                                       .offset(4)
                                       .max(4 * GiB)
                                       .rule(rule_isobmff, "3gp")
                                       .all(),
                                   {nullptr, check_movie},
                                   false};
extern const file_kind kind_3g2 = {row("3g2", 105, kGroupMedia, "3GPP2 video")
                                       .sig(B(kFtypHeader))
                                       .offset(4)
                                       .max(4 * GiB)
                                       .rule(rule_isobmff, "3g2")
                                       .all(),
                                   {nullptr, check_movie},
                                   false};
extern const file_kind kind_heic = {row("heic", 106, kGroupPhotos, "HEIC")
                                        .sig(B(kFtypHeader))
                                        .offset(4)
                                        .max(64 * MiB)
                                        .rule(rule_isobmff, "heic")
                                        .all(),
                                    {nullptr, check_bmff_image},
                                    false};
extern const file_kind kind_heif = {row("heif", 107, kGroupPhotos, "HEIF")
                                        .sig(B(kFtypHeader))
                                        .offset(4)
                                        .max(64 * MiB)
                                        .rule(rule_isobmff, "heif")
                                        .all(),
                                    {nullptr, check_bmff_image},
                                    false};
extern const file_kind kind_avif = {row("avif", 108, kGroupPhotos, "AVIF")
                                        .sig(B(kFtypHeader))
                                        .offset(4)
                                        .max(64 * MiB)
                                        .rule(rule_isobmff, "avif")
                                        .all(),
                                    {nullptr, check_bmff_image},
                                    false};
extern const file_kind kind_cr3 = {row("cr3", 109, kGroupPhotos, "Canon raw 3")
                                       .sig(B(kFtypHeader))
                                       .offset(4)
                                       .max(256 * MiB)
                                       .rule(rule_isobmff, "cr3")
                                       .all(),
                                   {nullptr, check_movie},
                                   false};
