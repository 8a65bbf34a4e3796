// Database rules: SQLite 3 database files. A database is a run of pages of
// one size; its 100-byte header gives the page size and, when the writer kept
// it up to date, the number of pages.
#include <cstring>

#include "engine/rule_api.h"
#include "formats/check_io.h"
#include "formats/file_kind.h"
#include "formats/rules.h"

namespace {

// --- database header (big-endian fields) ---
constexpr uint64_t kSqliteHeaderLen = 100;
constexpr uint64_t kSqlitePageSizeAt = 16;      // 1 stands for 65536
constexpr uint64_t kSqliteWriteVersionAt = 18;  // 1 legacy, 2 WAL
constexpr uint64_t kSqliteReadVersionAt = 19;
constexpr uint64_t kSqlitePayloadAt = 21;  // the fractions 64, 32, 32
constexpr uint64_t kSqliteChangeCounterAt = 24;
constexpr uint64_t kSqlitePageCountAt = 28;     // "in-header database size"
constexpr uint64_t kSqliteSchemaFormatAt = 44;  // 1 to 4
constexpr uint64_t kSqliteValidForAt = 92;      // change counter the page count is valid for
constexpr uint64_t kSqliteReservedZerosAt = 72;
constexpr uint64_t kSqliteReservedZerosLen = 20;
constexpr uint32_t kSqliteMinPageSize = 512;
constexpr uint32_t kSqliteMaxPageSize = 65536;
constexpr uint8_t kSqliteMaxPayload = 64;
constexpr uint8_t kSqliteMinPayload = 32;
constexpr uint8_t kSqliteLeafPayload = 32;

// --- the b-tree page header of page 1, right after the database header ---
constexpr uint64_t kBtreeTypeAt = 0;
constexpr uint64_t kBtreeCellCountAt = 3;
constexpr uint64_t kBtreeContentAt = 5;     // start of the cell content area; 0: 65536
constexpr uint64_t kBtreeRightChildAt = 8;  // interior pages only
constexpr uint64_t kBtreeInteriorHeaderLen = 12;
constexpr uint64_t kBtreeLeafHeaderLen = 8;
constexpr uint8_t kBtreeTableInterior = 0x05;
constexpr uint8_t kBtreeTableLeaf = 0x0D;

}  // namespace

uint64_t rule_sqlite(search_state* state, search_spec* spec, const rule_call& c)
{
    const uint64_t h = c.header;
    const uint64_t skip = h + (uint64_t)spec->header_len;
    if (!in_data(c, h, kSqliteHeaderLen + kBtreeInteriorHeaderLen)) return kRuleMore;
    const uint8_t* d = c.data + h;

    uint32_t page_size = rd_be16(d + kSqlitePageSizeAt);
    if (page_size == 1) page_size = kSqliteMaxPageSize;
    if (page_size < kSqliteMinPageSize || (page_size & (page_size - 1)) != 0) return skip;
    const uint8_t write_version = d[kSqliteWriteVersionAt];
    const uint8_t read_version = d[kSqliteReadVersionAt];
    if (write_version < 1 || write_version > 2 || read_version < 1 || read_version > 2 ||
        d[kSqlitePayloadAt] != kSqliteMaxPayload || d[kSqlitePayloadAt + 1] != kSqliteMinPayload ||
        d[kSqlitePayloadAt + 2] != kSqliteLeafPayload)
        return skip;
    const uint32_t schema_format = rd_be32(d + kSqliteSchemaFormatAt);
    if (schema_format > 4) return skip;
    for (uint64_t i = 0; i < kSqliteReservedZerosLen; ++i)
        if (d[kSqliteReservedZerosAt + i] != 0) return skip;

    // The page count is the database's size only when the change counter it
    // was written with is the current one; a writer older than SQLite 3.7.0
    // leaves it stale or 0, and then the size cannot be told from the header:
    // such a database is passed over rather than cut or padded.
    const uint32_t pages = rd_be32(d + kSqlitePageCountAt);
    if (pages == 0 || rd_be32(d + kSqliteChangeCounterAt) != rd_be32(d + kSqliteValidForAt))
        return skip;
    const uint64_t size = (uint64_t)pages * page_size;
    if (size > spec->max_size) return skip;

    // Page 1 holds the schema table's root: a table b-tree page whose cells
    // and children lie within the page and the database.
    const uint8_t* root = d + kSqliteHeaderLen;
    const uint8_t type = root[kBtreeTypeAt];
    if (type != kBtreeTableLeaf && type != kBtreeTableInterior) return skip;
    const uint64_t header_len =
        type == kBtreeTableLeaf ? kBtreeLeafHeaderLen : kBtreeInteriorHeaderLen;
    const uint64_t cells = rd_be16(root + kBtreeCellCountAt);
    uint64_t content = rd_be16(root + kBtreeContentAt);
    if (content == 0) content = kSqliteMaxPageSize;
    if (kSqliteHeaderLen + header_len + 2 * cells > content || content > page_size) return skip;
    if (type == kBtreeTableInterior) {
        const uint32_t right = rd_be32(root + kBtreeRightChildAt);
        if (right < 2 || right > pages) return skip;
    }

    // Page size times page count is the file's size: nothing at its end to check.
    const far_read far = far_end(state, c, h + size);
    if (far == far_read::kPastEnd) return skip;
    if (far == far_read::kNotFar && !in_data(c, h, size)) {
        c.need = size;
        return kRuleMore;
    }
    record_file(spec, state, size, absolute(c));
    return h + size;
}

// ---------------------------------------------------------------------------
// The kinds
// ---------------------------------------------------------------------------

using namespace kinds;

namespace {

constexpr uint8_t kSqliteHeader[] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                     'o', 'r', 'm', 'a', 't', ' ', '3', 0x00};

}  // namespace

extern const file_kind kind_sqlite = {row("sqlite", 135, kGroupNone, "SQLite databases")
                                          .sig(B(kSqliteHeader))
                                          .max(256 * MiB)
                                          .rule(rule_sqlite)
                                          .all(),
                                      {},
                                      false};
