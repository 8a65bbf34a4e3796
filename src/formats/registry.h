// The list of file kinds, in the order the service lists and searches them.
#ifndef REVENNA_FORMATS_REGISTRY_H
#define REVENNA_FORMATS_REGISTRY_H

#include <string>
#include <vector>

#include "engine/type_table.h"
#include "formats/file_kind.h"

extern const file_kind* const g_kinds[];
extern const int g_kind_count;

// The kind whose found files go to `folder` (the first one listed, when
// several share a folder), or null.
const file_kind* kind_of_folder(const char* folder);

// The row selected by `name`, or null.
const type_row* find_type_row(const char* name);
// Comma-separated names of the types in any of `groups`, in table order;
// empty when none.
std::string type_names_in_groups(unsigned groups);
// The "all" set: the original kinds in their order and with their own maximum
// sizes, then every later kind in table order.
std::vector<search_entry> all_entries();
// The kinds of comma-separated names as the command line gives them, in that
// order; "all" stands for the all set. Unknown names are left out.
std::vector<search_entry> named_entries(const std::string& names);
// The kinds in any of `groups`, group by group in table order.
std::vector<search_entry> group_entries(unsigned groups);
// Registers the entries of one name as named_entries gives them; 0 when the
// name is unknown.
int select_type(search_state* state, const char* name);

#endif
