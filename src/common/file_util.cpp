#include "common/file_util.h"

#include <wx/intl.h>

FILE* OpenFileUtf8(const char* path, const char* mode)
{
    if (path == nullptr || mode == nullptr) return nullptr;
    // The file functions of this platform take UTF-8 paths as they are.
    return std::fopen(path, mode);
}

wxString FormatSize(uint64_t bytes)
{
    const double n = static_cast<double>(bytes);
    const double kib = 1024.0;
    // Whole bytes are counted, not measured: "0 bytes", "211 bytes".
    if (n / kib < 1) {
        return wxString::Format(wxPLURAL("%llu byte", "%llu bytes", static_cast<unsigned>(bytes)),
                                static_cast<unsigned long long>(bytes));
    }
    if (n / (kib * kib) < 1) return wxString::Format(wxS("%.1f KB"), n / kib);
    if (n / (kib * kib * kib) < 1) return wxString::Format(wxS("%.1f MB"), n / (kib * kib));
    return wxString::Format(wxS("%.1f GB"), n / (kib * kib * kib));
}
