// Document rules: PDF, OLE2 compound documents (Word, Excel, PowerPoint and
// other programs' compound files), HTML pages and program source texts.
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/rule_api.h"
#include "formats/check_io.h"
#include "formats/file_kind.h"
#include "formats/rules.h"

namespace {

// --- PDF ---------------------------------------------------------------------
constexpr uint64_t kPdfMinData = 512;       // bytes wanted after "%PDF-1."
constexpr uint64_t kPdfObjWindow = 100;     // the first object starts this early
constexpr uint64_t kPdfLinearWindow = 512;  // the linearization dictionary
constexpr uint64_t kPdfLengthDigits = 8;    // bytes read for the /L value
constexpr uint64_t kPdfEofBack = 15;        // "%%EOF" window starts L - 15 in
constexpr uint64_t kPdfEofWindow = 14;
constexpr uint64_t kPdfAfterEof = 6;  // the footer and one byte after it
// Marker order as registered for the type.
constexpr int kPdfMarkerLength = 0;      // "/L "
constexpr int kPdfMarkerObj = 1;         // "obj"
constexpr int kPdfMarkerLinearized = 2;  // "/Linearized"

// --- OLE2 compound file header (sector size 512) ------------------------------
constexpr uint64_t kOleSectorSize = 512;
constexpr uint64_t kOleSectorShiftAt = 30;   // 9: 512-byte sectors
constexpr uint64_t kOleMiniShiftAt = 32;     // 6: 64-byte mini sectors
constexpr uint64_t kOleReserved1At = 34;     // U16, 0
constexpr uint64_t kOleReserved2At = 36;     // U32, 0
constexpr uint64_t kOleDirSectorsAt = 40;    // U32, 0 in version 3 files
constexpr uint64_t kOleFatSectorsAt = 44;    // F
constexpr uint64_t kOleFirstDirAt = 48;      // first directory sector
constexpr uint64_t kOleMiniCutoffAt = 56;    // M
constexpr uint64_t kOleFirstMiniFatAt = 60;  // N
constexpr uint64_t kOleMiniFatCountAt = 64;  // K
constexpr uint64_t kOleFirstDifatAt = 68;    // T
constexpr uint64_t kOleDifatCountAt = 72;    // X
constexpr uint64_t kOleHeaderDifatAt = 76;   // the first 109 FAT sector numbers
constexpr uint32_t kOleHeaderDifatCount = 109;
constexpr uint32_t kOleSectorShift = 9;
constexpr uint32_t kOleMiniShift = 6;
constexpr uint32_t kOleMaxFatSectors = 100;
constexpr uint32_t kOleMaxDifatSectors = 100;
constexpr uint32_t kOleNumbersPerSector = 128;
constexpr uint32_t kOleDifatNumbersPerSector = 127;  // number 127 links the chain
constexpr int32_t kOleEndOfChain = -2;
constexpr int64_t kOleHeaderSector = -1;  // the header, read as a sector
constexpr uint64_t kOleNegativeDirResume = 10;
constexpr int kOleMaxExtraDirSectors = 300;
constexpr int kOleMaxEntries = 500;
// Directory entries.
constexpr uint64_t kOleEntrySize = 128;
constexpr uint64_t kOleEntriesPerSector = 4;
constexpr uint64_t kOleNameLengthAt = 64;  // signed 16-bit, bytes with the NUL
constexpr uint64_t kOleTypeAt = 66;        // 0 empty, 1 storage, 2 stream, 5 root
constexpr uint64_t kOleStreamSizeAt = 120;
constexpr int kOleMaxNameLength = 64;
constexpr uint8_t kOleTypeStream = 2;
constexpr uint8_t kOleTypeInvalid = 0x80;
constexpr int kOleMaxPunctuation = 3;
// Size estimate.
constexpr uint64_t kOleFixedOverhead = 1024;  // header and one spare sector
constexpr uint64_t kOleMiniSectorSize = 64;
constexpr int64_t kOleResumeBack = 2560;  // five sectors

// --- HTML and source text ------------------------------------------------------
constexpr uint64_t kHtmlTagLength = 5;  // "<html"
constexpr uint64_t kHtmlTextCheck = 16;
constexpr uint64_t kHtmlWindowShort = 10;
constexpr uint64_t kHtmlFooterLength = 7;     // "</html>"
constexpr uint64_t kSourceIncludeLength = 8;  // "#include"
constexpr uint64_t kSourceQuoteWindow = 20;
constexpr uint64_t kSourceMinText = 50;
constexpr int kSourceMarkerInt = 0;  // "int"

// Printable ASCII, line feed or tab.
bool is_text_byte(uint8_t b) { return (b >= 0x20 && b <= 0x7E) || b == '\n' || b == '\t'; }

int64_t find_marker(const rule_call& c, const search_spec* spec, int marker, uint64_t start,
                    uint64_t len)
{
    if (marker >= spec->marker_count) return -1;
    const search_marker& m = spec->markers[marker];
    return find_in_window(c, start, len, m.bytes, m.len, m.skip, true);
}

uint64_t round_up(uint64_t value, uint64_t multiple)
{
    uint64_t rem = value % multiple;
    return rem == 0 ? value : value + (multiple - rem);
}

// --- compound documents ----------------------------------------------------------

struct ole_entry {
    char name[kOleMaxNameLength + 1];
    uint8_t type;
    uint32_t size;
};

// What the rule keeps for one call.
struct ole_reader {
    const rule_call& c;
    int32_t* fat_list = nullptr;  // FAT sector numbers
    uint32_t fat_list_count = 0;  // numbers stored
    uint32_t fat_list_room = 0;
    int64_t cached_fat = INT64_MIN;  // sector number of the cached FAT sector
    const uint8_t* cached = nullptr;
    ole_entry* entries = nullptr;
    int entry_count = 0;
    int64_t highest = 0;  // highest sector number read plus 1

    // Set when a sector the walk needs lies past the data but within the
    // type's largest size: the document continues beyond what was given.
    bool wants_more = false;
    uint64_t max_size = 0;

    ole_reader(const rule_call& call, uint64_t max) : c(call), max_size(max) {}
    ~ole_reader()
    {
        free(fat_list);
        free(entries);
    }
    ole_reader(const ole_reader&) = delete;
    ole_reader& operator=(const ole_reader&) = delete;

    // Sector n sits at h + (n + 1) * 512; null when it does not lie wholly in
    // the data.
    const uint8_t* sector(int64_t n)
    {
        if (n < kOleHeaderSector) return nullptr;
        uint64_t at = c.header + (uint64_t)(n + 1) * kOleSectorSize;
        if (!in_data(c, at, kOleSectorSize)) {
            if (at >= c.len && at - c.header + kOleSectorSize <= max_size) wants_more = true;
            return nullptr;
        }
        if (n + 1 > highest) highest = n + 1;
        return c.data + at;
    }

    // The FAT entry of sector v; false when it cannot be read.
    bool fat_entry(int64_t v, int32_t* out)
    {
        if (v < 0) return false;
        uint64_t index = (uint64_t)v / kOleNumbersPerSector;
        if (index >= fat_list_count) return false;
        int64_t fat_sector = fat_list[index];
        if (fat_sector != cached_fat || !cached) {
            const uint8_t* s = sector(fat_sector);
            if (!s) return false;
            cached = s;
            cached_fat = fat_sector;
        }
        *out = (int32_t)rd_le32(cached + ((uint64_t)v % kOleNumbersPerSector) * 4);
        return true;
    }

    // Parses the four entries of a directory sector; false on a failure.
    bool parse_directory_sector(const uint8_t* s)
    {
        for (uint64_t k = 0; k < kOleEntriesPerSector; ++k) {
            const uint8_t* e = s + k * kOleEntrySize;
            uint8_t type = e[kOleTypeAt];
            if (type == 0) return true;
            if (type >= kOleTypeInvalid) return false;
            if (entry_count >= kOleMaxEntries) return false;
            int16_t name_length = (int16_t)rd_le16(e + kOleNameLengthAt);
            if (name_length <= 0 || name_length > kOleMaxNameLength) return false;

            ole_entry& out = entries[entry_count];
            // Names such as "\x05SummaryInformation" open with a control
            // character in their first UTF-16 unit.
            const uint8_t* name = e + (e[0] < 32 ? 2 : 0);
            int len = 0;
            int punctuation = 0;
            for (int i = 0; i < name_length; ++i) {
                uint8_t b = name[i];
                if (b < 0x20 || b > 0x7E) continue;
                out.name[len++] = (char)b;
                if ((b >= 0x21 && b <= 0x2F) || (b >= 0x3A && b <= 0x40) ||
                    (b >= 0x5B && b <= 0x60) || (b >= 0x7B && b <= 0x7E))
                    punctuation++;
            }
            out.name[len] = '\0';
            if (punctuation > kOleMaxPunctuation) return false;
            if (std::strstr(out.name, "Catalog")) return false;
            out.type = type;
            out.size = rd_le32(e + kOleStreamSizeAt);
            entry_count++;
        }
        return true;
    }
};

void* allocate_or_report(size_t size)
{
    void* p = calloc(1, size);
    if (!p)
        if (std::FILE* to = diagnostics_err())
            std::fprintf(to, "Can't malloc %d bytes.\n", (int)size);
    return p;
}

// The kind a stream's name tells, or null.
const char* kind_of_stream(const char* name)
{
    if (std::strstr(name, "WordDocument")) return "doc";
    if (std::strstr(name, "Worksheet") || std::strstr(name, "Book") ||
        std::strstr(name, "Workbook"))
        return "xls";
    if (std::strstr(name, "Power")) return "ppt";
    if (std::strstr(name, "Access")) return "mbd";
    if (std::strstr(name, "Visio")) return "vis";
    if (std::strstr(name, "Sfx")) return "sdw";
    return nullptr;
}

}  // namespace

uint64_t rule_pdf(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.header;
    const uint64_t header_len = (uint64_t)spec->header_len;
    if (c.after_header < header_len + kPdfMinData) return kRuleMore;
    const uint64_t p = h + header_len;
    const uint64_t rest = c.after_header - header_len;  // r'

    if (find_marker(c, spec, kPdfMarkerObj, p, kPdfObjWindow) < 0) return p + kPdfObjWindow;

    int64_t x = find_marker(c, spec, kPdfMarkerLinearized, p, kPdfLinearWindow);
    int64_t y = x < 0 ? -1 : find_marker(c, spec, kPdfMarkerLength, (uint64_t)x, kPdfLinearWindow);
    if (y >= 0) {
        const uint64_t key_end = (uint64_t)y + 3;  // after "/L "
        uint64_t digits_end = key_end + kPdfLengthDigits;
        if (digits_end > c.len) digits_end = c.len;
        uint64_t q = key_end;
        while (q < digits_end && (c.data[q] == ' ' || c.data[q] == '\t')) q++;
        uint64_t L = 0;
        while (q < digits_end && c.data[q] >= '0' && c.data[q] <= '9')
            L = L * 10 + (uint64_t)(c.data[q++] - '0');

        if (L == 0) return key_end;
        if (L > rest) return L <= spec->max_size ? kRuleMore : key_end;
        // The footer of a file cannot lie before its header: a short declared
        // length must not move the window there (the size would go negative).
        const uint64_t end = h + L - (kPdfEofBack - kPdfEofWindow);
        const uint64_t start = L >= kPdfEofBack ? h + L - kPdfEofBack : h;
        int64_t e = end > start ? find_footer(c, spec, start, end - start) : -1;
        if (e < 0) return kRuleMore;
        const uint64_t stop = (uint64_t)e + kPdfAfterEof;
        record_file(spec, state, stop - h, absolute(c));
        return stop;
    }

    uint64_t window = rest < spec->max_size ? rest : spec->max_size;
    return record_through_footer(state, spec, c, p, window, kPdfAfterEof);
}

namespace {

// The compound document at the call's header, sized from its header, FAT and
// directory. Sets *more when a sector it needs lies past the data.
uint64_t size_compound(search_state* state, search_spec* spec, const rule_call& c, bool* more);

}  // namespace

uint64_t rule_compound(search_state* state, search_spec* spec, const rule_call& c)
{
    bool more = false;
    const uint64_t resume = size_compound(state, spec, c, &more);
    return more ? kRuleMore : resume;
}

namespace {

uint64_t size_compound(search_state* state, search_spec* spec, const rule_call& c, bool* more)
{
    const uint64_t h = c.header;
    const uint8_t* d = c.data + h;
    // The whole 512-byte header is read below (its FAT sector numbers reach
    // its last byte).
    if (!in_data(c, h, kOleSectorSize)) return kRuleMore;
    uint64_t pos = c.after_header < kOleSectorSize ? c.after_header : kOleSectorSize;

    if (rd_le16(d + kOleReserved1At) != 0 || rd_le32(d + kOleReserved2At) != 0 ||
        rd_le32(d + kOleDirSectorsAt) != 0 || rd_le16(d + kOleMiniShiftAt) != kOleMiniShift ||
        rd_le16(d + kOleSectorShiftAt) != kOleSectorShift)
        return h + pos;
    const uint32_t F = rd_le32(d + kOleFatSectorsAt);
    const uint32_t X = rd_le32(d + kOleDifatCountAt);
    if (F < 1 || F > kOleMaxFatSectors || X > kOleMaxDifatSectors) return h + pos;

    const uint32_t M = rd_le32(d + kOleMiniCutoffAt);
    const int32_t N = (int32_t)rd_le32(d + kOleFirstMiniFatAt);
    const uint32_t K = rd_le32(d + kOleMiniFatCountAt);
    int32_t T = (int32_t)rd_le32(d + kOleFirstDifatAt);

    ole_reader ole(c, spec->max_size);
    // Every early return below that follows a failed sector read asks for
    // more when the sector lay past the data.
    struct report_more {
        const ole_reader& ole;
        bool* more;
        ~report_more() { *more = *more || ole.wants_more; }
    } report{ole, more};
    // An allocation failure must not end the process (the scan runs inside the
    // program's window): the header is passed over as no file.
    ole.fat_list_room = (F + 1) * kOleNumbersPerSector;
    ole.fat_list = static_cast<int32_t*>(allocate_or_report(ole.fat_list_room * sizeof(int32_t)));
    if (!ole.fat_list) return h + pos;
    for (uint32_t i = 0; i < kOleHeaderDifatCount; ++i)
        ole.fat_list[ole.fat_list_count++] = (int32_t)rd_le32(d + kOleHeaderDifatAt + 4 * i);
    if (T > 0) {
        for (uint32_t k = 0; k < X; ++k) {
            const uint8_t* s = ole.sector(T);
            if (!s) return h + pos;
            for (uint32_t i = 0; i < kOleDifatNumbersPerSector; ++i) {
                if (ole.fat_list_count >= ole.fat_list_room) break;
                ole.fat_list[ole.fat_list_count++] = (int32_t)rd_le32(s + 4 * i);
            }
            pos = (uint64_t)((int64_t)T + 1) * kOleSectorSize;
            T = (int32_t)rd_le32(s + 4 * kOleDifatNumbersPerSector);
        }
    }

    const int32_t first_dir = (int32_t)rd_le32(d + kOleFirstDirAt);
    if (first_dir < 0) return h + kOleNegativeDirResume;
    if (!ole.sector(first_dir)) return h + pos;
    pos = (uint64_t)((int64_t)first_dir + 1) * kOleSectorSize;

    // Count the further directory sectors: a sector counts while all four of
    // its entries are in use.
    int j = 0;
    for (int64_t v = first_dir;;) {
        int32_t n = 0;
        if (!ole.fat_entry(v, &n)) return h + pos;
        if (n == kOleEndOfChain || n == v) break;
        j++;
        if (n < kOleHeaderSector || (n >= 0 && (uint64_t)n > c.after_header)) return h + pos;
        const uint8_t* s = ole.sector(n);
        if (!s) return h + pos;
        uint64_t used = 0;
        while (used < kOleEntriesPerSector && s[used * kOleEntrySize + kOleTypeAt] != 0) used++;
        if (used < kOleEntriesPerSector) break;
        v = n;
        if (j > kOleMaxExtraDirSectors) return h + pos;
    }

    // Parse the directory chain: the first sector and up to j further ones.
    ole.entries = static_cast<ole_entry*>(
        allocate_or_report((size_t)(j + 1) * kOleEntriesPerSector * sizeof(ole_entry)));
    if (!ole.entries) return h + pos;
    int64_t v = first_dir;
    for (int k = 0; k <= j; ++k) {
        if (k > 0) {
            int32_t n = 0;
            if (!ole.fat_entry(v, &n)) return h + pos;
            if (n == kOleEndOfChain) break;
            v = n;
        }
        const uint8_t* s = ole.sector(v);
        if (!s || !ole.parse_directory_sector(s)) return h + pos;
    }

    uint64_t D = 0;
    const char* kind = nullptr;
    for (int i = 0; i < ole.entry_count; ++i) {
        const ole_entry& e = ole.entries[i];
        if (e.name[0] == '@') return h + pos;
        if (e.type != kOleTypeStream) continue;
        if (!kind) kind = kind_of_stream(e.name);
        D += e.size > M ? round_up(e.size, kOleSectorSize) : round_up(e.size, kOleMiniSectorSize);
    }
    D += kOleFixedOverhead + round_up((uint64_t)ole.entry_count * kOleEntrySize, kOleSectorSize) +
         (uint64_t)F * kOleSectorSize + round_up((uint64_t)K * kOleMiniSectorSize, kOleSectorSize);

    int64_t E = (ole.highest + 5 > N && ole.highest > 0) ? ole.highest + 5 : (int64_t)N;
    E *= (int64_t)kOleSectorSize;
    if (E > 0 && (uint64_t)E > D) D = (uint64_t)E;
    D = round_up(D, kOleSectorSize);
    if (D > c.after_header) {
        // The document runs past the data: ask for the rest while the type's
        // largest size allows, as for a sector past the data.
        if (c.after_header < spec->max_size) {
            c.need = D;
            *more = true;
            return h;
        }
        D = c.after_header;
    }

    const int64_t back = E - kOleResumeBack;
    const uint64_t resume = (back > 0 && (uint64_t)back < c.after_header) ? (uint64_t)back : D;

    spec->ext = kind ? kind : "ole";
    if (std::strcmp(c.pattern, "all") == 0 || std::strstr(spec->ext, c.pattern))
        record_file(spec, state, D, absolute(c));
    return h + resume;
}

}  // namespace

uint64_t rule_html(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.header;
    const uint64_t p = h + kHtmlTagLength;
    if (!can_read(c, p, kHtmlTextCheck)) return kRuleMore;
    for (uint64_t i = 0; i < kHtmlTextCheck; ++i)
        if (!is_text_byte(c.data[p + i])) return p + kHtmlTextCheck;

    uint64_t window = spec->max_size;
    if (c.after_header < kHtmlTagLength || c.after_header - kHtmlTagLength < spec->max_size)
        window = c.after_header > kHtmlWindowShort ? c.after_header - kHtmlWindowShort : 0;
    return record_through_footer(state, spec, c, p, window, kHtmlFooterLength);
}

uint64_t rule_source_text(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.header;
    if (!can_read(c, h, kSourceQuoteWindow)) return kRuleMore;
    bool quoted = false;
    for (uint64_t i = 0; i < kSourceQuoteWindow && !quoted; ++i)
        quoted = c.data[h + i] == '"' || c.data[h + i] == '<';
    if (!quoted) return h + kSourceIncludeLength;

    uint64_t i = 0;
    while (h + i < c.len && is_text_byte(c.data[h + i])) i++;
    if (i == 0) return h + kSourceIncludeLength;
    if (i < kSourceMinText) return h + i - 1;

    uint64_t s = h;
    while (s > 0 && is_text_byte(c.data[s - 1])) s--;

    const uint64_t end = h + i - 1;
    if (find_marker(c, spec, kSourceMarkerInt, s, end - s) < 0) return kRuleMore;
    // The text may start before the include line: its offset is that of s.
    record_file(spec, state, end - s, absolute(c) - (h - s));
    return end;
}

// ---------------------------------------------------------------------------
// Integrity checks
// ---------------------------------------------------------------------------

namespace {

// PDF: the header, "startxref" with an offset that points at a cross-reference
// table or stream object, and "%%EOF" in the last kilobyte.
Integrity check_pdf(const uint8_t* data, size_t size)
{
    if (size < 32 || std::memcmp(data, "%PDF-", 5) != 0) return Integrity::Damaged;
    size_t tail = size > 1024 ? size - 1024 : 0;
    std::string end(reinterpret_cast<const char*>(data + tail), size - tail);
    size_t eof = end.rfind("%%EOF");
    size_t sx = end.rfind("startxref");
    if (eof == std::string::npos || sx == std::string::npos || sx > eof) return Integrity::Damaged;
    uint64_t xref = std::strtoull(end.c_str() + sx + 9, nullptr, 10);
    if (xref == 0 || xref + 4 > size) return Integrity::Damaged;
    if (!std::memcmp(data + xref, "xref", 4)) return Integrity::Intact;
    // A cross-reference stream: "N G obj" at the offset.
    std::string head(reinterpret_cast<const char*>(data + xref), std::min<size_t>(32, size - xref));
    size_t obj = head.find(" obj");
    return mark(obj != std::string::npos && head[0] >= '0' && head[0] <= '9');
}

}  // namespace

// ---------------------------------------------------------------------------
// The kinds
// ---------------------------------------------------------------------------

using namespace kinds;

namespace {

constexpr uint8_t kPdfHeader[] = {'%', 'P', 'D', 'F', '-', '1', '.'};
constexpr uint8_t kPdfFooter[] = {'%', '%', 'E', 'O', 'F'};
constexpr uint8_t kPdfLMarker[] = {'/', 'L', ' '};
constexpr uint8_t kPdfObjMarker[] = {'o', 'b', 'j'};
constexpr uint8_t kPdfLinearizedMarker[] = {'/', 'L', 'i', 'n', 'e', 'a', 'r', 'i', 'z', 'e', 'd'};
constexpr uint8_t kOleHeader[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1,
                                  0,    0,    0,    0,    0,    0,    0,    0};
constexpr uint8_t kHtmlHeader[] = {'<', 'h', 't', 'm', 'l'};
constexpr uint8_t kHtmlFooter[] = {'<', '/', 'h', 't', 'm', 'l', '>'};
constexpr uint8_t kCppHeader[] = {'#', 'i', 'n', 'c', 'l', 'u', 'd', 'e'};
constexpr uint8_t kCppFooter[] = {'c', 'h', 'a', 'r'};
constexpr uint8_t kCppMarker[] = {'i', 'n', 't'};
constexpr uint8_t kWpdHeader[] = {0xFF, 0x57, 0x50, 0x43};

}  // namespace

extern const file_kind kind_pdf = {row("pdf", 4, kGroupDocuments, "PDF")
                                       .sig(B(kPdfHeader))
                                       .footer(B(kPdfFooter))
                                       .max(20 * MiB)
                                       .marker(B(kPdfLMarker))
                                       .marker(B(kPdfObjMarker))
                                       .marker(B(kPdfLinearizedMarker))
                                       .rule(rule_pdf)
                                       .seed_all(13, 40 * MiB),
                                   {check_pdf, nullptr},
                                   false};
extern const file_kind kind_doc = {row("doc", 5, kGroupDocuments, "Word 97-2003")
                                       .sig(B(kOleHeader))
                                       .max(20 * MiB)
                                       .rule(rule_compound, "doc"),
                                   {},
                                   false};
extern const file_kind kind_htm = {row("htm", 8, kGroupDocuments, "HTML")
                                       .sig(B(kHtmlHeader))
                                       .footer(B(kHtmlFooter))
                                       .max(1 * MiB)
                                       .any_case()
                                       .rule(rule_html)
                                       .seed_all(6)
                                       .holds_no_files(),
                                   {},
                                   false};
extern const file_kind kind_xls = {row("xls", 11, kGroupDocuments, "Excel 97-2003")
                                       .sig(B(kOleHeader))
                                       .max(10 * MiB)
                                       .rule(rule_compound, "xls")
                                       .ext_before_rule("ole"),
                                   {},
                                   false};
extern const file_kind kind_ppt = {row("ppt", 12, kGroupDocuments, "PowerPoint 97-2003")
                                       .sig(B(kOleHeader))
                                       .max(10 * MiB)
                                       .rule(rule_compound, "ppt"),
                                   {},
                                   false};
extern const file_kind kind_cpp = {row("cpp", 14, kGroupDocuments, "C/C++ sources")
                                       .sig(B(kCppHeader))
                                       .footer(B(kCppFooter))
                                       .max(1 * MiB)
                                       .marker(B(kCppMarker))
                                       .rule(rule_source_text)
                                       .holds_no_files(),
                                   {},
                                   false};
extern const file_kind kind_wpd = {
    row("wpd", 13, kGroupDocuments, "WordPerfect (searched, never sized)")
        .sig(B(kWpdHeader))
        .max(1 * MiB),
    {},
    false};
extern const file_kind kind_ole = {row("ole", 15, kGroupNone, "compound documents")
                                       .sig(B(kOleHeader))
                                       .max(5 * MiB)
                                       .rule(rule_compound)
                                       .ext_before_rule("ole")
                                       .seed_all(7)
                                       .unnamed(),
                                   {},
                                   false};
