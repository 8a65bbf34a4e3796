// The container backends behind the source table, and what they share.
//
// Each backend opens one format through its library and answers the table's
// read_at and close. Each rvn_handle holds its own library handle; the
// libraries are not safe for two threads on one handle, so every backend
// guards its handle's reads with a mutex of its own (the scan reads on its
// reader thread; a copy reads through the other handle of the same file).
// Only src/media/image/open_source.cpp calls these openers.
#ifndef REVENNA_MEDIA_IMAGE_IMAGE_BACKENDS_H
#define REVENNA_MEDIA_IMAGE_IMAGE_BACKENDS_H

#include <string>

#include "media/source.h"

// Each opener returns the source, or RVN_NO_HANDLE with *reason set to why
// the file cannot be read as its format (without the file's name, which the
// caller puts in front).
rvn_handle open_ewf_source(const std::string& path, std::string* reason);
rvn_handle open_vhdi_source(const std::string& path, std::string* reason);
rvn_handle open_vmdk_source(const std::string& path, std::string* reason);
rvn_handle open_qcow_source(const std::string& path, std::string* reason);
// `first` is the first segment of the set, such as "card.001"; `given` is
// the segment the user opened, the only one that may be a symbolic link.
rvn_handle open_split_raw_source(const std::string& first, const std::string& given,
                                 std::string* reason);

// The raw file/device backend of the platform layer (src/media/raw_io.cpp);
// errno tells why it failed.
rvn_handle rvn_open_raw(const char* path);

// The innermost message of a library's error backtrace (the cause, where the
// outer lines only say which call failed), without the "function: " prefix
// and the final full stop. `backtrace` is what error_backtrace_sprint wrote.
std::string library_cause(const char* backtrace);

#endif
