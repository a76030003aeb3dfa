#include "script/language/script_language_types.h"

#include <string>

#include "script/language/script_rte.h"
#include "script/language/script_subsystem.h"
#include "script/registry.h"
#include "script/script_warning.h"

namespace kvr {

namespace {

std::string calling_position() {
    const script::ScriptRTE* const runtime = script::ScriptRTE::instance();
    return runtime != nullptr ? runtime->calling_position() : std::string();
}

}  // namespace

void register_script_language_types(Registry& registry) {
    registry.add_subsystem<ScriptSubsystem>({Stage::scripts, Stage::global_library, Stage::global_libraries});
    // Native members' warnings name the script line that called them.
    registry.handlers<script::ScriptPosition>().calling = &calling_position;
}

}  // namespace kvr
