#include "service/fs_names.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include <tsk/libtsk.h>

#include "service/integrity.h"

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
    uint64_t base;             // absolute offset of the file system's first byte
    bool orphans = false;      // walking the orphan folder: never replace a named entry
    bool deleted_fat = false;  // a deleted FAT/exFAT entry was seen in this file system
};

struct FreeWalk {
    FsIndex* index;
    const FsWalkLimits* limits;
    Clock::time_point deadline;
    uint64_t base;   // absolute offset of the file system's first byte
    uint64_t block;  // bytes per block
    bool cut_short = false;
};

TSK_WALK_RET_ENUM on_free_block(const TSK_FS_BLOCK* b, void* ptr)
{
    FreeWalk& f = *static_cast<FreeWalk*>(ptr);
    std::vector<rvn_byte_run>& runs = f.index->free_runs;
    const uint64_t at = f.base + (uint64_t)b->addr * f.block;
    if (!runs.empty() && runs.back().end == at) {
        runs.back().end += f.block;
        return TSK_WALK_CONT;
    }
    // The clock is read once per run, not per block.
    if (runs.size() >= f.limits->max_free_runs || Clock::now() > f.deadline) {
        f.cut_short = true;
        return TSK_WALK_STOP;
    }
    runs.push_back({at, at + f.block});
    return TSK_WALK_CONT;
}

// The clusters unallocated now, for rebuilding deleted files whose chains
// were cleared; addresses only, nothing is read but the allocation table.
// A walk cut short keeps none: a partial map would rebuild files wrongly.
void walk_free_blocks(TSK_FS_INFO* fs, Walk& w)
{
    FreeWalk f{w.index, w.limits, w.deadline, w.base, fs->block_size};
    const size_t before = w.index->free_runs.size();
    tsk_fs_block_walk(fs, fs->first_block, fs->last_block,
                      (TSK_FS_BLOCK_WALK_FLAG_ENUM)(TSK_FS_BLOCK_WALK_FLAG_UNALLOC |
                                                    TSK_FS_BLOCK_WALK_FLAG_CONT |
                                                    TSK_FS_BLOCK_WALK_FLAG_AONLY),
                      on_free_block, &f);
    tsk_error_reset();
    if (f.cut_short) w.index->free_runs.resize(before);
}

// Absolute offset of the file's first data block; false when the data is
// resident (in the metadata), sparse or unknown.
bool first_data_offset(const TSK_FS_ATTR* attr, uint64_t block, uint64_t base, uint64_t* offset)
{
    if (!attr || !(attr->flags & TSK_FS_ATTR_NONRES)) return false;
    for (const TSK_FS_ATTR_RUN* run = attr->nrd.run; run; run = run->next) {
        if (run->len == 0) continue;
        // A file's first run is its start; a hole or a lost run there says
        // nothing about where its first bytes lie.
        if (run->flags & (TSK_FS_ATTR_RUN_FLAG_FILLER | TSK_FS_ATTR_RUN_FLAG_SPARSE)) return false;
        if (run->offset != 0) return false;
        *offset = base + (uint64_t)run->addr * block;
        return true;
    }
    return false;
}

// The file's data runs as pieces in absolute offsets, neighbours merged and
// cut to `size`. False when they do not hold all of its bytes as stored on
// the medium: compressed or encrypted data, a hole (its zeros are on no
// sector), a lost run, bytes past the initialised size (read as zeros), or
// more than `max` pieces.
bool data_pieces(const TSK_FS_ATTR* attr, uint64_t block, uint64_t base, uint64_t size,
                 uint64_t max, std::vector<rvn_piece>* out)
{
    out->clear();
    if (!attr || !(attr->flags & TSK_FS_ATTR_NONRES) || size == 0 || block == 0) return false;
    if (attr->flags & (TSK_FS_ATTR_COMP | TSK_FS_ATTR_ENC | TSK_FS_ATTR_SPARSE)) return false;
    if (attr->nrd.skiplen != 0 || attr->nrd.initsize < (TSK_OFF_T)size) return false;
    uint64_t next_block = 0;  // the file block the next run must start at
    uint64_t left = size;
    for (const TSK_FS_ATTR_RUN* run = attr->nrd.run; run && left > 0; run = run->next) {
        if (run->len == 0) continue;
        if (run->flags != TSK_FS_ATTR_RUN_FLAG_NONE) return false;
        if ((uint64_t)run->offset != next_block) return false;
        if ((uint64_t)run->len > UINT64_MAX / block || (uint64_t)run->addr > UINT64_MAX / block)
            return false;
        uint64_t bytes = (uint64_t)run->len * block;
        if (bytes > left) bytes = left;
        const uint64_t at = base + (uint64_t)run->addr * block;
        if (!out->empty() && out->back().offset + out->back().length == at) {
            out->back().length += bytes;
        } else {
            if (out->size() >= max) return false;
            out->push_back({at, bytes});
        }
        left -= bytes;
        next_block += (uint64_t)run->len;
    }
    if (left != 0) out->clear();
    return left == 0;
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
    const TSK_FS_ATTR* attr = tsk_fs_file_attr_get(file);
    const uint64_t block = file->fs_info->block_size;
    if (!first_data_offset(attr, block, w.base, &offset)) {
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
    // NTFS keeps its own metadata in files of the first MFT entries and
    // under $Extend.
    constexpr TSK_INUM_T kNtfsFirstUserEntry = 24;
    e.system = TSK_FS_TYPE_ISNTFS(file->fs_info->ftype) &&
               (file->meta->addr < kNtfsFirstUserEntry || e.folder.rfind("$Extend", 0) == 0);
    if (e.deleted && TSK_FS_TYPE_ISFAT(file->fs_info->ftype)) {
        // Deleting clears the chain: what libtsk offers past the first
        // cluster is its guess, not the file system's record.
        e.chain_cleared = true;
        w.deleted_fat = true;
    } else if (w.index->pieces_kept < w.limits->max_pieces) {
        const uint64_t room = std::min<uint64_t>(w.limits->max_file_pieces,
                                                 w.limits->max_pieces - w.index->pieces_kept);
        if (data_pieces(attr, block, w.base, e.size, room, &e.pieces))
            w.index->pieces_kept += e.pieces.size();
        else
            e.pieces.clear();
    }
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
    w.deleted_fat = false;
    // The directory tree first, live and deleted entries: it reads little.
    tsk_fs_dir_walk(
        fs, fs->root_inum,
        (TSK_FS_DIR_WALK_FLAG_ENUM)(TSK_FS_DIR_WALK_FLAG_ALLOC | TSK_FS_DIR_WALK_FLAG_UNALLOC |
                                    TSK_FS_DIR_WALK_FLAG_RECURSE | TSK_FS_DIR_WALK_FLAG_NOORPHAN),
        on_entry, &w);
    tsk_error_reset();
    if (w.deleted_fat && !w.index->cut_short && Clock::now() < w.deadline) walk_free_blocks(fs, w);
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

namespace {

// The entry's size laid over the free runs from its first byte on: the
// clusters free now, in order, skipping allocated ones. Empty when its first
// byte is not free or the free runs end first.
std::vector<rvn_piece> free_layout(const FsIndex& index, uint64_t start, uint64_t size)
{
    std::vector<rvn_piece> pieces;
    const std::vector<rvn_byte_run>& runs = index.free_runs;
    auto it = std::upper_bound(runs.begin(), runs.end(), start,
                               [](uint64_t at, const rvn_byte_run& r) { return at < r.end; });
    if (it == runs.end() || it->start > start) return pieces;
    uint64_t left = size;
    uint64_t from = start;
    for (; it != runs.end() && left > 0; ++it) {
        if (it->start > from) from = it->start;
        const uint64_t take = std::min<uint64_t>(left, it->end - from);
        pieces.push_back({from, take});
        left -= take;
    }
    if (left > 0) pieces.clear();
    return pieces;
}

}  // namespace

const FsEntry* fs_assemble(rvn_file* file, const FsIndex& index, rvn_handle holder,
                           Integrity* checked)
{
    if (checked) *checked = Integrity::Unchecked;
    if (!file) return nullptr;
    const FsEntry* entry = fs_names_find(index, file->offset);
    if (!entry || entry->size == 0) return entry;
    if (entry->pieces.size() > 1) {
        // The file system's record of where the file lies is the truth
        // about it; the carve only saw its first piece.
        if (rvn_file_set_pieces(file, entry->pieces.data(), entry->pieces.size())) {
            file->size = entry->size;
            file->assembly = RVN_ASSEMBLY_FILE_SYSTEM;
        }
        return entry;
    }
    if (!entry->chain_cleared || index.free_runs.empty() || holder == RVN_NO_HANDLE) return entry;
    const char* kind = file->category && file->category->name ? file->category->name : "";
    // The carve's own run first: most deleted files were written into free
    // space in one piece.
    const Integrity as_found = check_found_file(holder, file->offset, file->size, kind);
    if (checked) *checked = as_found;
    if (as_found != Integrity::Damaged) return entry;
    const std::vector<rvn_piece> pieces = free_layout(index, file->offset, entry->size);
    if (pieces.size() < 2) return entry;
    const Integrity rebuilt =
        check_found_file(holder, pieces.data(), pieces.size(), file->offset, entry->size, kind);
    if (rebuilt != Integrity::Intact) return entry;
    if (rvn_file_set_pieces(file, pieces.data(), pieces.size())) {
        file->size = entry->size;
        file->assembly = RVN_ASSEMBLY_FILE_SYSTEM;
        if (checked) *checked = rebuilt;
    }
    return entry;
}

uint64_t fs_add_unfound(rvn_node* partition, const FsIndex& index, rvn_scan_callback callback,
                        void* user)
{
    if (!partition || index.by_offset.empty()) return 0;
    // Where found files start, and the partition's categories by name. A
    // second call makes nothing twice: what the first made is found now.
    std::unordered_set<uint64_t> found;
    std::unordered_map<std::string, rvn_node*> categories;
    for (rvn_node* c = partition->first_child; c; c = c->next) {
        if (c->name) categories.emplace(c->name, c);
        for (rvn_file* f = c->first_file; f; f = f->next) found.insert(f->offset);
    }
    // In the order of the medium, as the scan finds files.
    std::vector<std::pair<uint64_t, const FsEntry*>> unfound;
    for (const auto& [offset, entry] : index.by_offset) {
        if (entry.size == 0 || entry.system || found.count(offset)) continue;
        const bool mapped = !entry.deleted && !entry.pieces.empty();
        const bool rebuildable = entry.chain_cleared && !index.free_runs.empty();
        if (mapped || rebuildable) unfound.push_back({offset, &entry});
    }
    std::sort(unfound.begin(), unfound.end());
    uint64_t made = 0;
    for (const auto& [offset, entry] : unfound) {
        const std::string ext = fs_name_extension(entry->name);
        const std::string folder = ext.empty() ? kFsCategory : ext;
        std::vector<rvn_piece> pieces = entry->pieces;
        if (entry->chain_cleared) {
            // A deleted file's clusters are only guessed (the free ones from
            // its first on): it is taken only when its kind's check says the
            // guess holds together.
            pieces = free_layout(index, offset, entry->size);
            if (pieces.empty() ||
                check_found_file(partition->extract_handle, pieces.data(), pieces.size(), offset,
                                 entry->size, folder.c_str()) != Integrity::Intact)
                continue;
        }
        rvn_node*& category = categories[folder];
        if (!category) category = rvn_node_new(partition, folder.c_str());
        if (!category) break;
        rvn_file* file = static_cast<rvn_file*>(calloc(1, sizeof(rvn_file)));
        if (!file) break;
        // "<sector>.<ext>", as the carve names what it finds.
        const std::string name = std::to_string(offset / 512) + (ext.empty() ? "" : "." + ext);
        file->category = category;
        file->name = rvn_strdup(name.c_str());
        file->size = entry->size;
        file->offset = offset;
        file->block_size = 512;
        file->assembly = RVN_ASSEMBLY_FILE_SYSTEM;
        if (!file->name ||
            (pieces.size() > 1 && !rvn_file_set_pieces(file, pieces.data(), pieces.size()))) {
            free(file->name);
            free(file);
            break;
        }
        file->prev = category->last_file;
        if (category->last_file)
            category->last_file->next = file;
        else
            category->first_file = file;
        category->last_file = file;
        ++made;
        if (callback && callback(0, 0, file, user) == -2) break;
    }
    return made;
}

std::string fs_name_extension(const std::string& name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 >= name.size() || name.size() - dot > 9)
        return std::string();
    std::string ext;
    for (char c : name.substr(dot + 1)) {
        if (!std::isalnum((unsigned char)c)) return std::string();
        ext += (char)std::tolower((unsigned char)c);
    }
    return ext;
}
