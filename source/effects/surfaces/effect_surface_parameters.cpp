#include "effects/surfaces/effect_surface_parameters.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "script/interned_name.h"
#include "xml/xml_node.h"

namespace kvr {

using script::idstring;
using script::interned;

namespace {

// "%f" of the text, or the fallback when it does not begin with a number.
// "nan" and "inf" (and numbers past the float range) count as no number:
// they would reach the model's bounds and the effects' sizes.
bool read_scanned(const XMLNode& element, idstring name, float& out, float fallback) {
    const std::string* text = element.find_parameter(name, nullptr);
    if (text == nullptr) return false;
    float value = 0.0f;
    out = std::sscanf(text->c_str(), "%f", &value) == 1 && std::isfinite(value) ? value : fallback;
    return true;
}

// atof of the text: 0 when it begins with no finite number.
void read_atof(const XMLNode& element, idstring name, float& out) {
    if (const std::string* text = element.find_parameter(name, nullptr)) {
        const auto value = static_cast<float>(std::atof(text->c_str()));
        out = std::isfinite(value) ? value : 0.0f;
    }
}

}  // namespace

void EffectSurfaceParameters::load(const XMLNode& element) {
    set_effect(element.parameter_id(interned<"effect">(), idstring()));
    if (float rate = 0.0f; read_scanned(element, interned<"spawn_rate">(), rate, 60.0f)) set_spawnrate(rate);
    read_scanned(element, interned<"variation">(), variation, 0.0f);
    read_scanned(element, interned<"distance_clip">(), far_distance_clip, 0.0f);
    read_scanned(element, interned<"far_distance_clip">(), far_distance_clip, 0.0f);
    read_scanned(element, interned<"near_distance_clip">(), near_distance_clip, 0.0f);
    read_scanned(element, interned<"max_time">(), max_time, 0.1f);
    read_atof(element, interned<"spawn_dist">(), spawn_dist);
    read_atof(element, interned<"dist_size_x">(), dist_size_x);
    has_fade = element.has_parameter_id(interned<"sustain">()) && element.has_parameter_id(interned<"release">());
    if (has_fade) {
        read_atof(element, interned<"sustain">(), sustain);
        read_atof(element, interned<"release">(), release);
    }
    element.read_bool(sound_surface, interned<"sound">());
    element.read_bool(disable_culling, interned<"disable_culling">());
    element.read_bool(active, interned<"active">());
    element.read_bool(parent, interned<"parent">());
    element.read_bool(pause_on_cull, interned<"pause_on_cull">());
    read_atof(element, interned<"culling_radius">(), culling_radius);
    element.read_id(culling_object, interned<"culling_object">());
    element.read_bool(align_culling_object_to_world, interned<"align_culling_object_to_world">());
}

}  // namespace kvr
