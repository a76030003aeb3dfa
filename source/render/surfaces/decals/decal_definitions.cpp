#include "render/surfaces/decals/decal_definitions.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "render/general_image_parser.h"
#include "render/render_system.h"
#include "render/texture.h"
#include "script/interned_name.h"
#include "script/script_warning.h"
#include "xml/data_mistakes.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"

namespace kvr {

using script::idstring;
using script::interned;

namespace {

// The process-wide count of decal types read: their definition order.
std::int32_t next_type_index = 0;

const XMLNode* holder_of(const XMLNode& element, const XMLNode* parent, idstring name) {
    if (element.has_parameter_id(name)) return &element;
    return parent != nullptr && parent->has_parameter_id(name) ? parent : nullptr;
}

// A box with a side that is not a positive number maps nothing sensibly:
// its texture coordinates divide by the side.
bool sizes_positive(const DecalProjector& projector) {
    for (const Vector3& size : {projector.size_min, projector.size_max}) {
        for (const float side : {size.x, size.y, size.z}) {
            if (!(side > 0.0f) || !std::isfinite(side)) return false;
        }
    }
    return true;
}

bool read_inherited(float& out, const XMLNode& element, const XMLNode* parent, idstring name) {
    const XMLNode* holder = holder_of(element, parent, name);
    return holder != nullptr && read_finite_float(*holder, out, name, "Decals");
}

}  // namespace

void DecalVariation::load(const XMLNode& element, const XMLNode* parent) {
    projector.load(element);
    appearance.load(projector, element);
    const XMLNode* level_holder = holder_of(element, parent, interned<"alpha_level">());
    if (level_holder != nullptr) level_holder->read_bool(alpha_level, interned<"alpha_level">());
    if (level_holder == &element) alpha_fadein = appearance.sustain;
    read_inherited(alpha_start, element, parent, interned<"alpha_start">());
    read_inherited(alpha_fadein, element, parent, interned<"alpha_fadein">());
    read_inherited(alpha_threshold, element, parent, interned<"alpha_threshold">());
}

void DecalRule::load(const XMLNode& element) {
    *this = DecalRule{};
    element.read_id(decal_type, interned<"decal_type">());
    element.read_id(redirect, interned<"redirect">());
    element.read_float(min_angle, interned<"min_angle">());
    element.read_float(max_angle, interned<"max_angle">());
    idstring only_on;
    if (element.read_id(only_on, interned<"only_on">())) {
        if (only_on == interned<"ceiling">()) {
            normal_max_z = -0.5f;
        } else if (only_on == interned<"floor">()) {
            normal_min_z = 0.5f;
        } else if (only_on == interned<"walls">()) {
            normal_min_z = -0.5f;
            normal_max_z = 0.5f;
        }
    }
    element.read_float(normal_min_z, interned<"normal_min_z">());
    element.read_float(normal_max_z, interned<"normal_max_z">());
}

void DecalMaterial::load(const XMLNode& element) {
    element.read_id(name, interned<"name">());
    for (auto effect = element.children_begin(XMLNode::element); effect != element.children_end(); ++effect) {
        if (effect->name_id() != interned<"effect">()) continue;
        const idstring key = effect->parameter_id(interned<"name">(), idstring());
        std::vector<DecalRule>& list = rules[key];
        if (effect->has_parameter_id(interned<"decal_type">()) || effect->has_parameter_id(interned<"redirect">())) {
            list.emplace_back().load(**effect);
        }
        for (auto rule = effect->children_begin(XMLNode::element); rule != effect->children_end(); ++rule) {
            list.emplace_back().load(**rule);
        }
    }
}

const std::vector<DecalRule>& DecalMaterial::matching_rules(idstring effect, const Vector3& direction,
                                                            const Vector3& normal) {
    const std::vector<DecalRule>& all = rules[effect];
    if (all.empty() || normal == Vector3{}) return all;
    const float c = std::clamp(-Vector3::dot(normal, direction), -1.0f, 1.0f);
    const float angle = 90.0f - std::acos(c) * 57.295776f;
    matched_.clear();
    for (const DecalRule& rule : all) {
        if (rule.min_angle <= angle && angle <= rule.max_angle && rule.normal_min_z <= normal.z &&
            normal.z <= rule.normal_max_z) {
            matched_.push_back(rule);
        }
    }
    return matched_;
}

DecalType::DecalType() : index(next_type_index++) {}

DecalType::~DecalType() {
    if (on_destroy) on_destroy(*this);
}

void DecalType::load(const XMLNode& element, const XMLNode* root, std::map<idstring, float>& max_size) {
    element.read_id(name, interned<"name">());
    std::int32_t limit = 50;
    element.read_int(limit, interned<"limit">());
    std::int32_t soft_limit = limit;
    element.read_int(soft_limit, interned<"soft_limit">());
    if (soft_limit < 0) {
        script::warn("Decals",
                     "The decal type \"" + name.text() + "\" has a negative soft_limit; 0 is used",
                     element.location_text());
        soft_limit = 0;
    }
    std::int32_t memory_limit = 100000;
    element.read_int(memory_limit, interned<"memory_limit">());
    float min_distance = 0.0f;
    read_finite_float(element, min_distance, interned<"min_distance">(), "Decals");
    producer = std::make_unique<DecalProducer>(soft_limit, limit, memory_limit, min_distance);
    element.read_id(unit, interned<"unit">());

    DecalVariation base;
    base.load(element, root);
    base.appearance.textured = false;

    RenderSystem* system = RenderSystem::instance();
    for (std::int32_t channel = 0; channel < DecalProducer::channel_count; ++channel) {
        idstring attribute(DecalProducer::channel_names()[static_cast<std::size_t>(channel)]);
        const std::string* file = element.find_parameter(attribute, nullptr);
        if (channel == 0 && element.has_parameter_id(interned<"texture">())) {
            attribute = interned<"texture">();
            file = element.find_parameter(attribute, file);
        }
        if (file == nullptr) continue;
        auto parser = std::make_unique<GeneralImageParser>(*file);
        // A missing image is said with the line that names it.
        parser->set_requester(data_value_place(element, attribute).text());
        auto& image = owned_images.emplace_back(std::move(parser));
        auto& texture = owned_textures.emplace_back(std::make_unique<SimpleTexture>(image.get()));
        // Images are read when the device prepares the texture; a missing
        // one does not stop the loading.
        if (system != nullptr) system->acquire_texture(texture.get());
        producer->set_texture(channel, texture.get());
        base.appearance.textured = true;
    }

    std::string template_name;
    if (element.read_string(template_name, interned<"rendertemplate">())) producer->set_render_template(template_name);
    if (element.read_string(template_name, interned<"render_template">())) producer->set_render_template(template_name);

    bool alpha_level = false;
    if (element.read_bool(alpha_level, interned<"alpha_level">()) && alpha_level) {
        alpha_level_producer = std::make_unique<AlphaLevelProducer>();
        producer->add_vertex_stream(&alpha_level_producer->geometry());
    }

    float& largest = max_size[name];
    const auto grow = [&largest](const DecalVariation& variation) {
        const Vector3& size = variation.projector.size_max;
        largest = std::max(largest, std::max({size.x, size.y, size.z}));
    };
    for (auto child = element.children_begin(XMLNode::element); child != element.children_end(); ++child) {
        if (child->name_id() != interned<"variation">() && child->name_id() != interned<"dt_variation">()) continue;
        DecalVariation variation = base;
        variation.load(**child, &element);
        if (!sizes_positive(variation.projector)) {
            script::warn("Decals",
                         "A variation of the decal type \"" + name.text() +
                             "\" has a size that is not positive; it is left out",
                         child->location_text());
            continue;
        }
        grow(variation);
        variations.push_back(std::move(variation));
    }
    // Without a usable variation the type's own element is the one. One of
    // no positive size still places its unit (data may want only that), but
    // its texture coordinates divide by the size: its decals cover nothing.
    if (variations.empty()) {
        if (!sizes_positive(base.projector)) {
            script::warn("Decals",
                         "The decal type \"" + name.text() +
                             "\" has a size that is not positive; its decals cover nothing",
                         element.location_text());
        }
        variations.push_back(base);
        grow(base);
    }
}

}  // namespace kvr
