// Placeholder rules until this family is written: each passes over its header.
#include "engine/engine.h"

uint64_t rule_zip(search_state*, search_spec* spec, const rule_call& c)
{
    return c.h + (uint64_t)spec->header_len;
}

uint64_t rule_rar(search_state*, search_spec* spec, const rule_call& c)
{
    return c.h + (uint64_t)spec->header_len;
}

uint64_t rule_exe(search_state*, search_spec* spec, const rule_call& c)
{
    return c.h + (uint64_t)spec->header_len;
}

