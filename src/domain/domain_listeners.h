// What the controller tells the screens, one interface per receiver.
//
// Every method is called on a worker thread (or, where noted, on the thread
// that called the controller) and must return quickly without touching a
// window: an implementer hops to its own thread (a window with CallAfter on
// itself) and handles the call there, in the order the calls came.
#ifndef REVENNA_DOMAIN_DOMAIN_LISTENERS_H
#define REVENNA_DOMAIN_DOMAIN_LISTENERS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct FolderRecord;
struct FileRecord;

// The drive screen.
class DriveListListener {
public:
    virtual ~DriveListListener() = default;
    // ListDrives has put the new tree into the context's drive_tree. On the
    // thread that called ListDrives.
    virtual void DrivesListed() = 0;
    // ImportImage has added `image` (the image's device record) at the
    // drive tree's end; or, with `already_listed`, the same file was listed
    // before and `image` is that device, nothing added. On the thread that
    // called ImportImage.
    virtual void ImageImported(FolderRecord* image, bool already_listed) = 0;
    // OpenDrive could not open the disk of `device` (a device record of the
    // drive tree): `refusal` is the rvn_disk_refusal that says why (also in
    // device->refusal), or 0 when the disk could not be read for another
    // reason. On the thread that called OpenDrive.
    virtual void DriveRefused(FolderRecord* /*device*/, int /*refusal*/) {}
    // OpenDriveInBackground has ended: `opened` tells whether the disk of
    // `chosen` is open now (after DriveRefused when it was refused). On the
    // opening thread.
    virtual void DriveOpened(FolderRecord* /*chosen*/, bool /*opened*/) {}
};

// The results screen. Scan thread. Nothing follows Ended, which follows
// every other call of its scan.
class ScanListener {
public:
    virtual ~ScanListener() = default;
    // A folder was just created for a new kind; `last` is its last file
    // record (add its parent to the tree).
    virtual void FolderFound(FileRecord* last) = 0;
    // How far the scan has come, in parts of kProgressWhole (scan_status.h),
    // only ever rising, and the count of files found so far.
    virtual void Progress(int parts, unsigned long long files) = 0;
    // The scan has ended (how: the context's scan_end). `unreadable_bytes`
    // of the partition could not be read; `why`, when not empty, says why
    // the scan ended before the partition's end (the source vanished or
    // shrank).
    virtual void Ended(uint64_t unreadable_bytes, const std::string& why) = 0;
};

// How a recovery ended.
struct RecoveryOutcome {
    // Not empty when nothing was written: why.
    std::string refusal;
    // Ticked files kept in part as "<name>.partial" (what could be read,
    // unreadable sectors as zeros).
    long partial = 0;
    // Ticked files that could not be written whole, those kept in part
    // among them.
    long failed = 0;
};

// The recovery dialog. Recovery thread.
class RecoveryListener {
public:
    virtual ~RecoveryListener() = default;
    virtual void RecoveryDone(const RecoveryOutcome& outcome) = 0;
};

// A decoded preview: RGB, 3 bytes a pixel, rows top to bottom without gaps.
struct PreviewPixels {
    std::vector<unsigned char> rgb;
    int width = 0;
    int height = 0;
};

// Whoever asked for a preview (RequestPreview). Preview thread.
class PreviewListener {
public:
    virtual ~PreviewListener() = default;
    // `serial` is the one the request was made with; `pixels` is null when
    // the file is no loadable image.
    virtual void PreviewReady(int serial, std::unique_ptr<PreviewPixels> pixels) = 0;
};

#endif
