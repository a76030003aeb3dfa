// Lets bound native members take a Variant parameter: the argument becomes a
// Variant of its kind, and signatures name the parameter "Variant".
//
// Include it, instead of member_conversion.h alone, in the <class>_members.cpp
// of a class with such a member, before the member table is built.
#pragma once

#include <string_view>

#include "script/member_conversion.h"
#include "script/variant.h"

namespace kvr::script::detail {

template <>
struct BasicParam<Variant> : ValueParam<Variant> {
    static Variant get(const ScriptValue& v) { return Variant(v); }
};

template <>
inline constexpr std::string_view param_word<Variant> = "Variant";

}  // namespace kvr::script::detail
