// One file kind: the engine's row (signatures, sizes, rule), its integrity
// check and whether the results screens can preview it. Each family file of
// src/formats defines its kinds; formats/registry.cpp lists them.
#ifndef REVENNA_FORMATS_FILE_KIND_H
#define REVENNA_FORMATS_FILE_KIND_H

#include <cstddef>
#include <cstdint>

#include "engine/type_table.h"
#include "formats/check_io.h"

// A kind's integrity check: `whole` is given the whole file in memory (for
// pictures and documents, which have a size cap), `streamed` reads it through
// the source a piece at a time (containers of any size). At most one is set;
// neither: the kind's files stay unchecked.
struct kind_check {
    Integrity (*whole)(const uint8_t* data, size_t size);
    Integrity (*streamed)(FileReader& f, const char* folder);
};

struct file_kind {
    type_row row;
    kind_check check;
    bool previewable;  // the results screens draw its files
};

// The checks one family lends another: QuickTime led by a movie atom is an
// ISO-BMFF movie, and WebP is a RIFF form.
Integrity check_movie(FileReader& f, const char* folder);
Integrity check_riff(FileReader& f, const char* folder);

namespace kinds {

constexpr uint64_t MiB = kMiB;
constexpr uint64_t GiB = 1024 * kMiB;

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

}  // namespace kinds

#endif
