// Where the engine's diagnostics go: the routing a program sets, and the
// hold a thread puts on them (search_loop.h).
#include <cstdio>

#include "engine/engine.h"
#include "engine/rule_api.h"
#include "engine/search_loop.h"

namespace {

bool g_diagnostics_routed = false;
std::FILE* g_diagnostics_to = nullptr;
thread_local bool g_diagnostics_held = false;

}  // namespace

void set_engine_diagnostics(std::FILE* to)
{
    g_diagnostics_routed = true;
    g_diagnostics_to = to;
}

void hold_diagnostics(bool hold) { g_diagnostics_held = hold; }

std::FILE* diagnostics_out()
{
    if (g_diagnostics_held) return nullptr;
    return g_diagnostics_routed ? g_diagnostics_to : stdout;
}
std::FILE* diagnostics_err()
{
    if (g_diagnostics_held) return nullptr;
    return g_diagnostics_routed ? g_diagnostics_to : stderr;
}
