#include "physics/effects/fluid_definition.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "physics/effects/novodex_interface.h"
#include "physics/physics_units.h"
#include "script/interned_name.h"
#include "script/script_warning.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"

namespace kvr {

using script::idstring;
using script::interned;

namespace {

constexpr float degrees_to_radians = 0.017453292f;

// Numbers of the file reach the kit's simulation: one NaN or infinity
// spreads through the whole fluid, so such a value keeps the default.
bool read_fluid_number(const XMLNode& element, float& out, idstring name) {
    return read_finite_float(element, out, name, "Effects");
}
bool read_fluid_vector(const XMLNode& element, Vector3& out, idstring name) {
    return read_finite_vector3(element, out, name, "Effects");
}

// A particle count of the file, at most FluidDefinition::max_fluid_particles.
std::uint32_t bounded_particle_count(const XMLNode& element, std::int32_t count, idstring name) {
    if (count <= static_cast<std::int32_t>(FluidDefinition::max_fluid_particles))
        return static_cast<std::uint32_t>(std::max(count, 0));
    script::warn("Effects",
                 name.text() + "=\"" + std::to_string(count) + "\" is more than a fluid holds; it reads as " +
                     std::to_string(FluidDefinition::max_fluid_particles),
                 element.source_file() + "(" + std::to_string(element.line()) + ")");
    return FluidDefinition::max_fluid_particles;
}

void warn_unknown(const XMLNode& child) {
    script::warn("Effects", "Unknown element <" + child.name_id().text() + "> in <fluid> skipped",
                 child.source_file() + "(" + std::to_string(child.line()) + ")");
}

}  // namespace

FluidDefinition::FluidDefinition() {
    fluid.max_particles = 65535;
    fluid.rest_particles_per_metre = 50.0f;
    fluid.rest_density = 1000.0f;
    fluid.kernel_radius_multiplier = 1.2f;
    fluid.motion_limit_multiplier = 3.6f;
    fluid.packet_size_multiplier = 256;
    fluid.stiffness = 20.0f;
    fluid.viscosity = 6.0f;
    fluid.damping = 0.0f;
    fluid.static_collision_restitution = 1.0f;
    fluid.static_collision_adhesion = 0.05f;
    fluid.dynamic_collision_restitution = 1.0f;
    fluid.dynamic_collision_adhesion = 0.5f;
    fluid.dynamic_actor_reaction_smoothing = 0.75f;
    fluid.dynamic_actor_reaction_scaling = 0.5f;
    fluid.simulation_method = effect_kit::sph;
    fluid.collision_method = 3;
    fluid.flags = 1;
    fluid.particle_life = particle_life_time;
    hardware = novodex::hardware_active();
}

std::unique_ptr<FluidDefinition> FluidDefinition::create(const XMLNode& element) {
    auto definition = std::make_unique<FluidDefinition>();
    definition->load(element);
    return definition;
}

const FluidDefinition& FluidDefinition::default_definition() {
    static const FluidDefinition* definition = new FluidDefinition();
    return *definition;
}

void FluidDefinition::load(const XMLNode& element) {
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        const XMLNode& child = **it;
        const idstring name = child.name_id();
        if (name == interned<"fluid_properties">()) {
            read_fluid_properties(child);
        } else if (name == interned<"sample">()) {
            sample.read(child);
        } else if (name != interned<"particles">() && name != interned<"emitter">() &&
                   name != interned<"visualizer">()) {
            warn_unknown(child);
        }
    }
    read_particles_and_emitters(element);
}

void FluidDefinition::read_fluid_properties(const XMLNode& element) {
    read_fluid_number(element, particle_life_time, interned<"particle_life_time">());
    fluid.particle_life = particle_life_time;
    bool interacting = false;
    element.read_bool(interacting, interned<"fluid_model">());
    fluid.simulation_method = interacting ? effect_kit::sph : effect_kit::no_particle_interaction;
    std::int32_t max_particles = 2000;
    element.read_int(max_particles, interned<"max_particles">());
    fluid.max_particles = bounded_particle_count(element, max_particles, interned<"max_particles">());
    read_fluid_number(element, fluid.stiffness, interned<"stiffness">());
    read_fluid_number(element, fluid.viscosity, interned<"viscosity">());
    read_fluid_number(element, fluid.damping, interned<"damping">());
    read_fluid_vector(element, fluid.external_acceleration, interned<"external_force">());
    read_fluid_number(element, fluid.static_collision_restitution,
                      interned<"static_collision_restitution">());
    read_fluid_number(element, fluid.static_collision_adhesion, interned<"static_collision_adhesion">());
    read_fluid_number(element, fluid.dynamic_collision_restitution,
                      interned<"dynamic_collision_restitution">());
    read_fluid_number(element, fluid.dynamic_collision_adhesion, interned<"dynamic_collision_adhesion">());
    read_fluid_number(element, fluid.dynamic_actor_reaction_smoothing,
                      interned<"dynamic_actor_reaction_smoothing">());
    read_fluid_number(element, fluid.dynamic_actor_reaction_scaling,
                      interned<"dynamic_actor_reaction_scaling">());
    read_fluid_vector(element, gravity, interned<"gravity">());
}

void FluidDefinition::Sample::read(const XMLNode& element) {
    read_fluid_number(element, mirror_radius, interned<"mirror_radius">());
    element.read_bool(dynamic, interned<"dynamic">());
    std::string slots;
    element.read_string(slots, interned<"slot_mask">());
    slot_mask = SlotMask::parse(slots, SlotMask::all());
    element.read_bool(collide_as_ray, interned<"collide_as_ray">());
    element.read_int(max_mesh_vertices_soft, interned<"max_mesh_vertices_soft">());
    element.read_int(max_mesh_vertices_hard, interned<"max_mesh_vertices_hard">());
    read_fluid_number(element, min_area, interned<"min_area">());
}

void FluidDefinition::read_particles_and_emitters(const XMLNode& element) {
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        const XMLNode& child = **it;
        if (child.name_id() == interned<"particles">()) {
            Particles burst;
            child.read_int(burst.num, interned<"num">());
            read_fluid_vector(child, burst.velocity, interned<"velocity">());
            read_fluid_vector(child, burst.random_velocity, interned<"random_velocity">());
            read_fluid_vector(child, burst.position, interned<"position">());
            read_fluid_vector(child, burst.random_position, interned<"random_position">());
            bursts.push_back(burst);
        } else if (child.name_id() == interned<"emitter">()) {
            Emitter emitter;
            effect_kit::EmitterDesc& desc = emitter.desc;
            desc.type = effect_kit::constant_pressure;
            desc.max_particles = 100;
            desc.shape = effect_kit::rectangular;
            desc.dimension_x = 0.0f;
            desc.dimension_y = 0.0f;
            desc.velocity_magnitude = 1.0f;
            desc.rate = 100.0f;
            desc.particle_lifetime = 0.0f;
            desc.flags = 25;
            read_fluid_vector(child, emitter.position, interned<"position">());
            static const char* const types[] = {"constant_pressure", "constant_flow_rate", ""};
            static const std::int32_t type_values[] = {effect_kit::constant_pressure, effect_kit::constant_flow_rate,
                                                       effect_kit::constant_pressure};
            child.read_choice(desc.type, interned<"type">(), types, type_values);
            std::int32_t max_particles = 0;
            if (child.read_int(max_particles, interned<"max_particles">()))
                desc.max_particles =
                    bounded_particle_count(child, max_particles, interned<"max_particles">());
            static const char* const shapes[] = {"rectangular", "ellipse", ""};
            static const std::int32_t shape_values[] = {effect_kit::rectangular, effect_kit::ellipse,
                                                        effect_kit::rectangular};
            child.read_choice(desc.shape, interned<"shape">(), shapes, shape_values);
            float x = 0.0f;
            float y = 0.0f;
            if (child.read_vector2(x, y, interned<"dimension">())) {
                if (std::isfinite(x) && std::isfinite(y)) {
                    desc.dimension_x = x * physics_scale;
                    desc.dimension_y = y * physics_scale;
                } else {
                    warn_not_finite(child, interned<"dimension">(), "Effects");
                }
            }
            Vector3 spread;
            if (read_fluid_vector(child, spread, interned<"random_position">()))
                desc.random_position = spread * physics_scale;
            float angle = 0.0f;
            if (read_fluid_number(child, angle, interned<"random_angle">()))
                desc.random_angle = angle * degrees_to_radians;
            float speed = 0.0f;
            if (read_fluid_number(child, speed, interned<"velocity">()))
                desc.velocity_magnitude = speed * physics_scale;
            read_fluid_number(child, desc.rate, interned<"rate">());
            emitters.push_back(emitter);
        }
    }
}

}  // namespace kvr
