// The native object behind the global script library "Utility".
//
// Its one member, "split_string"(text, separator), answers a new
// script-owned vector of the non-empty pieces of the text between
// occurrences of the whole separator text, in order; an empty separator
// gives the whole text as one piece (kvr::split_string). Failures are the
// binding's only. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "script/class.h"

namespace kvr::script {

class ScriptVector;

class ScriptUtility : public Class<ScriptUtility> {
public:
    static constexpr std::uint32_t class_id = 0x70197F45;
    static constexpr std::string_view script_name = "ScriptUtility";
    static void register_members(MemberSet& set);

    ScriptVector* split_string(const std::string& text, const std::string& separator);
};

}  // namespace kvr::script
