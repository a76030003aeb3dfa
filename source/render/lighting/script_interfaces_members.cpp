// The script members of an effect instance's handle and of its passes'
// handles.
#include "render/custom_sp.h"
#include "render/lighting/script_interfaces.h"
#include "render/material.h"
#include "script/member_binding.h"

namespace tg {

void TextureEffectInstanceInterface::register_members(kvr::script::MemberSet& set) {
    set.add({"modifier", "(name) the pass of that script name; void when there is none"},
            &TextureEffectInstanceInterface::modifier);
    set.add({"setup_sp", "the shader parameters its owner gives; void when there are none"},
            &TextureEffectInstanceInterface::setup_sp);
    set.add({"visibility", "whether its passes are drawn"}, &TextureEffectInstanceInterface::visibility,
            &TextureEffectInstanceInterface::set_visibility);
}

void ModifierScriptInterface::register_members(kvr::script::MemberSet& set) {
    set.add({"material", "the pass's own copy of its material; void when it has none"},
            &ModifierScriptInterface::material);
    set.add({"visibility", "whether the pass is drawn"}, &ModifierScriptInterface::visibility,
            &ModifierScriptInterface::set_visibility);
}

void ClipperScriptInterface::register_members(kvr::script::MemberSet& set) {
    ModifierScriptInterface::register_members(set);
    set.add({"clear", "empties the clip polyline: the pass draws nothing"}, &ClipperScriptInterface::clear);
    set.add({"add_point", "(point) appends a clip-space point to the polyline"},
            &ClipperScriptInterface::add_point);
}

void ModelScriptInterface::register_members(kvr::script::MemberSet& set) {
    ModifierScriptInterface::register_members(set);
    set.add({"set_model", "(model) the model the pass draws; no argument or no model: nothing"},
            &ModelScriptInterface::set_model);
}

void ImageReaderScriptInterface::register_members(kvr::script::MemberSet& set) {
    ModifierScriptInterface::register_members(set);
    set.add({"width", "the read image's width in pixels; 0 without one"}, &ImageReaderScriptInterface::width);
    set.add({"height", "the read image's height in pixels; 0 without one"},
            &ImageReaderScriptInterface::height);
    set.add(
        {"get_pixel", "(x, y) the pixel's colour (r, g, b) from the last read, 0-1; zero outside the image"},
        &ImageReaderScriptInterface::get_pixel);
}

}  // namespace tg
