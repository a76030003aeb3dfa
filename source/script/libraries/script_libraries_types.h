// The script libraries' registration (script/registry.h): timers,
// timed callbacks, the containers and their iterators, the "Math",
// "Containers" and "Utility" libraries, and the global libraries they offer
// (script_libraries.h).
#pragma once

namespace kvr {

class Registry;

void register_script_libraries_types(Registry& registry);

}  // namespace kvr
