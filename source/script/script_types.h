// The script values' registration (script/registry.h): the names the value
// classes compare and the table of native objects, made before any script
// runs.
#pragma once

namespace kvr {

class Registry;

void register_script_types(Registry& registry);

}  // namespace kvr
