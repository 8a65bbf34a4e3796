// The file type table: one row per type, registration by name and the two
// matching primitives.
#include <cstdlib>
#include <cstring>
#include <string>

#include "formats/rules.h"
#include "engine/type_table.h"

search_spec* g_search_specs = nullptr;

namespace {

int g_spec_capacity = 0;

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

// Makes room for entry `index`. Entries move when the table grows; an entry's
// ext may point at its own name, which moves with it.
bool room_for_entry(int index)
{
    if (index < g_spec_capacity) return true;
    int capacity = g_spec_capacity ? 2 * g_spec_capacity : 2 * g_type_row_count;
    if (capacity <= index) capacity = index + 1;
    search_spec* grown = static_cast<search_spec*>(calloc((size_t)capacity, sizeof(search_spec)));
    if (!grown) return false;
    for (int i = 0; i < g_spec_capacity; ++i) {
        grown[i] = g_search_specs[i];
        if (g_search_specs[i].ext == g_search_specs[i].name) grown[i].ext = grown[i].name;
    }
    free(g_search_specs);
    g_search_specs = grown;
    g_spec_capacity = capacity;
    return true;
}

inline bool is_letter_range(uint8_t b) { return b >= 0x41 && b <= 0x7A; }

inline uint8_t to_lower(uint8_t b) { return (b >= 'A' && b <= 'Z') ? (uint8_t)(b + 32) : b; }
inline uint8_t to_upper(uint8_t b) { return (b >= 'a' && b <= 'z') ? (uint8_t)(b - 32) : b; }

constexpr uint64_t MiB = kMiB;
constexpr uint64_t GiB = 1024 * kMiB;

// Signatures, footers and markers of the types.
constexpr uint8_t kJpegHeader[] = {0xFF, 0xD8, 0xFF};
constexpr uint8_t kJpegFooter[] = {0xFF, 0xD9};
constexpr uint8_t kPngHeader[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint8_t kPngFooter[] = {'I', 'E', 'N', 'D'};
constexpr uint8_t kGifHeader[] = {'G', 'I', 'F', '8'};
constexpr uint8_t kGifFooter[] = {0x00, 0x3B};
constexpr uint8_t kBmpHeader[] = {'B', 'M'};
constexpr uint8_t kMpegHeader[] = {0x00, 0x00, 0x01, 0xBA};
constexpr uint8_t kMpegFooter[] = {0x00, 0x00, 0x01, 0xB9};
constexpr uint8_t kMpegMarker[] = {0x00, 0x00, 0x01};
constexpr uint8_t kRiffHeader[] = {'R', 'I', 'F', 'F'};
constexpr uint8_t kRiffFooter[] = {'I', 'N', 'F', 'O'};
constexpr uint8_t kAsfHeader[] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11};
constexpr uint8_t kAsfFooter[] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9};
constexpr uint8_t kMoovHeader[] = {'m', 'o', 'o', 'v'};
constexpr uint8_t kPnotHeader[] = {'p', 'n', 'o', 't'};
constexpr uint8_t kPdfHeader[] = {'%', 'P', 'D', 'F', '-', '1', '.'};
constexpr uint8_t kPdfFooter[] = {'%', '%', 'E', 'O', 'F'};
constexpr uint8_t kPdfMarkerL[] = {'/', 'L', ' '};
constexpr uint8_t kPdfMarkerObj[] = {'o', 'b', 'j'};
constexpr uint8_t kPdfMarkerLinearized[] = {'/', 'L', 'i', 'n', 'e', 'a', 'r', 'i', 'z', 'e', 'd'};
constexpr uint8_t kOleHeader[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1,
                                  0,    0,    0,    0,    0,    0,    0,    0};
constexpr uint8_t kHtmlHeader[] = {'<', 'h', 't', 'm', 'l'};
constexpr uint8_t kHtmlFooter[] = {'<', '/', 'h', 't', 'm', 'l', '>'};
constexpr uint8_t kCppHeader[] = {'#', 'i', 'n', 'c', 'l', 'u', 'd', 'e'};
constexpr uint8_t kCppFooter[] = {'c', 'h', 'a', 'r'};
constexpr uint8_t kCppMarker[] = {'i', 'n', 't'};
constexpr uint8_t kZipHeader[] = {0x50, 0x4B, 0x03, 0x04};
constexpr uint8_t kZipFooter[] = {0x4B, 0x05, 0x06, 0x00};
constexpr uint8_t kRarHeader[] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr uint8_t kRarFooter[] = {0, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kExeHeader[] = {'M', 'Z'};
constexpr uint8_t kWpdHeader[] = {0xFF, 0x57, 0x50, 0x43};
// ISO base media files start with the "ftyp" box: its type sits 4 bytes in.
constexpr uint8_t kFtypHeader[] = {'f', 't', 'y', 'p'};
constexpr uint8_t kEbmlHeader[] = {0x1A, 0x45, 0xDF, 0xA3};
constexpr uint8_t kId3Header[] = {'I', 'D', '3'};
// MPEG-1 and MPEG-2 layer III frame sync without CRC: the first frame of an
// MP3 file without ID3 tag (the rule wants a Xing/Info frame there).
constexpr uint8_t kMp3Mpeg1Header[] = {0xFF, 0xFB};
constexpr uint8_t kMp3Mpeg2Header[] = {0xFF, 0xF3};
constexpr uint8_t kFlacHeader[] = {'f', 'L', 'a', 'C'};
// An Ogg page of version 0 that begins a logical stream.
constexpr uint8_t kOggHeader[] = {'O', 'g', 'g', 'S', 0x00, 0x02};

// TIFF and the camera raw formats built on it (ORF and RW2 change the TIFF
// magic), SQLite, compressed files and ELF programs.
constexpr uint8_t kTiffLeHeader[] = {'I', 'I', 0x2A, 0x00};
constexpr uint8_t kTiffBeHeader[] = {'M', 'M', 0x00, 0x2A};
constexpr uint8_t kOrfRoHeader[] = {'I', 'I', 'R', 'O'};
constexpr uint8_t kOrfRsHeader[] = {'I', 'I', 'R', 'S'};
constexpr uint8_t kRw2Header[] = {'I', 'I', 'U', 0x00};
constexpr uint8_t kSqliteHeader[] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                     'o', 'r', 'm', 'a', 't', ' ', '3', 0x00};
constexpr uint8_t k7zHeader[] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr uint8_t kGzHeader[] = {0x1F, 0x8B, 0x08};
constexpr uint8_t kXzHeader[] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
constexpr uint8_t kBz2Header[] = {'B', 'Z', 'h'};
constexpr uint8_t kElfHeader[] = {0x7F, 'E', 'L', 'F'};

template <size_t N>
constexpr type_bytes B(const uint8_t (&a)[N])
{
    return type_bytes{a, (int)N};
}

// Builds a row: the name, code, groups and description, then what differs
// from the defaults (no footer, no markers, case-sensitive, not in "all").
struct row {
    type_row r;
    constexpr row(const char* name, int code, unsigned groups, const char* what)
        : r{name, code,    groups,  nullptr, {},        0, {},   0,    true,
            {},   nullptr, nullptr, nullptr, kNotInAll, 0, true, what, false}
    {}
    constexpr row& sig(type_bytes b)
    {
        int i = 0;
        while (r.headers[i].len) ++i;
        r.headers[i] = b;
        return *this;
    }
    constexpr row& offset(int n)
    {
        r.header_offset = n;
        return *this;
    }
    constexpr row& footer(type_bytes b)
    {
        r.footer = b;
        return *this;
    }
    constexpr row& max(uint64_t m)
    {
        r.max_size = m;
        return *this;
    }
    constexpr row& any_case()
    {
        r.case_sensitive = false;
        return *this;
    }
    constexpr row& marker(type_bytes b)
    {
        int i = 0;
        while (r.markers[i].len) ++i;
        r.markers[i] = b;
        return *this;
    }
    constexpr row& rule(rule_fn f, const char* pattern = nullptr)
    {
        r.rule = f;
        r.pattern = pattern;
        return *this;
    }
    constexpr row& ext_before_rule(const char* e)
    {
        r.rule_ext = e;
        return *this;
    }
    constexpr row& folder(const char* f)
    {
        r.folder = f;
        return *this;
    }
    // k-th type (from 0) of the original "all" set, with its maximum there.
    constexpr row& seed_all(int k, uint64_t m = 0)
    {
        r.in_all = kInAllSeed + k;
        r.all_max_size = m;
        return *this;
    }
    constexpr row& all()
    {
        r.in_all = kInAll;
        return *this;
    }
    constexpr row& unnamed()
    {
        r.named = false;
        return *this;
    }
    // Its files hold no other file at a sector start (pictures, text, a
    // single compressed stream): one that runs into unreadable bytes ends
    // before the next file found after them. Containers and streams of
    // frames, whose parts may start at sector starts, are left whole.
    constexpr row& holds_no_files()
    {
        r.holds_no_files = true;
        return *this;
    }
    constexpr operator type_row() const { return r; }
};

constexpr unsigned kPhotos = kGroupPhotos;
constexpr unsigned kMedia = kGroupMedia;
constexpr unsigned kDocuments = kGroupDocuments;
constexpr unsigned kAllOnly = 0;

}  // namespace

// ---------------------------------------------------------------------------
// THE TYPE TABLE. One row per type; a new kind is one row here plus its rule.
// Rows of one group keep the order in which the service lists them; the first
// 25 rows are the original types (their names, codes, sizes and the order of
// the original "all" set must not change). New rows go at the end, each with
// a code not used above, .all() to join the "all" set, and the groups whose
// screens list it. A row with several signatures makes one entry per
// signature, all in one folder.
// ---------------------------------------------------------------------------
constexpr type_row g_type_rows[] = {
    // photos
    row("jpg", 0, kPhotos, "JPEG")
        .sig(B(kJpegHeader))
        .footer(B(kJpegFooter))
        .max(20 * MiB)
        .rule(rule_jpeg)
        .seed_all(0)
        .holds_no_files(),
    row("png", 24, kPhotos, "PNG")
        .sig(B(kPngHeader))
        .footer(B(kPngFooter))
        .max(64 * MiB)
        .rule(rule_png)
        .seed_all(11)
        .holds_no_files(),
    row("gif", 1, kPhotos, "GIF")
        .sig(B(kGifHeader))
        .footer(B(kGifFooter))
        .max(20 * MiB)
        .rule(rule_gif)
        .seed_all(1)
        .holds_no_files(),
    row("bmp", 2, kPhotos, "Windows bitmaps")
        .sig(B(kBmpHeader))
        .max(2 * MiB)
        .rule(rule_bmp)
        .seed_all(2)
        .holds_no_files(),
    // media
    row("mpg", 3, kMedia, "MPEG program streams")
        .sig(B(kMpegHeader))
        .footer(B(kMpegFooter))
        .max(50 * MiB)
        .marker(B(kMpegMarker))
        .rule(rule_mpeg)
        .seed_all(12),
    row("avi", 6, kMedia, "AVI")
        .sig(B(kRiffHeader))
        .footer(B(kRiffFooter))
        .max(20 * MiB)
        .rule(rule_riff, "avi"),
    row("wmv", 7, kMedia, "Windows Media")
        .sig(B(kAsfHeader))
        .footer(B(kAsfFooter))
        .max(20 * MiB)
        .rule(rule_asf)
        .seed_all(3, 40 * MiB),
    row("mov", 10, kMedia, "QuickTime led by its movie atom")
        .sig(B(kMoovHeader))
        .offset(4)
        .max(40 * MiB)
        .rule(rule_quicktime)
        .seed_all(4),
    row("wav", 18, kMedia, "WAVE")
        .sig(B(kRiffHeader))
        .footer(B(kRiffFooter))
        .max(20 * MiB)
        .rule(rule_riff, "wav")
        .ext_before_rule("rif"),
    row("vjpeg", 19, kMedia, "QuickTime led by a preview")
        .folder("mov")
        .sig(B(kPnotHeader))
        .offset(4)
        .max(40 * MiB)
        .rule(rule_quicktime),
    row("rif", 17, kMedia, "AVI and WAVE")
        .sig(B(kRiffHeader))
        .footer(B(kRiffFooter))
        .max(20 * MiB)
        .rule(rule_riff)
        .ext_before_rule("rif")
        .seed_all(5),
    // documents
    row("pdf", 4, kDocuments, "PDF")
        .sig(B(kPdfHeader))
        .footer(B(kPdfFooter))
        .max(20 * MiB)
        .marker(B(kPdfMarkerL))
        .marker(B(kPdfMarkerObj))
        .marker(B(kPdfMarkerLinearized))
        .rule(rule_pdf)
        .seed_all(13, 40 * MiB),
    row("doc", 5, kDocuments, "Word 97-2003")
        .sig(B(kOleHeader))
        .max(20 * MiB)
        .rule(rule_compound, "doc"),
    row("htm", 8, kDocuments, "HTML")
        .sig(B(kHtmlHeader))
        .footer(B(kHtmlFooter))
        .max(1 * MiB)
        .any_case()
        .rule(rule_html)
        .seed_all(6)
        .holds_no_files(),
    row("xls", 11, kDocuments, "Excel 97-2003")
        .sig(B(kOleHeader))
        .max(10 * MiB)
        .rule(rule_compound, "xls")
        .ext_before_rule("ole"),
    row("ppt", 12, kDocuments, "PowerPoint 97-2003")
        .sig(B(kOleHeader))
        .max(10 * MiB)
        .rule(rule_compound, "ppt"),
    row("cpp", 14, kDocuments, "C/C++ sources")
        .sig(B(kCppHeader))
        .footer(B(kCppFooter))
        .max(1 * MiB)
        .marker(B(kCppMarker))
        .rule(rule_source_text)
        .holds_no_files(),
    row("sxw", 20, kDocuments, "OpenOffice Writer")
        .sig(B(kZipHeader))
        .footer(B(kZipFooter))
        .max(10 * MiB)
        .rule(rule_zip, "sxw"),
    row("sxc", 21, kDocuments, "OpenOffice Calc")
        .sig(B(kZipHeader))
        .footer(B(kZipFooter))
        .max(10 * MiB)
        .rule(rule_zip, "sxc"),
    row("sxi", 22, kDocuments, "OpenOffice Impress")
        .sig(B(kZipHeader))
        .footer(B(kZipFooter))
        .max(10 * MiB)
        .rule(rule_zip, "sxi"),
    row("wpd", 13, kDocuments, "WordPerfect (searched, never sized)")
        .sig(B(kWpdHeader))
        .max(1 * MiB),
    // only in "all"
    row("ole", 15, kAllOnly, "compound documents")
        .sig(B(kOleHeader))
        .max(5 * MiB)
        .rule(rule_compound)
        .ext_before_rule("ole")
        .seed_all(7)
        .unnamed(),
    // Only the archives none of the ZIP-based kinds' rows claims.
    row("zip", 9, kAllOnly, "ZIP archives")
        .sig(B(kZipHeader))
        .footer(B(kZipFooter))
        .max(100 * MiB)
        .rule(rule_zip, "zip")
        .seed_all(8)
        .unnamed(),
    row("rar", 25, kAllOnly, "RAR")
        .sig(B(kRarHeader))
        .footer(B(kRarFooter))
        .max(100 * MiB)
        .rule(rule_rar)
        .seed_all(9)
        .unnamed(),
    row("exe", 26, kAllOnly, "Windows programs and libraries")
        .sig(B(kExeHeader))
        .max(1 * MiB)
        .rule(rule_exe)
        .seed_all(10)
        .unnamed(),

    // --- new rows from here on ---
    // ISO base media, told apart by the brand in "ftyp".
    row("mp4", 100, kMedia, "MPEG-4 video")
        .sig(B(kFtypHeader))
        .offset(4)
        .max(4 * GiB)
        .rule(rule_isobmff, "mp4")
        .all(),
    row("m4v", 101, kMedia, "iTunes video")
        .sig(B(kFtypHeader))
        .offset(4)
        .max(4 * GiB)
        .rule(rule_isobmff, "m4v")
        .all(),
    row("m4a", 102, kMedia, "MPEG-4 audio")
        .sig(B(kFtypHeader))
        .offset(4)
        .max(1 * GiB)
        .rule(rule_isobmff, "m4a")
        .all(),
    row("qt", 103, kMedia, "QuickTime led by ftyp (found as .mov)")
        .folder("mov")
        .sig(B(kFtypHeader))
        .offset(4)
        .max(4 * GiB)
        .rule(rule_isobmff, "mov")
        .all(),
    row("3gp", 104, kMedia, "3GPP video")
        .sig(B(kFtypHeader))
        .offset(4)
        .max(4 * GiB)
        .rule(rule_isobmff, "3gp")
        .all(),
    row("3g2", 105, kMedia, "3GPP2 video")
        .sig(B(kFtypHeader))
        .offset(4)
        .max(4 * GiB)
        .rule(rule_isobmff, "3g2")
        .all(),
    row("heic", 106, kPhotos, "HEIC")
        .sig(B(kFtypHeader))
        .offset(4)
        .max(64 * MiB)
        .rule(rule_isobmff, "heic")
        .all(),
    row("heif", 107, kPhotos, "HEIF")
        .sig(B(kFtypHeader))
        .offset(4)
        .max(64 * MiB)
        .rule(rule_isobmff, "heif")
        .all(),
    row("avif", 108, kPhotos, "AVIF")
        .sig(B(kFtypHeader))
        .offset(4)
        .max(64 * MiB)
        .rule(rule_isobmff, "avif")
        .all(),
    row("cr3", 109, kPhotos, "Canon raw 3")
        .sig(B(kFtypHeader))
        .offset(4)
        .max(256 * MiB)
        .rule(rule_isobmff, "cr3")
        .all(),
    row("webp", 110, kPhotos, "WebP")
        .sig(B(kRiffHeader))
        .max(64 * MiB)
        .rule(rule_webp)
        .all()
        .holds_no_files(),
    row("mkv", 111, kMedia, "Matroska")
        .sig(B(kEbmlHeader))
        .max(4 * GiB)
        .rule(rule_matroska, "mkv")
        .all(),
    row("webm", 112, kMedia, "WebM")
        .sig(B(kEbmlHeader))
        .max(4 * GiB)
        .rule(rule_matroska, "webm")
        .all(),
    row("mp3", 113, kMedia, "MP3")
        .sig(B(kId3Header))
        .sig(B(kMp3Mpeg1Header))
        .sig(B(kMp3Mpeg2Header))
        .max(512 * MiB)
        .rule(rule_mp3)
        .all(),
    row("flac", 114, kMedia, "FLAC")
        .sig(B(kFlacHeader))
        .max(1 * GiB)
        .rule(rule_flac)
        .all()
        .holds_no_files(),
    row("ogg", 115, kMedia, "Ogg Vorbis and FLAC")
        .sig(B(kOggHeader))
        .max(1 * GiB)
        .rule(rule_ogg, "ogg")
        .all(),
    row("opus", 116, kMedia, "Ogg Opus")
        .sig(B(kOggHeader))
        .max(1 * GiB)
        .rule(rule_ogg, "opus")
        .all(),
    // TIFF and camera raw, told apart by their IFD tags; the two byte orders
    // of TIFF are two signatures of one row.
    row("tif", 117, kPhotos, "TIFF")
        .sig(B(kTiffLeHeader))
        .sig(B(kTiffBeHeader))
        .max(200 * MiB)
        .rule(rule_tiff, "tif")
        .all(),
    row("dng", 118, kPhotos, "Adobe DNG raw")
        .sig(B(kTiffLeHeader))
        .sig(B(kTiffBeHeader))
        .max(200 * MiB)
        .rule(rule_tiff, "dng")
        .all(),
    row("cr2", 119, kPhotos, "Canon raw 2")
        .sig(B(kTiffLeHeader))
        .max(200 * MiB)
        .rule(rule_tiff, "cr2")
        .all(),
    row("nef", 120, kPhotos, "Nikon raw")
        .sig(B(kTiffLeHeader))
        .sig(B(kTiffBeHeader))
        .max(200 * MiB)
        .rule(rule_tiff, "nef")
        .all(),
    row("arw", 121, kPhotos, "Sony raw")
        .sig(B(kTiffLeHeader))
        .max(200 * MiB)
        .rule(rule_tiff, "arw")
        .all(),
    row("orf", 122, kPhotos, "Olympus raw")
        .sig(B(kOrfRoHeader))
        .sig(B(kOrfRsHeader))
        .max(200 * MiB)
        .rule(rule_tiff, "orf")
        .all(),
    row("rw2", 123, kPhotos, "Panasonic raw")
        .sig(B(kRw2Header))
        .max(200 * MiB)
        .rule(rule_tiff, "rw2")
        .all(),
    row("pef", 124, kPhotos, "Pentax raw")
        .sig(B(kTiffLeHeader))
        .sig(B(kTiffBeHeader))
        .max(200 * MiB)
        .rule(rule_tiff, "pef")
        .all(),
    row("srw", 125, kPhotos, "Samsung raw")
        .sig(B(kTiffLeHeader))
        .max(200 * MiB)
        .rule(rule_tiff, "srw")
        .all(),
    // Documents and packages stored as ZIP archives, told apart by their
    // members; the "zip" row records only the archives none of these claims.
    row("docx", 126, kDocuments, "Word")
        .sig(B(kZipHeader))
        .footer(B(kZipFooter))
        .max(100 * MiB)
        .rule(rule_zip, "docx")
        .all(),
    row("xlsx", 127, kDocuments, "Excel")
        .sig(B(kZipHeader))
        .footer(B(kZipFooter))
        .max(100 * MiB)
        .rule(rule_zip, "xlsx")
        .all(),
    row("pptx", 128, kDocuments, "PowerPoint")
        .sig(B(kZipHeader))
        .footer(B(kZipFooter))
        .max(100 * MiB)
        .rule(rule_zip, "pptx")
        .all(),
    row("odt", 129, kDocuments, "OpenDocument text")
        .sig(B(kZipHeader))
        .footer(B(kZipFooter))
        .max(100 * MiB)
        .rule(rule_zip, "odt")
        .all(),
    row("ods", 130, kDocuments, "OpenDocument spreadsheet")
        .sig(B(kZipHeader))
        .footer(B(kZipFooter))
        .max(100 * MiB)
        .rule(rule_zip, "ods")
        .all(),
    row("odp", 131, kDocuments, "OpenDocument presentation")
        .sig(B(kZipHeader))
        .footer(B(kZipFooter))
        .max(100 * MiB)
        .rule(rule_zip, "odp")
        .all(),
    row("epub", 132, kDocuments, "EPUB books")
        .sig(B(kZipHeader))
        .footer(B(kZipFooter))
        .max(100 * MiB)
        .rule(rule_zip, "epub")
        .all(),
    row("jar", 133, kAllOnly, "Java archives")
        .sig(B(kZipHeader))
        .footer(B(kZipFooter))
        .max(100 * MiB)
        .rule(rule_zip, "jar")
        .all(),
    row("apk", 134, kAllOnly, "Android packages")
        .sig(B(kZipHeader))
        .footer(B(kZipFooter))
        .max(200 * MiB)
        .rule(rule_zip, "apk")
        .all(),
    row("sqlite", 135, kAllOnly, "SQLite databases")
        .sig(B(kSqliteHeader))
        .max(256 * MiB)
        .rule(rule_sqlite)
        .all(),
    row("7z", 136, kAllOnly, "7z archives").sig(B(k7zHeader)).max(256 * MiB).rule(rule_7z).all(),
    row("gz", 137, kAllOnly, "gzip").sig(B(kGzHeader)).max(256 * MiB).rule(rule_gzip).all(),
    row("xz", 138, kAllOnly, "xz").sig(B(kXzHeader)).max(256 * MiB).rule(rule_xz).all(),
    row("bz2", 139, kAllOnly, "bzip2")
        .sig(B(kBz2Header))
        .max(256 * MiB)
        .rule(rule_bzip2)
        .all()
        .holds_no_files(),
    row("elf", 140, kAllOnly, "ELF programs, libraries and objects")
        .sig(B(kElfHeader))
        .max(256 * MiB)
        .rule(rule_elf)
        .all(),
};
extern const int g_type_row_count = (int)(sizeof g_type_rows / sizeof g_type_rows[0]);

namespace {

constexpr bool codes_and_names_unique()
{
    for (int i = 0; i < g_type_row_count; ++i)
        for (int j = 0; j < i; ++j) {
            if (g_type_rows[i].code == g_type_rows[j].code) return false;
            const char* a = g_type_rows[i].name;
            const char* b = g_type_rows[j].name;
            while (*a && *a == *b) ++a, ++b;
            if (*a == *b) return false;
        }
    return true;
}
static_assert(codes_and_names_unique(), "two type rows share a code or a name");

// Registers every signature of a row; all its entries share one category.
void register_row(search_state* s, const type_row& r, uint64_t max_size)
{
    rvn_node* category = nullptr;
    for (int k = 0; k < kMaxSignatures && r.headers[k].len; ++k) {
        int i = register_type(s, r, k, max_size, category);
        if (i < 0) return;
        category = g_search_specs[i].category;
    }
}

// The original "all" set in its order, then every later type in table order.
void select_all(search_state* s)
{
    for (int k = kInAllSeed; k < kInAll; ++k) {
        bool any = false;
        for (int i = 0; i < g_type_row_count; ++i) {
            const type_row& r = g_type_rows[i];
            if (r.in_all != k) continue;
            register_row(s, r, r.all_max_size ? r.all_max_size : r.max_size);
            any = true;
        }
        if (!any) break;
    }
    for (int i = 0; i < g_type_row_count; ++i)
        if (g_type_rows[i].in_all == kInAll)
            register_row(s, g_type_rows[i], g_type_rows[i].max_size);
}

}  // namespace

const type_row* find_type_row(const char* name)
{
    if (!name) return nullptr;
    for (int i = 0; i < g_type_row_count; ++i)
        if (g_type_rows[i].named && std::strcmp(g_type_rows[i].name, name) == 0)
            return &g_type_rows[i];
    return nullptr;
}

std::string type_names_in_groups(unsigned groups)
{
    std::string list;
    for (unsigned bit : {kGroupPhotos, kGroupMedia, kGroupDocuments}) {
        if (!(groups & bit)) continue;
        for (int i = 0; i < g_type_row_count; ++i) {
            if (!(g_type_rows[i].groups & bit)) continue;
            if (!list.empty()) list += ",";
            list += g_type_rows[i].name;
        }
    }
    return list;
}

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

int register_type(search_state* state, const type_row& row, int signature, uint64_t max_size,
                  rvn_node* category)
{
    const type_bytes& header = row.headers[signature];
    const int index = state->type_count;
    if (!room_for_entry(index)) return -1;
    search_spec& spec = g_search_specs[index];
    free_entry(spec);
    const char* folder = row.folder ? row.folder : row.name;
    std::strncpy(spec.name, folder, sizeof spec.name - 1);
    spec.ext = spec.name;
    spec.type_code = row.code;
    spec.rule = row.rule;
    spec.pattern = row.pattern ? row.pattern : "all";
    spec.rule_ext = row.rule_ext;
    spec.max_size = max_size;
    spec.header = copy_bytes(header.bytes, header.len);
    spec.header_len = header.len;
    spec.header_offset = row.header_offset;
    spec.holds_no_files = row.holds_no_files;
    spec.footer = copy_bytes(row.footer.bytes, row.footer.len);
    spec.footer_len = row.footer.len;
    spec.case_sensitive = row.case_sensitive;
    spec.marker_count = 0;
    build_skip_table(spec.header, spec.header_len, spec.case_sensitive, spec.header_skip);
    build_skip_table(spec.footer, spec.footer_len, spec.case_sensitive, spec.footer_skip);
    state->type_count++;
    spec.category = category ? category : rvn_node_new(state->partition, folder);
    for (const type_bytes& m : row.markers)
        if (m.len) add_marker(index, m.len, m.bytes);
    return index;
}

void add_marker(int index, int len, const uint8_t* bytes)
{
    if (index < 0 || index >= g_spec_capacity) return;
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
    if (!name) return 0;
    if (std::strcmp(name, "all") == 0) {
        select_all(s);
        return 1;
    }
    const type_row* r = find_type_row(name);
    if (!r) return 0;
    register_row(s, *r, r->max_size);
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

int64_t find_in_window(const rule_call& c, uint64_t start, uint64_t len, const uint8_t* pattern,
                       int pattern_len, const uint32_t skip[256], bool case_sensitive)
{
    if (start >= c.len) return -1;
    if (len > c.len - start) len = c.len - start;
    int64_t at = find_forward(pattern, pattern_len, c.data + start, len, skip, case_sensitive);
    return at < 0 ? -1 : (int64_t)start + at;
}

uint64_t dispatch_rule(search_state* state, search_spec* spec, rule_call& call)
{
    call.pattern = spec->pattern ? spec->pattern : "all";
    // A type without a rule ("wpd") is searched but never sized.
    if (!spec->rule) return kRuleMore;
    if (spec->rule_ext) spec->ext = spec->rule_ext;
    return spec->rule(state, spec, call);
}

void reset_type_table()
{
    for (int i = 0; i < g_spec_capacity; ++i) free_entry(g_search_specs[i]);
    free(g_search_specs);
    g_search_specs = nullptr;
    g_spec_capacity = 0;
}
