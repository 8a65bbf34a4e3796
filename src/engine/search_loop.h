// The search loop: the run's region, or bytes already in memory, searched
// for every registered entry's signatures.
#ifndef REVENNA_ENGINE_SEARCH_LOOP_H
#define REVENNA_ENGINE_SEARCH_LOOP_H

#include <cstdint>

#include "engine/rule_api.h"

// Searches the run's region of state->source.
void search_region(search_state* state);
// Searches bytes already in memory as if they were the whole source, standing
// at absolute offset P: for tests and fuzz targets that feed bytes directly.
void search_chunk_buffer(search_state* state, const uint8_t* data, uint64_t n, uint64_t P);
// While held, diagnostics_out() and diagnostics_err() give null on this
// thread: a header tried on the quiet says nothing. (engine_search.cpp)
void hold_diagnostics(bool hold);

#endif
