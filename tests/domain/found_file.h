// A found file recorded by hand the way the engine records one: a fresh
// rvn_file appended to the end of its category's file list. The media tree
// frees it with the rest.
#ifndef REVENNA_TESTS_DOMAIN_FOUND_FILE_H
#define REVENNA_TESTS_DOMAIN_FOUND_FILE_H

#include <cstdint>
#include <cstdlib>

#include "service/scan_service.h"

inline rvn_file* add_found_file(rvn_node* category, const char* name, uint64_t size,
                                uint64_t offset)
{
    rvn_file* file = static_cast<rvn_file*>(calloc(1, sizeof(rvn_file)));
    file->category = category;
    file->name = rvn_strdup(name);
    file->size = size;
    file->offset = offset;
    file->block_size = 512;
    file->prev = category->last_file;
    if (category->last_file)
        category->last_file->next = file;
    else
        category->first_file = file;
    category->last_file = file;
    return file;
}

#endif
