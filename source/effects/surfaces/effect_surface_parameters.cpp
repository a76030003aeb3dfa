#include "effects/surfaces/effect_surface_parameters.h"

#include "script/interned_name.h"
#include "xml/xml_node.h"

namespace kvr {

using script::idstring;
using script::interned;

void EffectSurfaceParameters::load(const XMLNode& element) {
    set_effect(element.parameter_id(interned<"effect">(), idstring()));
    // Every number must be wholly a finite one (they reach the model's
    // bounds and the effects' sizes); a refused one is said with its file
    // and line and the field keeps its value.
    if (float rate = 0.0f; element.read_float(rate, interned<"spawn_rate">())) set_spawnrate(rate);
    element.read_float(variation, interned<"variation">());
    element.read_float(far_distance_clip, interned<"distance_clip">());
    element.read_float(far_distance_clip, interned<"far_distance_clip">());
    element.read_float(near_distance_clip, interned<"near_distance_clip">());
    element.read_float(max_time, interned<"max_time">());
    element.read_float(spawn_dist, interned<"spawn_dist">());
    element.read_float(dist_size_x, interned<"dist_size_x">());
    has_fade = element.has_parameter_id(interned<"sustain">()) && element.has_parameter_id(interned<"release">());
    if (has_fade) {
        element.read_float(sustain, interned<"sustain">());
        element.read_float(release, interned<"release">());
    }
    element.read_bool(sound_surface, interned<"sound">());
    element.read_bool(disable_culling, interned<"disable_culling">());
    element.read_bool(active, interned<"active">());
    element.read_bool(parent, interned<"parent">());
    element.read_bool(pause_on_cull, interned<"pause_on_cull">());
    element.read_float(culling_radius, interned<"culling_radius">());
    element.read_id(culling_object, interned<"culling_object">());
    element.read_bool(align_culling_object_to_world, interned<"align_culling_object_to_world">());
}

}  // namespace kvr
