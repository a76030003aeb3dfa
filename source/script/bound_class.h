// The common overrides of a script-visible class, written once.
//
//     class Camera : public script::BoundClass<Camera, Object3D> {
//     public:
//         static constexpr std::uint32_t script_class_id = 0x...;
//         static constexpr std::string_view script_name = "Camera";
//         static void register_members(script::MemberSet& set);  // camera_members.cpp
//     };
//
// This header is all a bound class's header needs; the file that fills the
// table includes member_binding.h (member_set.h).
//
// BoundClass<T, Base> derives from Base (LibraryHelper or a script-visible
// base) and StaticMemberSet<T>, and answers: description "<" + script_name
// + ">", member_set T's one table, class_id T's id, is_a and cast_to true
// and the object for T's id, otherwise Base's answer (so a Camera also casts
// to Object3D). A class may still override any of these.
#pragma once

#include <cstdint>
#include <string>

#include "script/library_helper.h"

namespace kvr::script {

template <class T, class Base = LibraryHelper>
class BoundClass : public Base, public StaticMemberSet<T> {
public:
    using Base::Base;

    std::string description() const override {
        std::string text(1, '<');
        text += T::script_name;
        text += '>';
        return text;
    }
    MemberSet& member_set() override { return StaticMemberSet<T>::members(); }
    std::uint32_t class_id() const override { return T::script_class_id; }
    bool is_a(std::uint32_t id) const override { return id == T::script_class_id || Base::is_a(id); }
    void* cast_to(std::uint32_t id) override {
        if (id == T::script_class_id) return static_cast<ScriptInterface*>(this);
        return Base::cast_to(id);
    }
};

}  // namespace kvr::script
