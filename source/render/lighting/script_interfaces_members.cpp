// The script members of an effect instance's handle and of its passes'
// handles.
#include "render/custom_sp.h"
#include "render/lighting/script_interfaces.h"
#include "render/material.h"
#include "script/member_binding.h"

namespace tg {

void TextureEffectInstanceInterface::register_members(kvr::script::MemberSet& set) {
    set.add("modifier", &TextureEffectInstanceInterface::modifier);
    set.add("setup_sp", &TextureEffectInstanceInterface::setup_sp);
    set.add("visibility", &TextureEffectInstanceInterface::visibility,
            &TextureEffectInstanceInterface::set_visibility);
}

void ModifierScriptInterface::register_members(kvr::script::MemberSet& set) {
    set.add("material", &ModifierScriptInterface::material);
    set.add("visibility", &ModifierScriptInterface::visibility, &ModifierScriptInterface::set_visibility);
}

void ClipperScriptInterface::register_members(kvr::script::MemberSet& set) {
    ModifierScriptInterface::register_members(set);
    set.add("clear", &ClipperScriptInterface::clear);
    set.add("add_point", &ClipperScriptInterface::add_point);
}

void ModelScriptInterface::register_members(kvr::script::MemberSet& set) {
    ModifierScriptInterface::register_members(set);
    set.add("set_model", &ModelScriptInterface::set_model);
}

void ImageReaderScriptInterface::register_members(kvr::script::MemberSet& set) {
    ModifierScriptInterface::register_members(set);
    set.add("width", &ImageReaderScriptInterface::width);
    set.add("height", &ImageReaderScriptInterface::height);
    set.add("get_pixel", &ImageReaderScriptInterface::get_pixel);
}

}  // namespace tg
