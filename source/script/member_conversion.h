// Conversions at the border between scripts and bound native members:
// script arguments to native parameters, native results to script values,
// and the type words of member signatures.
//
// Parameters (Param<A>, A as the member function declares it):
//   float (number_argument, which says a text that is no number; NaN and
//   infinities throw, but for a class of pure_numbers, below), int (the
//   same, truncated toward zero, saturated; NaN throws), bool
//   (flag_argument: a text other than "true" or "false" throws), std::string
//   (to_string), idstring (to_id), ScriptValue (a copy), Vector3 / GQuat /
//   Polar (only from values of that kind, else TSError "Value is not of
//   type <vector3>, it is of type..."; a part that is not finite throws),
//   X* / X& for a script-visible class X (to_native: void gives null, which
//   a reference parameter refuses). A parameter type of a higher layer
//   plugs in by specialising detail::BasicParam<P> and naming itself in
//   signatures through detail::param_word<P> (script/variant_param.h).
// Results (make_result<R>): void, bool, int, unsigned int, float, 64-bit
//   integers, Vector3, GQuat, Polar, idstring, std::string, ScriptValue,
//   X* (void for null) and X& of script-visible classes.
// Any other type fails to compile.
//
// Script-visible class X: derives from LibraryHelper and names itself with
// `static constexpr std::uint32_t class_id` and
// `static constexpr std::string_view script_name` (the class name as the
// program spells it, without the kvr namespaces: "ScriptVector",
// "gui::Object").
//
// Main thread only, like the values converted.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "script/library_helper.h"
#include "script/number_classes.h"
#include "utility/math/math_types.h"

namespace kvr::script {

template <class X>
concept ScriptVisible = std::is_base_of_v<LibraryHelper, X> && requires {
    { X::class_id } -> std::convertible_to<std::uint32_t>;
    { X::script_name } -> std::convertible_to<std::string_view>;
};

namespace detail {
// Throws TSError "Value is not of type <class_name> it is of type " + the
// value's type name.
[[noreturn]] void throw_not_of_type(std::string_view class_name, const ScriptValue& value);
}  // namespace detail

// The object of class X that the value refers to, or null for any other
// value and for a destroyed object. Never throws.
template <ScriptVisible X>
X* native_or_null(const ScriptValue& value) {
    void* const part = value.cast_to(X::class_id);
    return part != nullptr ? static_cast<X*>(static_cast<ScriptInterface*>(part)) : nullptr;
}

// The object of class X that the value refers to; null for void. Any other
// value, also one whose object is gone, throws TSError "Value is not of
// type <X> it is of type " + its type name. The value's count is untouched.
template <ScriptVisible X>
X* to_native(const ScriptValue& value) {
    if (X* const object = native_or_null<X>(value)) return object;
    if (value.is_void()) return nullptr;
    detail::throw_not_of_type(X::script_name, value);
}

namespace detail {

template <class A>
inline constexpr bool always_false = false;

template <class A>
using Plain = std::remove_cvref_t<A>;

template <class X>
inline constexpr bool is_object_class = std::is_base_of_v<LibraryHelper, std::remove_cv_t<X>>;

// A parameter type's word in member signatures, for the types that this
// header does not know.
template <class P>
inline constexpr std::string_view param_word = "object";

// A parameter's converter: `get` makes a `Stored` from the script value,
// `pass` hands it to the member function.
template <class P>
struct BasicParam {
    static_assert(always_false<P>, "no script conversion for this parameter type");
};

template <class P>
struct ValueParam {
    using Stored = P;
    static P&& pass(P& stored) { return std::move(stored); }
};

template <>
struct BasicParam<float> : ValueParam<float> {
    static float get(const ScriptValue& v) { return finite_argument(number_argument(v)); }
};
template <>
struct BasicParam<int> : ValueParam<int> {
    static int get(const ScriptValue& v) { return number_to_int32(number_argument(v)); }
};
template <>
struct BasicParam<bool> : ValueParam<bool> {
    static bool get(const ScriptValue& v) { return flag_argument(v); }
};
template <>
struct BasicParam<std::string> : ValueParam<std::string> {
    static std::string get(const ScriptValue& v) { return v.to_string(); }
};
template <>
struct BasicParam<idstring> : ValueParam<idstring> {
    static idstring get(const ScriptValue& v) { return v.to_id(); }
};
template <>
struct BasicParam<ScriptValue> : ValueParam<ScriptValue> {
    static ScriptValue get(const ScriptValue& v) { return v; }
};
template <>
struct BasicParam<Vector3> : ValueParam<Vector3> {
    static Vector3 get(const ScriptValue& v) {
        const Vector3 p = v.to_vector3();
        return {finite_argument(p.x), finite_argument(p.y), finite_argument(p.z)};
    }
};
template <>
struct BasicParam<GQuat> : ValueParam<GQuat> {
    static GQuat get(const ScriptValue& v) {
        const GQuat q = v.to_rotation();
        return {finite_argument(q.x), finite_argument(q.y), finite_argument(q.z), finite_argument(q.w)};
    }
};
template <>
struct BasicParam<Polar> : ValueParam<Polar> {
    static Polar get(const ScriptValue& v) {
        const Polar p = v.to_polar();
        return {finite_argument(p.radius), finite_argument(p.pitch), finite_argument(p.spin)};
    }
};

template <class X>
struct ObjectPointerParam {
    using Object = std::remove_cv_t<X>;
    static_assert(ScriptVisible<Object>, "a class parameter needs class_id and script_name");
    using Stored = X*;
    static X* get(const ScriptValue& v) { return to_native<Object>(v); }
    static X* pass(X* stored) { return stored; }
};

template <class X>
struct ObjectReferenceParam {
    using Object = std::remove_cv_t<X>;
    static_assert(ScriptVisible<Object>, "a class parameter needs class_id and script_name");
    using Stored = X*;
    // A reference needs an object: void is refused like a wrong class.
    static X* get(const ScriptValue& v) {
        X* const object = to_native<Object>(v);
        if (!object) throw_not_of_type(Object::script_name, v);
        return object;
    }
    static X& pass(X* stored) { return *stored; }
};

// By value and by const reference convert alike.
template <class A>
struct ParamSelect {
    using type = BasicParam<Plain<A>>;
};
template <class X>
requires is_object_class<X>
struct ParamSelect<X*> {
    using type = ObjectPointerParam<X>;
};
template <class X>
requires is_object_class<X>
struct ParamSelect<X* const> {
    using type = ObjectPointerParam<X>;
};
template <class X>
requires is_object_class<X>
struct ParamSelect<X&> {
    using type = ObjectReferenceParam<X>;
};

template <class A>
using Param = typename ParamSelect<A>::type;

// A class whose members only compute, keeping nothing (Math), declares
// `static constexpr bool pure_numbers = true`: its number parameters take
// NaN and the infinities as arithmetic has them, so Math.sin(0/0) is NaN
// as 0/0 is, and only what keeps the value refuses it.
template <class T>
concept PureNumbers = requires {
    requires T::pure_numbers;
};

template <class P>
struct UncheckedParam : ValueParam<P> {
    static P get(const ScriptValue& v) {
        if constexpr (std::is_same_v<P, float>) {
            return number_argument(v);
        } else if constexpr (std::is_same_v<P, Vector3>) {
            return v.to_vector3();
        } else if constexpr (std::is_same_v<P, GQuat>) {
            return v.to_rotation();
        } else {
            return v.to_polar();
        }
    }
};

template <class P>
inline constexpr bool is_number_kind = std::is_same_v<P, float> || std::is_same_v<P, Vector3> ||
                                       std::is_same_v<P, GQuat> || std::is_same_v<P, Polar>;

// The converter of a parameter of a member of class T.
template <class T, class A>
using ParamOf =
    std::conditional_t<PureNumbers<T> && is_number_kind<Plain<A>>, UncheckedParam<Plain<A>>, Param<A>>;

// Results.
template <class R>
ScriptValue make_result(R&& result) {
    using P = Plain<R>;
    if constexpr (std::is_pointer_v<P> && is_object_class<std::remove_pointer_t<P>>) {
        return ScriptValue::from_object(
            const_cast<LibraryHelper*>(static_cast<const LibraryHelper*>(result)));
    } else if constexpr (is_object_class<P>) {
        static_assert(std::is_lvalue_reference_v<R>, "return script-visible objects by pointer or reference");
        return const_cast<P&>(result).make_value();
    } else if constexpr (std::is_same_v<P, bool>) {
        return ScriptValue::from_bool(result);
    } else if constexpr (std::is_same_v<P, int> || std::is_same_v<P, unsigned int> ||
                         std::is_same_v<P, float>) {
        return ScriptValue::from_number(static_cast<float>(result));
    } else if constexpr (std::is_integral_v<P> && std::is_signed_v<P> && sizeof(P) == 8) {
        return ScriptValue::from_int64(result);
    } else if constexpr (std::is_same_v<P, Vector3>) {
        return ScriptValue::from_vector3(result);
    } else if constexpr (std::is_same_v<P, GQuat>) {
        return ScriptValue::from_rotation(result);
    } else if constexpr (std::is_same_v<P, Polar>) {
        return ScriptValue::from_polar(result);
    } else if constexpr (std::is_same_v<P, idstring>) {
        return ScriptValue::from_idstring(result);
    } else if constexpr (std::is_same_v<P, std::string>) {
        return ScriptValue::from_string(std::forward<R>(result));
    } else if constexpr (std::is_same_v<P, ScriptValue>) {
        return std::forward<R>(result);
    } else {
        static_assert(always_false<R>, "no script value for this result type");
    }
}

// Signature words.
template <class A>
constexpr std::string_view type_word() {
    using P = Plain<A>;
    if constexpr (std::is_pointer_v<P> && is_object_class<std::remove_pointer_t<P>>) {
        return std::remove_cv_t<std::remove_pointer_t<P>>::script_name;
    } else if constexpr (std::is_same_v<P, float> || std::is_same_v<P, int> ||
                         std::is_same_v<P, unsigned int>) {
        return "number";
    } else if constexpr (std::is_same_v<P, std::string>) {
        return "string";
    } else if constexpr (std::is_same_v<P, Vector3>) {
        return "Vector3";
    } else if constexpr (std::is_same_v<P, GQuat>) {
        return "Rotation";
    } else if constexpr (std::is_same_v<P, Polar>) {
        return "Polar";
    } else {
        return param_word<P>;
    }
}

// A result's word; empty for none.
template <class R>
constexpr std::string_view result_word() {
    if constexpr (std::is_void_v<R>) {
        return {};
    } else {
        return type_word<R>();
    }
}

}  // namespace detail
}  // namespace kvr::script
