// TIFF and the camera raw formats built on it: DNG, CR2, NEF, ARW, ORF, RW2,
// PEF and SRW. A TIFF file has no end marker and its parts may lie in any
// order: the file ends at the furthest byte any of its image file directories
// (IFDs) points at, found by walking every IFD the file links: the chain from
// IFD0, SubIFDs, the Exif, GPS and interoperability IFDs.
#include <cstring>
#include <initializer_list>

#include "engine/rule_api.h"
#include "formats/check_io.h"
#include "formats/file_kind.h"
#include "formats/rules.h"

namespace {

// --- header: byte order "II" or "MM", a 16-bit magic, the offset of IFD0 ---
constexpr uint64_t kTiffHeaderLen = 8;
constexpr uint64_t kTiffMagicAt = 2;
constexpr uint64_t kTiffFirstIfdAt = 4;
constexpr uint16_t kTiffMagic = 42;
constexpr uint16_t kOrfMagicRO = 0x4F52;  // "RO" in little-endian order
constexpr uint16_t kOrfMagicRS = 0x5352;  // "RS"
constexpr uint16_t kRw2Magic = 0x0055;    // "U\0"
// Canon's CR2 puts "CR" and its major version 2 right after the header.
constexpr uint64_t kCr2MarkAt = 8;

// --- an IFD: entry count (2), 12-byte entries, the next IFD's offset (4) ---
constexpr uint64_t kIfdEntryLen = 12;
constexpr uint64_t kEntryTypeAt = 2;
constexpr uint64_t kEntryCountAt = 4;
constexpr uint64_t kEntryValueAt = 8;  // the value itself when it fits in 4 bytes
constexpr uint32_t kMaxIfdEntries = 1024;
constexpr int kMaxIfds = 1024;                  // distinct IFDs walked in one file
constexpr uint64_t kMaxArrayValues = 1u << 22;  // strip and tile offsets read in all

// Tags the walk follows.
constexpr uint16_t kTagMake = 271;
constexpr uint16_t kTagStripOffsets = 273;
constexpr uint16_t kTagStripByteCounts = 279;
constexpr uint16_t kTagTileOffsets = 324;
constexpr uint16_t kTagTileByteCounts = 325;
constexpr uint16_t kTagSubIfds = 330;
constexpr uint16_t kTagJpegOffset = 513;  // JPEGInterchangeFormat
constexpr uint16_t kTagJpegLength = 514;  // JPEGInterchangeFormatLength
constexpr uint16_t kTagExifIfd = 34665;
constexpr uint16_t kTagGpsIfd = 34853;
constexpr uint16_t kTagInteropIfd = 40965;
constexpr uint16_t kTagDngVersion = 50706;

constexpr size_t kMakeLen = 32;

// Bytes of one value of each field type (1 BYTE .. 13 IFD); 0: not a type of
// classic TIFF.
uint64_t type_size(uint16_t type)
{
    static const uint8_t sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < sizeof sizes ? sizes[type] : 0;
}

// One array entry of an IFD: strip or tile offsets or byte counts.
struct tiff_array {
    uint16_t type = 0;
    uint64_t count = 0;
    uint64_t at = 0;  // data position of the first value
    bool set = false;
};

enum class walk_result { done, more, bad };

struct tiff_walk {
    const rule_call& c;
    bool le;
    uint64_t h;
    uint64_t max_size;
    uint64_t end = kTiffHeaderLen;  // furthest byte of the file seen, from the header
    uint64_t need = 0;              // bytes from the header that lie past the data
    uint64_t values = 0;
    uint32_t seen[kMaxIfds];
    int seen_count = 0;
    uint32_t todo[kMaxIfds];
    int todo_count = 0;
    bool image = false;  // strips or tiles seen
    bool dng = false;
    bool exif = false;
    char make[kMakeLen] = {};

    tiff_walk(const rule_call& call, bool little, uint64_t max)
        : c(call), le(little), h(call.header), max_size(max)
    {}

    uint16_t u16(uint64_t pos) const { return le ? rd_le16(c.data + pos) : rd_be16(c.data + pos); }
    uint32_t u32(uint64_t pos) const { return le ? rd_le32(c.data + pos) : rd_be32(c.data + pos); }

    // Notes that the file reaches `to` bytes from the header; false when that is more
    // than a file of this type may hold.
    bool reach(uint64_t to)
    {
        if (to > max_size) return false;
        if (to > end) end = to;
        return true;
    }
    // True when [from, from + n) of the file lies in the data; otherwise
    // notes what is needed.
    bool readable(uint64_t from, uint64_t n)
    {
        if (in_data(c, h + from, n)) return true;
        if (from + n > need) need = from + n;
        return false;
    }

    void queue(uint32_t offset)
    {
        if (offset == 0 || todo_count >= kMaxIfds) return;
        for (int i = 0; i < seen_count; ++i)
            if (seen[i] == offset) return;
        for (int i = 0; i < todo_count; ++i)
            if (todo[i] == offset) return;
        todo[todo_count++] = offset;
    }

    // Value i of an array entry whose values are in the data.
    uint64_t value(const tiff_array& a, uint64_t i) const
    {
        return a.type == 3 ? u16(a.at + 2 * i) : u32(a.at + 4 * i);
    }

    // Strips or tiles: each offset plus its byte count.
    walk_result pieces(const tiff_array& offsets, const tiff_array& counts)
    {
        if (!offsets.set || !counts.set) return walk_result::done;
        if ((offsets.type != 3 && offsets.type != 4) || (counts.type != 3 && counts.type != 4))
            return walk_result::bad;
        const uint64_t n = offsets.count < counts.count ? offsets.count : counts.count;
        values += n;
        if (values > kMaxArrayValues) return walk_result::bad;
        for (uint64_t i = 0; i < n; ++i) {
            const uint64_t length = value(counts, i);
            if (length == 0) continue;
            if (!reach(value(offsets, i) + length)) return walk_result::bad;
        }
        if (n > 0) image = true;
        return walk_result::done;
    }

    walk_result ifd(uint32_t offset, bool first)
    {
        if (offset < kTiffHeaderLen) return first ? walk_result::bad : walk_result::done;
        if (!reach((uint64_t)offset + 2)) return walk_result::bad;
        if (!readable(offset, 2)) return walk_result::more;
        const uint32_t count = u16(h + offset);
        if (count == 0 || count > kMaxIfdEntries)
            return first ? walk_result::bad : walk_result::done;
        const uint64_t table = (uint64_t)offset + 2;
        const uint64_t table_len = count * kIfdEntryLen + 4;
        if (!reach(table + table_len)) return walk_result::bad;
        if (!readable(table, table_len)) return walk_result::more;

        tiff_array strips, strip_counts, tiles, tile_counts;
        uint64_t jpeg_at = 0, jpeg_len = 0;
        for (uint32_t k = 0; k < count; ++k) {
            const uint64_t e = h + table + k * kIfdEntryLen;
            const uint16_t tag = u16(e);
            const uint16_t type = u16(e + kEntryTypeAt);
            const uint64_t n = u32(e + kEntryCountAt);
            const uint64_t size = type_size(type);
            if (size == 0) {
                // IFD0 of a real file holds only the types of classic TIFF.
                if (first) return walk_result::bad;
                continue;
            }
            const uint64_t bytes = n * size;
            uint64_t at = e + kEntryValueAt;  // data position of the values
            if (bytes > 4) {
                const uint64_t from = u32(e + kEntryValueAt);
                if (!reach(from + bytes)) return walk_result::bad;
                at = h + from;
            }
            tiff_array array;
            array.type = type;
            array.count = n;
            array.at = at;
            array.set = true;
            switch (tag) {
            case kTagStripOffsets:
                strips = array;
                break;
            case kTagStripByteCounts:
                strip_counts = array;
                break;
            case kTagTileOffsets:
                tiles = array;
                break;
            case kTagTileByteCounts:
                tile_counts = array;
                break;
            case kTagJpegOffset:
                jpeg_at = u32(e + kEntryValueAt);
                break;
            case kTagJpegLength:
                jpeg_len = u32(e + kEntryValueAt);
                break;
            case kTagDngVersion:
                dng = dng || first;
                break;
            case kTagExifIfd:
                exif = true;
                queue(u32(e + kEntryValueAt));
                break;
            case kTagGpsIfd:
            case kTagInteropIfd:
                queue(u32(e + kEntryValueAt));
                break;
            case kTagSubIfds:
                if (size != 4) break;
                if (!readable(at - h, bytes)) return walk_result::more;
                for (uint64_t i = 0; i < n && i < (uint64_t)kMaxIfds; ++i) queue(u32(at + 4 * i));
                break;
            case kTagMake:
                if (!first || type != 2) break;
                if (!readable(at - h, bytes)) return walk_result::more;
                for (uint64_t i = 0; i < bytes && i + 1 < kMakeLen; ++i)
                    make[i] = (char)c.data[at + i];
                break;
            default:
                break;
            }
        }
        queue(u32(h + table + count * kIfdEntryLen));

        for (const tiff_array* a : {&strips, &strip_counts, &tiles, &tile_counts}) {
            if (a->set && !readable(a->at - h, a->count * type_size(a->type)))
                return walk_result::more;
        }
        walk_result r = pieces(strips, strip_counts);
        if (r == walk_result::done) r = pieces(tiles, tile_counts);
        if (r != walk_result::done) return r;
        if (jpeg_at && jpeg_len && !reach(jpeg_at + jpeg_len)) return walk_result::bad;
        return walk_result::done;
    }

    walk_result run(uint32_t first_ifd)
    {
        todo[todo_count++] = first_ifd;
        bool first = true;
        while (todo_count > 0) {
            const uint32_t offset = todo[0];
            std::memmove(todo, todo + 1, sizeof todo[0] * (size_t)--todo_count);
            if (seen_count >= kMaxIfds) return walk_result::bad;
            seen[seen_count++] = offset;
            walk_result r = ifd(offset, first);
            if (r != walk_result::done) return r;
            first = false;
        }
        return walk_result::done;
    }
};

bool make_is(const char* make, const char* vendor)
{
    const size_t n = std::strlen(vendor);
    for (size_t i = 0; i < n; ++i) {
        char m = make[i];
        if (m >= 'a' && m <= 'z') m = (char)(m - 32);
        if (m != vendor[i]) return false;
    }
    return true;
}

// The kind of a walked file by its own marks.
const char* tiff_kind(const rule_call& c, const tiff_walk& w, uint16_t magic)
{
    if (magic == kOrfMagicRO || magic == kOrfMagicRS) return "orf";
    if (magic == kRw2Magic) return "rw2";
    if (bytes_at(c, c.header + kCr2MarkAt, "CR\x02")) return "cr2";
    if (w.dng) return "dng";
    if (w.exif) {
        if (make_is(w.make, "NIKON")) return "nef";
        if (make_is(w.make, "SONY")) return "arw";
        if (make_is(w.make, "PENTAX") || make_is(w.make, "RICOH IMAGING") ||
            make_is(w.make, "ASAHI"))
            return "pef";
        if (make_is(w.make, "SAMSUNG")) return "srw";
    }
    return "tif";
}

}  // namespace

uint64_t rule_tiff(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.header;
    const uint64_t skip = h + (uint64_t)spec->header_len;
    if (!in_data(c, h, kTiffHeaderLen)) return kRuleMore;
    const uint8_t* d = c.data + h;
    const bool le = d[0] == 'I' && d[1] == 'I';
    if (!le && !(d[0] == 'M' && d[1] == 'M')) return skip;
    const uint16_t magic = le ? rd_le16(d + kTiffMagicAt) : rd_be16(d + kTiffMagicAt);
    if (magic != kTiffMagic &&
        !(le && (magic == kOrfMagicRO || magic == kOrfMagicRS || magic == kRw2Magic)))
        return skip;

    tiff_walk w(c, le, spec->max_size);
    const uint32_t first = le ? rd_le32(d + kTiffFirstIfdAt) : rd_be32(d + kTiffFirstIfdAt);
    const walk_result r = w.run(first);
    if (r == walk_result::bad) return skip;
    if (r == walk_result::more) {
        c.need = w.need;
        return kRuleMore;
    }
    // A TIFF holds an image; an Exif block (a JPEG's APP1 segment) has the
    // same header and IFDs but no strips or tiles.
    if (!w.image) return skip;
    if (!in_data(c, h, w.end)) {
        c.need = w.end;
        return kRuleMore;
    }
    const char* kind = tiff_kind(c, w, magic);
    spec->ext = kind;
    if (admits(c, kind)) record_file(spec, state, w.end, absolute(c));
    return h + w.end;
}

// ---------------------------------------------------------------------------
// The kinds
// ---------------------------------------------------------------------------

using namespace kinds;

namespace {

constexpr uint8_t kTiffLeHeader[] = {'I', 'I', 0x2A, 0x00};
constexpr uint8_t kTiffBeHeader[] = {'M', 'M', 0x00, 0x2A};
constexpr uint8_t kOrfRoHeader[] = {'I', 'I', 'R', 'O'};
constexpr uint8_t kOrfRsHeader[] = {'I', 'I', 'R', 'S'};
constexpr uint8_t kRw2Header[] = {'I', 'I', 'U', 0x00};

}  // namespace

extern const file_kind kind_tif = {row("tif", 117, kGroupPhotos, "TIFF")
                                       .sig(B(kTiffLeHeader))
                                       .sig(B(kTiffBeHeader))
                                       .max(200 * MiB)
                                       .rule(rule_tiff, "tif")
                                       .all(),
                                   {},
                                   false};
extern const file_kind kind_dng = {row("dng", 118, kGroupPhotos, "Adobe DNG raw")
                                       .sig(B(kTiffLeHeader))
                                       .sig(B(kTiffBeHeader))
                                       .max(200 * MiB)
                                       .rule(rule_tiff, "dng")
                                       .all(),
                                   {},
                                   false};
extern const file_kind kind_cr2 = {row("cr2", 119, kGroupPhotos, "Canon raw 2")
                                       .sig(B(kTiffLeHeader))
                                       .max(200 * MiB)
                                       .rule(rule_tiff, "cr2")
                                       .all(),
                                   {},
                                   false};
extern const file_kind kind_nef = {row("nef", 120, kGroupPhotos, "Nikon raw")
                                       .sig(B(kTiffLeHeader))
                                       .sig(B(kTiffBeHeader))
                                       .max(200 * MiB)
                                       .rule(rule_tiff, "nef")
                                       .all(),
                                   {},
                                   false};
extern const file_kind kind_arw = {row("arw", 121, kGroupPhotos, "Sony raw")
                                       .sig(B(kTiffLeHeader))
                                       .max(200 * MiB)
                                       .rule(rule_tiff, "arw")
                                       .all(),
                                   {},
                                   false};
extern const file_kind kind_orf = {row("orf", 122, kGroupPhotos, "Olympus raw")
                                       .sig(B(kOrfRoHeader))
                                       .sig(B(kOrfRsHeader))
                                       .max(200 * MiB)
                                       .rule(rule_tiff, "orf")
                                       .all(),
                                   {},
                                   false};
extern const file_kind kind_rw2 = {row("rw2", 123, kGroupPhotos, "Panasonic raw")
                                       .sig(B(kRw2Header))
                                       .max(200 * MiB)
                                       .rule(rule_tiff, "rw2")
                                       .all(),
                                   {},
                                   false};
extern const file_kind kind_pef = {row("pef", 124, kGroupPhotos, "Pentax raw")
                                       .sig(B(kTiffLeHeader))
                                       .sig(B(kTiffBeHeader))
                                       .max(200 * MiB)
                                       .rule(rule_tiff, "pef")
                                       .all(),
                                   {},
                                   false};
extern const file_kind kind_srw = {row("srw", 125, kGroupPhotos, "Samsung raw")
                                       .sig(B(kTiffLeHeader))
                                       .max(200 * MiB)
                                       .rule(rule_tiff, "srw")
                                       .all(),
                                   {},
                                   false};
