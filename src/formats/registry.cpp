// Every file kind, in the type table's order: the groups list their kinds in
// it, and the "all" set takes the later kinds in it. A new kind is its
// descriptor in its family file and one line here, at the end, with a code no
// other kind has, .all() to join the "all" set, and the groups whose screens
// list it. The first 25 kinds are the original types: their names, codes,
// sizes and the order of the original "all" set must not change. A kind with
// several signatures makes one entry per signature, all in one folder.
#include "formats/registry.h"

#include <cstring>
#include <string>
#include <vector>

// Each K line is expanded twice, by DECLARE and by ENTRY, so this list's order is the order of
// g_kinds. Every lookup below scans in that order: the first match wins, group listings follow it,
// and within one rank of the "all" set rows come in it.
#define KINDS(K)                                                                                   \
    K(jpg)                                                                                         \
    K(png)                                                                                         \
    K(gif)                                                                                         \
    K(bmp)                                                                                         \
    K(mpg)                                                                                         \
    K(avi)                                                                                         \
    K(wmv)                                                                                         \
    K(mov)                                                                                         \
    K(wav)                                                                                         \
    K(vjpeg)                                                                                       \
    K(rif)                                                                                         \
    K(pdf)                                                                                         \
    K(doc)                                                                                         \
    K(htm)                                                                                         \
    K(xls)                                                                                         \
    K(ppt)                                                                                         \
    K(cpp)                                                                                         \
    K(sxw)                                                                                         \
    K(sxc)                                                                                         \
    K(sxi)                                                                                         \
    K(wpd)                                                                                         \
    K(ole)                                                                                         \
    K(zip)                                                                                         \
    K(rar)                                                                                         \
    K(exe)                                                                                         \
    K(mp4)                                                                                         \
    K(m4v)                                                                                         \
    K(m4a)                                                                                         \
    K(qt)                                                                                          \
    K(3gp)                                                                                         \
    K(3g2)                                                                                         \
    K(heic)                                                                                        \
    K(heif)                                                                                        \
    K(avif)                                                                                        \
    K(cr3)                                                                                         \
    K(webp)                                                                                        \
    K(mkv)                                                                                         \
    K(webm)                                                                                        \
    K(mp3)                                                                                         \
    K(flac)                                                                                        \
    K(ogg)                                                                                         \
    K(opus)                                                                                        \
    K(tif)                                                                                         \
    K(dng)                                                                                         \
    K(cr2)                                                                                         \
    K(nef)                                                                                         \
    K(arw)                                                                                         \
    K(orf)                                                                                         \
    K(rw2)                                                                                         \
    K(pef)                                                                                         \
    K(srw)                                                                                         \
    K(docx)                                                                                        \
    K(xlsx)                                                                                        \
    K(pptx)                                                                                        \
    K(odt)                                                                                         \
    K(ods)                                                                                         \
    K(odp)                                                                                         \
    K(epub)                                                                                        \
    K(jar)                                                                                         \
    K(apk)                                                                                         \
    K(sqlite)                                                                                      \
    K(7z)                                                                                          \
    K(gz)                                                                                          \
    K(xz)                                                                                          \
    K(bz2)                                                                                         \
    K(elf)                                                                                         \
    K(jxl)                                                                                         \
    /* each kind's line ends in a backslash: a new kind is one line */

#define DECLARE(name) extern const file_kind kind_##name;
// Declares kind_<name> for each listed name so the table can take its address. A name listed here
// with no descriptor defined under that name fails at link time, not at startup.
KINDS(DECLARE)
#undef DECLARE

#define ENTRY(name) &kind_##name,
const file_kind* const g_kinds[] = {KINDS(ENTRY)};
#undef ENTRY
// Taken from the array itself, so adding a K line needs no other count change.
const int g_kind_count = (int)(sizeof g_kinds / sizeof g_kinds[0]);

// Finds a kind by the folder it writes to. A row without a folder answers to its own name instead.
// When two kinds answer to the same folder, the one earlier in KINDS is returned.
const file_kind* kind_of_folder(const char* folder)
{
    // Guards the strcmp below, which needs a non-null string.
    if (!folder) return nullptr;
    for (int i = 0; i < g_kind_count; ++i) {
        const type_row& r = g_kinds[i]->row;
        if (std::strcmp(r.folder ? r.folder : r.name, folder) == 0) return g_kinds[i];
    }
    return nullptr;
}

// Only rows marked named can be found, so a row without that mark is never matched here. Matching
// is by exact, case-sensitive name.
const type_row* find_type_row(const char* name)
{
    if (!name) return nullptr;
    for (int i = 0; i < g_kind_count; ++i)
        if (g_kinds[i]->row.named && std::strcmp(g_kinds[i]->row.name, name) == 0)
            return &g_kinds[i]->row;
    return nullptr;
}

// Builds a comma-separated list of names, one requested group at a time, always in the order
// photos, media, documents. A kind in two requested groups appears twice. Unlike group_entries,
// this does not test named, so every row in a group is listed. Given only kGroupMedia, the list
// starts with the kinds from mpg through rif, in KINDS order, then any later kinds in that group.
std::string type_names_in_groups(unsigned groups)
{
    std::string list;
    for (unsigned bit : {kGroupPhotos, kGroupMedia, kGroupDocuments}) {
        if (!(groups & bit)) continue;
        for (int i = 0; i < g_kind_count; ++i) {
            if (!(g_kinds[i]->row.groups & bit)) continue;
            // Puts a comma before every name but the first, so the list has no leading or trailing
            // comma.
            if (!list.empty()) list += ",";
            list += g_kinds[i]->row.name;
        }
    }
    return list;
}

// Orders the "all" set by rank. In the first pass, rank values run upward from kInAllSeed, and
// each rank's rows are taken in table order. The second pass appends the rows whose rank is
// kInAll, also in table order. A first-pass row with a nonzero all_max_size gets that size instead
// of its max_size. The second pass always uses max_size.
std::vector<search_entry> all_entries()
{
    std::vector<search_entry> entries;
    for (int k = kInAllSeed; k < kInAll; ++k) {
        bool any = false;
        for (int i = 0; i < g_kind_count; ++i) {
            const type_row& r = g_kinds[i]->row;
            if (r.in_all != k) continue;
            entries.push_back({&r, r.all_max_size ? r.all_max_size : r.max_size});
            any = true;
        }
        // The first rank that no row has ends the first pass. Seeded ranks must therefore be
        // contiguous: a row ranked after a gap is never added by either pass.
        if (!any) break;
    }
    // Rows with a rank other than kInAll, left out of the first pass because they sit past a gap,
    // are not picked up here either.
    for (int i = 0; i < g_kind_count; ++i)
        if (g_kinds[i]->row.in_all == kInAll)
            entries.push_back({&g_kinds[i]->row, g_kinds[i]->row.max_size});
    return entries;
}

// Splits the list on commas and keeps the pieces in order. "all" expands in place to the whole
// all_entries list. A piece naming a row adds that row with its max_size. A piece that matches
// nothing adds nothing. Duplicates are kept. For example, "jpg,all" gives the jpg entry followed
// by the entire "all" set, which may contain jpg again.
std::vector<search_entry> named_entries(const std::string& names)
{
    std::vector<search_entry> entries;
    size_t start = 0;
    // Using <= lets an empty string, or a trailing comma, still yield one empty piece. For
    // "jpg,png": the first piece is 0..3, start becomes 4, no comma is found so comma is 7, the
    // piece is "png", start becomes 8 and the loop ends.
    while (start <= names.size()) {
        size_t comma = names.find(',', start);
        if (comma == std::string::npos) comma = names.size();
        const std::string name = names.substr(start, comma - start);
        if (name == "all") {
            const std::vector<search_entry> all = all_entries();
            entries.insert(entries.end(), all.begin(), all.end());
        } else if (const type_row* r = find_type_row(name.c_str())) {
            entries.push_back({r, r->max_size});
        }
        // Moves past the comma. After the last piece, comma equals size, so start passes size and
        // the loop stops.
        start = comma + 1;
    }
    return entries;
}

// Collects named rows, group by group in the fixed order photos, media, documents. A row in two
// requested groups is added twice. Each entry uses the row's max_size, never all_max_size.
std::vector<search_entry> group_entries(unsigned groups)
{
    std::vector<search_entry> entries;
    for (unsigned bit : {kGroupPhotos, kGroupMedia, kGroupDocuments}) {
        if (!(groups & bit)) continue;
        for (int i = 0; i < g_kind_count; ++i) {
            const type_row& r = g_kinds[i]->row;
            if ((r.groups & bit) && r.named) entries.push_back({&r, r.max_size});
        }
    }
    return entries;
}

// Hands every entry from the comma-separated list to register_entry, in list order. The result is
// 1 when at least one entry was found, and 0 when the name is null or the list resolves to
// nothing.
int select_type(search_state* s, const char* name)
{
    if (!name) return 0;
    const std::vector<search_entry> entries = named_entries(name);
    for (const search_entry& e : entries) register_entry(s, e);
    return entries.empty() ? 0 : 1;
}
