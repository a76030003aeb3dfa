#include "application/context/application_context_types.h"

#include "application/context/system_info.h"
#include "script/registry.h"

namespace kvr {

void register_application_context_types(Registry& registry) { registry.add_class<SystemInfo>(); }

}  // namespace kvr
