// The EBML element IDs of Matroska and WebM, shared by the Matroska rule and
// the integrity check. IDs keep their length marker, as the format writes
// them.
#ifndef REVENNA_ENGINE_EBML_IDS_H
#define REVENNA_ENGINE_EBML_IDS_H

#include <cstdint>

constexpr uint32_t kEbmlId = 0x1A45DFA3;
constexpr uint32_t kDocTypeId = 0x4282;
constexpr uint32_t kSegmentId = 0x18538067;
constexpr uint32_t kClusterId = 0x1F43B675;
constexpr uint32_t kEbmlVoidId = 0xEC;
constexpr uint32_t kEbmlCrcId = 0xBF;
// Tracks and blocks: which tracks a file declares, which its blocks name.
constexpr uint32_t kTracksId = 0x1654AE6B;
constexpr uint32_t kTrackEntryId = 0xAE;
constexpr uint32_t kTrackNumberId = 0xD7;
constexpr uint32_t kSimpleBlockId = 0xA3;
constexpr uint32_t kBlockGroupId = 0xA0;
constexpr uint32_t kBlockId = 0xA1;

// Top-level elements of a Segment.
inline bool is_segment_child(uint32_t id)
{
    switch (id) {
    case 0x114D9B74:  // SeekHead
    case 0x1549A966:  // Info
    case 0x1654AE6B:  // Tracks
    case 0x1C53BB6B:  // Cues
    case kClusterId:
    case 0x1254C367:  // Tags
    case 0x1941A469:  // Attachments
    case 0x1043A770:  // Chapters
    case kEbmlVoidId:
    case kEbmlCrcId:
        return true;
    default:
        return false;
    }
}

// Elements of a Cluster.
inline bool is_cluster_child(uint32_t id)
{
    switch (id) {
    case 0xE7:    // Timestamp
    case 0xA3:    // SimpleBlock
    case 0xA0:    // BlockGroup
    case 0xA7:    // Position
    case 0xAB:    // PrevSize
    case 0x5854:  // SilentTracks
    case 0xAF:    // EncryptedBlock
    case kEbmlVoidId:
    case kEbmlCrcId:
        return true;
    default:
        return false;
    }
}

#endif
