// The settings of one effect surface (effect_surface.h): which effect it
// spawns, how often and how far apart, how it is culled and clipped by
// distance and how it fades. Read from an `effect_surface` element (of a
// level, of a scene model) and copied into surfaces; scripts see thirteen
// of the fields.
//
// Reading never fails: absent attributes keep their fields, and so do
// numbers that are not wholly a finite number (said on standard error with
// the file and line); flags are true only for "true".
// An effect name that no definition has is kept and spawns nothing. Main
// thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "script/class.h"
#include "utility/text/idstring.h"

namespace kvr {

class XMLNode;

class EffectSurfaceParameters : public Class<EffectSurfaceParameters> {
public:
    static constexpr std::uint32_t class_id = 0xeb246a34;
    static constexpr std::string_view script_name = "EffectSurfaceParameters";
    static void register_members(script::MemberSet& set);  // effect_surface_members.cpp

    static constexpr float max_spawnrate = 100.0f;

    EffectSurfaceParameters() = default;
    EffectSurfaceParameters(const EffectSurfaceParameters&) = default;
    EffectSurfaceParameters& operator=(const EffectSurfaceParameters&) = default;

    void load(const XMLNode& element);

    // Both only store here; a surface caps the rate and shows the flag.
    virtual void set_spawnrate(float rate) { spawnrate = rate; }
    virtual void set_active(bool on) { active = on; }
    void set_effect(script::idstring name) { effect = name; }

    // Script properties.
    float get_spawnrate() const { return spawnrate; }
    bool get_active() const { return active; }
    float get_variation() const { return variation; }
    void put_variation(float v) { variation = v; }
    bool get_align_culling_object_to_world() const { return align_culling_object_to_world; }
    void put_align_culling_object_to_world(bool v) { align_culling_object_to_world = v; }
    float get_spawn_dist() const { return spawn_dist; }
    void put_spawn_dist(float v) { spawn_dist = v; }
    float get_dist_size_x() const { return dist_size_x; }
    void put_dist_size_x(float v) { dist_size_x = v; }
    float get_far_distance_clip() const { return far_distance_clip; }
    void put_far_distance_clip(float v) { far_distance_clip = v; }
    float get_near_distance_clip() const { return near_distance_clip; }
    void put_near_distance_clip(float v) { near_distance_clip = v; }
    bool get_sound_surface() const { return sound_surface; }
    void put_sound_surface(bool v) { sound_surface = v; }
    bool get_disable_culling() const { return disable_culling; }
    void put_disable_culling(bool v) { disable_culling = v; }
    bool get_parent() const { return parent; }
    void put_parent(bool v) { parent = v; }

    float spawnrate = 60.0f;
    float variation = 0.0f;
    float max_time = 0.1f;
    float far_distance_clip = -1.0f;
    float near_distance_clip = -1.0f;
    bool sound_surface = false;
    bool disable_culling = false;
    bool has_fade = false;
    float sustain = 0.0f;
    float release = 0.0f;
    bool active = true;
    bool parent = false;
    bool pause_on_cull = false;
    // Exactly -1: the model's own bounding sphere.
    float culling_radius = -1.0f;
    float spawn_dist = -1.0f;
    float dist_size_x = 50.0f;
    bool align_culling_object_to_world = false;
    script::idstring culling_object;
    // No name at all until loaded (an element without "effect" gives the empty one).
    script::idstring effect = script::idstring::from_id(-1);
};

}  // namespace kvr
