// The script members of ScriptUtility.
#include "script/libraries/script_utility.h"

#include "script/libraries/script_vector.h"
#include "script/member_binding.h"

namespace kvr::script {

void ScriptUtility::register_members(MemberSet& set) {
    set.add("split_string", &ScriptUtility::split_string);
}

}  // namespace kvr::script
