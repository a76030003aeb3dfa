#include "script/libraries/script_utility.h"

#include <vector>

#include "script/libraries/script_vector.h"
#include "utility/files/path.h"

namespace kvr::script {

ScriptVector* ScriptUtility::split_string(const std::string& text, const std::string& separator) {
    std::vector<std::string> pieces;
    kvr::split_string(pieces, text, separator, false);
    auto* const result = new ScriptVector(true);
    for (std::string& piece : pieces) result->push_back(ScriptValue::from_string(std::move(piece)));
    return result;
}

}  // namespace kvr::script
