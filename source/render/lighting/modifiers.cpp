#include "render/lighting/modifiers.h"

#include <bit>
#include <cstring>

#include "render/material.h"
#include "render/render_device.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/texture.h"
#include "scene/camera.h"
#include "script/interned_name.h"
#include "xml/xml_node.h"

namespace tg {

using kvr::script::interned;

namespace {

void add_sources(GeometryBase& geometry, kvr::CustomSP* own, const EffectInstance& instance, kvr::Material* material) {
    geometry.custom_sources.add_source(own);
    geometry.custom_sources.add_source(instance.setup().extra_source);
    geometry.custom_sources.add_source(material);
}

float reciprocal(std::int32_t size) { return size > 0 ? 1.0f / static_cast<float>(static_cast<std::uint32_t>(size)) : 0.0f; }

kvr::Vector3 inverse_resolution(const kvr::Texture* texture) {
    if (texture == nullptr) return {};
    return {reciprocal(texture->format().width), reciprocal(texture->format().height), 0.0f};
}

}  // namespace

// --- parameters -------------------------------------------------------------------

bool ClipperModifierParameters::parse(const kvr::XMLNode& element) {
    ModifierParameters::parse(element);
    element.read_bool(clear, interned<"clear">());
    return true;
}

std::unique_ptr<Modifier> ClipperModifierParameters::create_modifier(EffectInstance& instance) const {
    return std::make_unique<ClipperModifier>(instance, *this);
}

bool ImageReaderModifierParameters::parse(const kvr::XMLNode& element) {
    ModifierParameters::parse(element);
    element.read_id(source, interned<"src">());
    return true;
}

std::unique_ptr<Modifier> ImageReaderModifierParameters::create_modifier(EffectInstance& instance) const {
    return std::make_unique<ImageReaderModifier>(instance, *this);
}

bool TextureFilterModifierParameters::parse(const kvr::XMLNode& element) {
    ModifierParameters::parse(element);
    element.read_bool(bake_taps, interned<"bake_filter_taps">());
    return element.read_id(source, interned<"src">()) && element.read_id(filter, interned<"filter">());
}

std::unique_ptr<Modifier> TextureFilterModifierParameters::create_modifier(EffectInstance& instance) const {
    return std::make_unique<TextureFilterModifier>(instance, *this);
}

bool CombinerModifierParameters::parse(const kvr::XMLNode& element) {
    ModifierParameters::parse(element);
    element.read_float(depth, interned<"depth">());
    const auto& channels = kvr::Material::channel_names();
    for (std::size_t channel = 0; channel < channels.size(); ++channel) {
        idstring target;
        if (element.read_id(target, channels[channel]))
            bindings.push_back({static_cast<std::int32_t>(channel), target});
    }
    return true;
}

std::unique_ptr<Modifier> CombinerModifierParameters::create_modifier(EffectInstance& instance) const {
    return std::make_unique<CombinerModifier>(instance, *this);
}

std::unique_ptr<Modifier> ModelModifierParameters::create_modifier(EffectInstance& instance) const {
    return std::make_unique<ModelModifier>(instance, *this);
}

kvr::Texture* bound_texture(const EffectInstance& instance, const TextureChannelBinding& binding) {
    kvr::Texture* target = instance.render_target(binding.target);
    return target != nullptr ? target : instance.setup().default_source;
}

// --- clipper ------------------------------------------------------------------------

ClipperModifier::ClipperModifier(EffectInstance& instance, const ClipperModifierParameters& given)
    : Modifier(instance, given), clear(given.clear) {
    add_sources(geometry, nullptr, instance, material);
}

void ClipperModifier::render(EffectInstance& instance, kvr::RenderDevice* device) {
    bind_destination(instance, device);
    if (clear) device->clear(kvr::clear_surface);
    geometry.set_render_template(current_template());
    geometry.render(device);
}

// --- combiner -------------------------------------------------------------------------

void CombinerModifier::DepthSP::declare_variables(kvr::CustomSPTable& table) {
    table.insert(interned<"depth">(), kvr::custom_kind::float_value, -1);
    table.insert(interned<"depth_clip_space">(), kvr::custom_kind::float_value, -1);
    table.insert(interned<"depth_clip_space_state">(), kvr::custom_kind::state, -1);
}

float CombinerModifier::DepthSP::float_value(idstring name) {
    if (name == interned<"depth">()) return owner_.depth;
    if (name == interned<"depth_clip_space">()) return owner_.depth_clip_space();
    return 0.0f;
}

std::int32_t CombinerModifier::DepthSP::state_value(idstring name) {
    if (name != interned<"depth_clip_space_state">()) return 0;
    return std::bit_cast<std::int32_t>(owner_.depth_clip_space());
}

CombinerModifier::CombinerModifier(EffectInstance& instance, const CombinerModifierParameters& given)
    : Modifier(instance, given), depth_sp(*this), depth(given.depth), geometry(material) {
    add_sources(geometry, &depth_sp, instance, material);
    std::int32_t set = 0;
    for (const TextureChannelBinding& binding : given.bindings) {
        kvr::Texture* texture = bound_texture(instance, binding);
        // Only the first four bindings get coordinates.
        if (set < SquareGeometry::coordinate_set_count) geometry.set_texture(binding.channel, set, texture);
        else geometry.bindings[binding.channel].texture = texture;
        ++set;
    }
}

float CombinerModifier::depth_clip_space() const {
    const kvr::RenderingEnvironment* environment = kvr::RenderingEnvironment::instance();
    if (environment == nullptr || environment->camera == nullptr || depth == 0.0f) return 0.0f;
    const kvr::Matrix4& p = environment->camera->projection_matrix();
    return (depth * p.m[2][2] + p.m[3][2]) / depth;
}

void CombinerModifier::render(EffectInstance& instance, kvr::RenderDevice* device) {
    bind_destination(instance, device);
    geometry.set_render_template(current_template());
    geometry.render(device);
}

void CombinerModifier::forget_texture(const kvr::Texture* texture) {
    Modifier::forget_texture(texture);
    geometry.forget_texture(texture);
}

// --- model ------------------------------------------------------------------------------

ModelModifier::ModelModifier(EffectInstance& instance, const CombinerModifierParameters& given)
    : Modifier(instance, given) {
    add_sources(geometry, nullptr, instance, material);
    for (const TextureChannelBinding& binding : given.bindings)
        geometry.textures[binding.channel] = bound_texture(instance, binding);
    geometry.set_render_template(current_template());
}

void ModelModifier::render(EffectInstance& instance, kvr::RenderDevice* device) {
    bind_destination(instance, device);
    geometry.set_render_template(current_template());
    geometry.render(device);
}

void ModelModifier::forget_texture(const kvr::Texture* texture) {
    Modifier::forget_texture(texture);
    geometry.forget_texture(texture);
}

// --- image reader -----------------------------------------------------------------------

ImageReaderModifier::ImageReaderModifier(EffectInstance& instance, const ImageReaderModifierParameters& given)
    : Modifier(instance, given), source(instance.simple_render_target(given.source)) {
    if (source != nullptr) buffer.resize(static_cast<std::size_t>(std::max<std::int64_t>(source->format().byte_size(), 0)));
}

void ImageReaderModifier::render(EffectInstance& /*instance*/, kvr::RenderDevice* device) {
    if (source == nullptr) return;
    // A target that changed size since is read at its new size.
    const auto bytes = static_cast<std::size_t>(std::max<std::int64_t>(source->format().byte_size(), 0));
    if (buffer.size() != bytes) buffer.assign(bytes, 0);
    if (!buffer.empty()) device->read_render_target(source, buffer.data());
}

void ImageReaderModifier::forget_texture(const kvr::Texture* texture) {
    Modifier::forget_texture(texture);
    if (source == texture) source = nullptr;
}

std::int32_t ImageReaderModifier::width() const { return source != nullptr ? source->format().width : 0; }

std::int32_t ImageReaderModifier::height() const { return source != nullptr ? source->format().height : 0; }

kvr::Vector3 ImageReaderModifier::get_pixel(std::int32_t x, std::int32_t y) const {
    if (source == nullptr || x < 0 || y < 0 || x >= width() || y >= height()) return {};
    const std::int32_t code = source->format().code;
    const std::size_t at = (static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * static_cast<std::size_t>(width())) *
                           static_cast<std::size_t>(kvr::bytes_per_pixel(code));
    if (code == 16 && at + 4 <= buffer.size()) {
        float f = 0.0f;
        std::memcpy(&f, buffer.data() + at, sizeof f);
        return {f, f, f};
    }
    if (code == kvr::format_a8r8g8b8 && at + 4 <= buffer.size()) {
        const std::uint8_t* p = buffer.data() + at;
        return {static_cast<float>(p[2]) / 255.0f, static_cast<float>(p[1]) / 255.0f, static_cast<float>(p[0]) / 255.0f};
    }
    return {};
}

// --- texture filter ---------------------------------------------------------------------

void TextureFilterModifier::FilterCustomSP::declare_variables(kvr::CustomSPTable& table) {
    for (const idstring weight : {interned<"weight0">(), interned<"weight1">(), interned<"weight2">(), interned<"weight3">()})
        table.insert(weight, kvr::custom_kind::float_value, -1);
    for (const idstring tap : {interned<"tap0">(), interned<"tap1">(), interned<"tap2">(), interned<"tap3">()})
        table.insert(tap, kvr::custom_kind::vector, -1);
    table.insert(interned<"src_texture">(), kvr::custom_kind::texture, 0);
    table.insert(interned<"samples">(), kvr::custom_kind::vector_list, -1);
    table.insert(interned<"inv_source_resolution">(), kvr::custom_kind::vector, -1);
    table.insert(interned<"inv_dest_resolution">(), kvr::custom_kind::vector, -1);
}

// The weights reach the shader as the taps' third components.
float TextureFilterModifier::FilterCustomSP::float_value(idstring /*name*/) { return 0.0f; }

const kvr::Vector3& TextureFilterModifier::FilterCustomSP::vector_value(idstring name) {
    static kvr::Vector3 result;
    result = {};
    const idstring taps[4] = {interned<"tap0">(), interned<"tap1">(), interned<"tap2">(), interned<"tap3">()};
    for (std::size_t i = 0; i < 4; ++i) {
        if (name != taps[i]) continue;
        if (owner_.filter != nullptr && i < owner_.filter->samples.size()) {
            const FilterSample& sample = owner_.filter->samples[i];
            result = {sample.x_offset, sample.y_offset, sample.weight};
        }
        return result;
    }
    if (name == interned<"inv_source_resolution">()) result = inverse_resolution(owner_.current_source);
    if (name == interned<"inv_dest_resolution">()) result = inverse_resolution(owner_.destination);
    return result;
}

kvr::Texture* TextureFilterModifier::FilterCustomSP::texture_value(idstring /*name*/) { return owner_.current_source; }

const std::vector<kvr::Vector3>& TextureFilterModifier::FilterCustomSP::vector3_array(idstring name) {
    static std::vector<kvr::Vector3> result;
    result.clear();
    if (name == interned<"samples">() && owner_.filter != nullptr) {
        for (const FilterSample& sample : owner_.filter->samples) result.push_back({sample.x_offset, sample.y_offset, sample.weight});
    }
    return result;
}

TextureFilterModifier::TextureFilterModifier(EffectInstance& instance, const TextureFilterModifierParameters& given)
    : Modifier(instance, given),
      filter_sp(*this),
      filter(instance.filter(given.filter)),
      source(instance.render_target(given.source)),
      geometry(material) {
    if (current_template() == nullptr && filter != nullptr) set_template_name(filter->render_template);
    add_sources(geometry, &filter_sp, instance, material);
    bind_source(source != nullptr ? source : instance.setup().default_source);
    if (given.bake_taps && filter != nullptr) geometry.set_taps(&filter->samples);
}

void TextureFilterModifier::bind_source(kvr::Texture* texture) {
    current_source = texture;
    for (std::int32_t set = 0; set < SquareGeometry::coordinate_set_count; ++set)
        geometry.set_texture(kvr::Material::diffuse_texture, set, texture);
}

void TextureFilterModifier::render(EffectInstance& instance, kvr::RenderDevice* device) {
    bind_destination(instance, device);
    kvr::Texture* fallback = instance.setup().default_source;
    if (fallback != nullptr && fallback != current_source) bind_source(fallback);
    geometry.set_render_template(current_template());
    geometry.render(device);
}

void TextureFilterModifier::forget_texture(const kvr::Texture* texture) {
    Modifier::forget_texture(texture);
    if (source == texture) source = nullptr;
    if (current_source == texture) current_source = nullptr;
    geometry.forget_texture(texture);
}

}  // namespace tg
