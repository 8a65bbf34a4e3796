// Turning an accepted file into a record under its type's category.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "engine/rule_api.h"

int record_file(search_spec* spec, search_state* state, uint64_t size, uint64_t offset)
{
    if (state->trying) {
        state->tried = true;
        return 1;
    }
    char name[64];
    std::snprintf(name, sizeof name, "%" PRIu64 ".%s", offset / (uint64_t)state->block_size,
                  spec->ext);

    // Unreadable bytes read as zeros, and zeros can carry a rule on past the
    // file's true end into the files after it.
    if (state->ends && state->unreadable && state->unreadable->overlaps(offset, offset + size))
        size = state->ends->size_over_unreadable(spec, offset, size);

    rvn_file* file = static_cast<rvn_file*>(calloc(1, sizeof(rvn_file)));
    if (!file) return 1;
    rvn_node* category = spec->category;
    file->category = category;
    file->name = rvn_strdup(name);
    file->size = size;
    file->offset = offset;
    file->block_size = (uint32_t)state->block_size;
    // The reader has read every byte the rule looked at, so any of them that
    // could not be read is in the list by now.
    if (state->unreadable && state->unreadable->overlaps(offset, offset + size)) file->damaged = 1;
    if (category) {
        file->prev = category->last_file;
        if (category->last_file)
            category->last_file->next = file;
        else
            category->first_file = file;
        category->last_file = file;
    }
    if (state->callback)
        state->callback(state->source_start + state->source_size, offset, file, state->user_data);
    return 1;
}
