// The script members of ScriptUtility.
#include "script/libraries/script_utility.h"

#include "script/libraries/script_vector.h"
#include "script/member_binding.h"

namespace kvr::script {

void ScriptUtility::register_members(MemberSet& set) {
    set.add({"split_string",
             "(text, separator) a vector of the non-empty parts of the text between separators; the whole "
             "text for an empty separator"},
            &ScriptUtility::split_string);
}

}  // namespace kvr::script
