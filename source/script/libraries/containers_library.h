// The script library through which scripts make containers.
//
// The application makes one ContainersLibrary and registers that object in
// its combined library under both "C_Containers" and "Containers". Its
// members only construct: every one answers a new script-owned object
// (deleted with its last script value). All but "callback_handler" and
// "CallbackHandler" take their arguments as one list of any length, so
// none fails on the number of arguments:
//   "callback_handler", "CallbackHandler"  a new timed-callback list, clock 0
//   "Bitfield"(i...)   a bit field with flag (i truncated, mod 32) set for each i
//   "Vector"(v...)     a vector of the arguments in order
//   "Range"(first, last[, step])  a vector filled by set_range (step 1 when
//                      left out); empty for any other number of arguments
//   "List"(v...)       a list of the arguments in order
//   "Map"(k, v, ...)   a map of the pairs, inserted in order; an odd last
//                      argument is ignored
// Failures: "Range" with a step of 0 or below throws TSError (set_range);
// "Bitfield" with a NaN index throws the integer conversion's TSError.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "script/class.h"

namespace kvr::script {

class ScriptBitField;
class ScriptList;
class ScriptMap;
class ScriptTCList;
class ScriptVector;

class ContainersLibrary : public Class<ContainersLibrary> {
public:
    static constexpr std::uint32_t class_id = 0x407c755b;
    static constexpr std::string_view script_name = "ContainersLibrary";
    static void register_members(MemberSet& set);
    // Casts to its id convert values, but it answers no class id.
    static constexpr bool answers_class_id = false;

    ScriptTCList* callback_handler();
    ScriptBitField* bitfield(const ArgumentList& arguments);
    ScriptVector* vector(const ArgumentList& arguments);
    ScriptVector* range(const ArgumentList& arguments);
    ScriptList* list(const ArgumentList& arguments);
    ScriptMap* map(const ArgumentList& arguments);
};

}  // namespace kvr::script
