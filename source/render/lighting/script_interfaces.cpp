#include "render/lighting/script_interfaces.h"

#include "render/custom_sp.h"
#include "render/lighting/modifiers.h"
#include "render/lighting/pass_geometry.h"

namespace tg {

TextureEffectInstanceInterface::ModifierScriptInterface* TextureEffectInstanceInterface::modifier(
    idstring name) const {
    const auto found = modifiers.find(name);
    return found != modifiers.end() ? dynamic_cast<ModifierScriptInterface*>(found->second) : nullptr;
}

kvr::CustomShaderParameterSource* TextureEffectInstanceInterface::setup_sp() const {
    return kvr::kind_cast<kvr::CustomShaderParameterSource>(setup.extra_source);
}

std::unique_ptr<kvr::script::LibraryHelper> Modifier::create_script_interface() {
    return std::make_unique<ModifierScriptInterface>(*this);
}

std::unique_ptr<kvr::script::LibraryHelper> ClipperModifier::create_script_interface() {
    return std::make_unique<ClipperScriptInterface>(*this, geometry);
}

std::unique_ptr<kvr::script::LibraryHelper> ModelModifier::create_script_interface() {
    return std::make_unique<ModelScriptInterface>(*this, geometry);
}

std::unique_ptr<kvr::script::LibraryHelper> ImageReaderModifier::create_script_interface() {
    return std::make_unique<ImageReaderScriptInterface>(*this, *this);
}

void ClipperScriptInterface::clear() { geometry.clear(); }

void ClipperScriptInterface::add_point(const kvr::Vector3& point) { geometry.add_point(point); }

void ModelScriptInterface::set_model(const kvr::script::ArgumentList& arguments) {
    geometry.set_model(arguments.empty() ? kvr::script::ScriptValue() : arguments[0]);
}

std::int32_t ImageReaderScriptInterface::width() const { return reader_pass.width(); }

std::int32_t ImageReaderScriptInterface::height() const { return reader_pass.height(); }

kvr::Vector3 ImageReaderScriptInterface::get_pixel(std::int32_t x, std::int32_t y) const {
    return reader_pass.get_pixel(x, y);
}

}  // namespace tg
