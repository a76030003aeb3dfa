// What a file that fills member tables includes: the add operations of
// MemberSet (member_set.h) with the factories and conversions behind them.
//
// Each bound class fills its table in its own <class>_members.cpp, the one
// file that pays for these templates; its header includes script/class.h
// only.
#pragma once

#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "script/member_factory.h"
#include "script/member_set.h"

namespace kvr::script::detail {

struct MemberBinding {
    template <class Method>
    static void add(MemberSet& set, std::string_view name, Method method, std::vector<ScriptValue> defaults,
                    Arity arity = {}) {
        static_assert(std::is_member_function_pointer_v<Method>, "members are bound through member functions");
        add_method(set, name, MethodFactory::bind(method), std::move(defaults), arity);
    }

    template <class Getter, class Setter>
    static void add_property(MemberSet& set, std::string_view name, Getter getter, Setter setter) {
        detail::add_property(set, name, PropertyFactory::bind(getter, setter));
    }
};

}  // namespace kvr::script::detail
