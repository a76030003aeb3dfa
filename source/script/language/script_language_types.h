// The script language's registration (script/registry.h): the script
// subsystem.
#pragma once

namespace kvr {

class Registry;

void register_script_language_types(Registry& registry);

}  // namespace kvr
