// Placeholder rules until this family is written: each passes over its header.
#include "engine/engine.h"

uint64_t rule_riff(search_state*, search_spec* spec, const rule_call& c)
{
    return c.h + (uint64_t)spec->header_len;
}

uint64_t rule_asf(search_state*, search_spec* spec, const rule_call& c)
{
    return c.h + (uint64_t)spec->header_len;
}

uint64_t rule_quicktime(search_state*, search_spec* spec, const rule_call& c)
{
    return c.h + (uint64_t)spec->header_len;
}

uint64_t rule_mpeg(search_state*, search_spec* spec, const rule_call& c)
{
    return c.h + (uint64_t)spec->header_len;
}

