// Helpers of the end-to-end carving tests: real photos made with ImageMagick,
// deterministic filler, running tools, and indexing what revenna-carve wrote.
#ifndef REVENNA_TESTS_CLI_CARD_HELPERS_H
#define REVENNA_TESTS_CLI_CARD_HELPERS_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "cli/sha256.h"
#include "test_files.h"

namespace card {

inline const std::string kCarve = std::string(REVENNA_BINARY_DIR) + "/bin/revenna-carve";
inline const std::string kFixtures = std::string(REVENNA_SOURCE_DIR) + "/tests/fixtures";

using Bytes = std::vector<uint8_t>;

inline std::string sha256_of(const Bytes& bytes)
{
    Sha256 h;
    h.update(bytes.data(), bytes.size());
    return h.hex_digest();
}

// Runs a shell command with its output in `log`; returns its exit status.
inline int shell(const std::string& command, const std::string& log)
{
    std::string full = "{ " + command + " ; } >" + log + " 2>&1";
    int status = std::system(full.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Deterministic filler: what a used card holds in its free space looks like
// noise (old compressed data).
inline void fill_random(Bytes& bytes, uint64_t seed)
{
    uint64_t x = seed * 0x9E3779B97F4A7C15ULL + 1;
    for (size_t i = 0; i < bytes.size(); i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        for (size_t k = 0; k < 8 && i + k < bytes.size(); ++k)
            bytes[i + k] = (uint8_t)(x >> (8 * k));
    }
}

struct Original {
    std::string name;  // file name as made or committed
    std::string type;  // the kind of file ("jpg", "avi", "doc", ...)
    Bytes bytes;
};

// A minimal Exif block (TIFF header and one IFD with Make and Orientation),
// as a camera puts into its APP1 segment.
inline Bytes exif_block()
{
    const char make[] = "Revenna";
    Bytes b = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
    auto u16 = [&](unsigned v) {
        b.push_back((uint8_t)v);
        b.push_back((uint8_t)(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    u16(2);  // entries
    u16(0x010F);
    u16(2);
    u32(sizeof make);
    u32(8 + 2 + 2 * 12 + 4);  // Make, ASCII
    u16(0x0112);
    u16(3);
    u32(1);
    u32(1);  // Orientation, SHORT, 1
    u32(0);  // no next IFD
    for (char c : make) b.push_back((uint8_t)c);
    return b;
}

// Photos of every kind a camera or a phone leaves, made by ImageMagick in
// `dir`. Fails (empty result) when ImageMagick is missing.
inline std::vector<Original> make_photos(const std::string& dir)
{
    if (!WriteBytes(dir + "/exif.bin", exif_block())) return {};
    const std::string cmd =
        "cd " + dir +
        " && convert -seed 11 -size 640x480 plasma:fractal -quality 92 q92.jpg"
        " && convert -seed 12 -size 500x375 plasma:fractal -quality 40 q40.jpg"
        " && convert -seed 13 -size 400x300 plasma:fractal -interlace Plane -quality 80 "
        "progressive.jpg"
        " && convert -seed 14 -size 320x240 plasma:fractal -colorspace Gray -quality 85 gray.jpg"
        " && convert -seed 15 -size 480x360 plasma:fractal -quality 88 -profile APP1:exif.bin "
        "jfif-exif.jpg"
        " && convert -seed 16 -size 1600x1200 plasma:fractal -quality 95 large.jpg"
        " && convert -seed 17 -size 300x200 plasma:fractal photo.png"
        " && convert -size 200x150 gradient:'rgba(255,0,0,1)-rgba(0,0,255,0.2)' PNG32:alpha.png"
        " && convert -seed 18 -size 120x90 plasma:fractal -colors 64 photo.gif"
        " && convert -seed 19 -size 120x90 plasma:fractal -colors 32 GIF87:old.gif"
        " && convert -seed 20 -size 200x150 plasma:fractal BMP3:photo.bmp"
        " && convert -size 160x120 gradient:red-blue v5.bmp";
    if (shell(cmd, dir + "/convert.log") != 0) return {};

    std::vector<Original> photos;
    for (const char* n :
         {"q92.jpg", "q40.jpg", "progressive.jpg", "gray.jpg", "jfif-exif.jpg", "large.jpg",
          "photo.png", "alpha.png", "photo.gif", "old.gif", "photo.bmp", "v5.bmp"}) {
        std::string name = n;
        photos.push_back({name, name.substr(name.rfind('.') + 1), ReadBytes(dir + "/" + name)});
    }
    // A camera writes Exif as the first segment (FF D8 FF E1): the same photo
    // without its JFIF segment.
    Bytes exif = ReadBytes(dir + "/jfif-exif.jpg");
    if (exif.size() > 20 && exif[3] == 0xE0) {
        size_t app0 = 2 + 2 + ((size_t)exif[4] << 8 | exif[5]);
        Bytes camera(exif.begin(), exif.begin() + 2);
        camera.insert(camera.end(), exif.begin() + (long)app0, exif.end());
        photos.push_back({"exif.jpg", "jpg", camera});
    }
    return photos;
}

// What revenna-carve wrote: every file under the output folder.
struct Recovered {
    std::string path;      // relative to the output folder, "jpg/2050.jpg"
    std::string category;  // its folder
    uint64_t sector = 0;   // the number its name starts with
    Bytes bytes;
};

inline void list_files(const std::string& root, const std::string& rel, std::vector<Recovered>* out)
{
    DIR* d = opendir((root + "/" + rel).c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string sub = rel.empty() ? name : rel + "/" + name;
        struct stat st {};
        if (stat((root + "/" + sub).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            list_files(root, sub, out);
            continue;
        }
        Recovered r;
        r.path = sub;
        r.category = rel;
        r.sector = std::strtoull(name.c_str(), nullptr, 10);
        r.bytes = ReadBytes(root + "/" + sub);
        out->push_back(std::move(r));
    }
    closedir(d);
}

// How an original came back.
struct Outcome {
    bool exact = false;     // a recovered file holds exactly its bytes
    bool envelope = false;  // a recovered file at its sector holds all of it (maybe more)
    std::string where;      // the recovered file that matched best
};

inline std::string xml_unescape(std::string text)
{
    static const std::pair<const char*, const char*> kEntities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, plain] : kEntities)
        for (size_t at; (at = text.find(entity)) != std::string::npos;)
            text.replace(at, std::strlen(entity), plain);
    return text;
}

// Written file (relative path) -> its offset in the source, from a DFXML
// report: <recovered_as> where the file was written under its original name,
// else <filename>.
inline std::map<std::string, uint64_t> report_offsets(const std::string& report_path)
{
    std::map<std::string, uint64_t> at;
    const std::string xml = ReadAll(report_path);
    auto field = [&](size_t from, size_t to, const std::string& tag) -> std::string {
        const size_t a = xml.find("<" + tag + ">", from);
        if (a == std::string::npos || a > to) return "";
        const size_t b = xml.find("</" + tag + ">", a);
        return xml_unescape(xml.substr(a + tag.size() + 2, b - a - tag.size() - 2));
    };
    for (size_t pos = xml.find("<fileobject"); pos != std::string::npos;
         pos = xml.find("<fileobject", pos + 1)) {
        const size_t end = xml.find("</fileobject>", pos);
        std::string path = field(pos, end, "recovered_as");
        if (path.empty()) path = field(pos, end, "filename");
        const size_t off = xml.find("img_offset='", pos);
        if (path.empty() || off == std::string::npos || off > end) continue;
        at[path] = std::strtoull(xml.c_str() + off + 12, nullptr, 10);
    }
    return at;
}

struct RecoveredIndex {
    std::vector<Recovered> files;
    std::map<std::string, size_t> by_hash;
    std::multimap<uint64_t, size_t> by_sector;

    // A run that wrote files under their original names says in its DFXML
    // report (`report`) where each one came from; without one, names start
    // with their sector.
    explicit RecoveredIndex(const std::string& out_dir, const std::string& report = "")
    {
        list_files(out_dir, "", &files);
        if (!report.empty()) {
            const std::map<std::string, uint64_t> at = report_offsets(report);
            for (Recovered& r : files) {
                auto it = at.find(r.path);
                if (it != at.end()) r.sector = it->second / 512;
            }
        }
        for (size_t i = 0; i < files.size(); ++i) {
            by_hash.emplace(sha256_of(files[i].bytes), i);
            by_sector.emplace(files[i].sector, i);
        }
    }

    Outcome find(const Bytes& original, uint64_t offset) const
    {
        Outcome o;
        auto hit = by_hash.find(sha256_of(original));
        if (hit != by_hash.end()) {
            o.exact = o.envelope = true;
            o.where = files[hit->second].path;
            return o;
        }
        auto range = by_sector.equal_range(offset / 512);
        for (auto it = range.first; it != range.second; ++it) {
            const Bytes& b = files[it->second].bytes;
            o.where = files[it->second].path;
            if (b.size() >= original.size() &&
                std::equal(original.begin(), original.end(), b.begin())) {
                o.envelope = true;
                return o;
            }
        }
        return o;
    }
};

}  // namespace card

#endif
