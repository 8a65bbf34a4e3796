// Helpers of the recovery screen tests: the installed theme, the content
// area the main frame gives its screens, real disk images holding real
// photos, a disk list that offers those images as drives to the real
// enumeration, a stand-in for the results screen, and screenshots.
#pragma once

#include <sys/fsuid.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/filename.h>
#include <wx/window.h>

#include "ui/gui_test_util.h"
#include "common/image_util.h"
#include "common/paths.h"
#include "domain/recovery_controller.h"
#include "ui/drive_screen.h"
#include "ui/navigator.h"
#include "ui/type_screen.h"
#include "platform/disk_queries.h"
#include "platform/linux/linux_disks.h"
#include "service/scan_service.h"
#include "test_files.h"
#include "theme/face.h"
#include "ui/widgets/jt_skin.h"

namespace screentest {

namespace fs = std::filesystem;

inline const wxString& DistDir()
{
    static const wxString dist = wxString::FromUTF8(REVENNA_BINARY_DIR "/dist");
    return dist;
}

// Points the theme look-ups at the installed data of the build for one test.
class InstalledTheme {
public:
    InstalledTheme()
    {
        RegisterArchiveHandler();
        SetProgramPath(DistDir() + "/bin/revenna");
        loaded_ = LoadFaceFile(DistDir() + "/Themes/face.xml") == 0;
    }
    ~InstalledTheme() { SetProgramPath(""); }
    bool loaded() const { return loaded_; }

private:
    bool loaded_;
};

// The bitmap the main frame gives each screen: the background below the
// title bar and the tool bar.
inline wxBitmap ContentBackground()
{
    const wxBitmap bg = GetThemeBitmap("image/base/bg.png");
    if (!bg.IsOk()) return wxNullBitmap;
    const FaceRect& title = *GetFaceRect("/face/titlewindow");
    const int top = title.y + title.height + GetFaceRect("/face/toolwindow")->height;
    return CropBitmap(bg, 0, top, bg.GetWidth(), bg.GetHeight() - top);
}

// What a shown window looks like now, read back from its window (a screen
// DC gives stale pixels under Xvfb here). Children drawn in it are included.
inline wxImage ScreenImage(wxWindow* window)
{
    window->Refresh(false);
    window->Update();
    guitest::Pump(80);
    return guitest::Capture(window);
}

// Saves what a window shows into <build>/screens/<name>.png for review.
inline void Screenshot(wxWindow* window, const std::string& name)
{
    const fs::path dir = fs::path(REVENNA_BINARY_DIR) / "screens";
    std::error_code ec;
    fs::create_directories(dir, ec);
    ScreenImage(window).SaveFile(wxString::FromUTF8((dir / (name + ".png")).string()),
                                 wxBITMAP_TYPE_PNG);
}

// Sector layout of the card image: an MBR with a FAT16 file system of three
// photos in partition 1 and a raw partition 2 holding one stray photo.
constexpr uint64_t kSector = 512;
constexpr uint64_t kPhotosStart = 2048, kPhotosSectors = 16384;
constexpr uint64_t kStrayStart = 18432, kStraySectors = 8192;
constexpr uint64_t kStraySector = kStrayStart + 1024;
constexpr uint64_t kCardBytes = 14 * 1048576;
// Free space the card reader's volume reports for partition 1.
constexpr uint64_t kPhotosFree = kPhotosSectors * kSector / 4;

// Real photos (ImageMagick) and the media that hold them, made once per run.
struct Media {
    bool built = false;
    std::string dir;
    std::string card;                   // partitioned card image
    std::string fixed;                  // partitioned disk image offered as a fixed disk
    std::string blank;                  // an empty slot: a medium of no size (a medium of some size
                                        // without a table would be one partition over its surface)
    std::string fat;                    // the FAT16 file system with the three photos, alone
    std::multiset<std::string> photos;  // the three photos' bytes
    std::string stray;                  // the stray photo's bytes
};

inline const Media& TestMedia()
{
    static Media media = [] {
        Media m;
        m.dir = std::string(REVENNA_BINARY_DIR) + "/recovery-screens-tmp";
        std::error_code ec;
        fs::remove_all(m.dir, ec);
        fs::create_directories(m.dir, ec);
        m.card = m.dir + "/card.img";
        m.fixed = m.dir + "/fixed.img";
        m.blank = m.dir + "/blank.img";
        m.fat = m.dir + "/photos.img";
        const std::string sectors = std::to_string(kPhotosSectors * kSector);
        const std::string cmd =
            "cd '" + m.dir + "'" +
            " && convert -seed 7 -size 320x240 plasma:fractal -quality 88 sunset.jpg"
            " && convert logo: -resize 50% -quality 80 logo.jpg"
            " && convert -size 400x300 gradient:navy-orange -quality 92 sky.jpg"
            " && convert -seed 3 -size 200x200 plasma:fractal -quality 70 stray.jpg"
            " && truncate -s " +
            sectors +
            " photos.img"
            " && mkfs.vfat -F 16 -s 1 -n PHOTOS photos.img >/dev/null"
            " && mmd -i photos.img ::/DCIM"
            " && mcopy -i photos.img sunset.jpg logo.jpg sky.jpg ::/DCIM/"
            " && truncate -s " +
            std::to_string(kCardBytes) +
            " card.img"
            " && printf 'label: dos\\ncard.img1 : start=" +
            std::to_string(kPhotosStart) + ", size=" + std::to_string(kPhotosSectors) +
            ", type=6\\ncard.img2 : start=" + std::to_string(kStrayStart) +
            ", size=" + std::to_string(kStraySectors) +
            ", type=83\\n' | sfdisk -q card.img"
            " && dd if=photos.img of=card.img bs=512 seek=" +
            std::to_string(kPhotosStart) +
            " conv=notrunc status=none"
            " && dd if=stray.jpg of=card.img bs=512 seek=" +
            std::to_string(kStraySector) +
            " conv=notrunc status=none"
            " && truncate -s 4M fixed.img"
            " && printf 'label: dos\\nfixed.img1 : start=2048, size=4096, type=83\\n' | sfdisk -q "
            "fixed.img"
            " && truncate -s 0 blank.img";
        if (std::system(cmd.c_str()) != 0) return m;
        for (const char* photo : {"sunset.jpg", "logo.jpg", "sky.jpg"})
            m.photos.insert(ReadAll(m.dir + "/" + photo));
        m.stray = ReadAll(m.dir + "/stray.jpg");
        m.built = true;
        return m;
    }();
    return media;
}

// One disk the fake disk list offers: an image file read raw.
struct ImageDisk {
    std::string name;
    bool removable;
    std::string image;
};

// A mounted volume on one of those disks.
struct ImageVolume {
    std::string drive;  // the mount point text
    int disk;
    uint64_t start;  // bytes
    uint64_t length;
    uint64_t free_bytes;
};

// The platform's disk list answered with image files: the real enumeration
// reads their real partition tables (libblkid) and file system labels
// through them, and opens them raw like disks.
class ImageDiskQueries : public disk_queries {
public:
    std::vector<ImageDisk> disks;
    std::vector<ImageVolume> volumes;

    bool list_disks(std::vector<std::string>* interfaces) override
    {
        interfaces->clear();
        for (size_t i = 0; i < disks.size(); ++i)
            interfaces->push_back("image-disk-" + std::to_string(i));
        return true;
    }
    bool disk_number(const std::string& interface, int* number) override
    {
        const int index = Index(interface);
        if (index < 0) return false;
        *number = index;
        return true;
    }
    bool removable_media(const std::string& interface, bool* removable) override
    {
        const int index = Index(interface);
        if (index < 0) return false;
        *removable = disks[(size_t)index].removable;
        return true;
    }
    bool friendly_name(const std::string& interface, std::string* name) override
    {
        const int index = Index(interface);
        if (index < 0) return false;
        *name = disks[(size_t)index].name;
        return true;
    }
    std::string raw_path(int number) override
    {
        return number >= 0 && (size_t)number < disks.size() ? disks[(size_t)number].image
                                                            : std::string();
    }
    rvn_handle open_raw(const std::string& raw_path) override
    {
        return rvn_open_read(raw_path.c_str());
    }
    bool partition_layout(const std::string& raw_path,
                          std::vector<disk_layout_entry>* entries) override
    {
        return rvn_linux::read_partition_layout(raw_path, entries);
    }
    bool drive_letters(std::vector<std::string>* drives, int*) override
    {
        drives->clear();
        for (const ImageVolume& v : volumes) drives->push_back(v.drive);
        return true;
    }
    const char* drive_letters_query() const override { return "image volumes"; }
    disk_extent_answer volume_extent(const std::string& drive, int* disk, uint64_t* start) override
    {
        const ImageVolume* v = Volume(drive);
        if (v == nullptr) return EXTENT_NONE;
        *disk = v->disk;
        *start = v->start;
        return EXTENT_FOUND;
    }
    bool volume_facts(const std::string& drive, disk_volume_facts* facts) override
    {
        const ImageVolume* v = Volume(drive);
        if (v == nullptr) return false;
        if (!rvn_linux::probe_file_system(disks[(size_t)v->disk].image, v->start, v->length,
                                          &facts->label, &facts->fs_name)) {
            return false;
        }
        facts->free_known = true;
        facts->free_bytes = v->free_bytes;
        facts->drive_type =
            disks[(size_t)v->disk].removable ? DRIVE_TYPE_REMOVABLE : DRIVE_TYPE_FIXED;
        return true;
    }
    std::string last_error() const override { return std::string(); }

private:
    int Index(const std::string& interface) const
    {
        for (size_t i = 0; i < disks.size(); ++i) {
            if (interface == "image-disk-" + std::to_string(i)) return static_cast<int>(i);
        }
        return -1;
    }
    const ImageVolume* Volume(const std::string& drive) const
    {
        for (const ImageVolume& v : volumes) {
            if (v.drive == drive) return &v;
        }
        return nullptr;
    }
};

// While it lives, the controller's service enumerates the given disk list
// instead of the machine's disks.
class OfferedDisks {
public:
    explicit OfferedDisks(ImageDiskQueries* queries)
    {
        current() = queries;
        scan_service* service = RecoveryController::Service();
        saved_ = service->enum_devices;
        service->enum_devices = [](scan_service*) {
            return rvn_enum_devices_with(*current(), nullptr);
        };
    }
    ~OfferedDisks()
    {
        RecoveryController::Service()->enum_devices = saved_;
        current() = nullptr;
    }

private:
    static ImageDiskQueries*& current()
    {
        static ImageDiskQueries* queries = nullptr;
        return queries;
    }
    rvn_node* (*saved_)(scan_service*);
};

// The card reader with the partitioned card, a fixed disk with a partition
// table, and an empty removable reader without any.
inline void OfferCardReaderAndFixedDisk(ImageDiskQueries* queries)
{
    const Media& media = TestMedia();
    queries->disks = {
        {"Generic SD Reader", true, media.card},
        {"Fixed SATA Disk", false, media.fixed},
        {"Empty Card Slot", true, media.blank},
    };
    queries->volumes = {
        {"/media/card", 0, kPhotosStart * kSector, kPhotosSectors * kSector, kPhotosFree}};
}

// While it lives, file access checks of this thread are made as the user
// nobody, so that raw disks cannot be opened. Root's checks come back
// afterwards (the file-system user id is per thread).
class WithoutDiskRights {
public:
    WithoutDiskRights() : previous_(setfsuid(65534)) {}
    ~WithoutDiskRights() { setfsuid(previous_); }

private:
    int previous_;
};

// Plays the main window between the real screens of a test, in place of the
// results screen: records every hand-over in order with its argument, and
// shows the screens it is given as the main window does.
class ScreenRouter : public Navigator {
public:
    void TypesChosen(int type_mask) override
    {
        calls.push_back("TypesChosen");
        flags.push_back(type_mask);
        if (drives) drives->ShowForTypes(type_mask);
    }
    void BackToTypes() override
    {
        calls.push_back("BackToTypes");
        if (types) types->Show();
    }
    void ScanChosen(ScanContext* ctx) override
    {
        calls.push_back("ScanChosen");
        scans.push_back(ctx);
    }
    // What the results screen's Back does.
    void BackToDrives() override
    {
        calls.push_back("BackToDrives");
        if (drives) drives->Show();
    }

    TypeScreen* types = nullptr;  // not owned; may be null
    DriveScreen* drives = nullptr;
    std::vector<std::string> calls;
    std::vector<int> flags;
    std::vector<ScanContext*> scans;
};

// Carves a partition node for the given kinds and copies every found file
// out; the files' bytes.
inline std::multiset<std::string> CarveFiles(rvn_node* partition, int types,
                                             const std::string& out_dir)
{
    std::multiset<std::string> found;
    scan_service* service = RecoveryController::Service();
    service->clear_results(partition);
    service->scan(
        service, partition, types, [](uint64_t, uint64_t, rvn_file*, void*) { return 0; }, nullptr,
        nullptr);
    std::error_code ec;
    fs::create_directories(out_dir, ec);
    int n = 0;
    for (rvn_node* category = partition->first_child; category; category = category->next) {
        for (rvn_file* file = category->first_file; file; file = file->next) {
            const std::string out = out_dir + "/" + std::to_string(n++);
            if (service->recover_file(
                    service, file, out.c_str(), partition->extract_handle,
                    [](uint64_t, uint64_t, rvn_file*, void*) { return 0; }, nullptr) == 1) {
                found.insert(ReadAll(out));
            }
        }
    }
    service->clear_results(partition);
    return found;
}

}  // namespace screentest
