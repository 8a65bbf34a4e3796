// ELF programs, shared libraries, objects and core files, 32- and 64-bit,
// either byte order. The linker puts the section header table last; a file
// without one (stripped of it) ends at its furthest program segment. The file
// ends at the furthest of the two tables, the segments' file ranges and the
// sections' contents.
#include "engine/rule_api.h"
#include "formats/check_io.h"
#include "formats/file_kind.h"
#include "formats/rules.h"

namespace {

// --- identification ---
constexpr uint64_t kElfIdentLen = 16;
constexpr uint64_t kElfClassAt = 4;         // 1: 32-bit, 2: 64-bit
constexpr uint64_t kElfDataAt = 5;          // 1: little-endian, 2: big-endian
constexpr uint64_t kElfIdentVersionAt = 6;  // 1
constexpr uint8_t kElfClass32 = 1;
constexpr uint8_t kElfClass64 = 2;
constexpr uint8_t kElfLittle = 1;
constexpr uint8_t kElfBig = 2;

// --- the file header, per class ---
struct elf_layout {
    uint64_t header_len;  // e_ehsize
    uint64_t type_at;     // e_type
    uint64_t version_at;  // e_version
    uint64_t phoff_at;
    uint64_t shoff_at;
    uint64_t ehsize_at;
    uint64_t phentsize_at;  // then e_phnum, e_shentsize, e_shnum, e_shstrndx
    uint64_t phent_len;     // size of a program header
    uint64_t shent_len;     // size of a section header
    // Program header: p_offset and p_filesz.
    uint64_t p_offset_at;
    uint64_t p_filesz_at;
    // Section header: sh_type, sh_offset, sh_size.
    uint64_t sh_type_at;
    uint64_t sh_offset_at;
    uint64_t sh_size_at;
};
constexpr elf_layout kElf32 = {52, 16, 20, 28, 32, 40, 42, 32, 40, 4, 16, 4, 16, 20};
constexpr elf_layout kElf64 = {64, 16, 20, 32, 40, 52, 54, 56, 64, 8, 32, 4, 24, 32};
constexpr uint16_t kElfMaxType = 4;      // ET_CORE
constexpr uint32_t kShtNobits = 8;       // .bss: no bytes in the file
constexpr uint16_t kShnXindex = 0xFFFF;  // the real section name index is in section 0

struct elf_reader {
    const uint8_t* d;
    bool big;
    bool wide;
    uint16_t u16(uint64_t pos) const { return big ? rd_be16(d + pos) : rd_le16(d + pos); }
    uint32_t u32(uint64_t pos) const { return big ? rd_be32(d + pos) : rd_le32(d + pos); }
    uint64_t word(uint64_t pos) const
    {
        if (!wide) return u32(pos);
        const uint64_t a = u32(pos), b = u32(pos + 4);
        return big ? a << 32 | b : b << 32 | a;
    }
};

}  // namespace

uint64_t rule_elf(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.header;
    const uint64_t skip = h + (uint64_t)spec->header_len;
    if (!in_data(c, h, kElfIdentLen)) return kRuleMore;
    const uint8_t* d = c.data + h;
    const uint8_t cls = d[kElfClassAt];
    const uint8_t order = d[kElfDataAt];
    if ((cls != kElfClass32 && cls != kElfClass64) || (order != kElfLittle && order != kElfBig) ||
        d[kElfIdentVersionAt] != 1)
        return skip;
    const elf_layout& L = cls == kElfClass64 ? kElf64 : kElf32;
    if (!in_data(c, h, L.header_len)) return kRuleMore;
    const elf_reader e{d, order == kElfBig, cls == kElfClass64};

    const uint16_t type = e.u16(L.type_at);
    if (type == 0 || type > kElfMaxType || e.u32(L.version_at) != 1 ||
        e.u16(L.ehsize_at) != L.header_len)
        return skip;
    const uint64_t phoff = e.word(L.phoff_at);
    const uint64_t shoff = e.word(L.shoff_at);
    const uint64_t phentsize = e.u16(L.phentsize_at);
    const uint64_t phnum = e.u16(L.phentsize_at + 2);
    const uint64_t shentsize = e.u16(L.phentsize_at + 4);
    const uint64_t shnum = e.u16(L.phentsize_at + 6);
    const uint64_t shstrndx = e.u16(L.phentsize_at + 8);
    if ((phnum > 0 && phentsize != L.phent_len) || (shnum > 0 && shentsize != L.shent_len))
        return skip;
    if (shnum > 0 && shstrndx >= shnum && shstrndx != kShnXindex) return skip;
    if (phnum == 0 && shnum == 0) return skip;
    // Each table must fit in the largest file of this type; the checks keep
    // the sums below from overflowing.
    const uint64_t max = spec->max_size;
    if ((phnum && phoff > max) || (shnum && shoff > max)) return skip;
    const uint64_t ph_end = phnum ? phoff + phnum * phentsize : 0;
    const uint64_t sh_end = shnum ? shoff + shnum * shentsize : 0;
    if ((phnum && phoff < L.header_len) || (shnum && shoff < L.header_len) || ph_end > max ||
        sh_end > max)
        return skip;

    uint64_t end = L.header_len;
    if (ph_end > end) end = ph_end;
    if (sh_end > end) end = sh_end;
    const uint64_t tables = ph_end > sh_end ? ph_end : sh_end;
    if (!in_data(c, h, tables)) {
        c.need = end;
        return kRuleMore;
    }
    for (uint64_t i = 0; i < phnum; ++i) {
        const uint64_t p = phoff + i * phentsize;
        const uint64_t offset = e.word(p + L.p_offset_at);
        const uint64_t filesz = e.word(p + L.p_filesz_at);
        if (filesz == 0) continue;
        if (offset > max || filesz > max - offset) return skip;
        if (offset + filesz > end) end = offset + filesz;
    }
    for (uint64_t i = 0; i < shnum; ++i) {
        const uint64_t s = shoff + i * shentsize;
        if (e.u32(s + L.sh_type_at) == kShtNobits) continue;
        const uint64_t offset = e.word(s + L.sh_offset_at);
        const uint64_t size = e.word(s + L.sh_size_at);
        if (size == 0) continue;
        if (offset > max || size > max - offset) return skip;
        if (offset + size > end) end = offset + size;
    }
    if (!in_data(c, h, end)) {
        c.need = end;
        return kRuleMore;
    }
    record_file(spec, state, end, absolute(c));
    return h + end;
}

// ---------------------------------------------------------------------------
// The kinds
// ---------------------------------------------------------------------------

using namespace kinds;

namespace {

constexpr uint8_t kElfHeader[] = {0x7F, 'E', 'L', 'F'};

}  // namespace

extern const file_kind kind_elf = {
    row("elf", 140, kGroupNone, "ELF programs, libraries and objects")
        .sig(B(kElfHeader))
        .max(256 * MiB)
        .rule(rule_elf)
        .all(),
    {},
    false};
