#include "service/fs_names.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <tsk/libtsk.h>

namespace {

using Clock = std::chrono::steady_clock;

// libtsk's image over a source region: TSK_IMG_INFO must come first, libtsk
// fills it in and hands it back to the callbacks.
struct RegionImage {
    TSK_IMG_INFO img;
    rvn_handle source;
    uint64_t start;
    Clock::time_point deadline;
    bool expired;  // a read was refused for the deadline
};

ssize_t region_read(TSK_IMG_INFO* img, TSK_OFF_T off, char* buf, size_t len)
{
    RegionImage* r = reinterpret_cast<RegionImage*>(img);
    // Past the deadline every read fails, so that libtsk gives up inside a
    // long call (an orphan search, a huge directory) instead of running on.
    if (off < 0) return -1;
    if (Clock::now() > r->deadline) {
        r->expired = true;
        return -1;
    }
    long long got = rvn_read_at(r->source, r->start + (uint64_t)off, buf, len);
    return got < 0 ? -1 : (ssize_t)got;
}

void region_close(TSK_IMG_INFO* img) { std::free(img); }

void region_imgstat(TSK_IMG_INFO*, FILE*) {}

struct Walk {
    FsIndex* index;
    const FsWalkLimits* limits;
    Clock::time_point deadline;
    uint64_t base;         // absolute offset of the file system's first byte
    bool orphans = false;  // walking the orphan folder: never replace a named entry
};

// Absolute offset of the file's first data block; false when the data is
// resident (in the metadata), sparse or unknown.
bool first_data_offset(TSK_FS_FILE* file, uint64_t base, uint64_t* offset)
{
    const TSK_FS_ATTR* attr = tsk_fs_file_attr_get(file);
    if (!attr || !(attr->flags & TSK_FS_ATTR_NONRES)) return false;
    for (const TSK_FS_ATTR_RUN* run = attr->nrd.run; run; run = run->next) {
        if (run->len == 0) continue;
        // A file's first run is its start; a hole or a lost run there says
        // nothing about where its first bytes lie.
        if (run->flags & (TSK_FS_ATTR_RUN_FLAG_FILLER | TSK_FS_ATTR_RUN_FLAG_SPARSE)) return false;
        if (run->offset != 0) return false;
        *offset = base + (uint64_t)run->addr * file->fs_info->block_size;
        return true;
    }
    return false;
}

TSK_WALK_RET_ENUM on_entry(TSK_FS_FILE* file, const char* path, void* ptr)
{
    Walk& w = *static_cast<Walk*>(ptr);
    if (Clock::now() > w.deadline || w.index->entries >= w.limits->max_entries) {
        w.index->cut_short = true;
        return TSK_WALK_STOP;
    }
    if (!file->name || !file->meta || file->meta->type != TSK_FS_META_TYPE_REG)
        return TSK_WALK_CONT;
    w.index->entries++;
    uint64_t offset = 0;
    if (!first_data_offset(file, w.base, &offset)) {
        tsk_error_reset();
        return TSK_WALK_CONT;
    }
    FsEntry e;
    e.folder = path ? path : "";
    while (!e.folder.empty() && e.folder.back() == '/') e.folder.pop_back();
    e.name = file->name->name ? file->name->name : "";
    e.size = file->meta->size > 0 ? (uint64_t)file->meta->size : 0;
    e.mtime = file->meta->mtime;
    e.crtime = file->meta->crtime;
    e.atime = file->meta->atime;
    e.deleted = (file->name->flags & TSK_FS_NAME_FLAG_UNALLOC) ||
                (file->meta->flags & TSK_FS_META_FLAG_UNALLOC);
    auto it = w.index->by_offset.find(offset);
    // A live entry is the truth about its clusters: a deleted entry pointing
    // there names data that has since been overwritten.
    if (it == w.index->by_offset.end() || (!w.orphans && it->second.deleted && !e.deleted))
        w.index->by_offset[offset] = std::move(e);
    return TSK_WALK_CONT;
}

TSK_WALK_RET_ENUM on_orphan(TSK_FS_FILE* file, const char* path, void* ptr)
{
    Walk& w = *static_cast<Walk*>(ptr);
    std::string folder = std::string("$OrphanFiles/") + (path ? path : "");
    w.orphans = true;
    return on_entry(file, folder.c_str(), ptr);
}

void walk_fs(TSK_FS_INFO* fs, Walk& w)
{
    if (w.index->fs_type.empty()) w.index->fs_type = tsk_fs_type_toname(fs->ftype);
    w.base = reinterpret_cast<RegionImage*>(fs->img_info)->start + (uint64_t)fs->offset;
    w.orphans = false;
    // The directory tree first, live and deleted entries: it reads little.
    tsk_fs_dir_walk(
        fs, fs->root_inum,
        (TSK_FS_DIR_WALK_FLAG_ENUM)(TSK_FS_DIR_WALK_FLAG_ALLOC | TSK_FS_DIR_WALK_FLAG_UNALLOC |
                                    TSK_FS_DIR_WALK_FLAG_RECURSE | TSK_FS_DIR_WALK_FLAG_NOORPHAN),
        on_entry, &w);
    tsk_error_reset();
    // Then orphans (entries whose folder is gone), which never replace an
    // entry the tree named. Finding them reads every metadata slot, so they
    // get a small share of the budget. On FAT and exFAT the tree walk already
    // descends into deleted folders and libtsk's orphan search reads every
    // cluster of the volume: it is left out there.
    auto now = Clock::now();
    if (!TSK_FS_TYPE_ISFAT(fs->ftype) && !w.index->cut_short && now < w.deadline &&
        w.limits->orphan_seconds > 0) {
        RegionImage* r = reinterpret_cast<RegionImage*>(fs->img_info);
        Clock::time_point whole = w.deadline;
        Clock::time_point orphan_end =
            now + std::chrono::duration_cast<Clock::duration>(
                      std::chrono::duration<double>(w.limits->orphan_seconds));
        w.deadline = r->deadline = std::min(whole, orphan_end);
        tsk_fs_dir_walk(fs, TSK_FS_ORPHANDIR_INUM(fs),
                        (TSK_FS_DIR_WALK_FLAG_ENUM)(TSK_FS_DIR_WALK_FLAG_ALLOC |
                                                    TSK_FS_DIR_WALK_FLAG_UNALLOC |
                                                    TSK_FS_DIR_WALK_FLAG_RECURSE),
                        on_orphan, &w);
        tsk_error_reset();
        // Running out of the orphans' share is not a cut-short walk.
        if (whole > w.deadline) {
            w.index->cut_short = false;
            r->expired = false;
        }
        w.deadline = r->deadline = whole;
    }
}

TSK_WALK_RET_ENUM on_partition(TSK_VS_INFO*, const TSK_VS_PART_INFO* part, void* ptr)
{
    Walk& w = *static_cast<Walk*>(ptr);
    if (Clock::now() > w.deadline) return TSK_WALK_STOP;
    if (TSK_FS_INFO* fs = tsk_fs_open_vol(part, TSK_FS_TYPE_DETECT)) {
        walk_fs(fs, w);
        tsk_fs_close(fs);
    }
    tsk_error_reset();
    return TSK_WALK_CONT;
}

}  // namespace

FsIndex fs_names_build(rvn_handle source, uint64_t start, uint64_t length,
                       const FsWalkLimits& limits)
{
    FsIndex index;
    if (source == RVN_NO_HANDLE || length == 0) return index;
    auto began = Clock::now();
    auto deadline = began + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(limits.seconds));
    RegionImage* r = static_cast<RegionImage*>(std::calloc(1, sizeof(RegionImage)));
    if (!r) return index;
    r->source = source;
    r->start = start;
    r->deadline = deadline;
    uint32_t sector = source->sector_size ? source->sector_size : 512;
    TSK_IMG_INFO* img = tsk_img_open_external(r, (TSK_OFF_T)length, sector, region_read,
                                              region_close, region_imgstat);
    if (!img) {
        std::free(r);
        tsk_error_reset();
        return index;
    }
    Walk w{&index, &limits, deadline, start};
    if (TSK_FS_INFO* fs = tsk_fs_open_img(img, 0, TSK_FS_TYPE_DETECT)) {
        walk_fs(fs, w);
        tsk_fs_close(fs);
    } else if (TSK_VS_INFO* vs = tsk_vs_open(img, 0, TSK_VS_TYPE_DETECT)) {
        // A whole disk: the file systems of its partitions.
        tsk_error_reset();
        tsk_vs_part_walk(vs, 0, vs->part_count ? vs->part_count - 1 : 0, TSK_VS_PART_FLAG_ALLOC,
                         on_partition, &w);
        tsk_vs_close(vs);
    }
    tsk_error_reset();
    if (r->expired) index.cut_short = true;
    tsk_img_close(img);
    index.seconds = std::chrono::duration<double>(Clock::now() - began).count();
    return index;
}

const FsEntry* fs_names_find(const FsIndex& index, uint64_t offset)
{
    auto it = index.by_offset.find(offset);
    return it == index.by_offset.end() ? nullptr : &it->second;
}

std::string fs_entry_path(const FsEntry& entry)
{
    return entry.folder.empty() ? entry.name : entry.folder + "/" + entry.name;
}

std::string fs_safe_name(const std::string& name)
{
    std::string out;
    for (unsigned char c : name) {
        if (c == '/' || c < 0x20 || c == 0x7F)
            out += '_';
        else
            out += (char)c;
    }
    if (out == "." || out == "..") return "";
    if (out.size() > 255) {
        // Keep the extension, cut the stem on a UTF-8 character boundary.
        size_t dot = out.rfind('.');
        std::string ext = dot != std::string::npos && out.size() - dot <= 16 ? out.substr(dot) : "";
        size_t keep = 255 - ext.size();
        while (keep > 0 && ((unsigned char)out[keep] & 0xC0) == 0x80) --keep;
        out = out.substr(0, keep) + ext;
    }
    return out;
}

std::string fs_safe_folder(const std::string& folder)
{
    std::string out, part;
    for (size_t i = 0; i <= folder.size(); ++i) {
        if (i == folder.size() || folder[i] == '/' || folder[i] == '\\') {
            std::string safe = fs_safe_name(part);
            if (!safe.empty()) out += (out.empty() ? "" : "/") + safe;
            part.clear();
        } else {
            part += folder[i];
        }
    }
    return out;
}

std::string fs_iso_time(std::time_t t)
{
    if (t == 0) return "";
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return "";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}
