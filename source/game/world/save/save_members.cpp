// The script members of the Save library, in the order of its table.
#include "game/world/keyed_script_data.h"
#include "game/world/save/save.h"
#include "script/member_binding.h"

namespace kvr {

void Save::register_members(script::MemberSet& set) {
    set.add({"load",
             "(file) loads the saved game at the start of the next frame; false when the file does not exist "
             "or, with a warning, when it is damaged: nothing is loaded"},
            &Save::load);
    set.add_with_defaults(
        {"save",
         "(file, info) writes the world's saved units and the script data to the file, "
         "with the info value when it is true; false, with a warning, when the file cannot be opened or the "
         "save would not keep what it was given (a value its script data left out, a unit beyond the "
         "farthest position a save holds): the file keeps the last save"},
        &Save::save, {script::ScriptValue()});
    set.add({"load_info", "(file) the info value of a saved game; void, with a warning, when it is damaged"},
            &Save::load_info);
    set.add(
        {"load_script_data",
         "(file) the saved game's script data, read without touching the world; null, with a warning, when "
         "it is damaged"},
        &Save::load_script_data);
}

}  // namespace kvr
