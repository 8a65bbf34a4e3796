// Database rules: SQLite 3 database files. A database is a run of pages of
// one size; its 100-byte header gives the page size and, when the writer kept
// it up to date, the number of pages; else the pages it uses are walked.
#include <algorithm>
#include <cstring>
#include <vector>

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
constexpr uint64_t kSqliteReservedAt = 20;      // bytes at the end of each page
constexpr uint64_t kSqliteFreelistAt = 32;      // first freelist trunk page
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
constexpr uint8_t kBtreeIndexInterior = 0x02;
constexpr uint8_t kBtreeIndexLeaf = 0x0A;

// A varint of 1 to 9 bytes at p, of at most `avail` bytes; its length goes
// to *len, 0 when it runs past them.
uint64_t sqlite_varint(const uint8_t* p, uint64_t avail, uint64_t* len)
{
    uint64_t v = 0;
    for (uint64_t i = 0; i < 9; ++i) {
        if (i >= avail) break;
        if (i == 8) {
            *len = 9;
            return v << 8 | p[i];
        }
        v = v << 7 | (p[i] & 0x7F);
        if (!(p[i] & 0x80)) {
            *len = i + 1;
            return v;
        }
    }
    *len = 0;
    return 0;
}

// The walk of a database whose header does not give its size: every page the
// database uses is reached from page 1 (the b-trees of the schema and of
// every table and index it lists, their overflow chains) or from the
// freelist, and its last page is always one of them, so the highest page
// reached is its size in pages.
class page_walk {
public:
    page_walk(const rule_call& c, uint32_t page_size, uint32_t usable, uint64_t max_pages)
        : c_(c), page_size_(page_size), usable_(usable), max_pages_(max_pages),
          role_((size_t)max_pages + 1, kUnseen)
    {}

    // The highest page reached; 0 when the pages do not hold together, or
    // when one lies past the data: then *need is the bytes from the header
    // that hold it.
    uint64_t run(uint64_t* need)
    {
        *need = 0;
        push(1, kSchema);
        const uint32_t trunk = rd_be32(c_.data + c_.header + kSqliteFreelistAt);
        if (trunk) push(trunk, kTrunk);
        while (!pending_.empty() && ok_) {
            const uint64_t page = pending_.back();
            pending_.pop_back();
            const uint64_t from = c_.header + (page - 1) * page_size_;
            if (!in_data(c_, from, page_size_)) {
                *need = page * page_size_;
                return 0;
            }
            const uint8_t* at = c_.data + from;
            const uint8_t role = role_[(size_t)page];
            if (role == kOverflow || role == kTrunk)
                chain(page, at, role);
            else
                btree(page, at, role == kSchema);
        }
        return ok_ ? highest_ : 0;
    }

private:
    enum : uint8_t { kUnseen, kTree, kSchema, kOverflow, kTrunk, kFree };

    // A page the walk reaches; the walk fails on a page outside any database
    // or one reached twice.
    bool push(uint64_t page, uint8_t role)
    {
        if (page == 0 || page > max_pages_ || role_[(size_t)page] != kUnseen) return ok_ = false;
        role_[(size_t)page] = role;
        if (page > highest_) highest_ = page;
        if (role != kFree) pending_.push_back(page);
        return true;
    }
    // An overflow page or a freelist trunk page: led by the next page's
    // number (0 at the end); a trunk then lists free pages.
    void chain(uint64_t, const uint8_t* at, uint8_t role)
    {
        const uint32_t next = rd_be32(at);
        if (role == kTrunk) {
            const uint32_t leaves = rd_be32(at + 4);
            if (leaves > (usable_ - 8) / 4) {
                ok_ = false;
                return;
            }
            for (uint32_t i = 0; i < leaves && ok_; ++i) push(rd_be32(at + 8 + 4 * i), kFree);
        }
        if (next && ok_) push(next, role);
    }
    // A cell's payload of `size` bytes: what does not fit on the page goes
    // on in an overflow chain, whose first page's number follows the part
    // that does.
    void payload(const uint8_t* cell, uint64_t room, uint64_t size, bool table_leaf)
    {
        const uint64_t u = usable_;
        const uint64_t most = table_leaf ? u - 35 : (u - 12) * 64 / 255 - 23;
        if (size <= most) return;
        const uint64_t least = (u - 12) * 32 / 255 - 23;
        uint64_t local = least + (size - least) % (u - 4);
        if (local > most) local = least;
        if (local + 4 > room) {
            ok_ = false;
            return;
        }
        push(rd_be32(cell + local), kOverflow);
    }
    void btree(uint64_t page, const uint8_t* at, bool schema)
    {
        const uint64_t base = page == 1 ? kSqliteHeaderLen : 0;
        const uint8_t type = at[base];
        const bool interior = type == kBtreeTableInterior || type == kBtreeIndexInterior;
        if (!interior && type != kBtreeTableLeaf && type != kBtreeIndexLeaf) {
            ok_ = false;
            return;
        }
        const uint64_t header = base + (interior ? kBtreeInteriorHeaderLen : kBtreeLeafHeaderLen);
        const uint64_t cells = rd_be16(at + base + kBtreeCellCountAt);
        if (header + 2 * cells > usable_) {
            ok_ = false;
            return;
        }
        const uint8_t child_role = schema ? kSchema : kTree;
        if (interior && !push(rd_be32(at + base + kBtreeRightChildAt), child_role)) return;
        for (uint64_t i = 0; i < cells && ok_; ++i) {
            const uint64_t off = rd_be16(at + header + 2 * i);
            if (off < header + 2 * cells || off + 4 > usable_) {
                ok_ = false;
                return;
            }
            const uint8_t* cell = at + off;
            uint64_t room = usable_ - off, n = 0;
            if (interior) {
                if (!push(rd_be32(cell), child_role)) return;
                if (type == kBtreeTableInterior) continue;  // a key only
                cell += 4;
                room -= 4;
            }
            const uint64_t size = sqlite_varint(cell, room, &n);
            if (!n) {
                ok_ = false;
                return;
            }
            cell += n;
            room -= n;
            if (type == kBtreeTableLeaf) {
                sqlite_varint(cell, room, &n);  // the rowid
                if (!n) {
                    ok_ = false;
                    return;
                }
                cell += n;
                room -= n;
            }
            payload(cell, room, size, type == kBtreeTableLeaf);
            if (schema && type == kBtreeTableLeaf) schema_row(cell, std::min(room, size));
        }
    }
    // A row of the schema table (type, name, table name, root page, SQL):
    // the b-tree of the table or index at its root page is walked too.
    void schema_row(const uint8_t* rec, uint64_t room)
    {
        uint64_t n = 0;
        const uint64_t header = sqlite_varint(rec, room, &n);
        if (!n || header > room) return;
        uint64_t pos = n, body = header;
        for (int column = 0; column < 4; ++column) {
            if (pos >= header) return;
            const uint64_t serial = sqlite_varint(rec + pos, header - pos, &n);
            if (!n) return;
            pos += n;
            static const uint64_t kIntLen[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
            const uint64_t len = serial >= 12  ? (serial - 12) / 2
                                 : serial < 10 ? kIntLen[serial]
                                               : 0;
            if (column == 3) {
                // A view or a trigger has root page 0 (serial type 8).
                if (serial < 1 || serial > 4 || body + len > room) return;
                uint64_t root = 0;
                for (uint64_t i = 0; i < len; ++i) root = root << 8 | rec[body + i];
                push(root, kTree);
                return;
            }
            body += len;
        }
    }

    const rule_call& c_;
    uint64_t page_size_;
    uint64_t usable_;
    uint64_t max_pages_;
    std::vector<uint8_t> role_;  // per page: how the walk reached it
    std::vector<uint64_t> pending_;
    uint64_t highest_ = 0;
    bool ok_ = true;
};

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
    // leaves it stale or 0, and then the pages are walked (page_walk).
    uint64_t pages = rd_be32(d + kSqlitePageCountAt);
    const bool header_sized =
        pages != 0 && rd_be32(d + kSqliteChangeCounterAt) == rd_be32(d + kSqliteValidForAt);
    if (header_sized && (uint64_t)pages * page_size > spec->max_size) return skip;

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
        if (right < 2 || (header_sized && right > pages)) return skip;
    }
    if (!header_sized) {
        const uint32_t reserved = d[kSqliteReservedAt];
        if (reserved >= page_size - 480) return skip;  // a page leaves 480 usable bytes at least
        page_walk walk(c, page_size, page_size - reserved, spec->max_size / page_size);
        uint64_t need = 0;
        pages = walk.run(&need);
        if (need) {
            c.need = need;
            return kRuleMore;
        }
        if (!pages) return skip;
    }
    const uint64_t size = pages * page_size;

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
