// ISO base media files (MP4, M4V, M4A, QuickTime led by "ftyp", 3GPP, HEIF,
// HEIC, AVIF, Canon CR3): the brand in the leading "ftyp" box names the kind,
// the walk over the top-level boxes sizes the file.
#include <cstring>

#include "engine/rule_api.h"

namespace {

// Box: size (BE32), type; size 1: a 64-bit size follows the type; size 0:
// the box runs to the end of the file.
constexpr uint64_t kBoxHeaderLen = 8;
constexpr uint64_t kBoxLargeHeaderLen = 16;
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
    const uint64_t h = c.h;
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
        const uint8_t* box = d + p;
        if (!in_data(c, p, kBoxLargeHeaderLen)) {
            // Past a large box (the media data of a long video) the next
            // header is read where it lies.
            const far_read got = far_bytes(state, c, p, far, kBoxHeaderLen);
            if (got == far_read::kPastEnd) {
                if (p == g) return reject;
                break;
            }
            if (got == far_read::kRead) {
                box = far;
                if (rd_be32(far) == 1 &&
                    far_bytes(state, c, p, far, kBoxLargeHeaderLen) != far_read::kRead)
                    break;
            } else if (!in_data(c, p, kBoxHeaderLen)) {
                // What follows the last box decides whether the file goes on.
                if (p <= c.len && data_ends_source(state, c)) break;
                return ask_more(c, p + kBoxHeaderLen - g - kBoxSizeLen);
            }
        }
        const uint8_t* type = box + 4;
        if (p != g && !is_top_level_box(type)) break;
        uint64_t size = rd_be32(box);
        uint64_t header = kBoxHeaderLen;
        if (size == 1) {
            if (box == d + p && !in_data(c, p, kBoxLargeHeaderLen))
                return ask_more(c, p + kBoxLargeHeaderLen - g - kBoxSizeLen);
            size = (uint64_t)rd_be32(box + 8) << 32 | rd_be32(box + 12);
            header = kBoxLargeHeaderLen;
        }
        // A box of size 0 runs to the end of the file, which nothing here
        // tells: the walk ends before it. So does a size no box can have.
        if (size < header) break;
        if (size > spec->max_size || p - g + size > spec->max_size) {
            if (p == g) return reject;
            break;
        }
        if (std::memcmp(type, "moov", 4) == 0 && !image) movie = true;
        if (std::memcmp(type, "meta", 4) == 0 && image) movie = true;
        if (std::memcmp(type, "mdat", 4) == 0) media_data = true;
        p += size;
    }
    if (!movie || !media_data) return reject;
    const uint64_t size = p - g;
    record_file(spec, state, size, absolute(c) - kBoxSizeLen);
    return p;
}
