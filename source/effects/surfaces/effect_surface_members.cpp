// The script members of effect-surface parameters and of effect surfaces,
// in the order of their tables.
#include "effects/surfaces/effect_surface.h"
#include "script/member_binding.h"

namespace kvr {

void EffectSurfaceParameters::register_members(script::MemberSet& set) {
    using P = EffectSurfaceParameters;
    set.add({"variation", "how much (0 and up) the spawned effects' directions vary from the surface normal"},
            &P::get_variation, &P::put_variation);
    set.add({"spawnrate", "effects spawned per second"}, &P::get_spawnrate, &P::set_spawnrate);
    set.add({"align_culling_object_to_world",
             "whether the culling volume keeps the world's axes instead of turning with its object"},
            &P::get_align_culling_object_to_world, &P::put_align_culling_object_to_world);
    set.add({"spawn_dist", "above 0: one effect each time the model has moved this far, in centimetres"},
            &P::get_spawn_dist, &P::put_spawn_dist);
    set.add({"dist_size_x", "the width given to effects spawned by distance, in centimetres"},
            &P::get_dist_size_x, &P::put_dist_size_x);
    set.add({"distance_clip", "as `far_distance_clip`"}, &P::get_far_distance_clip,
            &P::put_far_distance_clip);
    set.add({"far_distance_clip", "beyond this distance from the camera (cm) nothing spawns; -1: no limit"},
            &P::get_far_distance_clip, &P::put_far_distance_clip);
    set.add(
        {"near_distance_clip", "nearer than this distance from the camera (cm) nothing spawns; -1: no limit"},
        &P::get_near_distance_clip, &P::put_near_distance_clip);
    set.add({"set_effect", "(effect) the effect type it spawns"}, &P::set_effect);
    set.add({"sound_surface", "whether it is a sound surface: never culled, each effect spawned once"},
            &P::get_sound_surface, &P::put_sound_surface);
    set.add({"disable_culling", "whether it spawns also out of view"}, &P::get_disable_culling,
            &P::put_disable_culling);
    set.add({"active", "whether it spawns"}, &P::get_active, &P::set_active);
    set.add({"parent", "whether spawned effects are attached to the model"}, &P::get_parent, &P::put_parent);
}

void EffectSurface::register_members(script::MemberSet& set) {
    EffectSurfaceParameters::register_members(set);
    set.add({"fade_out",
             "(delay, duration) after delay seconds, lowers the rate to 0 over duration seconds, then turns "
             "inactive"},
            &EffectSurface::fade_out);
    set.add({"stop_fade", "cancels the fade"}, &EffectSurface::stop_fade);
}

}  // namespace kvr
