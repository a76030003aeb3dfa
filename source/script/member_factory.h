// Member factories: one object per bound native member.
//
// A factory is the member's entry in its class's member table
// (member_set.h) and, through its ScriptClass part, the class of the
// bound-member values it makes: reading member m of an object gives
// (m's factory, the object's handle); calling that value checks and
// converts the arguments (member_conversion.h), calls the native member
// function and wraps its result.
//
// Two concrete classes serve every member: MethodFactory and
// PropertyFactory. Each holds the member function pointers with their type
// erased and a thunk, one small function per signature shape that restores
// the type, converts and calls; so binding a member costs a function, not a
// class. The shapes, each by its historical name (all of them name one of
// the two classes and are made from the member function pointer):
//   ReturnType<R>::TMReturnOnlyFactory<T>             R (T::*)()
//   ReturnType<R>::TMOneArgumentFactory<T, A1> ... TMSixArgumentFactory
//   ReturnType<R>::TMGeneralFactory<T>                R (T::*)(const ArgumentList&)
//   TMIDMethodFactory<T>                              ScriptValue (T::*)(int, const ArgumentList&)
//   TMPropertyFactory<Getter, Setter>                 V (T::*)(), void (T::*)(V)
//   TMIDPropertyFactory<Getter, Setter>               V (T::*)(int), void (T::*)(int, V)
// (T const-qualified for a const member function; A1..A6 the parameter
// types as declared.) MemberSet::add picks the shape from the member
// function's type, so classes rarely name these.
//
// Calls: a list shorter than the member's parameter count is first padded
// with the trailing default values given at registration; then a destroyed
// object throws TSError "Object already destroyed" and a list still too
// short throws TSError "To few arguments to: " + the bound value's type name
// (the object's description, ".", the signature), then the member and how
// many it takes: " (World.spawn_unit takes 3 or 4 arguments, 1 given)"
// (those of a member bound by id are not named). Extra arguments are
// ignored, and said at the calling script's line ("[Script] <line>:
// World.spawn_unit takes 3 or 4 arguments, 5 given; the last 1 is not
// used"). Conversion errors leave the object untouched and name the
// argument and the member after the conversion's text (detail::
// argument_error); an error a member itself throws (TSError) that names
// no member gets " (in World.spawn_unit)" after its text.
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
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "script/member_conversion.h"
#include "script/member_set.h"
#include "script/object_handle_table.h"

namespace kvr::script {

class TMFactoryBase : public MemberFactory, public ScriptClass {
public:
    ScriptValue make_value(LibraryHelper& object) override;
    virtual std::string signature() const { return "<member>"; }

    void set_defaults(std::vector<ScriptValue> defaults) { defaults_ = std::move(defaults); }
    const std::vector<ScriptValue>& defaults() const { return defaults_; }

    // Throws TSError "Object already destroyed" for a null object, and
    // "To few arguments to: ..." when the list is shorter than `needed`;
    // given the member's id (not -1), the text goes on with the member and
    // its counts: " (World.spawn_unit takes 3 or 4 arguments, 1 given)",
    // `given` being what the script passed.
    void check_arguments(const LibraryHelper* object, std::size_t needed, const ArgumentList& arguments,
                         std::uint32_t handle, std::int32_t member = -1, std::size_t given = 0);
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

private:
    std::vector<ScriptValue> defaults_;
};

namespace detail {

// A member function pointer of any class and signature, kept as its bytes;
// the thunk that knows the type reads it back.
class MemberPointer {
public:
    MemberPointer() = default;
    template <class M>
    explicit MemberPointer(M method) {
        static_assert(std::is_member_function_pointer_v<M> && sizeof(M) <= sizeof(bytes_));
        std::memcpy(bytes_, &method, sizeof(M));
    }
    template <class M>
    M get() const {
        M method;
        std::memcpy(&method, bytes_, sizeof(M));
        return method;
    }

private:
    alignas(void*) unsigned char bytes_[2 * sizeof(void*)] = {};
};

// The member-function pointer type of class T (const T: a const member).
template <class R, class T, class... A>
struct MethodPointer {
    using type = R (T::*)(A...);
};
template <class R, class T, class... A>
struct MethodPointer<R, const T, A...> {
    using type = R (T::*)(A...) const;
};

// The signature words of a member: the result's first (empty for none),
// then one per parameter.
template <class R, class... A>
inline constexpr std::string_view signature_words[] = {result_word<R>(), type_word<A>()...};

std::string method_signature(const std::string_view* words, std::size_t parameters);
std::string general_signature(std::string_view result);
std::string property_signature(std::string_view word);

// The table of class T holds only members of T and its bases, so the
// object is a T.
template <class T>
T* as(LibraryHelper* object) {
    assert(dynamic_cast<T*>(object) != nullptr);
    return static_cast<T*>(object);
}

// "World.spawn_unit": the object's class and the member's name; the class
// alone for a member of no id (-1).
std::string member_title(const LibraryHelper* object, std::int32_t member);

// Throws TSError: the conversion's text, then which argument of which
// member it was, and the kind wanted: "Value is not of type <vector3>, it
// is of type <number> (World.spawn_unit: argument 2, a Vector3)". An index
// of -1 is an assignment: "(assigned to Camera.fov, a number)".
[[noreturn]] void argument_error(const TSError& error, const LibraryHelper* object, std::int32_t member,
                                 std::int32_t index, std::string_view kind);

// One argument converted; a refusal names the argument and the member.
template <class P>
typename P::Stored convert_argument(const ScriptValue& value, const LibraryHelper* object,
                                    std::int32_t member, std::int32_t index, std::string_view kind) {
    try {
        return P::get(value);
    } catch (const TSError& error) {
        argument_error(error, object, member, index, kind);
    }
}

// Converted arguments, held in order: a braced list converts left to
// right, so the first bad argument is the one that reports.
template <std::size_t I, class S>
struct Slot {
    S value;
};
template <class Indices, class... S>
struct Slots;
template <std::size_t... I, class... S>
struct Slots<std::index_sequence<I...>, S...> : Slot<I, S>... {};

// The thunk of a member with fixed parameters.
template <class R, class T, class Indices, class... A>
struct FixedCall;
template <class R, class T, std::size_t... I, class... A>
struct FixedCall<R, T, std::index_sequence<I...>, A...> {
    static ScriptValue thunk(const MemberPointer& pointer, LibraryHelper* object, const ArgumentList& list,
                             [[maybe_unused]] std::int32_t id) {
        using Method = typename MethodPointer<R, T, A...>::type;
        [[maybe_unused]] Slots<std::index_sequence<I...>, typename ParamOf<T, A>::Stored...> stored{
            {convert_argument<ParamOf<T, A>>(list[I], object, id, static_cast<std::int32_t>(I),
                                             type_word<A>())}...};
        T* const target = as<T>(object);
        const Method method = pointer.get<Method>();
        if constexpr (std::is_void_v<R>) {
            (target->*method)(
                ParamOf<T, A>::pass(static_cast<Slot<I, typename ParamOf<T, A>::Stored>&>(stored).value)...);
            return {};
        } else {
            return make_result<R>((target->*method)(
                ParamOf<T, A>::pass(static_cast<Slot<I, typename ParamOf<T, A>::Stored>&>(stored).value)...));
        }
    }
};

}  // namespace detail

// Every bound member function: fixed parameters, the whole list, or the
// member's own id and the list.
class MethodFactory final : public TMFactoryBase {
public:
    // Converts the checked list and calls the member on the object.
    using Thunk = ScriptValue (*)(const detail::MemberPointer& method, LibraryHelper* object,
                                  const ArgumentList& arguments, std::int32_t id);
    enum class Shape : std::uint8_t { fixed, whole_list, with_id };

    // What the factory needs of a member function, its type erased.
    struct Binding {
        Thunk thunk;
        detail::MemberPointer method;
        const std::string_view* words;  // result word, then one per parameter
        std::uint8_t parameters;
        Shape shape;
    };

    // The shape follows the member function's type.
    template <class R, class T, class... A>
    static Binding bind(R (T::*method)(A...)) {
        return bind_shape<R, T, A...>(method);
    }
    template <class R, class T, class... A>
    static Binding bind(R (T::*method)(A...) const) {
        return bind_shape<R, const T, A...>(method);
    }

    // `id` is what an id-bound member receives.
    MethodFactory(const Binding& binding, std::int32_t id) : binding_(binding), id_(id) {}
    template <class M>
    requires std::is_member_function_pointer_v<M>
    explicit MethodFactory(M method, std::int32_t id = -1) : MethodFactory(bind(method), id) {}

    std::string signature() const override;
    ScriptValue call(std::uint32_t payload, ArgumentList& arguments) override;

private:
    // Says at the calling script's line that the last arguments are not
    // used; nothing for a native caller.
    void say_extra_arguments(const LibraryHelper* object, std::size_t given) const;

    template <class R, class T>
    static ScriptValue list_thunk(const detail::MemberPointer& method, LibraryHelper* object,
                                  const ArgumentList& arguments, std::int32_t) {
        using Method = typename detail::MethodPointer<R, T, const ArgumentList&>::type;
        if constexpr (std::is_void_v<R>) {
            (detail::as<T>(object)->*method.get<Method>())(arguments);
            return {};
        } else {
            return detail::make_result<R>((detail::as<T>(object)->*method.get<Method>())(arguments));
        }
    }
    template <class T>
    static ScriptValue id_thunk(const detail::MemberPointer& method, LibraryHelper* object,
                                const ArgumentList& arguments, std::int32_t id) {
        using Method = typename detail::MethodPointer<ScriptValue, T, int, const ArgumentList&>::type;
        return (detail::as<T>(object)->*method.get<Method>())(int{id}, arguments);
    }

    template <class R, class T, class... A, class M>
    static Binding bind_shape(M method) {
        static_assert(detail::is_object_class<T>, "bound classes derive from LibraryHelper");
        using List = void(A...);
        if constexpr (std::is_same_v<List, void(const ArgumentList&)>) {
            return {&list_thunk<R, T>, detail::MemberPointer(method), detail::signature_words<R>, 0,
                    Shape::whole_list};
        } else if constexpr (std::is_same_v<List, void(int, const ArgumentList&)> &&
                             std::is_same_v<R, ScriptValue>) {
            return {&id_thunk<T>, detail::MemberPointer(method), nullptr, 0, Shape::with_id};
        } else {
            static_assert(sizeof...(A) <= 6, "bound members take at most six parameters");
            return {&detail::FixedCall<R, T, std::index_sequence_for<A...>, A...>::thunk, detail::MemberPointer(method),
                    detail::signature_words<R, A...>,
                    sizeof...(A), Shape::fixed};
        }
    }

    Binding binding_;
    std::int32_t id_;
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
    static constexpr bool with_id = false;
};
template <class T, class V>
struct SetterTraits<void (T::*)(int, V)> {
    using Class = T;
    using Value = V;
    static constexpr bool with_id = true;
};

}  // namespace detail

// Both property shapes; the getter's type tells whether they pass an id.
class PropertyFactory final : public TMPropertyBase {
public:
    using Getter = ScriptValue (*)(const detail::MemberPointer& getter, LibraryHelper* object, std::int32_t id);
    using Setter = void (*)(const detail::MemberPointer& setter, LibraryHelper* object, std::int32_t id,
                            const ScriptValue& value);

    struct Binding {
        Getter get;
        Setter set;  // null: read-only
        detail::MemberPointer getter;
        detail::MemberPointer setter;
        std::string_view word;
        bool with_id;
    };

    // A null setter (or nullptr) makes the property read-only (assigning
    // throws the base "cant set this to a value" error).
    template <class G, class S>
    static Binding bind(G getter, S setter) {
        using Traits = detail::PropertyTraits<G>;
        Binding binding{&get_thunk<G>, nullptr, detail::MemberPointer(getter), {},
                        detail::type_word<typename Traits::Value>(), Traits::with_id};
        if constexpr (!std::is_null_pointer_v<S>) {
            if (setter) {
                binding.set = &set_thunk<S>;
                binding.setter = detail::MemberPointer(setter);
            }
        }
        return binding;
    }

    PropertyFactory(const Binding& binding, std::int32_t id) : binding_(binding), id_(id) {}
    template <class G, class S>
    PropertyFactory(G getter, S setter, std::int32_t id = -1) : PropertyFactory(bind(getter, setter), id) {}

    std::int32_t member_id() const override { return binding_.with_id ? id_ : -1; }
    std::string signature() const override;
    bool writable() const { return binding_.set != nullptr; }
    ScriptValue get_value(std::uint32_t payload) override;
    void assign(std::uint32_t payload, ScriptValue value) override;

private:
    template <class G>
    static ScriptValue get_thunk(const detail::MemberPointer& getter, LibraryHelper* object, std::int32_t id) {
        using Traits = detail::PropertyTraits<G>;
        auto* const target = detail::as<typename Traits::Class>(object);
        if constexpr (Traits::with_id) {
            return detail::make_result<typename Traits::Value>((target->*getter.get<G>())(int{id}));
        } else {
            return detail::make_result<typename Traits::Value>((target->*getter.get<G>())());
        }
    }
    template <class S>
    static void set_thunk(const detail::MemberPointer& setter, LibraryHelper* object, std::int32_t id,
                          const ScriptValue& value) {
        using Traits = detail::SetterTraits<S>;
        using P = detail::Param<typename Traits::Value>;
        // An id property's id is its own, no member name.
        typename P::Stored stored = detail::convert_argument<P>(value, object, Traits::with_id ? -1 : id, -1,
                                                                detail::type_word<typename Traits::Value>());
        auto* const target = detail::as<typename Traits::Class>(object);
        if constexpr (Traits::with_id) {
            (target->*setter.get<S>())(int{id}, P::pass(stored));
        } else {
            (target->*setter.get<S>())(P::pass(stored));
        }
    }

    Binding binding_;
    std::int32_t id_;
};

namespace detail {
// Enter a new factory under the name (member_factory.cpp).
void add_method(MemberSet& set, std::string_view name, const MethodFactory::Binding& binding,
                std::vector<ScriptValue> defaults);
void add_property(MemberSet& set, std::string_view name, const PropertyFactory::Binding& binding);
}  // namespace detail

// The historical names of the shapes (see the top of this file).
template <class R>
struct ReturnType {
    template <class T>
    using TMReturnOnlyFactory = MethodFactory;
    template <class T, class A1>
    using TMOneArgumentFactory = MethodFactory;
    template <class T, class A1, class A2>
    using TMTwoArgumentFactory = MethodFactory;
    template <class T, class A1, class A2, class A3>
    using TMThreeArgumentFactory = MethodFactory;
    template <class T, class A1, class A2, class A3, class A4>
    using TMFourArgumentFactory = MethodFactory;
    template <class T, class A1, class A2, class A3, class A4, class A5>
    using TMFiveArgumentFactory = MethodFactory;
    template <class T, class A1, class A2, class A3, class A4, class A5, class A6>
    using TMSixArgumentFactory = MethodFactory;
    template <class T>
    using TMGeneralFactory = MethodFactory;
};
template <class T>
using TMIDMethodFactory = MethodFactory;
template <class Getter, class Setter>
requires(!detail::PropertyTraits<Getter>::with_id) using TMPropertyFactory = PropertyFactory;
template <class Getter, class Setter>
requires detail::PropertyTraits<Getter>::with_id using TMIDPropertyFactory = PropertyFactory;

}  // namespace kvr::script
