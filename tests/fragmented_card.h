// A used camera card whose photos and clips lie in pieces, made at test time:
// FAT32 by mkfs.vfat (4 KiB clusters; mtools takes FAT32 only from 65525
// clusters on, so the image is 260 MiB, sparse), filler files written by
// mcopy and two of every three deleted, then ImageMagick JPEGs and PNGs and
// an ffmpeg MP4 written first-fit into the holes they left, and every other
// one of those deleted by mdel. mtools allocates after the last cluster it
// handed out (the FSInfo sector's next-free hint): the hint is set back to
// cluster 2 before each copy, as a camera's driver allocates first-fit.
#ifndef REVENNA_TESTS_FRAGMENTED_CARD_H
#define REVENNA_TESTS_FRAGMENTED_CARD_H

#include <cstdlib>
#include <string>
#include <vector>

#include "test_files.h"

struct FragmentedFile {
    std::string name;  // its name on the card (in its root), "P1.JPG"
    std::string kind;  // the folder the carve gives its kind, "jpg"
    bool deleted;
    std::string bytes;  // the file as the program made it
};

// The files of the card, in the order they are written.
inline std::vector<FragmentedFile> FragmentedCardFiles()
{
    return {
        {"P1.JPG", "jpg", false, ""}, {"P2.JPG", "jpg", true, ""}, {"P3.JPG", "jpg", false, ""},
        {"V1.MP4", "mp4", true, ""},  {"P4.JPG", "jpg", true, ""}, {"V2.MP4", "mp4", false, ""},
        {"Q1.PNG", "png", false, ""}, {"Q2.PNG", "png", true, ""}, {"P5.JPG", "jpg", false, ""},
        {"P6.JPG", "jpg", true, ""},
    };
}

// Makes the card `image` (the programs' files in `work`); returns its files
// with their bytes, or an empty list when a program failed (its output is in
// `work`/make.log).
inline std::vector<FragmentedFile> MakeFragmentedCard(const std::string& image,
                                                      const std::string& work)
{
    std::vector<FragmentedFile> files = FragmentedCardFiles();
    // 12 KiB fillers; deleting two of three leaves 24 KiB holes between
    // 12 KiB kept, so every file of 30 KiB or more is cut into pieces.
    std::string script =
        "set -e; cd '" + work + "'; img='" + image +
        "'; mkfs.vfat -C -F 32 -s 8 -n FRAGMENTED \"$img\" 266240 >/dev/null; "
        "fsinfo=$(od -An -tu2 -j48 -N2 \"$img\" | tr -d ' '); "
        "hint() { printf '\\002\\000\\000\\000' | dd of=\"$img\" bs=1 seek=$((fsinfo*512+492)) "
        "conv=notrunc status=none; }; "
        "for i in $(seq 1 90); do head -c 12288 /dev/urandom >fill$i; hint; "
        "mcopy -i \"$img\" fill$i ::/FILL$i.BIN; done; "
        "for i in $(seq 1 90); do [ $((i%3)) -eq 0 ] || mdel -i \"$img\" ::/FILL$i.BIN; done; ";
    int seed = 1;
    for (const FragmentedFile& f : files) {
        const std::string made = work + "/" + f.name;
        if (f.kind == "jpg")
            script += "convert -seed " + std::to_string(seed) +
                      " -size 480x360 plasma:fractal -quality 90 '" + made + "'; ";
        else if (f.kind == "png")
            script += "convert -seed " + std::to_string(seed) + " -size 140x110 plasma:fractal '" +
                      made + "'; ";
        else
            script += "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=480x360:rate=25 -t " +
                      std::to_string(3 + seed % 3) + " -pix_fmt yuv420p -y '" + made + "'; ";
        script += "hint; mcopy -i \"$img\" '" + made + "' ::/" + f.name + "; ";
        ++seed;
    }
    for (const FragmentedFile& f : files)
        if (f.deleted) script += "mdel -i \"$img\" ::/" + f.name + "; ";
    if (std::system(("(" + script + ") >'" + work + "/make.log' 2>&1").c_str()) != 0) return {};
    for (FragmentedFile& f : files) f.bytes = ReadAll(work + "/" + f.name);
    return files;
}

#endif
