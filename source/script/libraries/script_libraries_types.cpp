#include "script/libraries/script_libraries_types.h"

#include "script/interned_name.h"
#include "script/libraries/callback_subsystem.h"
#include "script/libraries/containers_library.h"
#include "script/libraries/math_library.h"
#include "script/libraries/script_bit_field.h"
#include "script/libraries/script_libraries.h"
#include "script/libraries/script_list.h"
#include "script/libraries/script_map.h"
#include "script/libraries/script_utility.h"
#include "script/libraries/script_vector.h"
#include "script/libraries/timed_callbacks.h"
#include "script/libraries/timer.h"
#include "script/libraries/timer_manager.h"
#include "script/registry.h"

namespace kvr {

void register_script_libraries_types(Registry& registry) {
    using namespace script;
    registry.add_class<Timer>();
    registry.add_class<ChildTimer>();
    registry.add_class<TimerManager>();
    // The timers that TimerManager::timer knows by name.
    interned<"game">();
    interned<"pausable">();
    interned<"game_animation">();
    registry.add_class<ScriptTimedCallback>();
    registry.add_class<ScriptTCList>();
    registry.add_class<ScriptBitField>();
    registry.add_class<ScriptBitFieldIterator>();
    registry.add_class<ScriptVector>();
    registry.add_class<ScriptVectorIterator>();
    registry.add_class<ScriptList>();
    registry.add_class<ScriptListIterator>();
    registry.add_class<ScriptMap>();
    registry.add_class<ScriptMapItem>();
    registry.add_class<ScriptMapIterator>();
    registry.add_class<ScriptUtility>();
    registry.add_class<MathLibrary>();
    registry.add_class<ContainersLibrary>();
    registry.add_libraries(&offer_script_libraries);
    registry.add_subsystem<CallbackSubsystem>({Stage::callback_lists},
                                              {Phase::callbacks, Phase::reset_callbacks, Phase::reset_containers});
}

}  // namespace kvr
