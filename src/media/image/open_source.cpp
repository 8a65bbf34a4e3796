// The one opener of sources: picks the backend by what the file holds, not
// by its name. A container's signature sits at its start (a fixed VHD has
// its footer at the end instead); a file without one is read raw, unless its
// name numbers it as a piece of a split raw image, which has no signature.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "media/image/image_backends.h"

namespace {

// Signatures, as each format's documentation names them.
// EWF: the 8-byte "EVF" signature of an EWF-E01 segment file.
const uint8_t kEwfSignature[] = {'E', 'V', 'F', 0x09, 0x0D, 0x0A, 0xFF, 0x00};
// EWF2: the signature of an Ex01 segment file.
const uint8_t kEwf2Signature[] = {'E', 'V', 'F', '2', 0x0D, 0x0A, 0x81, 0x00};
// Logical evidence files (L01, Lx01): files, not a disk's media.
const uint8_t kLvfSignature[] = {'L', 'V', 'F', 0x09, 0x0D, 0x0A, 0xFF, 0x00};
const uint8_t kLvf2Signature[] = {'L', 'E', 'F', '2', 0x0D, 0x0A, 0x81, 0x00};
// VHD: the footer's "cookie"; a dynamic disk keeps a copy of the footer at
// its start, a fixed disk only at its end (the last 512 bytes).
const char kVhdCookie[] = "conectix";
constexpr uint64_t kVhdFooterSize = 512;
// VHDX: the file type identifier's signature.
const char kVhdxSignature[] = "vhdxfile";
// VMDK: a sparse extent header ("KDMV"), an ESX copy-on-write header
// ("COWD"), or a text descriptor.
const char kVmdkSparseMagic[] = "KDMV";
const char kVmdkCowdMagic[] = "COWD";
const char kVmdkDescriptor[] = "# Disk DescriptorFile";
// QCOW: the header's magic "QFI\xfb".
const uint8_t kQcowMagic[] = {'Q', 'F', 'I', 0xFB};

constexpr size_t kHeadSize = 512;

enum class container { raw, ewf, ewf2, logical, vhd, vhdx, vmdk, qcow };

bool starts_with(const uint8_t* head, size_t n, const void* magic, size_t len)
{
    return n >= len && std::memcmp(head, magic, len) == 0;
}

container detect(const uint8_t* head, size_t n, const uint8_t* tail, size_t tail_n)
{
    if (starts_with(head, n, kEwfSignature, sizeof kEwfSignature)) return container::ewf;
    if (starts_with(head, n, kEwf2Signature, sizeof kEwf2Signature)) return container::ewf2;
    if (starts_with(head, n, kLvfSignature, sizeof kLvfSignature) ||
        starts_with(head, n, kLvf2Signature, sizeof kLvf2Signature))
        return container::logical;
    if (starts_with(head, n, kVhdxSignature, sizeof kVhdxSignature - 1)) return container::vhdx;
    if (starts_with(head, n, kVhdCookie, sizeof kVhdCookie - 1) ||
        starts_with(tail, tail_n, kVhdCookie, sizeof kVhdCookie - 1))
        return container::vhd;
    if (starts_with(head, n, kVmdkSparseMagic, 4) || starts_with(head, n, kVmdkCowdMagic, 4) ||
        starts_with(head, n, kVmdkDescriptor, sizeof kVmdkDescriptor - 1))
        return container::vmdk;
    if (starts_with(head, n, kQcowMagic, sizeof kQcowMagic)) return container::qcow;
    return container::raw;
}

bool is_regular_file(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// For a name that numbers a piece of a split raw image ("card.001",
// "disk.img.000"): the first piece of its set, when the set has more than
// one piece. Empty for anything else.
std::string split_raw_first(const std::string& path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return "";
    const std::string digits = path.substr(dot + 1);
    if (digits.size() < 2 || digits.size() > 6 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return "";
    const std::string stem = path.substr(0, dot + 1);
    auto name = [&](unsigned long n) {
        std::string d = std::to_string(n);
        if (d.size() < digits.size()) d.insert(0, digits.size() - d.size(), '0');
        return stem + d;
    };
    // Sets are numbered from 000 or from 001.
    for (unsigned long first : {0ul, 1ul}) {
        if (std::stoul(digits) < first) continue;
        if (is_regular_file(name(first)) && is_regular_file(name(first + 1))) return name(first);
    }
    return "";
}

// Reads up to n bytes at offset; the count read (0 on failure).
size_t read_some(int fd, uint64_t offset, uint8_t* buf, size_t n)
{
    ssize_t got;
    do {
        got = ::pread(fd, buf, n, (off_t)offset);
    } while (got < 0 && errno == EINTR);
    return got > 0 ? (size_t)got : 0;
}

void set_error(char** error_out, const std::string& text)
{
    if (!error_out) return;
    free(*error_out);
    *error_out = strdup(text.c_str());
}

// A container whose first or last sector of media cannot be read is cut
// short or damaged where its tables point: say so now rather than scan part
// of it.
bool ends_readable(rvn_handle source, std::string* reason)
{
    uint8_t sector[512];
    const uint64_t last = source->size > sizeof sector ? (source->size - 1) / 512 * 512 : 0;
    for (uint64_t at : {uint64_t{0}, last}) {
        if (rvn_read_at(source, at, sector, sizeof sector) <= 0) {
            *reason = "its media cannot be read at byte " + std::to_string(at) +
                      ": the file is cut short or damaged";
            return false;
        }
    }
    return true;
}

}  // namespace

std::string library_cause(const char* backtrace)
{
    std::string text = backtrace ? backtrace : "";
    size_t end = text.find('\n');
    if (end != std::string::npos) text.resize(end);
    size_t colon = text.find(": ");
    if (colon != std::string::npos && text.find(' ') > colon) text.erase(0, colon + 2);
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    return text.empty() ? "no reason given" : text;
}

rvn_handle rvn_open_source(const char* path, char** error_out)
{
    if (error_out) *error_out = nullptr;
    if (!path) return RVN_NO_HANDLE;
    // Devices are always read as they are; containers are files.
    struct stat st {};
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
        rvn_handle raw = rvn_open_raw(path);
        if (raw == RVN_NO_HANDLE) {
            int saved = errno;
            set_error(error_out, std::string("cannot open ") + path + ": " + std::strerror(saved));
            errno = saved;
        }
        return raw;
    }

    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        int saved = errno;
        set_error(error_out, std::string("cannot open ") + path + ": " + std::strerror(saved));
        errno = saved;
        return RVN_NO_HANDLE;
    }
    uint8_t head[kHeadSize], tail[kVhdFooterSize];
    const size_t head_n = read_some(fd, 0, head, sizeof head);
    size_t tail_n = 0;
    if ((uint64_t)st.st_size >= kVhdFooterSize)
        tail_n = read_some(fd, (uint64_t)st.st_size - kVhdFooterSize, tail, sizeof tail);
    ::close(fd);

    const container kind = detect(head, head_n, tail, tail_n);
    std::string reason;
    rvn_handle source = RVN_NO_HANDLE;
    switch (kind) {
    case container::raw: {
        const std::string first = split_raw_first(path);
        if (first.empty()) {
            source = rvn_open_raw(path);
            if (source == RVN_NO_HANDLE) {
                int saved = errno;
                set_error(error_out,
                          std::string("cannot open ") + path + ": " + std::strerror(saved));
                errno = saved;
            }
            return source;
        }
        source = open_split_raw_source(first, path, &reason);
        if (source == RVN_NO_HANDLE) reason = "a split raw image, but " + reason;
        break;
    }
    case container::ewf:
    case container::ewf2:
        source = open_ewf_source(path, &reason);
        if (source == RVN_NO_HANDLE && kind == container::ewf2)
            reason = "an Ex01 evidence file this version of libewf cannot read (" + reason + ")";
        break;
    case container::logical:
        reason = "a logical evidence file (L01): it holds copies of files, not a disk's media";
        break;
    case container::vhd:
        // Every VHD ends in its footer; a dynamic disk's copy at the start
        // without it is a file that was cut short.
        if (!starts_with(tail, tail_n, kVhdCookie, sizeof kVhdCookie - 1)) {
            reason = "the footer that ends a VHD is missing: the file is cut short or damaged";
            break;
        }
        source = open_vhdi_source(path, &reason);
        break;
    case container::vhdx:
        source = open_vhdi_source(path, &reason);
        break;
    case container::vmdk:
        source = open_vmdk_source(path, &reason);
        break;
    case container::qcow:
        source = open_qcow_source(path, &reason);
        break;
    }
    if (source != RVN_NO_HANDLE && !ends_readable(source, &reason)) {
        rvn_close(source);
        source = RVN_NO_HANDLE;
    }
    if (source == RVN_NO_HANDLE) {
        set_error(error_out, std::string(path) + ": " + reason);
        errno = EINVAL;
    }
    return source;
}

rvn_handle rvn_open_read(const char* path) { return rvn_open_source(path, nullptr); }
