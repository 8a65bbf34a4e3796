// The file type table, registration by name and the two matching primitives.
#include <cstdlib>
#include <cstring>

#include "engine/engine.h"

search_spec g_search_specs[kMaxTypes];

namespace {

uint8_t* copy_bytes(const uint8_t* bytes, int len)
{
    if (len <= 0) return nullptr;
    uint8_t* copy = static_cast<uint8_t*>(malloc((size_t)len));
    if (copy) std::memcpy(copy, bytes, (size_t)len);
    return copy;
}

void free_entry(search_spec& spec)
{
    free(spec.header);
    free(spec.footer);
    for (search_marker& m : spec.markers) free(m.bytes);
    std::memset(&spec, 0, sizeof spec);
}

inline bool is_letter_range(uint8_t b) { return b >= 0x41 && b <= 0x7A; }

inline uint8_t to_lower(uint8_t b) { return (b >= 'A' && b <= 'Z') ? (uint8_t)(b + 32) : b; }
inline uint8_t to_upper(uint8_t b) { return (b >= 'a' && b <= 'z') ? (uint8_t)(b - 32) : b; }

constexpr uint64_t MiB = kMiB;

// Signatures of the built-in types.
const uint8_t kJpegHeader[] = {0xFF, 0xD8, 0xFF};
const uint8_t kJpegFooter[] = {0xFF, 0xD9};
const uint8_t kPngHeader[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
const uint8_t kPngFooter[] = {'I', 'E', 'N', 'D'};
const uint8_t kGifHeader[] = {'G', 'I', 'F', '8'};
const uint8_t kGifFooter[] = {0x00, 0x3B};
const uint8_t kBmpHeader[] = {'B', 'M'};
const uint8_t kMpegHeader[] = {0x00, 0x00, 0x01, 0xBA};
const uint8_t kMpegFooter[] = {0x00, 0x00, 0x01, 0xB9};
const uint8_t kMpegMarker[] = {0x00, 0x00, 0x01};
const uint8_t kRiffHeader[] = {'R', 'I', 'F', 'F'};
const uint8_t kRiffFooter[] = {'I', 'N', 'F', 'O'};
const uint8_t kAsfHeader[] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11};
const uint8_t kAsfFooter[] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9};
const uint8_t kMoovHeader[] = {'m', 'o', 'o', 'v'};
const uint8_t kPnotHeader[] = {'p', 'n', 'o', 't'};
const uint8_t kPdfHeader[] = {'%', 'P', 'D', 'F', '-', '1', '.'};
const uint8_t kPdfFooter[] = {'%', '%', 'E', 'O', 'F'};
const uint8_t kOleHeader[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1,
                              0, 0, 0, 0, 0, 0, 0, 0};
const uint8_t kHtmlHeader[] = {'<', 'h', 't', 'm', 'l'};
const uint8_t kHtmlFooter[] = {'<', '/', 'h', 't', 'm', 'l', '>'};
const uint8_t kCppHeader[] = {'#', 'i', 'n', 'c', 'l', 'u', 'd', 'e'};
const uint8_t kCppFooter[] = {'c', 'h', 'a', 'r'};
const uint8_t kZipHeader[] = {0x50, 0x4B, 0x03, 0x04};
const uint8_t kZipFooter[] = {0x4B, 0x05, 0x06, 0x00};
const uint8_t kRarHeader[] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
const uint8_t kRarFooter[] = {0, 0, 0, 0, 0, 0, 0, 0};
const uint8_t kExeHeader[] = {'M', 'Z'};
const uint8_t kWpdHeader[] = {0xFF, 0x57, 0x50, 0x43};

#define SIG(a) a, (int)sizeof(a)
#define NO_SIG nullptr, 0

// --- Kinds added after the seed's ----------------------------------------------
// TIFF and the camera raw formats built on it, the documents and packages
// stored as ZIP archives, SQLite databases, compressed files and ELF
// programs. One line per signature: a kind with several signatures (the two
// byte orders of TIFF) has one line for each, all recorded under one category.
// Each family rule tells the kind of a file from its content and only the
// line whose kind it is records it.
const uint8_t kTiffLeHeader[] = {'I', 'I', 0x2A, 0x00};
const uint8_t kTiffBeHeader[] = {'M', 'M', 0x00, 0x2A};
const uint8_t kOrfRoHeader[] = {'I', 'I', 'R', 'O'};
const uint8_t kOrfRsHeader[] = {'I', 'I', 'R', 'S'};
const uint8_t kRw2Header[] = {'I', 'I', 'U', 0x00};
const uint8_t kSqliteHeader[] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                 'o', 'r', 'm', 'a', 't', ' ', '3', 0x00};
const uint8_t k7zHeader[] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
const uint8_t kGzHeader[] = {0x1F, 0x8B, 0x08};
const uint8_t kXzHeader[] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
const uint8_t kBz2Header[] = {'B', 'Z', 'h'};
const uint8_t kElfHeader[] = {0x7F, 'E', 'L', 'F'};

struct added_kind {
    const char* name;
    int code;
    const uint8_t* header;
    int header_len;
    const uint8_t* footer;
    int footer_len;
    uint64_t max;
};

const added_kind kAddedKinds[] = {
    {"tif", 100, SIG(kTiffLeHeader), NO_SIG, 200 * kMiB},
    {"tif", 100, SIG(kTiffBeHeader), NO_SIG, 200 * kMiB},
    {"dng", 101, SIG(kTiffLeHeader), NO_SIG, 200 * kMiB},
    {"dng", 101, SIG(kTiffBeHeader), NO_SIG, 200 * kMiB},
    {"cr2", 102, SIG(kTiffLeHeader), NO_SIG, 200 * kMiB},
    {"nef", 103, SIG(kTiffLeHeader), NO_SIG, 200 * kMiB},
    {"nef", 103, SIG(kTiffBeHeader), NO_SIG, 200 * kMiB},
    {"arw", 104, SIG(kTiffLeHeader), NO_SIG, 200 * kMiB},
    {"orf", 105, SIG(kOrfRoHeader), NO_SIG, 200 * kMiB},
    {"orf", 105, SIG(kOrfRsHeader), NO_SIG, 200 * kMiB},
    {"rw2", 106, SIG(kRw2Header), NO_SIG, 200 * kMiB},
    {"pef", 107, SIG(kTiffLeHeader), NO_SIG, 200 * kMiB},
    {"pef", 107, SIG(kTiffBeHeader), NO_SIG, 200 * kMiB},
    {"srw", 108, SIG(kTiffLeHeader), NO_SIG, 200 * kMiB},
    {"docx", 110, SIG(kZipHeader), SIG(kZipFooter), 100 * kMiB},
    {"xlsx", 111, SIG(kZipHeader), SIG(kZipFooter), 100 * kMiB},
    {"pptx", 112, SIG(kZipHeader), SIG(kZipFooter), 100 * kMiB},
    {"odt", 113, SIG(kZipHeader), SIG(kZipFooter), 100 * kMiB},
    {"ods", 114, SIG(kZipHeader), SIG(kZipFooter), 100 * kMiB},
    {"odp", 115, SIG(kZipHeader), SIG(kZipFooter), 100 * kMiB},
    {"epub", 116, SIG(kZipHeader), SIG(kZipFooter), 100 * kMiB},
    {"jar", 117, SIG(kZipHeader), SIG(kZipFooter), 100 * kMiB},
    {"apk", 118, SIG(kZipHeader), SIG(kZipFooter), 200 * kMiB},
    {"sqlite", 120, SIG(kSqliteHeader), NO_SIG, 256 * kMiB},
    {"7z", 121, SIG(k7zHeader), NO_SIG, 256 * kMiB},
    {"gz", 122, SIG(kGzHeader), NO_SIG, 256 * kMiB},
    {"xz", 123, SIG(kXzHeader), NO_SIG, 256 * kMiB},
    {"bz2", 124, SIG(kBz2Header), NO_SIG, 256 * kMiB},
    {"elf", 125, SIG(kElfHeader), NO_SIG, 256 * kMiB},
};

// Registers one line; a further line of a kind already registered in this
// run shares that kind's category.
void register_added(search_state* s, const added_kind& k)
{
    int first = -1;
    for (int i = 0; i < s->type_count && first < 0; ++i)
        if (g_search_specs[i].type_code == k.code) first = i;
    rvn_node* partition = s->partition;
    if (first >= 0) s->partition = nullptr;
    const int i = register_type(s, k.code, k.name, k.header, k.header_len, k.footer, k.footer_len,
                                k.max, true);
    s->partition = partition;
    if (i < 0 || first < 0) return;
    rvn_node* own = g_search_specs[i].category;
    if (own) {
        free(own->name);
        free(own);
    }
    g_search_specs[i].category = g_search_specs[first].category;
}

// Every line of the kind `name`; false when it is not one of these kinds.
bool select_added(search_state* s, const char* name)
{
    bool found = false;
    for (const added_kind& k : kAddedKinds) {
        if (std::strcmp(k.name, name) != 0) continue;
        register_added(s, k);
        found = true;
    }
    return found;
}

void select_all_added(search_state* s)
{
    for (const added_kind& k : kAddedKinds) register_added(s, k);
}
// --- end of the kinds added after the seed's ------------------------------------

int reg(search_state* s, int code, const char* name, const uint8_t* h, int hl,
        const uint8_t* f, int fl, uint64_t max)
{
    return register_type(s, code, name, h, hl, f, fl, max, true);
}

void add_text_marker(int index, const char* text)
{
    add_marker(index, (int)std::strlen(text), reinterpret_cast<const uint8_t*>(text));
}

void reg_pdf(search_state* s, uint64_t max)
{
    int i = reg(s, 4, "pdf", SIG(kPdfHeader), SIG(kPdfFooter), max);
    add_text_marker(i, "/L ");
    add_text_marker(i, "obj");
    add_text_marker(i, "/Linearized");
}

void reg_mpg(search_state* s)
{
    int i = reg(s, 3, "mpg", SIG(kMpegHeader), SIG(kMpegFooter), 50 * MiB);
    add_marker(i, (int)sizeof kMpegMarker, kMpegMarker);
}

void reg_mov(search_state* s, int code, const char* name, const uint8_t* header)
{
    int i = reg(s, code, name, header, 4, NO_SIG, 40 * MiB);
    g_search_specs[i].header_offset = 4;
}

void select_all(search_state* s)
{
    reg(s, 0, "jpg", SIG(kJpegHeader), SIG(kJpegFooter), 20 * MiB);
    reg(s, 1, "gif", SIG(kGifHeader), SIG(kGifFooter), 1 * MiB);
    reg(s, 2, "bmp", SIG(kBmpHeader), NO_SIG, 2 * MiB);
    reg(s, 7, "wmv", SIG(kAsfHeader), SIG(kAsfFooter), 40 * MiB);
    reg_mov(s, 10, "mov", kMoovHeader);
    reg(s, 17, "rif", SIG(kRiffHeader), SIG(kRiffFooter), 20 * MiB);
    register_type(s, 8, "htm", SIG(kHtmlHeader), SIG(kHtmlFooter), 1 * MiB, false);
    reg(s, 15, "ole", SIG(kOleHeader), NO_SIG, 5 * MiB);
    reg(s, 9, "zip", SIG(kZipHeader), SIG(kZipFooter), 100 * MiB);
    reg(s, 25, "rar", SIG(kRarHeader), SIG(kRarFooter), 100 * MiB);
    reg(s, 26, "exe", SIG(kExeHeader), NO_SIG, 1 * MiB);
    reg(s, 24, "png", SIG(kPngHeader), SIG(kPngFooter), 1 * MiB);
    reg_mpg(s);
    reg_pdf(s, 40 * MiB);
    // Kinds added after the seed's.
    select_all_added(s);
}

}  // namespace

void build_skip_table(const uint8_t* pattern, int len, bool case_sensitive, uint32_t skip[256])
{
    for (int i = 0; i < 256; ++i) skip[i] = (uint32_t)len;
    for (int j = 0; j < len; ++j) {
        uint8_t b = pattern[j];
        uint32_t dist = (uint32_t)(len - 1 - j);
        skip[b] = dist;
        if (!case_sensitive) {
            skip[to_lower(b)] = dist;
            skip[to_upper(b)] = dist;
        }
    }
}

int register_type(search_state* state, int type_code, const char* name,
                  const uint8_t* header, int header_len, const uint8_t* footer,
                  int footer_len, uint64_t max_size, bool case_sensitive)
{
    if (state->type_count >= kMaxTypes) return -1;
    int index = state->type_count;
    search_spec& spec = g_search_specs[index];
    free_entry(spec);
    std::strncpy(spec.name, name, sizeof spec.name - 1);
    spec.ext = spec.name;
    spec.type_code = type_code;
    spec.max_size = max_size;
    spec.header = copy_bytes(header, header_len);
    spec.header_len = header_len;
    spec.footer = copy_bytes(footer, footer_len);
    spec.footer_len = footer_len;
    spec.case_sensitive = case_sensitive;
    spec.marker_count = 0;
    build_skip_table(spec.header, header_len, case_sensitive, spec.header_skip);
    build_skip_table(spec.footer, footer_len, case_sensitive, spec.footer_skip);
    state->type_count++;
    spec.category = rvn_node_new(state->partition, name);
    return index;
}

void add_marker(int index, int len, const uint8_t* bytes)
{
    if (index < 0 || index >= kMaxTypes) return;
    search_spec& spec = g_search_specs[index];
    if (spec.marker_count >= kMaxMarkers) return;
    search_marker& m = spec.markers[spec.marker_count];
    free(m.bytes);
    m.bytes = copy_bytes(bytes, len);
    m.len = len;
    build_skip_table(m.bytes, len, true, m.skip);
    spec.marker_count++;
}

int select_type(search_state* s, const char* name)
{
    struct simple {
        const char* name;
        int code;
        const uint8_t* header;
        int header_len;
        const uint8_t* footer;
        int footer_len;
        uint64_t max;
    };
    static const simple table[] = {
        {"jpg", 0, SIG(kJpegHeader), SIG(kJpegFooter), 20 * MiB},
        {"png", 24, SIG(kPngHeader), SIG(kPngFooter), 1 * MiB},
        {"gif", 1, SIG(kGifHeader), SIG(kGifFooter), 1 * MiB},
        {"bmp", 2, SIG(kBmpHeader), NO_SIG, 2 * MiB},
        {"avi", 6, SIG(kRiffHeader), SIG(kRiffFooter), 20 * MiB},
        {"wmv", 7, SIG(kAsfHeader), SIG(kAsfFooter), 20 * MiB},
        {"wav", 18, SIG(kRiffHeader), SIG(kRiffFooter), 20 * MiB},
        {"rif", 17, SIG(kRiffHeader), SIG(kRiffFooter), 20 * MiB},
        {"doc", 5, SIG(kOleHeader), NO_SIG, 20 * MiB},
        {"xls", 11, SIG(kOleHeader), NO_SIG, 10 * MiB},
        {"ppt", 12, SIG(kOleHeader), NO_SIG, 10 * MiB},
        {"sxw", 20, SIG(kZipHeader), SIG(kZipFooter), 10 * MiB},
        {"sxc", 21, SIG(kZipHeader), SIG(kZipFooter), 10 * MiB},
        {"sxi", 22, SIG(kZipHeader), SIG(kZipFooter), 10 * MiB},
        {"wpd", 13, SIG(kWpdHeader), NO_SIG, 1 * MiB},
    };
    if (!name) return 0;
    for (const simple& t : table) {
        if (std::strcmp(name, t.name) == 0) {
            reg(s, t.code, t.name, t.header, t.header_len, t.footer, t.footer_len, t.max);
            return 1;
        }
    }
    // Kinds added after the seed's.
    if (select_added(s, name)) return 1;
    if (std::strcmp(name, "mpg") == 0) {
        reg_mpg(s);
    } else if (std::strcmp(name, "mov") == 0) {
        reg_mov(s, 10, "mov", kMoovHeader);
    } else if (std::strcmp(name, "vjpeg") == 0) {
        reg_mov(s, 19, "mov", kPnotHeader);
    } else if (std::strcmp(name, "pdf") == 0) {
        reg_pdf(s, 20 * MiB);
    } else if (std::strcmp(name, "htm") == 0) {
        register_type(s, 8, "htm", SIG(kHtmlHeader), SIG(kHtmlFooter), 1 * MiB, false);
    } else if (std::strcmp(name, "cpp") == 0) {
        int i = reg(s, 14, "cpp", SIG(kCppHeader), SIG(kCppFooter), 1 * MiB);
        add_text_marker(i, "int");
    } else if (std::strcmp(name, "all") == 0) {
        select_all(s);
    } else {
        return 0;
    }
    return 1;
}

int bytes_equal(const uint8_t* pattern, const uint8_t* data, int len, bool case_sensitive)
{
    for (int i = 0; i < len; ++i) {
        uint8_t a = pattern[i];
        uint8_t b = data[i];
        if (a == b) continue;
        if (!case_sensitive && is_letter_range(a) && is_letter_range(b) &&
            (a - b == 32 || b - a == 32))
            continue;
        return (int)a - (int)b;
    }
    return 0;
}

int64_t find_forward(const uint8_t* pattern, int len, const uint8_t* data, uint64_t data_len,
                     const uint32_t skip[256], bool case_sensitive)
{
    if (len <= 0) return 0;
    uint64_t n = (uint64_t)len;
    if (case_sensitive) {
        // The skip-table walk below never steps over a match, so it finds the
        // first one; for an exact pattern memmem finds the same position, many
        // times faster on footers such as FF D9 whose skips are at most 2.
        if (n > data_len) return -1;
        const void* at = memmem(data, (size_t)data_len, pattern, (size_t)n);
        return at ? (int64_t)(static_cast<const uint8_t*>(at) - data) : -1;
    }
    uint64_t pos = n - 1;
    while (pos < data_len) {
        uint32_t step = skip[data[pos]];
        while (step != 0) {
            pos += step;
            if (pos >= data_len) return -1;
            step = skip[data[pos]];
        }
        uint64_t start = pos - (n - 1);
        if (bytes_equal(pattern, data + start, len, case_sensitive) == 0) return (int64_t)start;
        pos += 1;
    }
    return -1;
}

int64_t find_in_window(const rule_call& c, uint64_t start, uint64_t len,
                       const uint8_t* pattern, int pattern_len, const uint32_t skip[256],
                       bool case_sensitive)
{
    if (start >= c.len) return -1;
    if (len > c.len - start) len = c.len - start;
    int64_t at = find_forward(pattern, pattern_len, c.data + start, len, skip, case_sensitive);
    return at < 0 ? -1 : (int64_t)start + at;
}

namespace {

uint64_t rule_none(search_state*, search_spec*, const rule_call&) { return kRuleMore; }

}  // namespace

uint64_t dispatch_rule(search_state* state, search_spec* spec, rule_call& call)
{
    rule_fn rule = rule_none;
    call.pattern = "all";
    switch (spec->type_code) {
    case 0: rule = rule_jpeg; break;
    case 1: rule = rule_gif; break;
    case 24: rule = rule_png; break;
    case 2: rule = rule_bmp; break;
    case 3: rule = rule_mpeg; break;
    case 17: spec->ext = "rif"; rule = rule_riff; break;
    case 6: call.pattern = "avi"; rule = rule_riff; break;
    case 18: spec->ext = "rif"; call.pattern = "wav"; rule = rule_riff; break;
    case 7: rule = rule_asf; break;
    case 10:
    case 19: rule = rule_quicktime; break;
    case 15: spec->ext = "ole"; rule = rule_compound; break;
    case 5: call.pattern = "doc"; rule = rule_compound; break;
    case 12: call.pattern = "ppt"; rule = rule_compound; break;
    case 11: spec->ext = "ole"; call.pattern = "xls"; rule = rule_compound; break;
    case 4: rule = rule_pdf; break;
    case 14: rule = rule_source_text; break;
    case 8: rule = rule_html; break;
    case 9: call.pattern = "zip"; rule = rule_zip; break;  // every ZIP kind without a type of its own
    case 20: call.pattern = "sxw"; rule = rule_zip; break;
    case 21: call.pattern = "sxc"; rule = rule_zip; break;
    case 22: call.pattern = "sxi"; rule = rule_zip; break;
    case 25: rule = rule_rar; break;
    case 26: rule = rule_exe; break;
    // Kinds added after the seed's: the family rules record the kind named
    // by the type.
    case 100: case 101: case 102: case 103: case 104: case 105: case 106: case 107: case 108:
        call.pattern = spec->name;
        rule = rule_tiff;
        break;
    case 110: case 111: case 112: case 113: case 114: case 115: case 116: case 117: case 118:
        call.pattern = spec->name;
        rule = rule_zip;
        break;
    case 120: rule = rule_sqlite; break;
    case 121: rule = rule_7z; break;
    case 122: rule = rule_gzip; break;
    case 123: rule = rule_xz; break;
    case 124: rule = rule_bzip2; break;
    case 125: rule = rule_elf; break;
    // End of the kinds added after the seed's.
    default: rule = rule_none; break;  // "wpd" has no rule
    }
    return rule(state, spec, call);
}

void reset_type_table()
{
    for (search_spec& spec : g_search_specs) free_entry(spec);
}
