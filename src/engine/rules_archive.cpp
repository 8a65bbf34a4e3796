// Archive and program rules: ZIP (and the office documents stored as ZIP),
// RAR 1.5-4 and PE executables and libraries.
#include <cstring>
#include <string_view>

#include "engine/engine.h"

namespace {

// Byte at pos, or -1 when pos cannot be read.
int byte_at(const rule_call& c, uint64_t pos)
{
    return can_read(c, pos, 1) ? c.data[pos] : -1;
}

// --- ZIP local file header ---
constexpr uint64_t kZipMinData = 100;
constexpr uint64_t kZipLocalVersionAt = 2;     // bytes 03 04 of the signature PK\3\4
constexpr uint64_t kZipFlagsAt = 6;
constexpr uint64_t kZipPackedAt = 18;          // compressed size
constexpr uint64_t kZipUnpackedAt = 22;        // uncompressed size
constexpr uint64_t kZipNameLenAt = 26;
constexpr uint64_t kZipExtraLenAt = 28;
constexpr uint64_t kZipLocalHeaderLen = 30;    // the name follows
constexpr uint16_t kZipFlagDataDescriptor = 0x0008;  // sizes follow the data
constexpr uint64_t kZipMaxNameLen = 100;
constexpr uint64_t kZipSkip = 4;
// The first entry of an office archive is "mimetype", stored, holding the
// media type: the 32 bytes from the name are "mimetype" and the type's start.
constexpr const char* kZipOfficeMime = "mimetypeapplication/vnd.sun.xml.";
constexpr uint64_t kZipOfficeKindAt = 62;      // after "application/vnd.sun.xml."
constexpr uint64_t kZipOfficeWindow = 1 * kMiB;
// The footer is the end-of-central-directory signature 50 4B 05 06 without its
// first byte, so the record starts one byte before a match.
constexpr uint64_t kZipEocdMinAfterFooter = 20;
constexpr uint64_t kZipEocdCommentLenAt = 19;  // from the match: offset 20 of the record
constexpr uint64_t kZipEocdLen = 22;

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
constexpr uint64_t kRarFileBack = 2;           // the type byte is 2 bytes into a block
constexpr uint64_t kRarDamagedWindow = 51200;
constexpr uint64_t kRarEndBlockLen = 7;

// --- PE: DOS stub with e_lfanew, then "PE\0\0" and the COFF file header ---
constexpr uint64_t kExeMinData = 100;
constexpr uint64_t kExeSkip = 2;
constexpr uint64_t kExeLfanewAt = 60;          // low half of the PE header offset
constexpr uint64_t kExeMaxLfanew = 1000;
constexpr uint64_t kPeSectionCountAt = 6;
constexpr uint64_t kPeOptionalSizeAt = 20;     // SizeOfOptionalHeader
constexpr uint64_t kPeCharacteristicsAt = 22;
constexpr uint64_t kPeOptionalAt = 24;         // after the signature and COFF header
constexpr uint64_t kPe32OptionalLen = 224;
constexpr uint64_t kPeSectionLen = 40;
constexpr uint64_t kPeSectionRawSizeAt = 16;   // SizeOfRawData
constexpr uint64_t kPeSectionRawOffsetAt = 20; // PointerToRawData
constexpr uint16_t kPeFileDll = 0x2000;
constexpr uint16_t kPeFileSystem = 0x1000;
constexpr uint16_t kPeFileExecutable = 0x0002;
constexpr uint64_t kExeMinSize = 512;
constexpr uint64_t kExeMaxSize = 4194304;
constexpr uint64_t kExeAfterTable = 60;

}  // namespace

uint64_t rule_zip(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.h;
    const uint64_t r = c.r;
    const uint8_t* d = c.data;
    if (r < kZipMinData) return kRuleMore;

    bool office = false;
    const char* ext = "zip";
    if (bytes_at(c, h + kZipLocalHeaderLen, kZipOfficeMime)) {
        office = true;
        const uint64_t kind = h + kZipOfficeKindAt;
        if (bytes_at(c, kind, "calc"))
            ext = "sxc";
        else if (bytes_at(c, kind, "impress"))
            ext = "sxi";
        else if (bytes_at(c, kind, "writer"))
            ext = "sxw";
        else
            ext = "sx";
    }

    uint64_t p = h;
    bool streamed = false;  // the walk stopped at an entry whose sizes follow its data
    for (;;) {
        // The walk has run past the data (a long name or extra field can
        // carry it there): the archive continues beyond what was given.
        if (!in_data(c, p, kZipSkip)) return kRuleMore;
        if (d[p + kZipLocalVersionAt] != 0x03 || d[p + kZipLocalVersionAt + 1] != 0x04) break;
        if (!can_read(c, p, kZipLocalHeaderLen)) return kRuleMore;
        const uint16_t flags = rd_le16(d + p + kZipFlagsAt);
        const uint64_t packed = rd_le32(d + p + kZipPackedAt);
        const uint64_t unpacked = rd_le32(d + p + kZipUnpackedAt);
        const uint64_t name_len = rd_le16(d + p + kZipNameLenAt);
        const uint64_t extra_len = rd_le16(d + p + kZipExtraLenAt);
        if (packed > spec->max_size || name_len > kZipMaxNameLen) return p + kZipSkip;
        if (packed + kZipLocalHeaderLen > r - (p - h)) return kRuleMore;

        if (std::strcmp(ext, "zip") == 0) {
            const uint64_t name = p + kZipLocalHeaderLen;
            if (!can_read(c, name, name_len)) return kRuleMore;
            const char* text = reinterpret_cast<const char*>(d + name);
            const std::string_view entry(text, name_len);
            if (entry.rfind("content.xml", 0) == 0) {
                office = true;
                ext = "sx";
            } else if (entry.find(".class") != std::string_view::npos ||
                       entry.find(".jar") != std::string_view::npos ||
                       entry.find(".java") != std::string_view::npos) {
                ext = "jar";
            }
        }
        p += kZipLocalHeaderLen + name_len + extra_len + packed;
        if ((flags & kZipFlagDataDescriptor) && packed == 0 && unpacked == 0) {
            streamed = true;
            break;
        }
    }

    uint64_t window = c.len - p;  // p is inside the data here
    if (office) {
        if (window > kZipOfficeWindow) window = kZipOfficeWindow;
    } else if (streamed) {
        if (window > spec->max_size) window = spec->max_size;
    }
    const int64_t found = find_in_window(c, p, window, spec->footer, spec->footer_len,
                                         spec->footer_skip, spec->case_sensitive);
    if (found < 0) return p;
    const uint64_t f = (uint64_t)found;
    if (r - (f - h) <= kZipEocdMinAfterFooter) return kRuleMore;
    const uint64_t comment_len = rd_le16(d + f + kZipEocdCommentLenAt);
    const uint64_t e = f - 1 + kZipEocdLen + comment_len;

    spec->ext = ext;
    if (admits(c, ext)) record_file(spec, state, e - h, absolute(c));
    return e - 2;
}

uint64_t rule_rar(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.h;
    const uint8_t* d = c.data;
    if (!can_read(c, h, kRarHeadSizeAt + 2)) return h + (uint64_t)spec->header_len;
    const uint64_t marker_len = rd_le16(d + h + kRarHeadSizeAt);
    // Bytes after the marker block; negative when the data ends inside it.
    const int64_t rest = (int64_t)c.r - (int64_t)marker_len;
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
        if (p >= c.len) w = 0;
        else if (w > c.len - p) w = c.len - p;
        const int64_t f = find_in_window(c, p, w, spec->footer, spec->footer_len,
                                         spec->footer_skip, spec->case_sensitive);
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
        if (s != 0 && !fits && c.r < spec->max_size &&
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
        const int64_t f = find_in_window(c, p, kRarDamagedWindow, spec->footer,
                                         spec->footer_len, spec->footer_skip,
                                         spec->case_sensitive);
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
    const uint64_t h = c.h;
    const uint64_t r = c.r;
    const uint8_t* d = c.data;
    if (r < kExeMinData) return h + kExeSkip;

    const uint64_t e = rd_le16(d + h + kExeLfanewAt);
    if (e == 0 || e > kExeMaxLfanew || e > r) return h + kExeLfanewAt;
    const uint64_t q = h + e;
    if (!bytes_at(c, q, "PE")) return q;
    if (!can_read(c, q, kPeOptionalAt)) return kRuleMore;

    const uint64_t n = rd_le16(d + q + kPeSectionCountAt);
    if (r < n * kPeSectionLen + kPe32OptionalLen) return q;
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
        size = (uint64_t)rd_le32(last + kPeSectionRawOffsetAt) + rd_le32(last + kPeSectionRawSizeAt);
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
