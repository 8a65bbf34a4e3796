// A FAT16 card of named photos for the tests of file-system names: 16 MiB
// made by mkfs.vfat with the folders DCIM/100TEST and "Summer trip", one
// ImageMagick JPEG per file written by mcopy under its name with its clock
// time as the modified time, then the deleted ones removed by mdel.
#ifndef REVENNA_TESTS_NAMED_CARD_H
#define REVENNA_TESTS_NAMED_CARD_H

#include <cstdlib>
#include <string>
#include <vector>

#include "test_files.h"

struct NamedCardFile {
    std::string folder;  // "" for the root
    std::string name;
    std::string stamp;  // "2024-05-01 09:00:00", written under TZ=UTC
    bool deleted;
};

// Makes the card `image`, the photos first in `work`/src<seed>/ (seeds count
// up from `seed`; `size` as ImageMagick takes it, "200x150"). Returns each
// photo's bytes in the files' order; empty when a program failed (its output
// is in `work`/make.log).
inline std::vector<std::string> MakeNamedCard(const std::string& image, const std::string& work,
                                              const std::vector<NamedCardFile>& files, int seed,
                                              const std::string& size, int quality)
{
    auto on_card = [](const NamedCardFile& f) {
        return f.folder.empty() ? "::/" + f.name : "::/" + f.folder + "/" + f.name;
    };
    std::string script = "mkfs.vfat -C -F 16 '" + image + "' 16384 >/dev/null && mmd -i '" + image +
                         "' ::/DCIM ::/DCIM/100TEST '::/Summer trip'";
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string src = work + "/src" + std::to_string(seed + (int)i);
        // Made under a short name: a card's long name may not fit Linux's.
        const std::string photo = src + "/photo.jpg";
        script += " && mkdir -p '" + src + "' && convert -seed " + std::to_string(seed + (int)i) +
                  " -size " + size + " plasma:fractal -quality " + std::to_string(quality) + " '" +
                  photo + "' && TZ=UTC touch -d '" + files[i].stamp + "' '" + photo +
                  "' && TZ=UTC mcopy -m -i '" + image + "' '" + photo + "' '" + on_card(files[i]) +
                  "'";
    }
    for (const NamedCardFile& f : files)
        if (f.deleted) script += " && mdel -i '" + image + "' '" + on_card(f) + "'";
    if (std::system(("(" + script + ") >'" + work + "/make.log' 2>&1").c_str()) != 0) return {};
    std::vector<std::string> bytes;
    for (size_t i = 0; i < files.size(); ++i)
        bytes.push_back(ReadAll(work + "/src" + std::to_string(seed + (int)i) + "/photo.jpg"));
    return bytes;
}

#endif
