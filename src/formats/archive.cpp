// Archive and program rules: ZIP (and the office documents stored as ZIP),
// RAR 1.5-4 and PE executables and libraries.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include <initializer_list>
#include <string_view>

#include <turbojpeg.h>
#include <zlib.h>

#include "engine/rule_api.h"
#include "formats/check_io.h"
#include "formats/file_kind.h"
#include "formats/rules.h"

namespace {

// Byte at pos, or -1 when pos cannot be read.
int byte_at(const rule_call& c, uint64_t pos) { return can_read(c, pos, 1) ? c.data[pos] : -1; }

// --- ZIP local file header ---
constexpr uint64_t kZipMinData = 100;
constexpr uint64_t kZipFlagsAt = 6;
constexpr uint64_t kZipMethodAt = 8;
constexpr uint64_t kZipPackedAt = 18;    // compressed size
constexpr uint64_t kZipUnpackedAt = 22;  // uncompressed size
constexpr uint64_t kZipNameLenAt = 26;
constexpr uint64_t kZipExtraLenAt = 28;
constexpr uint64_t kZipLocalHeaderLen = 30;          // the name follows
constexpr uint16_t kZipFlagDataDescriptor = 0x0008;  // sizes follow the data
// The longest path a file system makes a file of (Linux's PATH_MAX); deep
// folders of a phone's backup or an office document pass 100 bytes easily.
constexpr uint64_t kZipMaxNameLen = 4096;
constexpr uint64_t kZipSkip = 4;
// A data descriptor: an optional signature PK\7\8, the CRC and both sizes.
constexpr uint64_t kZipDescriptorLen = 12;
constexpr uint64_t kZipDescriptorSignedLen = 16;
// Compression methods of the format (0 stored .. 20, and 93-99: zstd, mp3,
// xz, jpeg, wavpack, ppmd, AES).
constexpr uint16_t kZipMaxLowMethod = 20;
constexpr uint16_t kZipFirstHighMethod = 93;
constexpr uint16_t kZipLastHighMethod = 99;

// --- central directory entry ---
constexpr uint64_t kZipCentralLen = 46;  // the name, extra field and comment follow
constexpr uint64_t kZipCentralNameLenAt = 28;
constexpr uint64_t kZipCentralExtraLenAt = 30;
constexpr uint64_t kZipCentralCommentLenAt = 32;

// --- end of central directory record, and the ZIP64 record and locator
// before it when the 32-bit fields overflow ---
constexpr uint64_t kZipEocdLen = 22;
constexpr uint64_t kZipEocdCdSizeAt = 12;
constexpr uint64_t kZipEocdCdOffsetAt = 16;
constexpr uint64_t kZipEocdCommentLenAt = 20;
constexpr uint64_t kZip64LocatorLen = 20;
constexpr uint64_t kZip64LocatorRecordAt = 8;  // offset of the ZIP64 record
constexpr uint64_t kZip64RecordLen = 56;
constexpr uint64_t kZip64CdSizeAt = 40;
constexpr uint64_t kZip64CdOffsetAt = 48;
constexpr uint32_t kZipOverflow32 = 0xFFFFFFFF;
// Extra fields: id (2), size (2), data; the ZIP64 one holds both sizes.
constexpr uint64_t kZipExtraHeaderLen = 4;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint64_t kZip64ExtraSizesLen = 16;
// The search goes on two bytes before the end of an archive.
constexpr uint64_t kZipResumeBack = 2;

// The media type in an OpenDocument, epub or StarOffice archive's first
// entry, "mimetype", stored.
constexpr const char* kZipMimetypeName = "mimetype";
constexpr const char* kZipSunMime = "application/vnd.sun.xml.";
constexpr uint64_t kZipMaxMimeLen = 100;

// --- RAR 1.5-4 blocks: CRC (2), type, flags (2), header size (2), then for
// file blocks the packed data size (4). ---
constexpr uint64_t kRarTypeAt = 2;
constexpr uint64_t kRarHeadSizeAt = 5;
constexpr uint64_t kRarPackSizeAt = 7;
constexpr uint8_t kRarArchiveHeader = 0x73;
constexpr uint8_t kRarFileHeader = 0x74;
constexpr uint8_t kRarEndOfArchive = 0x7B;
constexpr uint64_t kRarArchiveHeaderLen = 13;  // an archive header without comment
constexpr uint64_t kRarFileSearch = 500;
constexpr uint64_t kRarFileBack = 2;  // the type byte is 2 bytes into a block
constexpr uint64_t kRarDamagedWindow = 51200;
constexpr uint64_t kRarEndBlockLen = 7;

// --- PE: DOS stub with e_lfanew, then "PE\0\0" and the COFF file header ---
constexpr uint64_t kExeMinData = 100;
constexpr uint64_t kExeLfanewAt = 60;  // low half of the PE header offset
constexpr uint64_t kExeMaxLfanew = 1000;
constexpr uint64_t kPeSectionCountAt = 6;
constexpr uint64_t kPeOptionalSizeAt = 20;  // SizeOfOptionalHeader
constexpr uint64_t kPeCharacteristicsAt = 22;
constexpr uint64_t kPeOptionalAt = 24;  // after the signature and COFF header
constexpr uint64_t kPeSectionLen = 40;
constexpr uint64_t kPeSectionRawSizeAt = 16;    // SizeOfRawData
constexpr uint64_t kPeSectionRawOffsetAt = 20;  // PointerToRawData
constexpr uint16_t kPeFileDll = 0x2000;
constexpr uint16_t kPeFileSystem = 0x1000;
constexpr uint16_t kPeFileExecutable = 0x0002;
constexpr uint64_t kExeMinSize = 512;
constexpr uint64_t kExeMaxSize = 4194304;
constexpr uint64_t kExeAfterTable = 60;

}  // namespace

namespace {

const uint8_t kZipLocalSig[] = {'P', 'K', 3, 4};
const uint8_t kZipCentralSig[] = {'P', 'K', 1, 2};
const uint8_t kZipEndSig[] = {'P', 'K', 5, 6};
const uint8_t kZip64LocatorSig[] = {'P', 'K', 6, 7};
const uint8_t kZip64RecordSig[] = {'P', 'K', 6, 6};
const uint8_t kZipDescriptorSig[] = {'P', 'K', 7, 8};

bool sig_at(const rule_call& c, uint64_t pos, const uint8_t (&sig)[4])
{
    return in_data(c, pos, 4) && std::memcmp(c.data + pos, sig, 4) == 0;
}

bool known_method(uint16_t m)
{
    return m <= kZipMaxLowMethod || (m >= kZipFirstHighMethod && m <= kZipLastHighMethod);
}

// The sizes in the ZIP64 record (id 1) of a local header's extra field.
bool zip64_sizes(const uint8_t* extra, uint64_t len, uint64_t* unpacked, uint64_t* packed)
{
    for (uint64_t i = 0; i + kZipExtraHeaderLen <= len;) {
        const uint16_t id = rd_le16(extra + i);
        const uint64_t size = rd_le16(extra + i + 2);
        if (i + kZipExtraHeaderLen + size > len) return false;
        if (id == kZip64ExtraId) {
            if (size < kZip64ExtraSizesLen) return false;
            *unpacked = rd_le64(extra + i + kZipExtraHeaderLen);
            *packed = rd_le64(extra + i + kZipExtraHeaderLen + 8);
            return true;
        }
        i += kZipExtraHeaderLen + size;
    }
    return false;
}

enum class zip_end_result { found, more, invalid };

// An end record at data position `at`: it belongs to the archive starting at
// c.header when its central directory ends right before it (or before the ZIP64
// record it points at). Sets the central directory's data range and the
// archive's end.
zip_end_result check_end_record(const rule_call& c, uint64_t at, uint64_t* cd_start,
                                uint64_t* cd_end, uint64_t* end)
{
    const uint8_t* d = c.data;
    if (!in_data(c, at, kZipEocdLen)) return zip_end_result::more;
    const uint64_t comment_len = rd_le16(d + at + kZipEocdCommentLenAt);
    if (!in_data(c, at + kZipEocdLen, comment_len)) return zip_end_result::more;
    uint64_t cd_size = rd_le32(d + at + kZipEocdCdSizeAt);
    uint64_t cd_offset = rd_le32(d + at + kZipEocdCdOffsetAt);
    uint64_t cd_stop = at;  // where the central directory must end
    const bool direct = c.header + cd_offset + cd_size == at && cd_offset != kZipOverflow32;
    if (!direct) {
        // A ZIP64 archive: the locator sits right before the end record.
        if (at < c.header + kZip64LocatorLen || !sig_at(c, at - kZip64LocatorLen, kZip64LocatorSig))
            return zip_end_result::invalid;
        const uint64_t record = rd_le64(d + at - kZip64LocatorLen + kZip64LocatorRecordAt);
        if (record > c.len - c.header || !sig_at(c, c.header + record, kZip64RecordSig) ||
            !in_data(c, c.header + record, kZip64RecordLen))
            return zip_end_result::invalid;
        cd_stop = c.header + record;
        cd_size = rd_le64(d + cd_stop + kZip64CdSizeAt);
        cd_offset = rd_le64(d + cd_stop + kZip64CdOffsetAt);
        if (cd_offset > cd_stop - c.header || cd_size != cd_stop - c.header - cd_offset)
            return zip_end_result::invalid;
    }
    *cd_start = c.header + cd_offset;
    *cd_end = cd_stop;
    if (cd_size > 0 && !sig_at(c, *cd_start, kZipCentralSig)) return zip_end_result::invalid;
    *end = at + kZipEocdLen + comment_len;
    return zip_end_result::found;
}

bool name_is(const uint8_t* name, uint64_t len, const char* text)
{
    return len == std::strlen(text) && std::memcmp(name, text, len) == 0;
}
bool name_starts(const uint8_t* name, uint64_t len, const char* text)
{
    const uint64_t n = std::strlen(text);
    return len >= n && std::memcmp(name, text, n) == 0;
}
bool name_holds(const uint8_t* name, uint64_t len, const char* text)
{
    const std::string_view entry(reinterpret_cast<const char*>(name), len);
    return entry.find(text) != std::string_view::npos;
}

// The kind the media type of a "mimetype" first entry names, or null.
const char* kind_of_mimetype(const rule_call& c)
{
    const uint8_t* d = c.data;
    const uint64_t h = c.header;
    const uint64_t name_len = rd_le16(d + h + kZipNameLenAt);
    if (rd_le16(d + h + kZipMethodAt) != 0 ||
        !name_is(d + h + kZipLocalHeaderLen, name_len, kZipMimetypeName))
        return nullptr;
    const uint64_t at = h + kZipLocalHeaderLen + name_len + rd_le16(d + h + kZipExtraLenAt);
    const uint64_t len = rd_le32(d + h + kZipPackedAt);
    if (len > kZipMaxMimeLen || !in_data(c, at, len)) return nullptr;
    const uint8_t* mime = d + at;
    if (name_starts(mime, len, kZipSunMime)) {
        const uint8_t* kind = mime + std::strlen(kZipSunMime);
        const uint64_t rest = len - std::strlen(kZipSunMime);
        if (name_starts(kind, rest, "calc")) return "sxc";
        if (name_starts(kind, rest, "impress")) return "sxi";
        if (name_starts(kind, rest, "writer")) return "sxw";
        return "sx";
    }
    if (name_is(mime, len, "application/vnd.oasis.opendocument.text")) return "odt";
    if (name_is(mime, len, "application/vnd.oasis.opendocument.spreadsheet")) return "ods";
    if (name_is(mime, len, "application/vnd.oasis.opendocument.presentation")) return "odp";
    if (name_is(mime, len, "application/epub+zip")) return "epub";
    return nullptr;
}

// The kind of a whole archive: by its "mimetype" entry, else by the names of
// its central directory.
const char* zip_kind(const rule_call& c, uint64_t cd_start, uint64_t cd_end)
{
    if (const char* kind = kind_of_mimetype(c)) return kind;
    bool content_types = false, word = false, xl = false, ppt = false;
    bool android_manifest = false, dex = false;
    const char* named = nullptr;  // the first name that tells sx or jar
    const uint8_t* d = c.data;
    for (uint64_t p = cd_start; p + kZipCentralLen <= cd_end && sig_at(c, p, kZipCentralSig);) {
        const uint64_t n = rd_le16(d + p + kZipCentralNameLenAt);
        const uint64_t next = p + kZipCentralLen + n + rd_le16(d + p + kZipCentralExtraLenAt) +
                              rd_le16(d + p + kZipCentralCommentLenAt);
        if (next > cd_end) break;
        const uint8_t* name = d + p + kZipCentralLen;
        content_types = content_types || name_is(name, n, "[Content_Types].xml");
        word = word || name_starts(name, n, "word/");
        xl = xl || name_starts(name, n, "xl/");
        ppt = ppt || name_starts(name, n, "ppt/");
        android_manifest = android_manifest || name_is(name, n, "AndroidManifest.xml");
        dex = dex || name_is(name, n, "classes.dex");
        if (!named) {
            if (name_starts(name, n, "content.xml"))
                named = "sx";
            else if (name_holds(name, n, ".class") || name_holds(name, n, ".jar") ||
                     name_holds(name, n, ".java"))
                named = "jar";
        }
        p = next;
    }
    if (content_types && word) return "docx";
    if (content_types && xl) return "xlsx";
    if (content_types && ppt) return "pptx";
    if (android_manifest && dex) return "apk";
    return named ? named : "zip";
}

// The type that records a kind in the all-types set: the kinds with a type of
// their own, and "zip" for every other.
bool zip_admits(const rule_call& c, const char* kind)
{
    if (admits(c, kind)) return true;
    if (std::strcmp(c.pattern, "zip") != 0) return false;
    for (const char* own : {"docx", "xlsx", "pptx", "odt", "ods", "odp", "epub", "jar", "apk"})
        if (std::strcmp(kind, own) == 0) return false;
    return true;
}

}  // namespace

uint64_t rule_zip(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.header;
    const uint64_t r = c.after_header;
    const uint8_t* d = c.data;
    if (r < kZipMinData) return kRuleMore;

    // The local entries, one after the other, up to the central directory or
    // to an entry whose sizes follow its data.
    uint64_t p = h;
    for (;;) {
        // The walk has run past the data (a long name or extra field can
        // carry it there): the archive continues beyond what was given.
        if (!in_data(c, p, kZipSkip)) return kRuleMore;
        if (!sig_at(c, p, kZipLocalSig)) break;
        if (!in_data(c, p, kZipLocalHeaderLen)) return kRuleMore;
        const uint16_t flags = rd_le16(d + p + kZipFlagsAt);
        uint64_t packed = rd_le32(d + p + kZipPackedAt);
        uint64_t unpacked = rd_le32(d + p + kZipUnpackedAt);
        const uint64_t name_len = rd_le16(d + p + kZipNameLenAt);
        const uint64_t extra_len = rd_le16(d + p + kZipExtraLenAt);
        if (packed == kZipOverflow32 || unpacked == kZipOverflow32) {
            // A ZIP64 entry: both sizes are in the extra field's ZIP64 record.
            const uint64_t extra = p + kZipLocalHeaderLen + name_len;
            if (!in_data(c, extra, extra_len)) return kRuleMore;
            if (!zip64_sizes(d + extra, extra_len, &unpacked, &packed)) return p + kZipSkip;
        }
        if (packed > spec->max_size || name_len > kZipMaxNameLen ||
            !known_method(rd_le16(d + p + kZipMethodAt)))
            return p + kZipSkip;
        if (packed + kZipLocalHeaderLen > r - (p - h)) return kRuleMore;
        p += kZipLocalHeaderLen + name_len + extra_len + packed;
        if (flags & kZipFlagDataDescriptor) {
            if (packed == 0 && unpacked == 0) break;  // streamed: the sizes are not known here
            if (!in_data(c, p, kZipSkip)) return kRuleMore;
            p += sig_at(c, p, kZipDescriptorSig) ? kZipDescriptorSignedLen : kZipDescriptorLen;
        }
    }

    uint64_t cd_start = 0, cd_end = 0, e = 0;
    zip_end_result found = zip_end_result::invalid;
    if (sig_at(c, p, kZipCentralSig)) {
        // The walk reached the central directory: its entries lead to the
        // end record (after a ZIP64 record and locator in a ZIP64 archive).
        uint64_t q = p;
        while (sig_at(c, q, kZipCentralSig)) {
            if (!in_data(c, q, kZipCentralLen)) return kRuleMore;
            q += kZipCentralLen + rd_le16(d + q + kZipCentralNameLenAt) +
                 rd_le16(d + q + kZipCentralExtraLenAt) + rd_le16(d + q + kZipCentralCommentLenAt);
            if (q - h > spec->max_size) return p;
        }
        if (!in_data(c, q, kZipSkip)) return kRuleMore;
        if (sig_at(c, q, kZip64RecordSig)) {
            if (!in_data(c, q + 4, 8)) return kRuleMore;
            const uint64_t record_len = rd_le64(d + q + 4);
            if (record_len > spec->max_size) return p;
            q += 12 + record_len;
            if (q - h > spec->max_size) return p;
            if (!in_data(c, q, kZip64LocatorLen + kZipSkip)) return kRuleMore;
            if (!sig_at(c, q, kZip64LocatorSig)) return p;
            q += kZip64LocatorLen;
        }
        if (!sig_at(c, q, kZipEndSig)) return p;  // no end record: not whole
        found = check_end_record(c, q, &cd_start, &cd_end, &e);
        if (found == zip_end_result::more) return kRuleMore;
        if (found == zip_end_result::invalid) return p;
    } else {
        // The sizes of an entry follow its data, or the walk met something
        // else: the end record is searched for, up to the largest archive of
        // this type, and must point back at this archive's start.
        const uint64_t limit = spec->max_size < c.len - h ? h + spec->max_size : c.len;
        uint64_t from = p;
        while (from < limit) {
            const void* hit =
                memmem(d + from, (size_t)(limit - from), kZipEndSig, sizeof kZipEndSig);
            if (!hit) break;
            const uint64_t at = (uint64_t)(static_cast<const uint8_t*>(hit) - d);
            found = check_end_record(c, at, &cd_start, &cd_end, &e);
            if (found != zip_end_result::invalid) break;
            from = at + 1;
        }
        if (found == zip_end_result::more) return kRuleMore;
        if (found == zip_end_result::invalid) return limit < h + spec->max_size ? kRuleMore : p;
    }
    if (e - h > spec->max_size) return p;

    const char* kind = zip_kind(c, cd_start, cd_end);
    spec->ext = kind;
    if (zip_admits(c, kind)) record_file(spec, state, e - h, absolute(c));
    return e - kZipResumeBack;
}

uint64_t rule_rar(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.header;
    const uint8_t* d = c.data;
    if (!can_read(c, h, kRarHeadSizeAt + 2)) return h + (uint64_t)spec->header_len;
    const uint64_t marker_len = rd_le16(d + h + kRarHeadSizeAt);
    // Bytes after the marker block; negative when the data ends inside it.
    const int64_t rest = (int64_t)c.after_header - (int64_t)marker_len;
    uint64_t p = h + marker_len;

    if (byte_at(c, p + kRarTypeAt) != kRarArchiveHeader) return p;
    if (!can_read(c, p + kRarHeadSizeAt, 2)) return p;
    const uint64_t a = rd_le16(d + p + kRarHeadSizeAt);
    p += a;

    if (byte_at(c, p + kRarTypeAt) != kRarFileHeader && p < c.len) {
        const uint64_t span = c.len - p < kRarFileSearch ? c.len - p : kRarFileSearch;
        const void* hit = std::memchr(d + p, kRarFileHeader, span);
        if (hit) p = (uint64_t)(static_cast<const uint8_t*>(hit) - d) - kRarFileBack;
    }

    if (a == kRarArchiveHeaderLen && byte_at(c, p + kRarTypeAt) != kRarFileHeader) {
        const int64_t room = rest - (int64_t)(p - h);
        uint64_t w = room > 0 ? (uint64_t)room : 0;
        if (w > spec->max_size) w = spec->max_size;
        if (p >= c.len)
            w = 0;
        else if (w > c.len - p)
            w = c.len - p;
        const int64_t f = find_in_window(c, p, w, spec->footer, spec->footer_len, spec->footer_skip,
                                         spec->case_sensitive);
        if (f >= 0) {
            record_file(spec, state, (uint64_t)f - h, absolute(c));
            return (uint64_t)f;
        }
        // Nothing to carve: a file of no bytes is not a file.
        if (w == 0) return p > h ? p : h + (uint64_t)spec->header_len;
        record_file(spec, state, w, absolute(c));
        return h + w;
    }

    bool damaged = false;
    uint64_t off = 0;
    while (byte_at(c, p + kRarTypeAt) == kRarFileHeader) {
        if (!can_read(c, p + kRarPackSizeAt, 4)) {
            damaged = true;
            break;
        }
        const int64_t s = rd_le16(d + p + kRarHeadSizeAt);
        const int64_t dsize = rd_le32(d + p + kRarPackSizeAt);
        // A block that runs past the data may be whole on the medium: the
        // archive crosses the end of the chunk. Judging it here would record
        // the archive cut short or as damaged, so ask for the rest while the
        // data is shorter than the largest archive this type accepts and the
        // block itself could fit in that.
        const bool fits = (int64_t)(p - h) + s + dsize <= rest;
        if (s != 0 && !fits && c.after_header < spec->max_size &&
            (uint64_t)(s + dsize) <= spec->max_size)
            return kRuleMore;
        if (s == 0 || s > rest || dsize > rest || s + dsize > rest) {
            damaged = true;
            break;
        }
        off = p - h;
        if ((int64_t)off + s + dsize > rest) break;
        p += (uint64_t)(s + dsize);
    }

    if (damaged) {
        const int64_t f = find_in_window(c, p, kRarDamagedWindow, spec->footer, spec->footer_len,
                                         spec->footer_skip, spec->case_sensitive);
        if (f >= 0) {
            p = (uint64_t)f;
        } else {
            p = h + kRarDamagedWindow;
            off = kRarDamagedWindow;
        }
    }

    if (off != 0 || byte_at(c, p + kRarTypeAt) == kRarEndOfArchive) {
        p += kRarEndBlockLen;
        record_file(spec, state, p - h, absolute(c));
        return p;
    }
    return p;
}

uint64_t rule_exe(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.header;
    const uint64_t r = c.after_header;
    const uint8_t* d = c.data;
    // Whatever lies past the data may still be the program's: a short rest
    // of the data asks for more rather than rejecting the header.
    if (r < kExeMinData) return kRuleMore;

    const uint64_t e = rd_le16(d + h + kExeLfanewAt);
    if (e == 0 || e > kExeMaxLfanew) return h + kExeLfanewAt;
    const uint64_t q = h + e;
    if (!in_data(c, q, kPeOptionalAt)) return kRuleMore;
    if (!bytes_at(c, q, "PE")) return q;

    const uint64_t n = rd_le16(d + q + kPeSectionCountAt);
    if (e + kPeOptionalAt + n * kPeSectionLen > spec->max_size) return q;
    const uint16_t characteristics = rd_le16(d + q + kPeCharacteristicsAt);
    const bool library = (characteristics & kPeFileDll) != 0;
    if (!library && !(characteristics & (kPeFileSystem | kPeFileExecutable))) return q;

    // The section table follows the optional header, whose size the COFF
    // header gives: 224 bytes for PE32, 240 for PE32+.
    const uint64_t table = q + kPeOptionalAt + rd_le16(d + q + kPeOptionalSizeAt);
    const uint64_t table_end = table + n * kPeSectionLen;
    if (!in_data(c, table, n * kPeSectionLen)) return kRuleMore;
    uint64_t size = 0;
    if (n > 0) {
        const uint8_t* last = d + table_end - kPeSectionLen;
        size =
            (uint64_t)rd_le32(last + kPeSectionRawOffsetAt) + rd_le32(last + kPeSectionRawSizeAt);
    }
    if (size < kExeMinSize || size > kExeMaxSize) return table_end + kExeAfterTable;
    if (size > r) {
        // The program runs past the data: ask for the rest rather than record
        // it cut short, unless the data already spans this type's largest size.
        if (r < spec->max_size) return kRuleMore;
        size = r;
    }

    spec->ext = library ? "dll" : "exe";
    record_file(spec, state, size, absolute(c));
    return h + size;
}

// ---------------------------------------------------------------------------
// Integrity checks
// ---------------------------------------------------------------------------

namespace {

// ZIP: from the end-of-central-directory record (and its ZIP64 record when
// the counts overflow), every member's local header with the member's name,
// and its data against the CRC and sizes the central directory records, as
// the local header or the data descriptor repeats them.
// Members stored or deflated are checked; an encrypted member or another
// method leaves the archive unchecked unless something else is broken.
constexpr uint32_t kZipLocal = 0x04034b50;
constexpr uint32_t kZipCentral = 0x02014b50;
constexpr uint32_t kZipEnd = 0x06054b50;
constexpr uint32_t kZip64End = 0x06064b50;
constexpr uint32_t kZip64Locator = 0x07064b50;
constexpr uint16_t kZip64Extra = 0x0001;
constexpr uint64_t kZipEndLen = 22;
constexpr uint64_t kZipLocalLen = 30;
constexpr uint16_t kZipEncrypted = 0x0001;   // general purpose flag bit 0
constexpr uint16_t kZipDescriptor = 0x0008;  // bit 3: CRC and sizes follow the data
constexpr uint32_t kZipDescriptorId = 0x08074b50;

bool zip_member_whole(FileReader& f, uint64_t body, uint64_t packed, uint16_t method, uint32_t crc,
                      uint64_t unpacked)
{
    uLong got = crc32(0, nullptr, 0);
    uint64_t total = 0;
    if (method == 0) {
        if (packed != unpacked) return false;
        if (!f.each(body, packed, [&](const uint8_t* p, size_t n) {
                got = crc32(got, p, (uInt)n);
                return true;
            }))
            return false;
        return (uint32_t)got == crc;
    }
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    int64_t taken = inflate_range(f, z, body, packed, [&](const uint8_t* p, size_t n) {
        got = crc32(got, p, (uInt)n);
        total += n;
    });
    inflateEnd(&z);
    return taken >= 0 && (uint64_t)taken == packed && (uint32_t)got == crc && total == unpacked;
}

Integrity check_zip(FileReader& f, const char*)
{
    const uint64_t size = f.size();
    if (size < kZipEndLen) return Integrity::Damaged;
    const uint64_t tail_len = std::min<uint64_t>(size, kZipEndLen + 65535);
    const uint64_t tail_at = size - tail_len;
    const uint8_t* tail = f.at(tail_at, (size_t)tail_len);
    if (!tail) return Integrity::Damaged;
    // The last record whose comment ends within the file.
    uint64_t end = UINT64_MAX;
    for (uint64_t p = tail_len - kZipEndLen + 1; p-- > 0;) {
        if (rd_le32(tail + p) == kZipEnd && p + kZipEndLen + rd_le16(tail + p + 20) <= tail_len) {
            end = tail_at + p;
            break;
        }
    }
    if (end == UINT64_MAX) return Integrity::Damaged;
    const uint8_t* e = tail + (end - tail_at);
    uint64_t count = rd_le16(e + 10);
    uint64_t cd_size = rd_le32(e + 12);
    uint64_t cd_offset = rd_le32(e + 16);
    uint64_t cd_limit = end;
    if (count == 0xFFFF || cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF) {
        if (end < kZip64LocatorLen) return Integrity::Damaged;
        const uint8_t* loc = f.at(end - kZip64LocatorLen, kZip64LocatorLen);
        if (!loc || rd_le32(loc) != kZip64Locator) return Integrity::Damaged;
        uint64_t at64 = rd_le64(loc + 8);
        const uint8_t* e64 = at64 < end ? f.at(at64, 56) : nullptr;
        if (!e64 || rd_le32(e64) != kZip64End) return Integrity::Damaged;
        count = rd_le64(e64 + 32);
        cd_size = rd_le64(e64 + 40);
        cd_offset = rd_le64(e64 + 48);
        cd_limit = at64;
    }
    if (cd_offset > cd_limit || cd_size > cd_limit - cd_offset) return Integrity::Damaged;
    const uint64_t cd_end = cd_offset + cd_size;
    bool judged = true;
    uint64_t pos = cd_offset;
    for (uint64_t i = 0; i < count; ++i) {
        if (cd_end - pos < kZipCentralLen) return Integrity::Damaged;
        const uint8_t* c = f.at(pos, kZipCentralLen);
        if (!c || rd_le32(c) != kZipCentral) return Integrity::Damaged;
        const uint16_t flags = rd_le16(c + 8);
        const uint16_t method = rd_le16(c + 10);
        const uint32_t crc = rd_le32(c + 16);
        uint64_t packed = rd_le32(c + 20);
        uint64_t unpacked = rd_le32(c + 24);
        const uint16_t name_len = rd_le16(c + 28);
        const uint16_t extra_len = rd_le16(c + 30);
        const uint64_t record = kZipCentralLen + name_len + extra_len + rd_le16(c + 32);
        uint64_t local = rd_le32(c + 42);
        if (record > cd_end - pos) return Integrity::Damaged;
        const uint8_t* name = f.at(pos + kZipCentralLen, name_len);
        if (!name) return Integrity::Damaged;
        const std::string central_name(reinterpret_cast<const char*>(name), name_len);
        // ZIP64 extra field: the 64-bit values of the fields set to all ones,
        // in the order unpacked, packed, local header offset.
        if (unpacked == 0xFFFFFFFF || packed == 0xFFFFFFFF || local == 0xFFFFFFFF) {
            const uint8_t* x = f.at(pos + kZipCentralLen + name_len, extra_len);
            bool found = false;
            for (size_t q = 0; x && q + 4 <= extra_len && !found;) {
                uint16_t id = rd_le16(x + q), n = rd_le16(x + q + 2);
                if (q + 4 + n > extra_len) break;
                if (id == kZip64Extra) {
                    size_t v = q + 4, v_end = q + 4 + n;
                    auto take = [&](uint64_t& field) {
                        if (field != 0xFFFFFFFF) return true;
                        if (v_end - v < 8) return false;
                        field = rd_le64(x + v);
                        v += 8;
                        return true;
                    };
                    if (!take(unpacked) || !take(packed) || !take(local)) return Integrity::Damaged;
                    found = true;
                }
                q += 4 + (size_t)n;
            }
            if (!found) return Integrity::Damaged;
        }
        if (local > cd_offset || cd_offset - local < kZipLocalLen) return Integrity::Damaged;
        const uint8_t* l = f.at(local, kZipLocalLen);
        if (!l || rd_le32(l) != kZipLocal || rd_le16(l + 26) != name_len) return Integrity::Damaged;
        const uint64_t body = local + kZipLocalLen + name_len + rd_le16(l + 28);
        // The local header repeats the method and the encryption flag, and
        // without a data descriptor the CRC.
        if (rd_le16(l + 8) != method || (rd_le16(l + 6) & kZipEncrypted) != (flags & kZipEncrypted))
            return Integrity::Damaged;
        const bool descriptor = rd_le16(l + 6) & kZipDescriptor;
        if (!descriptor && rd_le32(l + 14) != crc) return Integrity::Damaged;
        const uint16_t local_extra_len = rd_le16(l + 28);
        // The local header names the member as the central directory does.
        const uint8_t* local_name = f.at(local + kZipLocalLen, name_len);
        if (!local_name || std::memcmp(local_name, central_name.data(), name_len) != 0)
            return Integrity::Damaged;
        if (body > cd_offset || packed > cd_offset - body) return Integrity::Damaged;
        // A data descriptor after the data (its signature optional) repeats
        // the CRC and the sizes, 8 bytes each in a ZIP64 archive.
        if (descriptor) {
            const uint64_t at = body + packed;
            const uint8_t* d = cd_offset - at >= 4 ? f.at(at, 4) : nullptr;
            if (!d) return Integrity::Damaged;
            const uint64_t fields = at + (rd_le32(d) == kZipDescriptorId ? 4 : 0);
            // The sizes are 8 bytes each when the local header has a ZIP64 field.
            bool zip64 = false;
            const uint8_t* x = f.at(local + kZipLocalLen + name_len, local_extra_len);
            for (size_t q = 0; x && q + 4 <= local_extra_len; q += 4 + (size_t)rd_le16(x + q + 2))
                zip64 = zip64 || rd_le16(x + q) == kZip64Extra;
            const size_t len = zip64 ? 20 : 12;
            if (fields > cd_offset || cd_offset - fields < len || !(d = f.at(fields, len)))
                return Integrity::Damaged;
            const uint64_t d_packed = zip64 ? rd_le64(d + 4) : rd_le32(d + 4);
            const uint64_t d_unpacked = zip64 ? rd_le64(d + 12) : rd_le32(d + 8);
            if (rd_le32(d) != crc || d_packed != packed || d_unpacked != unpacked)
                return Integrity::Damaged;
        }
        if ((flags & kZipEncrypted) || (method != 0 && method != 8)) {
            judged = false;
        } else if (!zip_member_whole(f, body, packed, method, crc, unpacked)) {
            return Integrity::Damaged;
        }
        pos += record;
    }
    return judged ? Integrity::Intact : Integrity::Unchecked;
}

}  // namespace

// ---------------------------------------------------------------------------
// The kinds
// ---------------------------------------------------------------------------

using namespace kinds;

namespace {

constexpr uint8_t kZipHeader[] = {0x50, 0x4B, 0x03, 0x04};
constexpr uint8_t kZipFooter[] = {0x4B, 0x05, 0x06, 0x00};
constexpr uint8_t kRarHeader[] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr uint8_t kRarFooter[] = {0, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kExeHeader[] = {'M', 'Z'};

}  // namespace

extern const file_kind kind_sxw = {row("sxw", 20, kGroupDocuments, "OpenOffice Writer")
                                       .sig(B(kZipHeader))
                                       .footer(B(kZipFooter))
                                       .max(10 * MiB)
                                       .rule(rule_zip, "sxw"),
                                   {nullptr, check_zip},
                                   false};
extern const file_kind kind_sxc = {row("sxc", 21, kGroupDocuments, "OpenOffice Calc")
                                       .sig(B(kZipHeader))
                                       .footer(B(kZipFooter))
                                       .max(10 * MiB)
                                       .rule(rule_zip, "sxc"),
                                   {nullptr, check_zip},
                                   false};
extern const file_kind kind_sxi = {row("sxi", 22, kGroupDocuments, "OpenOffice Impress")
                                       .sig(B(kZipHeader))
                                       .footer(B(kZipFooter))
                                       .max(10 * MiB)
                                       .rule(rule_zip, "sxi"),
                                   {nullptr, check_zip},
                                   false};
extern const file_kind kind_zip = {row("zip", 9, kGroupNone, "ZIP archives")
                                       .sig(B(kZipHeader))
                                       .footer(B(kZipFooter))
                                       .max(100 * MiB)
                                       .rule(rule_zip, "zip")
                                       .seed_all(8)
                                       .unnamed(),
                                   {nullptr, check_zip},
                                   false};
extern const file_kind kind_rar = {row("rar", 25, kGroupNone, "RAR")
                                       .sig(B(kRarHeader))
                                       .footer(B(kRarFooter))
                                       .max(100 * MiB)
                                       .rule(rule_rar)
                                       .seed_all(9)
                                       .unnamed(),
                                   {},
                                   false};
extern const file_kind kind_exe = {row("exe", 26, kGroupNone, "Windows programs and libraries")
                                       .sig(B(kExeHeader))
                                       .max(1 * MiB)
                                       .rule(rule_exe)
                                       .seed_all(10)
                                       .unnamed(),
                                   {},
                                   false};
extern const file_kind kind_docx = {row("docx", 126, kGroupDocuments, "Word")
                                        .sig(B(kZipHeader))
                                        .footer(B(kZipFooter))
                                        .max(100 * MiB)
                                        .rule(rule_zip, "docx")
                                        .all(),
                                    {nullptr, check_zip},
                                    false};
extern const file_kind kind_xlsx = {row("xlsx", 127, kGroupDocuments, "Excel")
                                        .sig(B(kZipHeader))
                                        .footer(B(kZipFooter))
                                        .max(100 * MiB)
                                        .rule(rule_zip, "xlsx")
                                        .all(),
                                    {nullptr, check_zip},
                                    false};
extern const file_kind kind_pptx = {row("pptx", 128, kGroupDocuments, "PowerPoint")
                                        .sig(B(kZipHeader))
                                        .footer(B(kZipFooter))
                                        .max(100 * MiB)
                                        .rule(rule_zip, "pptx")
                                        .all(),
                                    {nullptr, check_zip},
                                    false};
extern const file_kind kind_odt = {row("odt", 129, kGroupDocuments, "OpenDocument text")
                                       .sig(B(kZipHeader))
                                       .footer(B(kZipFooter))
                                       .max(100 * MiB)
                                       .rule(rule_zip, "odt")
                                       .all(),
                                   {nullptr, check_zip},
                                   false};
extern const file_kind kind_ods = {row("ods", 130, kGroupDocuments, "OpenDocument spreadsheet")
                                       .sig(B(kZipHeader))
                                       .footer(B(kZipFooter))
                                       .max(100 * MiB)
                                       .rule(rule_zip, "ods")
                                       .all(),
                                   {nullptr, check_zip},
                                   false};
extern const file_kind kind_odp = {row("odp", 131, kGroupDocuments, "OpenDocument presentation")
                                       .sig(B(kZipHeader))
                                       .footer(B(kZipFooter))
                                       .max(100 * MiB)
                                       .rule(rule_zip, "odp")
                                       .all(),
                                   {nullptr, check_zip},
                                   false};
extern const file_kind kind_epub = {row("epub", 132, kGroupDocuments, "EPUB books")
                                        .sig(B(kZipHeader))
                                        .footer(B(kZipFooter))
                                        .max(100 * MiB)
                                        .rule(rule_zip, "epub")
                                        .all(),
                                    {nullptr, check_zip},
                                    false};
extern const file_kind kind_jar = {row("jar", 133, kGroupNone, "Java archives")
                                       .sig(B(kZipHeader))
                                       .footer(B(kZipFooter))
                                       .max(100 * MiB)
                                       .rule(rule_zip, "jar")
                                       .all(),
                                   {nullptr, check_zip},
                                   false};
extern const file_kind kind_apk = {row("apk", 134, kGroupNone, "Android packages")
                                       .sig(B(kZipHeader))
                                       .footer(B(kZipFooter))
                                       .max(200 * MiB)
                                       .rule(rule_zip, "apk")
                                       .all(),
                                   {nullptr, check_zip},
                                   false};
