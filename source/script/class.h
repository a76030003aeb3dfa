// A class's identity, declared once.
//
//     class Camera : public Class<Camera, Object3D> {
//     public:
//         static constexpr std::uint32_t class_id = 0x46bf31a7;
//         static constexpr std::string_view script_name = "Camera";
//         static void register_members(script::MemberSet& set);  // camera_members.cpp
//         ...
//     };
//
// Class<T, Base, More...> derives from Base and More... (in that order) and
// writes the overrides that follow from T's constants:
// - when one of the bases is of the object model (RTTI, persistent_object.h):
//   type_id() is T::class_id, and is_kind_of(id) is true for T::class_id and
//   for every id that one of the bases answers (a base outside the object
//   model answers its class id, if it has one: Renderable is also an
//   EventPublisher);
// - when one of the bases is script-visible (script::LibraryHelper), the
//   class gets its member table (script::StaticMemberSet<T>, filled by
//   T::register_members) and answers: description "<" + T::script_name +
//   ">", member_set T's table, class_id() T::class_id, is_a true for
//   T::class_id and what the script-visible base answers (the script chain
//   only: a class whose scripts test the object-model kinds, as Object3D,
//   says so in its own is_a), and cast_to the object's ScriptInterface part
//   for T::class_id, otherwise the base's answer.
// Script-visible classes are script::LibraryHelper's by default:
// Class<Application> is one that scripts see and nothing else.
//
// Answers that differ on purpose are declared, not written:
// - a class whose scripts may cast to it but which answers no class id sets
//   `static constexpr bool answers_class_id = false;` (is_a then stays the
//   base's and class_id() is 0 or the base's);
// - a class that answers another class's id from class_id() names it in
//   `static constexpr std::uint32_t answered_class_id` (is_a and cast_to
//   still know its own); class_id() cannot be written by a class that
//   declares the constant class_id, the names clash;
// - a script-visible class without an id of its own (Application) declares
//   no class_id: class_id(), is_a and cast_to stay the base's;
// - a class that declares another class's id (Underlay, a stand-in while a
//   file loads) sets `static constexpr bool owns_class_id = false;`, so
//   that kind_cast does not take the other class's objects for it;
// - a class whose member table is not one per class (a StatsBlock's is its
//   layout's) declares no static register_members and writes member_set.
//
// A class of the object model is named its class id's owner
// (class_id_owner), which kind_cast<T>(object) of persistent_object.h, the
// checked down-cast, asks for: the object as a T when it is kind of
// T::class_id, else null.
//
// The class's registration line (registry.h) makes its member table at
// start-up and, for persistent classes, gives the object factory its
// creation function. Every persistent class is also noted in the census of
// persistent_object.h, so that a class that archives hold but nobody
// registered shows. A class may still override any of these itself but
// class_id().
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "script/library_helper.h"
#include "utility/objects/persistent_object.h"

namespace kvr {

namespace class_detail {

template <class B>
constexpr bool has_kinds = std::is_base_of_v<RTTI, B>;
template <class B>
constexpr bool is_scripted = std::is_base_of_v<script::LibraryHelper, B>;

// A static constant, not LibraryHelper's class_id() that T inherits.
template <class T>
constexpr bool has_class_id = requires {
    { T::class_id } -> std::convertible_to<std::uint32_t>;
};

// A base's kinds: its own kind test, or its id for a base outside the
// object model (EventPublisher); none for RTTI itself or a base without id.
template <class B>
bool base_kind_of(const B& object, std::uint32_t id) {
    if constexpr (!has_class_id<B>) {
        return false;
    } else if constexpr (has_kinds<B>) {
        return object.B::is_kind_of(id);
    } else {
        return id == B::class_id;
    }
}

// Notes a persistent class in the census (persistent_object.h).
template <class T>
bool note_class() {
    if constexpr (std::is_base_of_v<PersistentObject, T>) {
        PersistentObject* (*create)() = nullptr;
        if constexpr (is_archived<T>()) create = &create_object<T>;
        note_persistent_class({T::class_id, typeid(T).name(), create});
    }
    return true;
}

template <class T>
constexpr bool answers_class_id() {
    if constexpr (!has_class_id<T>) {
        return false;
    } else if constexpr (requires { T::answers_class_id; }) {
        return T::answers_class_id;
    } else {
        return true;
    }
}

template <class T>
constexpr bool has_member_table = requires(script::MemberSet& set) {
    T::register_members(set);
};

// The bases, with the object model's identity when one of them has it.
template <class T, class Base, class... More>
class Bases : public Base, public More... {
public:
    using Base::Base;
    Bases() = default;
    // Inherited constructors leave out the base's copy constructor: a class
    // made as a copy of an object of its base (a model instance) uses this.
    explicit Bases(const Base& base) : Base(base) {}
};

template <class T, class Base, class... More>
    requires(has_kinds<Base> || (has_kinds<More> || ...))
class Bases<T, Base, More...> : public Base, public More... {
public:
    using Base::Base;
    Bases() = default;
    explicit Bases(const Base& base) : Base(base) {}

    using class_id_owner = T;

    bool is_kind_of(std::uint32_t id) const override {
        return id == T::class_id || base_kind_of<Base>(*this, id) || (base_kind_of<More>(*this, id) || ...);
    }
    std::uint32_t type_id() const override {
        (void)noted_;
        return T::class_id;
    }

private:
    // Made in every program whose code has objects of T.
    static inline const bool noted_ = note_class<T>();
};

// The bases, then the script identity when one of them is script-visible.
template <class T, class Base, class... More>
class Identity : public Bases<T, Base, More...> {
public:
    using Bases<T, Base, More...>::Bases;
};

template <class T, class Base, class... More>
    requires(is_scripted<Base> || (is_scripted<More> || ...))
class Identity<T, Base, More...> : public Bases<T, Base, More...>, public script::StaticMemberSet<T> {
    using Inherited = Bases<T, Base, More...>;

public:
    using Inherited::Inherited;

    std::string description() const override {
        std::string text(1, '<');
        text += T::script_name;
        text += '>';
        return text;
    }
    script::MemberSet& member_set() override {
        if constexpr (has_member_table<T>) {
            return script::StaticMemberSet<T>::members();
        } else {
            static_assert(!std::is_same_v<decltype(&T::member_set), decltype(&Identity::member_set)>,
                          "a class without a static register_members writes member_set");
            return static_cast<T&>(*this).T::member_set();
        }
    }
    std::uint32_t class_id() const override {
        if constexpr (requires { T::answered_class_id; }) {
            return T::answered_class_id;
        } else if constexpr (answers_class_id<T>()) {
            return T::class_id;
        } else {
            return Inherited::class_id();
        }
    }
    bool is_a(std::uint32_t id) const override {
        if constexpr (answers_class_id<T>()) {
            if (id == T::class_id) return true;
        }
        return Inherited::is_a(id);
    }
    void* cast_to(std::uint32_t id) override {
        if constexpr (has_class_id<T>) {
            if (id == T::class_id) return static_cast<script::ScriptInterface*>(this);
        }
        return Inherited::cast_to(id);
    }
};

}  // namespace class_detail

template <class T, class Base = script::LibraryHelper, class... More>
class Class : public class_detail::Identity<T, Base, More...> {
public:
    using class_detail::Identity<T, Base, More...>::Identity;
};

}  // namespace kvr
