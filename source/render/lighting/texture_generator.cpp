#include "render/lighting/texture_generator.h"

#include <algorithm>
#include <cstdio>

#include "online/stats_block.h"
#include "render/lighting/modifiers.h"
#include "render/lighting/deferred_shading.h"
#include "render/lighting/shadow_mapper.h"
#include "render/material.h"
#include "render/render_layer_setup.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/texture.h"
#include "script/interned_name.h"
#include "utility/text/number_reader.h"
#include "xml/xml_node.h"

namespace tg {

using kvr::script::interned;

namespace {

bool named(const kvr::XMLNode& element, idstring tag) {
    return element.kind() == kvr::XMLNode::element && element.name_id() == tag;
}

template <class Parameters>
ModifierFactory factory_of() {
    return [] { return std::make_unique<Parameters>(); };
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

}  // namespace

std::vector<RenderSettingCondition> parse_render_settings(std::string_view text) {
    std::vector<RenderSettingCondition> conditions;
    for (const std::string_view piece : split(text, '|')) {
        const std::vector<std::string_view> parts = split(piece, '=');
        if (parts.empty()) continue;
        RenderSettingCondition condition;
        condition.name = idstring(std::string(parts[0]));
        if (parts.size() == 2) {
            const std::string value(parts[1]);
            const kvr::NumberReading<float> number = kvr::read_float_number(value);
            if (value[0] >= '0' && value[0] <= '9' && number) {
                condition.kind = RenderSettingCondition::Kind::number;
                condition.number_value = number.value;
            } else if (value != "true" && value != "false") {
                condition.kind = RenderSettingCondition::Kind::string;
                condition.string_value = idstring(value);
            } else {
                condition.boolean_value = value == "true";
            }
        }
        conditions.push_back(condition);
    }
    return conditions;
}

std::int32_t render_target_format(std::string_view text) {
    if (text == "X8R8G8B8") return kvr::format_x8r8g8b8;
    if (text == "A8R8G8B8") return kvr::format_a8r8g8b8;
    if (text == "R32") return 16;
    if (text == "SHADOWMAP") return 26;
    return kvr::format_undetermined;
}

// --- parameters ---------------------------------------------------------------

bool ModifierParameters::parse(const kvr::XMLNode& element) {
    element.read_id(render_template, interned<"render_template">());
    element.read_id(script_name, interned<"scriptable">());
    element.read_id(destination, interned<"dst">());
    element.read_id(material, interned<"material">());
    element.read_bool(visible, interned<"visible">());
    element.read_id(skip_not_dirty, interned<"skip_not_dirty">());
    if (const std::string* text = element.find_parameter(interned<"render_settings">(), nullptr))
        conditions = parse_render_settings(*text);
    return true;
}

bool ModifierParameters::matches_render_settings() const {
    if (conditions.empty()) return true;
    const kvr::RenderingEnvironment* environment = kvr::RenderingEnvironment::instance();
    const kvr::StatsBlock* settings = environment != nullptr ? environment->render_settings : nullptr;
    for (const RenderSettingCondition& condition : conditions) {
        bool holds = false;
        switch (condition.kind) {
            case RenderSettingCondition::Kind::boolean:
                holds = (settings != nullptr && settings->get_bool(condition.name)) == condition.boolean_value;
                break;
            case RenderSettingCondition::Kind::string:
                holds = (settings != nullptr ? settings->get_string(condition.name) : std::string()) ==
                        condition.string_value.text();
                break;
            case RenderSettingCondition::Kind::number:
                holds = (settings != nullptr ? settings->get_number(condition.name) : -1.0f) == condition.number_value;
                break;
        }
        if (!holds) return false;
    }
    return true;
}

// --- definitions and instances --------------------------------------------------

EffectDefinition::~EffectDefinition() {
    for (const auto& target : own_targets) {
        if (kvr::RenderSystem* system = kvr::RenderSystem::instance()) system->release_texture(target.get());
    }
}

EffectInstance::EffectInstance(EffectDefinition& definition, std::unique_ptr<TextureEffectInstanceInterface> handle)
    : definition_(definition), handle_(std::move(handle)) {}

EffectInstance::~EffectInstance() {
    // The passes go before the handle whose setup they read.
    modifiers_.clear();
}

kvr::Texture* EffectInstance::render_target(idstring name) const {
    const auto found = definition_.targets.find(name);
    return found != definition_.targets.end() ? found->second : nullptr;
}

kvr::SimpleRenderTarget* EffectInstance::simple_render_target(idstring name) const {
    kvr::Texture* const texture = render_target(name);
    return texture != nullptr ? texture->as_render_target() : nullptr;
}

void EffectInstance::forget_texture(const kvr::Texture* texture) {
    EffectInstanceSetup& setup = handle_->setup;
    if (setup.default_source == texture) setup.default_source = nullptr;
    if (setup.default_destination == texture) setup.default_destination = nullptr;
    for (const auto& modifier : modifiers_) modifier->forget_texture(texture);
}

const FilterDefinition* EffectInstance::filter(idstring name) const { return definition_.generator->filter(name); }

kvr::Material* EffectInstance::material(idstring name) {
    kvr::Material* copy = definition_.generator->copy_material(name);
    if (copy != nullptr) materials_.push_back(copy);
    return copy;
}

void EffectInstance::render(kvr::RenderDevice* device) {
    if (!handle_->visible) return;
    for (const auto& target : definition_.own_targets) {
        if (auto* dependent = dynamic_cast<kvr::DependentRenderTarget*>(target.get())) dependent->follow();
    }
    for (const auto& modifier : modifiers_) {
        if (!modifier->visible) continue;
        const ModifierParameters& parameters = modifier->parameters;
        if (!parameters.skip_not_dirty.empty()) {
            const kvr::SimpleRenderTarget* dirty = simple_render_target(parameters.skip_not_dirty);
            if (dirty == nullptr || !dirty->drawn) continue;
        }
        if (!parameters.matches_render_settings()) continue;
        modifier->render(*this, device);
    }
}

// --- passes ---------------------------------------------------------------------

Modifier::Modifier(EffectInstance& instance, const ModifierParameters& modifier_parameters)
    : visible(modifier_parameters.visible), parameters(modifier_parameters), template_name_(modifier_parameters.render_template) {
    if (!parameters.destination.empty()) destination = instance.simple_render_target(parameters.destination);
    if (!parameters.material.empty()) material = instance.material(parameters.material);
}

void Modifier::forget_texture(const kvr::Texture* texture) {
    if (destination == texture) destination = nullptr;
}

void Modifier::set_template_name(idstring name) {
    template_name_ = name;
    resolved_ = false;
}

const kvr::RenderTemplate* Modifier::current_template() {
    const kvr::RenderSystem* system = kvr::RenderSystem::instance();
    if (system == nullptr) return nullptr;
    if (!resolved_ || template_version_ != system->template_version()) {
        template_ = template_name_.empty() ? nullptr : system->find_render_template(template_name_);
        template_version_ = system->template_version();
        resolved_ = true;
    }
    return template_;
}

void Modifier::bind_destination(EffectInstance& instance, kvr::RenderDevice* device) const {
    kvr::SimpleRenderTarget* target = destination;
    if (target == nullptr && instance.setup().default_destination != nullptr)
        target = instance.setup().default_destination->as_render_target();
    if (target == nullptr) {
        const kvr::RenderingEnvironment* environment = kvr::RenderingEnvironment::instance();
        target = environment != nullptr ? environment->render_target : nullptr;
    }
    device->set_render_target(0, target);
}

// --- the generator ----------------------------------------------------------------

TextureGenerator::TextureGenerator(const kvr::RenderLayerSetup* layers) : layers_(layers) {
    register_modifier(interned<"texture_filter">(), factory_of<TextureFilterModifierParameters>());
    register_modifier(interned<"clipper">(), factory_of<ClipperModifierParameters>());
    register_modifier(interned<"combiner">(), factory_of<CombinerModifierParameters>());
    register_modifier(interned<"model">(), factory_of<ModelModifierParameters>());
    register_modifier(interned<"deferred_shading">(), factory_of<DeferredShadingModifierParameters>());
    register_modifier(interned<"image_reader">(), factory_of<ImageReaderModifierParameters>());
    register_modifier(interned<"shadow_mapper">(), factory_of<ShadowMapperParameters>());
}

TextureGenerator::~TextureGenerator() {
    // What goes now is the generator's own.
    stop_holding();
    // Instances first: their passes point into the definitions.
    instances_.clear();
    for (const auto& [copy, group] : material_sets_) clones_.release_group(group);
    material_sets_.clear();
}

void TextureGenerator::texture_destroyed(const kvr::Texture* texture) {
    for (const auto& [name, definition] : effects_) {
        std::erase_if(definition->targets, [texture](const auto& entry) { return entry.second == texture; });
        for (const auto& own : definition->own_targets) {
            auto* dependent = dynamic_cast<kvr::DependentRenderTarget*>(own.get());
            if (dependent != nullptr && dependent->source == texture) dependent->source = nullptr;
        }
    }
    for (const auto& instance : instances_) instance->forget_texture(texture);
}

void TextureGenerator::register_modifier(idstring element, ModifierFactory factory) {
    modifier_kinds_.try_emplace(element, std::move(factory));
}

void TextureGenerator::load(const kvr::XMLNode& root) {
    for (auto it = root.children_begin(kvr::XMLNode::element); it != root.children_end(); ++it) {
        const kvr::XMLNode& child = **it;
        if (named(child, interned<"filters">())) read_filters(child);
        else if (named(child, interned<"materials">())) materials_.read_materials(child, child.location_text());
        else if (named(child, interned<"effect">())) read_effect(child);
    }
}

void TextureGenerator::read_filters(const kvr::XMLNode& element) {
    for (auto it = element.children_begin(kvr::XMLNode::element); it != element.children_end(); ++it) {
        const kvr::XMLNode& node = **it;
        std::string name;
        if (!named(node, interned<"filter">()) || !node.read_string(name, interned<"name">())) continue;
        FilterDefinition& filter = filters_[name];
        for (auto c = node.children_begin(kvr::XMLNode::element); c != node.children_end(); ++c) {
            const kvr::XMLNode& child = **c;
            if (named(child, interned<"render_template">())) {
                child.read_id(filter.render_template, interned<"name">());
            } else if (named(child, interned<"sample">())) {
                FilterSample sample;
                if (child.read_float(sample.x_offset, interned<"x_offset">()) &&
                    child.read_float(sample.y_offset, interned<"y_offset">()) &&
                    child.read_float(sample.weight, interned<"weight">()))
                    filter.samples.push_back(sample);
            }
        }
    }
}

void TextureGenerator::read_effect(const kvr::XMLNode& element) {
    idstring name;
    if (!element.read_id(name, interned<"name">())) return;
    auto definition = std::make_unique<EffectDefinition>();
    definition->generator = this;
    if (layers_ != nullptr) {
        kvr::RenderTargetMap device_targets;
        layers_->add_device_targets(device_targets);
        for (const auto& [target_name, target] : device_targets) definition->targets[target_name] = target;
    }
    for (auto it = element.children_begin(kvr::XMLNode::element); it != element.children_end(); ++it) {
        const kvr::XMLNode& child = **it;
        if (named(child, interned<"render_target">())) {
            read_render_target(child, *definition);
            continue;
        }
        const auto kind = modifier_kinds_.find(child.name_id());
        if (kind == modifier_kinds_.end()) continue;
        std::unique_ptr<ModifierParameters> parameters = kind->second();
        if (parameters != nullptr && parameters->parse(child)) definition->modifiers.push_back(std::move(parameters));
    }
    // The first effect of a name keeps it.
    effects_.try_emplace(name, std::move(definition));
}

void TextureGenerator::read_render_target(const kvr::XMLNode& element, EffectDefinition& definition) {
    idstring name;
    if (!element.read_id(name, interned<"name">())) return;
    std::int32_t format = kvr::format_undetermined;
    if (const std::string* text = element.find_parameter(interned<"format">(), nullptr))
        format = render_target_format(*text);
    std::int32_t width = 0;
    std::int32_t height = 0;
    idstring source_name;
    std::unique_ptr<kvr::SimpleRenderTarget> target;
    if (element.read_int(width, interned<"width">()) && element.read_int(height, interned<"height">())) {
        if (width < 1 || height < 1 || width > kvr::RenderLayerSetup::max_target_size ||
            height > kvr::RenderLayerSetup::max_target_size)
            return;
        target = std::make_unique<kvr::SimpleRenderTarget>(name, format, width, height);
    } else if (element.read_id(source_name, interned<"src">()) && element.has_parameter_id(interned<"w_scale">()) &&
               element.has_parameter_id(interned<"h_scale">())) {
        const auto source = definition.targets.find(source_name);
        if (source == definition.targets.end()) return;
        float w_scale = 1.0f;
        float h_scale = 1.0f;
        element.read_float(w_scale, interned<"w_scale">());
        element.read_float(h_scale, interned<"h_scale">());
        // A scale past the largest target would ask the card for too much.
        const float limit = static_cast<float>(kvr::RenderLayerSetup::max_target_size);
        if (!(w_scale > 0.0f && w_scale <= limit && h_scale > 0.0f && h_scale <= limit)) return;
        target = std::make_unique<kvr::DependentRenderTarget>(name, format, source->second, w_scale, h_scale);
        if (target->format().width > kvr::RenderLayerSetup::max_target_size ||
            target->format().height > kvr::RenderLayerSetup::max_target_size)
            return;
    } else {
        return;
    }
    element.read_bool(target->disable_clear, interned<"disable_clear">());
    if (kvr::RenderSystem* system = kvr::RenderSystem::instance()) system->acquire_texture(target.get());
    definition.targets[name] = target.get();
    definition.own_targets.push_back(std::move(target));
}

const FilterDefinition* TextureGenerator::filter(idstring name) const {
    const auto found = filters_.find(name.text());
    return found != filters_.end() ? &found->second : nullptr;
}

const EffectDefinition* TextureGenerator::effect(idstring name) const {
    const auto found = effects_.find(name);
    return found != effects_.end() ? found->second.get() : nullptr;
}

kvr::Material* TextureGenerator::copy_material(idstring name) {
    kvr::Material* source = materials_.material(name);
    if (source == nullptr) return nullptr;
    const std::uint32_t group = clones_.clone_objects({source});
    std::vector<kvr::Material*> copies;
    clones_.get_objects(copies, group, kvr::Material::class_id);
    if (copies.empty()) {
        clones_.release_group(group);
        return nullptr;
    }
    material_sets_[copies.front()] = group;
    return copies.front();
}

void TextureGenerator::release_material(kvr::Material* copy) {
    const auto found = material_sets_.find(copy);
    if (found == material_sets_.end()) return;
    clones_.release_group(found->second);
    material_sets_.erase(found);
}

TextureEffectInstanceInterface* TextureGenerator::create_effect_instance(idstring effect,
                                                                         const EffectInstanceSetup* setup) {
    const auto found = effects_.find(effect);
    if (found == effects_.end()) return nullptr;
    auto handle = std::make_unique<TextureEffectInstanceInterface>(setup != nullptr ? *setup : EffectInstanceSetup{});
    TextureEffectInstanceInterface* made = handle.get();
    auto instance = std::make_unique<EffectInstance>(*found->second, std::move(handle));
    for (const auto& parameters : found->second->modifiers) {
        std::unique_ptr<Modifier> modifier = parameters->create_modifier(*instance);
        if (!parameters->script_name.empty()) {
            if (std::unique_ptr<kvr::script::LibraryHelper> interface = modifier->create_script_interface()) {
                if (made->modifiers.try_emplace(parameters->script_name, interface.get()).second)
                    made->owned_interfaces.push_back(std::move(interface));
            }
        }
        instance->modifiers_.push_back(std::move(modifier));
    }
    instances_.push_back(std::move(instance));
    return made;
}

void TextureGenerator::destroy_effect_instance(TextureEffectInstanceInterface* handle) {
    const auto found = std::find_if(instances_.begin(), instances_.end(),
                                    [handle](const auto& instance) { return instance->script_interface() == handle; });
    if (found == instances_.end()) return;
    std::unique_ptr<EffectInstance> instance = std::move(*found);
    *found = std::move(instances_.back());
    instances_.pop_back();
    const std::vector<kvr::Material*> copies = instance->materials();
    instance.reset();
    for (kvr::Material* copy : copies) release_material(copy);
}

void TextureGenerator::render(kvr::RenderDevice* device, std::span<TextureEffectInstanceInterface* const> handles) {
    if (device == nullptr) return;
    const bool immediate = device->immediate_mode();
    device->set_immediate_mode(true);
    const std::array<float, 4> viewport = device->viewport_or_whole();
    for (TextureEffectInstanceInterface* handle : handles) {
        const auto found = std::find_if(instances_.begin(), instances_.end(),
                                        [handle](const auto& instance) { return instance->script_interface() == handle; });
        if (found != instances_.end()) (*found)->render(device);
    }
    const kvr::RenderingEnvironment* environment = kvr::RenderingEnvironment::instance();
    device->set_render_target(0, environment != nullptr ? environment->render_target : nullptr);
    device->set_immediate_mode(immediate);
    device->set_viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

}  // namespace tg
