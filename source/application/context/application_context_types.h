// The registration of the application's context library (script/registry.h).
#pragma once

namespace kvr {

class Registry;

void register_application_context_types(Registry& registry);

}  // namespace kvr
