// The script members of effect-surface parameters and of effect surfaces,
// in the order of their tables.
#include "effects/surfaces/effect_surface.h"
#include "script/member_binding.h"

namespace kvr {

void EffectSurfaceParameters::register_members(script::MemberSet& set) {
    using P = EffectSurfaceParameters;
    set.add("variation", &P::get_variation, &P::put_variation);
    set.add("spawnrate", &P::get_spawnrate, &P::set_spawnrate);
    set.add("align_culling_object_to_world", &P::get_align_culling_object_to_world,
            &P::put_align_culling_object_to_world);
    set.add("spawn_dist", &P::get_spawn_dist, &P::put_spawn_dist);
    set.add("dist_size_x", &P::get_dist_size_x, &P::put_dist_size_x);
    set.add("distance_clip", &P::get_far_distance_clip, &P::put_far_distance_clip);
    set.add("far_distance_clip", &P::get_far_distance_clip, &P::put_far_distance_clip);
    set.add("near_distance_clip", &P::get_near_distance_clip, &P::put_near_distance_clip);
    set.add("set_effect", &P::set_effect);
    set.add("sound_surface", &P::get_sound_surface, &P::put_sound_surface);
    set.add("disable_culling", &P::get_disable_culling, &P::put_disable_culling);
    set.add("active", &P::get_active, &P::set_active);
    set.add("parent", &P::get_parent, &P::put_parent);
}

void EffectSurface::register_members(script::MemberSet& set) {
    EffectSurfaceParameters::register_members(set);
    set.add("fade_out", &EffectSurface::fade_out);
    set.add("stop_fade", &EffectSurface::stop_fade);
}

}  // namespace kvr
