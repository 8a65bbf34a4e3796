// The list of file kinds, in the order the service lists and searches them.
#ifndef REVENNA_FORMATS_REGISTRY_H
#define REVENNA_FORMATS_REGISTRY_H

#include "formats/file_kind.h"

extern const file_kind* const g_kinds[];
extern const int g_kind_count;

// The kind whose found files go to `folder` (the first one listed, when
// several share a folder), or null.
const file_kind* kind_of_folder(const char* folder);

#endif
