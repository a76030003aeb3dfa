#include "script/language/script_language_types.h"

#include "script/language/script_subsystem.h"
#include "script/registry.h"

namespace kvr {

void register_script_language_types(Registry& registry) {
    registry.add_subsystem<ScriptSubsystem>({Stage::scripts, Stage::global_library, Stage::global_libraries});
}

}  // namespace kvr
