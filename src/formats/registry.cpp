// Every file kind, in the type table's order: the groups list their kinds in
// it, and the "all" set takes the later kinds in it. A new kind is its
// descriptor in its family file and one line here, at the end.
#include "formats/registry.h"

#include <cstring>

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
    K(elf)

#define DECLARE(name) extern const file_kind kind_##name;
KINDS(DECLARE)
#undef DECLARE

#define ENTRY(name) &kind_##name,
const file_kind* const g_kinds[] = {KINDS(ENTRY)};
#undef ENTRY
const int g_kind_count = (int)(sizeof g_kinds / sizeof g_kinds[0]);

const file_kind* kind_of_folder(const char* folder)
{
    if (!folder) return nullptr;
    for (int i = 0; i < g_kind_count; ++i) {
        const type_row& r = g_kinds[i]->row;
        if (std::strcmp(r.folder ? r.folder : r.name, folder) == 0) return g_kinds[i];
    }
    return nullptr;
}
