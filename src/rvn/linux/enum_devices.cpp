// Disk and partition enumeration (placeholder: an empty tree until the Linux
// provider is written).
#include "rvn/rvn_info.h"

rvn_node* rvn_enum_devices(rvn_info* /*table*/, int /*unused*/)
{
    return rvn_node_new(nullptr, "root");
}
