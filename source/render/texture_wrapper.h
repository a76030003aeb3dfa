// The script face of a texture: what scripts hold when a member hands them a
// texture. Its member table is empty; scripts only pass it on to native
// members that take a TextureWrapper (ScriptValue::to_texture_wrapper).
//
// Owned by its native owner like every script-visible object
// (script/library_helper.h). Main thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "script/class.h"

namespace kvr {

class Texture;

class TextureWrapper : public Class<TextureWrapper> {
public:
    static constexpr std::uint32_t class_id = 0x12B02212;
    static constexpr std::string_view script_name = "TextureWrapper";

    static void register_members(script::MemberSet& set);

    // The texture it stands for, which it owns; null for none.
    virtual Texture* wrapped_texture() const { return nullptr; }
};

}  // namespace kvr
