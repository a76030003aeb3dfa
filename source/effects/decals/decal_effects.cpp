#include "effects/decals/decal_effects.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "game/world/world_script.h"
#include "render/surfaces/landscape.h"
#include "scene/object_3d.h"
#include "script/interned_name.h"
#include "xml/xml_node.h"

namespace kvr {

using script::idstring;
using script::interned;

void DecalVectorSource::read(const XMLNode& element, idstring attribute) {
    const std::string* text = element.find_parameter(attribute, nullptr);
    if (text == nullptr) return;
    if (text->starts_with("param")) {
        point_index = param_point_index(*text);
        return;
    }
    element.read_vector3(value, attribute);
}

Vector3 DecalVectorSource::resolve(const EffectPoints& points) const {
    if (point_index >= 0 && static_cast<std::size_t>(point_index) < points.size())
        return points[static_cast<std::size_t>(point_index)].position();
    return value;
}

namespace EffectClasses {

DecalEffect::DecalEffect(const XMLNode& element) {
    element.read_id(decal_, interned<"decal">());
    up_.read(element, interned<"up">());
    surface_normal_.read(element, interned<"surface_normal">());
    if (const std::string* slots = element.find_parameter(interned<"slots">(), nullptr))
        slots_ = SlotMask::parse(*slots, SlotMask::all());
}

EffectInstance* DecalEffect::create_instance(const EffectSpawnParameters& params, const EffectPoints& points, float,
                                             Timer* timer, ViewPort*) {
    DecalRequest request;
    request.name = decal_;
    request.position = params.position;
    request.direction = params.normal;
    request.extra = surface_normal_.resolve(points);
    request.slots = slots_;
    request.tangent = decal_tangent(request.direction, up_.resolve(points), effect_rand());
    answer_.clock.timer = timer;
    const WorldScriptHooks& hooks = world_script_hooks();
    // The decal is placed whatever the answer; an empty one starts nothing.
    answer_.set_next_effect(hooks.project_decal ? hooks.project_decal(request) : idstring());
    return &answer_;
}

LandscapeEffect::LandscapeEffect(const XMLNode& element) { element.read_id(effect_, interned<"effect">()); }

EffectInstance* LandscapeEffect::create_instance(const EffectSpawnParameters& params, const EffectPoints& points,
                                                 float, Timer* timer, ViewPort*) {
    if (!points.empty()) {
        if (auto* landscape = kind_cast<Landscape>(points.front().object)) {
            // The point's own value carries the stamp's strength.
            landscape->apply_effect(effect_, {params.position}, {points.front().value});
        }
    }
    answer_.clock.timer = timer;
    return &answer_;
}

}  // namespace EffectClasses

void add_decal_effect_kinds() {
    EffectClasses::add_effect_kind(interned<"decal_effect">(), [](const XMLNode& element, EffectManager&) {
        return std::make_unique<EffectClasses::DecalEffect>(element);
    });
    EffectClasses::add_effect_kind(interned<"landscape_effect">(), [](const XMLNode& element, EffectManager&) {
        return std::make_unique<EffectClasses::LandscapeEffect>(element);
    });
}

}  // namespace kvr
