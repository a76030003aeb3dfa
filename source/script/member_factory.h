// Member factories: one object per bound native member.
//
// A factory is the member's entry in its class's member table
// (member_set.h) and, through its ScriptClass part, the class of the
// bound-member values it makes: reading member m of an object gives
// (m's factory, the object's handle); calling that value checks and
// converts the arguments (member_conversion.h), calls the native member
// function and wraps its result.
//
// The shapes, each parameterised by the result type R through ReturnType<R>
// (T is the class, const-qualified for a const member function; A1..A6 the
// parameter types as declared):
//   ReturnType<R>::TMReturnOnlyFactory<T>             R (T::*)()
//   ReturnType<R>::TMOneArgumentFactory<T, A1> ... TMSixArgumentFactory
//   ReturnType<R>::TMGeneralFactory<T>                R (T::*)(const ArgumentList&)
//   TMPropertyFactory<Getter, Setter>                 V (T::*)(), void (T::*)(V)
//   TMIDPropertyFactory<Getter, Setter>               V (T::*)(int), void (T::*)(int, V)
//   TMIDMethodFactory<T>                              ScriptValue (T::*)(int, const ArgumentList&)
// MemberSet::add picks the shape from the member function's type, so
// classes rarely name these.
//
// Calls: a list shorter than the member's parameter count is first padded
// with the trailing default values given at registration; then a destroyed
// object throws TSError "Object already destroyed" and a list still too
// short throws TSError "To few arguments to: " + the bound value's type name
// (the object's description, ".", the signature). Extra arguments are
// ignored. Conversion errors leave the object untouched.
//
// Signatures: "<member(number, string):Vector3>", "<member()>",
// "<member(...):object>", "<number property>", "<member>" (id-bound
// members).
//
// Factories live in their member tables for the life of the process; each
// takes one slot of the class table (script_value.h). Main thread only.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "script/member_conversion.h"
#include "script/object_handle_table.h"

namespace kvr::script {

class MemberFactory {
public:
    virtual ~MemberFactory() = default;
    // A bound-member value for the object, one reference counted;
    // publishes the object first.
    virtual ScriptValue make_value(LibraryHelper& object) = 0;
    // The member id the factory passes to its native member; -1 for
    // factories that pass none.
    virtual std::int32_t member_id() const { return -1; }
};

class TMFactoryBase : public MemberFactory, public ScriptClass {
public:
    ScriptValue make_value(LibraryHelper& object) override;
    virtual std::string signature() const { return "<member>"; }

    void set_defaults(std::vector<ScriptValue> defaults) { defaults_ = std::move(defaults); }
    const std::vector<ScriptValue>& defaults() const { return defaults_; }

    // Throws TSError "Object already destroyed" for a null object, and
    // "To few arguments to: ..." when the list is shorter than `needed`.
    void check_arguments(const LibraryHelper* object, std::size_t needed, const ArgumentList& arguments,
                         std::uint32_t handle);
    // A copy of the list; when the defaults can make up the missing
    // arguments, the last (needed - size) defaults are appended in order.
    ArgumentList fill_defaults(const ArgumentList& arguments, std::size_t needed) const;

    void add_ref(std::uint32_t payload) override { handles().add_ref(static_cast<std::int32_t>(payload)); }
    void release(std::uint32_t payload) override { handles().release(static_cast<std::int32_t>(payload)); }
    float to_number(std::uint32_t payload) override;
    std::string to_string(std::uint32_t payload) override;
    bool to_bool(std::uint32_t payload) override;
    std::string type_name(std::uint32_t payload) override;

protected:
    static ObjectHandleTable& handles() { return ObjectHandleTable::instance(); }
    static LibraryHelper* object_of(std::uint32_t payload) {
        return handles().object(static_cast<std::int32_t>(payload));
    }

    // The arguments to convert: the caller's list, or the list padded with
    // defaults in `padded`.
    const ArgumentList& with_defaults(const ArgumentList& arguments, std::size_t needed,
                                      ArgumentList& padded) const {
        if (arguments.size() >= needed || defaults_.empty()) return arguments;
        padded = fill_defaults(arguments, needed);
        return padded;
    }

private:
    std::vector<ScriptValue> defaults_;
};

namespace detail {

// The member-function pointer type of class T (const T: a const member).
template <class R, class T, class... A>
struct MethodPointer {
    using type = R (T::*)(A...);
};
template <class R, class T, class... A>
struct MethodPointer<R, const T, A...> {
    using type = R (T::*)(A...) const;
};

std::string method_signature(const std::vector<std::string>& words, const std::string& result);
std::string property_signature(const std::string& word);

template <class R, class... A>
std::string signature_of() {
    std::string result;
    if constexpr (!std::is_void_v<R>) result = type_word<R>();
    return method_signature({type_word<A>()...}, result);
}

// The table of class T holds only members of T and its bases, so the
// object is a T.
template <class T, class M, class... Arguments>
decltype(auto) invoke_on(LibraryHelper* object, M method, Arguments&&... arguments) {
    assert(dynamic_cast<T*>(object) != nullptr);
    return (static_cast<T*>(object)->*method)(std::forward<Arguments>(arguments)...);
}

// A member function with a fixed list of parameters.
template <class R, class T, class... A>
class ArgumentFactory final : public TMFactoryBase {
public:
    using Method = typename MethodPointer<R, T, A...>::type;
    static_assert(is_object_class<T>, "bound classes derive from LibraryHelper");
    static_assert(sizeof...(A) <= 6, "bound members take at most six parameters");

    explicit ArgumentFactory(Method method) : method_(method) {}

    std::string signature() const override { return signature_of<R, A...>(); }

    ScriptValue call(std::uint32_t payload, ArgumentList& arguments) override {
        constexpr std::size_t needed = sizeof...(A);
        ArgumentList padded;
        const ArgumentList& list = with_defaults(arguments, needed, padded);
        LibraryHelper* const object = object_of(payload);
        check_arguments(object, needed, list, payload);
        return invoke(object, list, std::index_sequence_for<A...>{});
    }

private:
    template <std::size_t... I>
    ScriptValue invoke(LibraryHelper* object, const ArgumentList& list, std::index_sequence<I...>) {
        // Braces convert left to right, so the first bad argument reports.
        std::tuple<typename Param<A>::Stored...> stored{Param<A>::get(list[I])...};
        if constexpr (std::is_void_v<R>) {
            invoke_on<T>(object, method_, Param<A>::pass(std::get<I>(stored))...);
            return {};
        } else {
            return make_result<R>(invoke_on<T>(object, method_, Param<A>::pass(std::get<I>(stored))...));
        }
    }

    Method method_;
};

// A member function that takes the whole argument list as it came.
template <class R, class T>
class GeneralFactory final : public TMFactoryBase {
public:
    using Method = typename MethodPointer<R, T, const ArgumentList&>::type;
    static_assert(is_object_class<T>, "bound classes derive from LibraryHelper");

    explicit GeneralFactory(Method method) : method_(method) {}

    std::string signature() const override {
        std::string result;
        if constexpr (!std::is_void_v<R>) result = type_word<R>();
        return method_signature({"..."}, result);
    }

    ScriptValue call(std::uint32_t payload, ArgumentList& arguments) override {
        LibraryHelper* const object = object_of(payload);
        check_arguments(object, 0, arguments, payload);
        if constexpr (std::is_void_v<R>) {
            invoke_on<T>(object, method_, arguments);
            return {};
        } else {
            return make_result<R>(invoke_on<T>(object, method_, arguments));
        }
    }

private:
    Method method_;
};

}  // namespace detail

template <class R>
struct ReturnType {
    template <class T>
    using TMReturnOnlyFactory = detail::ArgumentFactory<R, T>;
    template <class T, class A1>
    using TMOneArgumentFactory = detail::ArgumentFactory<R, T, A1>;
    template <class T, class A1, class A2>
    using TMTwoArgumentFactory = detail::ArgumentFactory<R, T, A1, A2>;
    template <class T, class A1, class A2, class A3>
    using TMThreeArgumentFactory = detail::ArgumentFactory<R, T, A1, A2, A3>;
    template <class T, class A1, class A2, class A3, class A4>
    using TMFourArgumentFactory = detail::ArgumentFactory<R, T, A1, A2, A3, A4>;
    template <class T, class A1, class A2, class A3, class A4, class A5>
    using TMFiveArgumentFactory = detail::ArgumentFactory<R, T, A1, A2, A3, A4, A5>;
    template <class T, class A1, class A2, class A3, class A4, class A5, class A6>
    using TMSixArgumentFactory = detail::ArgumentFactory<R, T, A1, A2, A3, A4, A5, A6>;
    template <class T>
    using TMGeneralFactory = detail::GeneralFactory<R, T>;
};

// Properties: values that read through the getter when the script needs
// the value (get_value), assign through the setter, and forward calls and
// member lookups to the current value. Once the object is gone they read as
// void and assigning throws TSError "Object already destroyed".
class TMPropertyBase : public TMFactoryBase {
public:
    ScriptValue call(std::uint32_t payload, ArgumentList& arguments) override;
    ScriptValue get_member(std::uint32_t payload, idstring member, bool throw_if_missing) override;

protected:
    // The live object, or TSError "Object already destroyed".
    static LibraryHelper& live_object(std::uint32_t payload);
};

namespace detail {

template <class M>
struct PropertyTraits;
template <class V, class T>
struct PropertyTraits<V (T::*)()> {
    using Class = T;
    using Value = V;
    static constexpr bool with_id = false;
};
template <class V, class T>
struct PropertyTraits<V (T::*)() const> {
    using Class = T;
    using Value = V;
    static constexpr bool with_id = false;
};
template <class V, class T>
struct PropertyTraits<V (T::*)(int)> {
    using Class = T;
    using Value = V;
    static constexpr bool with_id = true;
};
template <class V, class T>
struct PropertyTraits<V (T::*)(int) const> {
    using Class = T;
    using Value = V;
    static constexpr bool with_id = true;
};
template <class M>
struct SetterTraits;
template <class T, class V>
struct SetterTraits<void (T::*)(V)> {
    using Class = T;
    using Value = V;
};
template <class T, class V>
struct SetterTraits<void (T::*)(int, V)> {
    using Class = T;
    using Value = V;
};

}  // namespace detail

namespace detail {

// Both property shapes; the getter's type tells whether they pass an id.
template <class Getter, class Setter>
class PropertyFactory final : public TMPropertyBase {
public:
    using Value = typename PropertyTraits<Getter>::Value;
    static constexpr bool with_id = PropertyTraits<Getter>::with_id;

    // A null setter makes the property read-only (assigning throws the
    // base "cant set this to a value" error).
    PropertyFactory(Getter getter, Setter setter, std::int32_t id = -1)
        : getter_(getter), setter_(setter), id_(id) {}

    std::int32_t member_id() const override { return with_id ? id_ : -1; }
    std::string signature() const override {
        return with_id ? std::string("<member>") : property_signature(type_word<Value>());
    }

    ScriptValue get_value(std::uint32_t payload) override {
        LibraryHelper* const object = object_of(payload);
        if (!object) return {};
        using G = typename PropertyTraits<Getter>::Class;
        if constexpr (with_id) {
            return make_result<Value>(invoke_on<G>(object, getter_, int{id_}));
        } else {
            return make_result<Value>(invoke_on<G>(object, getter_));
        }
    }

    void assign(std::uint32_t payload, ScriptValue value) override {
        if (!setter_) return ScriptClass::assign(payload, std::move(value));
        LibraryHelper& object = live_object(payload);
        using S = typename SetterTraits<Setter>::Class;
        using P = Param<typename SetterTraits<Setter>::Value>;
        typename P::Stored stored = P::get(value);
        if constexpr (with_id) {
            invoke_on<S>(&object, setter_, int{id_}, P::pass(stored));
        } else {
            invoke_on<S>(&object, setter_, P::pass(stored));
        }
    }

private:
    Getter getter_;
    Setter setter_;
    std::int32_t id_;
};

}  // namespace detail

// Getter V (T::*)() [const], setter void (T::*)(V).
template <class Getter, class Setter>
requires(!detail::PropertyTraits<Getter>::with_id) using TMPropertyFactory =
    detail::PropertyFactory<Getter, Setter>;

// Getter V (T::*)(int) [const], setter void (T::*)(int, V), and the id
// both receive.
template <class Getter, class Setter>
requires detail::PropertyTraits<Getter>::with_id using TMIDPropertyFactory =
    detail::PropertyFactory<Getter, Setter>;

// A member function that receives its own member id and the whole list.
template <class T>
class TMIDMethodFactory final : public TMFactoryBase {
public:
    using Method = typename detail::MethodPointer<ScriptValue, T, int, const ArgumentList&>::type;

    TMIDMethodFactory(Method method, std::int32_t id) : method_(method), id_(id) {}

    ScriptValue call(std::uint32_t payload, ArgumentList& arguments) override {
        LibraryHelper* const object = object_of(payload);
        check_arguments(object, 0, arguments, payload);
        return detail::invoke_on<T>(object, method_, int{id_}, arguments);
    }

private:
    Method method_;
    std::int32_t id_;
};

}  // namespace kvr::script
