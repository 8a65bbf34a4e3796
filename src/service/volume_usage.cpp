// File system usage through The Sleuth Kit. libtsk reads the partition
// through a small image adaptor over the source table; it never writes.
#include "service/volume_usage.h"

#include <cstdlib>

#include <tsk/libtsk.h>

namespace {

// The allocation walk visits every block; above this many blocks it would
// keep the drive list waiting, so larger volumes show their name only.
constexpr TSK_DADDR_T kMaxWalkedBlocks = TSK_DADDR_T(1) << 25;

// libtsk's image record comes first, so that the adaptor is the image.
struct partition_image {
    TSK_IMG_INFO img;   // filled by tsk_img_open_external
    rvn_handle source;  // read only; not owned
    uint64_t start;     // the partition's first byte on the source
    uint64_t length;    // its length
};

ssize_t read_partition(TSK_IMG_INFO* img, TSK_OFF_T offset, char* buf, size_t len)
{
    partition_image* part = reinterpret_cast<partition_image*>(img);
    if (offset < 0 || (uint64_t)offset >= part->length) return 0;
    if (len > part->length - (uint64_t)offset) len = (size_t)(part->length - (uint64_t)offset);
    const long long got = rvn_read_at(part->source, part->start + (uint64_t)offset, buf, len);
    return got < 0 ? -1 : (ssize_t)got;
}

void close_partition(TSK_IMG_INFO* img) { free(img); }

void describe_partition(TSK_IMG_INFO*, FILE*) {}

TSK_WALK_RET_ENUM count_block(const TSK_FS_BLOCK*, void* user)
{
    ++*static_cast<uint64_t*>(user);
    return TSK_WALK_CONT;
}

// The names users know the file systems by.
std::string fs_name_of(TSK_FS_TYPE_ENUM type)
{
    switch (type) {
    case TSK_FS_TYPE_FAT12:
        return "FAT12";
    case TSK_FS_TYPE_FAT16:
        return "FAT16";
    case TSK_FS_TYPE_FAT32:
        return "FAT32";
    case TSK_FS_TYPE_EXFAT:
        return "exFAT";
    case TSK_FS_TYPE_NTFS:
        return "NTFS";
    case TSK_FS_TYPE_EXT2:
        return "ext2";
    case TSK_FS_TYPE_EXT3:
        return "ext3";
    case TSK_FS_TYPE_EXT4:
        return "ext4";
    case TSK_FS_TYPE_HFS:
        return "HFS+";
    case TSK_FS_TYPE_ISO9660:
        return "ISO 9660";
    case TSK_FS_TYPE_APFS:
        return "APFS";
    default: {
        const char* name = tsk_fs_type_toname(type);
        return name ? name : "";
    }
    }
}

// The file systems whose allocation map libtsk walks without reading data.
bool walkable(TSK_FS_TYPE_ENUM type)
{
    return TSK_FS_TYPE_ISFAT(type) || TSK_FS_TYPE_ISNTFS(type) || TSK_FS_TYPE_ISEXT(type);
}

}  // namespace

bool rvn_read_volume_usage(rvn_handle source, uint64_t start, uint64_t length,
                           rvn_volume_usage* out)
{
    *out = rvn_volume_usage{};
    if (source == RVN_NO_HANDLE || length == 0) return false;
    partition_image* part = static_cast<partition_image*>(calloc(1, sizeof(partition_image)));
    if (!part) return false;
    part->source = source;
    part->start = start;
    part->length = length;
    TSK_IMG_INFO* img = tsk_img_open_external(part, (TSK_OFF_T)length, 512, read_partition,
                                              close_partition, describe_partition);
    if (!img) {
        free(part);
        return false;
    }
    TSK_FS_INFO* fs = tsk_fs_open_img(img, 0, TSK_FS_TYPE_DETECT);
    if (!fs) {
        tsk_error_reset();
        tsk_img_close(img);
        return false;
    }
    out->fs_name = fs_name_of(fs->ftype);
    out->total_bytes = (uint64_t)fs->block_count * fs->block_size;
    if (walkable(fs->ftype) && fs->block_count <= kMaxWalkedBlocks) {
        uint64_t free_blocks = 0;
        const int flags = TSK_FS_BLOCK_WALK_FLAG_UNALLOC | TSK_FS_BLOCK_WALK_FLAG_AONLY;
        if (tsk_fs_block_walk(fs, fs->first_block, fs->last_block,
                              (TSK_FS_BLOCK_WALK_FLAG_ENUM)flags, count_block, &free_blocks) == 0) {
            out->free_bytes = free_blocks * fs->block_size;
            out->usage_known = out->free_bytes <= out->total_bytes;
        }
        tsk_error_reset();
    }
    tsk_fs_close(fs);
    tsk_img_close(img);
    return true;
}
