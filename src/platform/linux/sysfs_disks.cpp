// Present disks and their facts, read from sysfs.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/linux_disks.h"

namespace rvn_linux {

namespace {

// sysfs counts partition starts and sizes in 512-byte units whatever the
// disk's sector size.
constexpr uint64_t kSysfsSector = 512;

// stat follows symbolic links, so a dangling link counts as absent.
bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// sysfs values end in a newline and vendor strings are padded with spaces; both go.
std::string trim(const std::string& text)
{
    size_t b = 0, e = text.size();
    while (b < e && std::isspace((unsigned char)text[b])) ++b;
    while (e > b && std::isspace((unsigned char)text[e - 1])) --e;
    return text.substr(b, e - b);
}

bool read_text(const std::string& path, std::string* text)
{
    std::ifstream in(path);
    if (!in) return false;
    std::stringstream all;
    all << in.rdbuf();
    *text = trim(all.str());
    return true;
}

// Empty text or any trailing non-digit fails, so "12abc" gives false rather than 12.
bool read_number(const std::string& path, uint64_t* value)
{
    std::string text;
    if (!read_text(path, &text) || text.empty()) return false;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (*end) return false;
    *value = v;
    return true;
}

// sysfs entries are symbolic links; the resolved path is what the upward walk and the name reading
// need. Empty on failure.
std::string real_path(const std::string& path)
{
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return std::string();
    return resolved;
}

std::string base_name(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string dir_name(const std::string& path)
{
    size_t slash = path.rfind('/');
    // A path with no slash, or only a leading one, gives "/": "/a" gives "/".
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// "ram0", "zram12": a name made of the prefix and a number.
bool is_numbered(const std::string& name, const char* prefix)
{
    size_t n = std::strlen(prefix);
    // The name must be longer than the prefix: "ram" alone and "ramdisk" are not numbered, "ram0"
    // is.
    if (name.size() <= n || name.compare(0, n, prefix) != 0) return false;
    return std::all_of(name.begin() + (long)n, name.end(),
                       [](char c) { return std::isdigit((unsigned char)c); });
}

bool is_listed_disk(const std::string& sys_root, const std::string& name)
{
    if (is_numbered(name, "ram") || is_numbered(name, "zram")) return false;
    // A loop device is worth listing only while an image is attached to it.
    if (is_numbered(name, "loop"))
        return exists(sys_root + "/block/" + name + "/loop/backing_file");
    return true;
}

// True when a device, or a device it hangs under, belongs to the USB or the
// MMC/SD bus.
bool on_removable_bus(const std::string& sys_root, const std::string& name)
{
    // The device's real folder is walked up toward the real devices root, checking each ancestor's
    // subsystem link, so a disk several levels below a USB or MMC device is still found.
    std::string at = real_path(sys_root + "/block/" + name + "/device");
    std::string devices = real_path(sys_root + "/devices");
    if (at.empty() || devices.empty()) return false;
    // The walk stops on reaching the devices root itself, which is never tested.
    while (at.size() > devices.size() && at.compare(0, devices.size(), devices) == 0) {
        std::string bus = base_name(real_path(at + "/subsystem"));
        if (bus == "usb" || bus == "mmc") return true;
        at = dir_name(at);
    }
    return false;
}

}  // namespace

bool natural_less(const std::string& a, const std::string& b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        bool da = std::isdigit((unsigned char)a[i]), db = std::isdigit((unsigned char)b[j]);
        if (da && db) {
            size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit((unsigned char)a[ei])) ++ei;
            while (ej < b.size() && std::isdigit((unsigned char)b[ej])) ++ej;
            // Compare the digit runs as numbers of any length.
            size_t si = i, sj = j;
            while (si + 1 < ei && a[si] == '0') ++si;
            while (sj + 1 < ej && b[sj] == '0') ++sj;
            // A longer digit run is the larger number: loop10 against loop2 compares runs of 2 and
            // 1 digits, so loop2 comes first.
            if (ei - si != ej - sj) return ei - si < ej - sj;
            // Runs of equal length compare as text, which for digits matches numeric order.
            int c = a.compare(si, ei - si, b, sj, ej - sj);
            if (c != 0) return c < 0;
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j]) return (unsigned char)a[i] < (unsigned char)b[j];
            ++i;
            ++j;
        }
    }
    // When one name runs out first, the shorter rest comes first; equal values with different
    // zeros, as in a01 and a1, fall to plain comparison, so the order stays strict.
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    return a < b;
}

bool present_disks(const std::string& sys_root, std::vector<std::string>* names)
{
    names->clear();
    DIR* dir = ::opendir((sys_root + "/block").c_str());
    if (!dir) return false;
    while (struct dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name.empty() || name[0] == '.') continue;
        if (is_listed_disk(sys_root, name)) names->push_back(name);
    }
    ::closedir(dir);
    // Sorting makes the order, and so every disk number, independent of readdir order.
    std::sort(names->begin(), names->end(), natural_less);
    return true;
}

bool disk_removable(const std::string& sys_root, const std::string& name, bool* removable)
{
    uint64_t flag = 0;
    bool have_flag = read_number(sys_root + "/block/" + name + "/removable", &flag);
    // An unreadable flag leaves flag 0 and lets the bus decide; false only when the disk folder is
    // gone.
    if (!have_flag && !exists(sys_root + "/block/" + name)) return false;
    *removable = flag == 1 || on_removable_bus(sys_root, name);
    return true;
}

std::string disk_friendly_name(const std::string& sys_root, const std::string& name)
{
    std::string vendor, model;
    // An unreadable file leaves its string empty, which the fallbacks below handle.
    read_text(sys_root + "/block/" + name + "/device/vendor", &vendor);
    read_text(sys_root + "/block/" + name + "/device/model", &model);
    if (vendor.empty() && model.empty()) return name;
    if (vendor.empty()) return model;
    if (model.empty()) return vendor;
    return vendor + " " + model;
}

std::string device_node(const std::string& name)
{
    std::string node = name;
    // Kernel names use '!' for '/': "cciss!c0d0" becomes "/dev/cciss/c0d0".
    std::replace(node.begin(), node.end(), '!', '/');
    return "/dev/" + node;
}

bool block_device_place(const std::string& sys_root, unsigned major, unsigned minor,
                        block_place* place)
{
    // /sys/dev/block/M:m links to the device's folder, which for a partition lies inside its
    // disk's folder.
    std::string at =
        real_path(sys_root + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor));
    if (at.empty()) return false;
    uint64_t sectors = 0;
    if (!read_number(at + "/size", &sectors)) return false;
    // Counted in 512-byte units: 2048 gives 1048576 bytes.
    place->length = sectors * kSysfsSector;
    if (exists(at + "/partition")) {
        uint64_t start = 0;
        if (!read_number(at + "/start", &start)) return false;
        place->is_partition = true;
        place->start = start * kSysfsSector;
        // The parent folder of a partition is its disk, so the parent's name is the disk name.
        place->disk = base_name(dir_name(at));
    } else {
        place->is_partition = false;
        place->start = 0;
        place->disk = base_name(at);
    }
    return true;
}

std::string partition_name_at(const std::string& sys_root, const std::string& disk, uint64_t start)
{
    std::string folder = sys_root + "/block/" + disk;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::string();
    std::string found;
    while (struct dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name.empty() || name[0] == '.') continue;
        // Only children holding a partition file are partitions; other subfolders such as queue
        // are skipped.
        if (!exists(folder + "/" + name + "/partition")) continue;
        uint64_t sectors = 0;
        if (read_number(folder + "/" + name + "/start", &sectors) &&
            sectors * kSysfsSector == start) {
            // The first partition found at that start is returned.
            found = name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

}  // namespace rvn_linux
