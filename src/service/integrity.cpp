/*
 * Sends each kind's found file to the check its descriptor names, looked up by folder name. Whole
 * checks get the file's bytes held in memory, copied from a source or given directly. Streamed
 * checks read through a FileReader a piece at a time. A file in pieces is read through a source
 * joined over them. A stop request makes the result Unchecked.
 */
#include "service/integrity.h"

#include <cstring>
#include <vector>

#include "formats/registry.h"

namespace {

// The check of the kind whose found files go to `folder`; null when it has none.
const kind_check* check_of(const char* folder)
{
    const file_kind* kind = kind_of_folder(folder);
    // A kind counts as checked only when its descriptor sets a whole or a streamed check.
    if (!kind || (!kind->check.whole && !kind->check.streamed)) return nullptr;
    return &kind->check;
}

Integrity check_streamed(const kind_check& c, const char* kind, FileReader& f)
{
    Integrity result = c.streamed(f, kind);
    // A file that cannot be read whole is damaged, so a pass is turned to Damaged when the reader
    // reports the rest not readable.
    if (result == Integrity::Intact && !f.rest_readable()) return Integrity::Damaged;
    return result;
}

}  // namespace

bool kind_previewable(const char* folder)
{
    const file_kind* kind = kind_of_folder(folder);
    return kind && kind->previewable;
}

const char* integrity_name(Integrity mark)
{
    switch (mark) {
    case Integrity::Intact:
        return "intact";
    case Integrity::Damaged:
        return "damaged";
    default:
        return "unchecked";
    }
}

Integrity check_integrity(const char* kind, const uint8_t* data, size_t size)
{
    const kind_check* c = check_of(kind);
    if (!c || !data) return Integrity::Unchecked;
    // A whole check takes the buffer directly; otherwise a memory source over it lets the streamed
    // check run.
    if (c->whole) return c->whole(data, size);
    rvn_handle memory = rvn_open_memory(data, size, 0);
    if (!memory) return Integrity::Unchecked;
    FileReader f(memory, 0, size);
    Integrity result = check_streamed(*c, kind, f);
    rvn_close(memory);
    return result;
}

Integrity check_found_file(rvn_handle source, uint64_t offset, uint64_t size, const char* kind,
                           uint64_t max_whole, const std::atomic<bool>* stop)
{
    // Kinds without a check are not read at all.
    const kind_check* c = check_of(kind);
    if (!c || size == 0) return Integrity::Unchecked;
    FileReader f(source, offset, size, stop);
    if (!c->whole) {
        const Integrity mark = check_streamed(*c, kind, f);
        return f.stopped() ? Integrity::Unchecked : mark;
    }
    // Whole checks hold the file: with the 64 MiB default, a 100 MiB file stays Unchecked.
    if (size > max_whole) return Integrity::Unchecked;
    std::vector<uint8_t> bytes((size_t)size);
    const bool read =
        f.each(0, size, [&bytes, done = size_t{0}](const uint8_t* p, size_t n) mutable {
            std::memcpy(bytes.data() + done, p, n);
            done += n;
            return true;
        });
    // Stop is tested before read failure so an interrupted read is Unchecked, not Damaged.
    if (f.stopped()) return Integrity::Unchecked;
    if (!read) return Integrity::Damaged;
    return c->whole(bytes.data(), bytes.size());
}

Integrity check_found_file(rvn_handle source, const rvn_piece* pieces, size_t piece_count,
                           uint64_t offset, uint64_t size, const char* kind, uint64_t max_whole,
                           const std::atomic<bool>* stop)
{
    if (piece_count == 0 || !pieces)
        return check_found_file(source, offset, size, kind, max_whole, stop);
    // Tested before the joined source is opened, so kinds without a check read nothing.
    if (!check_of(kind) || size == 0) return Integrity::Unchecked;
    rvn_handle joined = rvn_open_pieces(source, pieces, piece_count);
    if (joined == RVN_NO_HANDLE) return Integrity::Unchecked;
    // The joined source starts at the file's first byte, so `offset` is not used here.
    const Integrity mark = check_found_file(joined, 0, size, kind, max_whole, stop);
    rvn_close(joined);
    return mark;
}
