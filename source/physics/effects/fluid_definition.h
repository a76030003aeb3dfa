// FluidDefinition: what one effect fluid is made of, read from an effect
// file's `fluid` element: the kit's fluid descriptor, the scene's gravity,
// which bodies around the first spawn are copied into the fluid's scene,
// the bursts of particles and the emitters every spawn adds.
//
// Values are kept as written (centimetres, cm/s, seconds) except the
// emitters' sizes, angle and speed, turned into kit units (metres,
// radians, m/s) as they are read; the fluid (novodex_fluid.h) converts the
// rest when it creates and spawns. Loading never fails: unknown children
// and unknown names keep the defaults. A definition does not change after
// loading. Numbers that are not finite keep their defaults, with a warning
// that names the file and line.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "physics/effects/effect_kit.h"
#include "physics/slot_mask.h"
#include "utility/math/math_types.h"

namespace kvr {

class XMLNode;

class FluidDefinition {
public:
    // The most particles a fluid or an emitter of a file may ask for (a
    // larger count reads as this, with a warning): the kit keeps and steps
    // every particle, so a count near 2^31 would exhaust the memory.
    static constexpr std::uint32_t max_fluid_particles = 1u << 20;

    struct Sample {
        SlotMask slot_mask = SlotMask::all();
        // Centimetres.
        float mirror_radius = 2000.0f;
        bool dynamic = true;
        bool collide_as_ray = true;
        std::int32_t max_mesh_vertices_soft = 500;
        std::int32_t max_mesh_vertices_hard = 1000;
        // Square centimetres.
        float min_area = 5000.0f;

        void read(const XMLNode& element);
    };

    // Particles added at every spawn, in the spawn's frame.
    struct Particles {
        std::int32_t num = 1;
        Vector3 velocity;
        Vector3 random_velocity;
        Vector3 position;
        Vector3 random_position;
    };

    struct Emitter {
        // Centimetres in the spawn's frame.
        Vector3 position;
        effect_kit::EmitterDesc desc;
    };

    // All defaults; hardware as the effect physics reports it now.
    FluidDefinition();
    static std::unique_ptr<FluidDefinition> create(const XMLNode& element);
    // The console's test fluid's: all defaults, made on first use.
    static const FluidDefinition& default_definition();

    void load(const XMLNode& element);
    void read_fluid_properties(const XMLNode& element);
    void read_particles_and_emitters(const XMLNode& element);

    float particle_life_time = 1.0f;
    effect_kit::FluidDesc fluid;
    // cm/s².
    Vector3 gravity{0.0f, 0.0f, -981.0f};
    Sample sample;
    std::vector<Particles> bursts;
    std::vector<Emitter> emitters;
    bool hardware = false;
};

}  // namespace kvr
