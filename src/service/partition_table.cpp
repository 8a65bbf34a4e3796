// MBR (with its chain of extended boot records) and GPT, read through the
// source table.
#include "service/partition_table.h"

#include <cstring>
#include <set>

namespace {

// MBR: the boot signature 55 AA ends sector 0; four 16-byte entries start
// at byte 446.
constexpr size_t kMbrSignatureAt = 510;
constexpr size_t kMbrEntriesAt = 446;
constexpr size_t kMbrEntrySize = 16;
constexpr int kMbrPrimaryEntries = 4;
// An entry: boot indicator (0x00 or 0x80), CHS start, type, CHS end, first
// LBA (4 bytes, little endian), sector count (4 bytes).
constexpr size_t kEntryStatus = 0;
constexpr size_t kEntryType = 4;
constexpr size_t kEntryFirstLba = 8;
constexpr size_t kEntrySectors = 12;
constexpr uint8_t kTypeGptProtective = 0xEE;
constexpr uint8_t kTypeExtendedChs = 0x05;
constexpr uint8_t kTypeExtendedLba = 0x0F;
constexpr uint8_t kTypeExtendedLinux = 0x85;
// Logical partitions are numbered from 5, after the four primary slots.
constexpr int kFirstLogicalNumber = 5;
// No card or disk has more logical partitions; a longer chain is a loop.
constexpr int kMaxLogical = 128;

// GPT: the header in LBA 1 (its backup in the last LBA).
const char kGptSignature[] = "EFI PART";
constexpr size_t kGptHeaderSizeAt = 12;
constexpr size_t kGptHeaderCrcAt = 16;
constexpr size_t kGptEntriesLbaAt = 72;
constexpr size_t kGptEntryCountAt = 80;
constexpr size_t kGptEntrySizeAt = 84;
constexpr size_t kGptEntriesCrcAt = 88;
constexpr uint32_t kGptMinHeaderSize = 92;
constexpr uint32_t kGptMaxEntries = 1024;
// An entry: type GUID (16 bytes, all zero for an unused entry), unique GUID,
// first LBA, last LBA (inclusive), attributes, name.
constexpr size_t kGptEntryFirstLba = 32;
constexpr size_t kGptEntryLastLba = 40;
constexpr uint32_t kGptMinEntrySize = 128;

uint32_t le32(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
uint64_t le64(const uint8_t* p) { return (uint64_t)le32(p) | (uint64_t)le32(p + 4) << 32; }

// CRC-32 (IEEE 802.3, reflected), as the GPT header and entry array carry it.
uint32_t crc32(const uint8_t* data, size_t n)
{
    static uint32_t table[256];
    static const bool made = [] {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        return true;
    }();
    (void)made;
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

bool read_bytes(rvn_handle source, uint64_t offset, uint8_t* buf, size_t len)
{
    return rvn_read_at(source, offset, buf, len) == (long long)len;
}

void put_entry(std::vector<disk_layout_entry>* entries, size_t index, uint64_t start,
               uint64_t length)
{
    if (entries->size() <= index) entries->resize(index + 1, disk_layout_entry{0, 0});
    (*entries)[index] = disk_layout_entry{start, length};
}

bool is_extended(uint8_t type)
{
    return type == kTypeExtendedChs || type == kTypeExtendedLba || type == kTypeExtendedLinux;
}

// A volume boot sector (FAT, NTFS, exFAT written over the whole medium, as
// cameras format cards) also ends in 55 AA; its bytes at 446 are boot code.
bool is_volume_boot_sector(const uint8_t* s)
{
    if (s[0] != 0xEB && s[0] != 0xE9) return false;
    return std::memcmp(s + 54, "FAT", 3) == 0 || std::memcmp(s + 82, "FAT32", 5) == 0 ||
           std::memcmp(s + 3, "NTFS    ", 8) == 0 || std::memcmp(s + 3, "EXFAT   ", 8) == 0;
}

// A GPT header at `lba` with its entry array, both checked by their CRCs.
bool read_gpt(rvn_handle source, uint64_t lba, std::vector<disk_layout_entry>* entries)
{
    const uint64_t sector = source->sector_size;
    std::vector<uint8_t> header(sector);
    if (!read_bytes(source, lba * sector, header.data(), header.size())) return false;
    if (std::memcmp(header.data(), kGptSignature, 8) != 0) return false;
    const uint32_t header_size = le32(&header[kGptHeaderSizeAt]);
    if (header_size < kGptMinHeaderSize || header_size > sector) return false;
    const uint32_t header_crc = le32(&header[kGptHeaderCrcAt]);
    std::memset(&header[kGptHeaderCrcAt], 0, 4);
    if (crc32(header.data(), header_size) != header_crc) return false;

    const uint64_t entries_lba = le64(&header[kGptEntriesLbaAt]);
    const uint32_t count = le32(&header[kGptEntryCountAt]);
    const uint32_t entry_size = le32(&header[kGptEntrySizeAt]);
    if (count == 0 || count > kGptMaxEntries || entry_size < kGptMinEntrySize ||
        entry_size % 8 != 0 || entry_size > 4096)
        return false;
    std::vector<uint8_t> array((size_t)count * entry_size);
    if (entries_lba > source->size / sector ||
        !read_bytes(source, entries_lba * sector, array.data(), array.size()))
        return false;
    if (crc32(array.data(), array.size()) != le32(&header[kGptEntriesCrcAt])) return false;

    entries->clear();
    static const uint8_t unused[16] = {0};
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = &array[(size_t)i * entry_size];
        if (std::memcmp(e, unused, 16) == 0) continue;
        const uint64_t first = le64(e + kGptEntryFirstLba);
        const uint64_t last = le64(e + kGptEntryLastLba);
        if (last < first || last >= source->size / sector) continue;
        put_entry(entries, i, first * sector, (last - first + 1) * sector);
    }
    return true;
}

// The logical partitions in the chain of extended boot records of the
// extended partition at ext_start.
void read_logical(rvn_handle source, uint64_t ext_start, uint64_t ext_end,
                  std::vector<disk_layout_entry>* entries)
{
    const uint64_t sector = 512;
    uint64_t ebr = ext_start;
    std::set<uint64_t> seen;
    uint8_t s[512];
    for (int n = 0; n < kMaxLogical && seen.insert(ebr).second; ++n) {
        if (!read_bytes(source, ebr, s, sizeof s)) return;
        if (s[kMbrSignatureAt] != 0x55 || s[kMbrSignatureAt + 1] != 0xAA) return;
        const uint8_t* logical = s + kMbrEntriesAt;
        const uint8_t* link = logical + kMbrEntrySize;
        const uint64_t first = le32(logical + kEntryFirstLba);
        const uint64_t sectors = le32(logical + kEntrySectors);
        if (logical[kEntryType] != 0 && sectors != 0) {
            // A logical partition starts relative to its own boot record.
            const uint64_t start = ebr + first * sector;
            if (start + sectors * sector <= ext_end)
                put_entry(entries, (size_t)(kFirstLogicalNumber - 1 + n), start, sectors * sector);
        }
        // The next boot record is relative to the extended partition's start.
        if (!is_extended(link[kEntryType]) || le32(link + kEntryFirstLba) == 0) return;
        ebr = ext_start + (uint64_t)le32(link + kEntryFirstLba) * sector;
        if (ebr >= ext_end) return;
    }
}

}  // namespace

bool rvn_read_partition_table(rvn_handle source, std::vector<disk_layout_entry>* entries)
{
    entries->clear();
    if (source == RVN_NO_HANDLE || source->size < 1024) return false;
    uint8_t mbr[512];
    if (!read_bytes(source, 0, mbr, sizeof mbr)) return false;
    if (mbr[kMbrSignatureAt] != 0x55 || mbr[kMbrSignatureAt + 1] != 0xAA) return false;
    if (is_volume_boot_sector(mbr)) return false;

    const uint64_t sector = 512;
    const uint64_t media = source->size;
    std::vector<disk_layout_entry> primary;
    bool protective = false;
    bool any = false;
    for (int i = 0; i < kMbrPrimaryEntries; ++i) {
        const uint8_t* e = mbr + kMbrEntriesAt + (size_t)i * kMbrEntrySize;
        if (e[kEntryStatus] != 0x00 && e[kEntryStatus] != 0x80)
            return false;  // boot code, not a table
        if (e[kEntryType] == 0) continue;
        if (e[kEntryType] == kTypeGptProtective) protective = true;
        any = true;
    }
    if (!any) return false;
    if (protective) {
        const uint64_t last_lba = media / source->sector_size - 1;
        return read_gpt(source, 1, entries) || read_gpt(source, last_lba, entries);
    }
    for (int i = 0; i < kMbrPrimaryEntries; ++i) {
        const uint8_t* e = mbr + kMbrEntriesAt + (size_t)i * kMbrEntrySize;
        const uint64_t start = (uint64_t)le32(e + kEntryFirstLba) * sector;
        const uint64_t length = (uint64_t)le32(e + kEntrySectors) * sector;
        if (e[kEntryType] == 0 || length == 0 || start == 0 || start >= media) continue;
        // An entry running past the media's end is cut at it, as the media
        // holds no more.
        put_entry(entries, (size_t)i, start, start + length > media ? media - start : length);
        if (is_extended(e[kEntryType])) read_logical(source, start, start + length, entries);
    }
    return true;
}
