// A source over pieces of another: the bytes of a file that lies in several
// stretches of a card, read as if they were one run.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "media/source.h"

namespace {

struct piece_source {
    rvn_handle parent;
    size_t count;
    rvn_piece* pieces;  // non-empty pieces only
    uint64_t* starts;   // starts[i]: where piece i begins in this source; starts[count]: its size
};

// The piece holding byte `pos` (< the source's size).
size_t piece_at(const piece_source* p, uint64_t pos)
{
    const uint64_t* after = std::upper_bound(p->starts, p->starts + p->count + 1, pos);
    return (size_t)(after - p->starts) - 1;
}

long long pieces_read_at(rvn_source* source, uint64_t offset, void* buf, size_t len)
{
    const piece_source* p = static_cast<const piece_source*>(source->backend);
    rvn_handle parent = p->parent;
    char* out = static_cast<char*>(buf);
    size_t done = 0;
    while (done < len && offset + done < source->size) {
        const uint64_t pos = offset + done;
        const size_t i = piece_at(p, pos);
        const uint64_t into = pos - p->starts[i];
        uint64_t n = p->pieces[i].length - into;
        if (n > len - done) n = len - done;
        const long long got =
            parent->ops->read_at(parent, p->pieces[i].offset + into, out + done, (size_t)n);
        // What was read before a failure is handed back; the next read starts
        // at the failing byte and fails there, as it would in the parent.
        if (got < 0) return done == 0 ? -1 : (long long)done;
        // The parent ends inside this piece: so does this source.
        if (got == 0) break;
        done += (size_t)got;
    }
    return (long long)done;
}

void free_pieces(piece_source* p)
{
    if (!p) return;
    free(p->pieces);
    free(p->starts);
    free(p);
}

void pieces_close(rvn_source* source) { free_pieces(static_cast<piece_source*>(source->backend)); }

const rvn_source_ops kPieceOps = {"pieces", pieces_read_at, pieces_close};

}  // namespace

rvn_handle rvn_open_pieces(rvn_handle parent, const rvn_piece* pieces, size_t count)
{
    if (parent == RVN_NO_HANDLE || !parent->ops || !parent->ops->read_at || (count && !pieces))
        return RVN_NO_HANDLE;
    if (count > SIZE_MAX / sizeof(rvn_piece) - 1) return RVN_NO_HANDLE;
    piece_source* p = static_cast<piece_source*>(calloc(1, sizeof(piece_source)));
    if (!p) return RVN_NO_HANDLE;
    p->parent = parent;
    p->pieces = static_cast<rvn_piece*>(calloc(count + 1, sizeof(rvn_piece)));
    p->starts = static_cast<uint64_t*>(calloc(count + 1, sizeof(uint64_t)));
    if (!p->pieces || !p->starts) {
        free_pieces(p);
        return RVN_NO_HANDLE;
    }
    uint64_t size = 0;
    for (size_t i = 0; i < count; ++i) {
        const rvn_piece& piece = pieces[i];
        if (piece.length == 0) continue;
        // Pieces come from a file system's records, which may be damaged:
        // none may wrap around the 64-bit offsets.
        if (piece.offset > UINT64_MAX - piece.length || size > UINT64_MAX - piece.length) {
            free_pieces(p);
            return RVN_NO_HANDLE;
        }
        p->starts[p->count] = size;
        p->pieces[p->count++] = piece;
        size += piece.length;
    }
    p->starts[p->count] = size;
    rvn_handle handle = rvn_source_new(&kPieceOps, p, size);
    if (handle != RVN_NO_HANDLE) handle->sector_size = parent->sector_size;
    return handle;
}

rvn_handle rvn_pieces_parent(rvn_handle handle)
{
    if (handle == RVN_NO_HANDLE || handle->ops != &kPieceOps) return RVN_NO_HANDLE;
    return static_cast<const piece_source*>(handle->backend)->parent;
}
