#include "script/libraries/containers_library.h"

#include <memory>
#include <string>

#include "script/libraries/script_bit_field.h"
#include "script/libraries/script_list.h"
#include "script/libraries/script_map.h"
#include "script/libraries/script_vector.h"
#include "script/libraries/timed_callbacks.h"
#include "script/script_error.h"

namespace kvr::script {

ScriptTCList* ContainersLibrary::callback_handler() { return new ScriptTCList(true); }

ScriptBitField* ContainersLibrary::bitfield(const ArgumentList& arguments) {
    return new ScriptBitField(arguments, true);
}

ScriptVector* ContainersLibrary::vector(const ArgumentList& arguments) {
    return new ScriptVector(arguments, true);
}

ScriptVector* ContainersLibrary::range(const ArgumentList& arguments) {
    auto result = std::make_unique<ScriptVector>(true);
    if (arguments.size() == 2 || arguments.size() == 3) {
        const float step = arguments.size() == 3 ? arguments[2].to_number() : 1.0f;
        result->set_range(arguments[0].to_number(), arguments[1].to_number(), step);
    }
    return result.release();
}

ScriptList* ContainersLibrary::list(const ArgumentList& arguments) { return new ScriptList(arguments, true); }

ScriptMap* ContainersLibrary::map(const ArgumentList& arguments) {
    // A key without its value is a slip in the list, not a key of void.
    if (arguments.size() % 2 != 0)
        throw TSError("Map takes its arguments in pairs of key and value, " +
                      std::to_string(arguments.size()) + " given: the key " + arguments.back().to_string() +
                      " has no value");
    return new ScriptMap(arguments, true);
}

}  // namespace kvr::script
