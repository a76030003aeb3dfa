#include "physics/effects/fluid_definition.h"

#include <gtest/gtest.h>

#include <string>

#include "physics/physics_units.h"
#include "xml/xml_parser.h"

namespace kvr {
namespace {

FluidDefinition loaded(const std::string& text) {
    XMLParser document;
    EXPECT_TRUE(document.parse_memory(text)) << text;
    FluidDefinition definition;
    testing::internal::CaptureStderr();
    definition.load(document.root);
    testing::internal::GetCapturedStderr();
    return definition;
}

TEST(FluidDefinition, AFluidWithoutChildrenKeepsTheDescriptorDefaults) {
    const FluidDefinition plain = loaded("<fluid/>");
    EXPECT_EQ(plain.fluid.max_particles, 65535u);
    EXPECT_EQ(plain.fluid.simulation_method, effect_kit::sph);
    EXPECT_FLOAT_EQ(plain.fluid.motion_limit_multiplier, 3.6f);
    EXPECT_EQ(plain.fluid.packet_size_multiplier, 256u);
    EXPECT_FLOAT_EQ(plain.fluid.static_collision_restitution, 1.0f);
    EXPECT_FLOAT_EQ(plain.fluid.dynamic_actor_reaction_smoothing, 0.75f);
    EXPECT_EQ(plain.gravity, (Vector3{0, 0, -981}));
    EXPECT_FLOAT_EQ(plain.sample.mirror_radius, 2000.0f);
    EXPECT_FLOAT_EQ(plain.sample.min_area, 5000.0f);
    EXPECT_TRUE(plain.bursts.empty());
    EXPECT_TRUE(plain.emitters.empty());
    EXPECT_FALSE(plain.hardware) << "no effect physics running";

    // An empty properties element still stores its own starting values.
    const FluidDefinition empty = loaded("<fluid><fluid_properties/></fluid>");
    EXPECT_EQ(empty.fluid.max_particles, 2000u);
    EXPECT_EQ(empty.fluid.simulation_method, effect_kit::no_particle_interaction);
    EXPECT_EQ(loaded("<fluid><fluid_properties fluid_model='1'/></fluid>").fluid.simulation_method,
              effect_kit::no_particle_interaction)
        << "only \"true\" is true";
}

TEST(FluidDefinition, PropertiesAndSampleAreReadAsWritten) {
    const FluidDefinition d = loaded(
        "<fluid><fluid_properties particle_life_time='4' fluid_model='true' max_particles='300' stiffness='7'"
        " viscosity='2' damping='0.5' external_force='1 2 3' static_collision_restitution='0.2'"
        " dynamic_collision_adhesion='0.3' gravity='0 0 -500'/>"
        "<sample mirror_radius='800' dynamic='false' slot_mask='1 3' collide_as_ray='false' min_area='10'"
        " max_mesh_vertices_soft='7'/></fluid>");
    EXPECT_FLOAT_EQ(d.particle_life_time, 4.0f);
    EXPECT_EQ(d.fluid.simulation_method, effect_kit::sph);
    EXPECT_EQ(d.fluid.max_particles, 300u);
    EXPECT_FLOAT_EQ(d.fluid.stiffness, 7.0f);
    EXPECT_FLOAT_EQ(d.fluid.viscosity, 2.0f);
    EXPECT_FLOAT_EQ(d.fluid.damping, 0.5f);
    EXPECT_EQ(d.fluid.external_acceleration, (Vector3{1, 2, 3})) << "no unit conversion";
    EXPECT_FLOAT_EQ(d.fluid.static_collision_restitution, 0.2f);
    EXPECT_FLOAT_EQ(d.fluid.dynamic_collision_adhesion, 0.3f);
    EXPECT_EQ(d.gravity, (Vector3{0, 0, -500}));
    EXPECT_FLOAT_EQ(d.sample.mirror_radius, 800.0f);
    EXPECT_FALSE(d.sample.dynamic);
    EXPECT_FALSE(d.sample.collide_as_ray);
    EXPECT_EQ(d.sample.slot_mask.word0, 0xau);
    EXPECT_EQ(d.sample.slot_mask.word1, 0u);
    EXPECT_FLOAT_EQ(d.sample.min_area, 10.0f);
    EXPECT_EQ(d.sample.max_mesh_vertices_soft, 7);
    EXPECT_EQ(d.sample.max_mesh_vertices_hard, 1000);
}

TEST(FluidDefinition, BurstsAndEmittersFollowTheDocumentWithTheirConversions) {
    const FluidDefinition d = loaded(
        "<fluid><emitter position='100 0 0' type='constant_flow_rate' shape='ellipse' dimension='50'"
        " random_position='10 20 30' random_angle='90' velocity='250' rate='40' max_particles='7'/>"
        "<particles velocity='0 0 100' random_position='5 5 5'/>"
        "<emitter type='sideways' shape='round'/><particles num='3'/></fluid>");
    ASSERT_EQ(d.emitters.size(), 2u);
    ASSERT_EQ(d.bursts.size(), 2u);
    const effect_kit::EmitterDesc& first = d.emitters[0].desc;
    EXPECT_EQ(d.emitters[0].position, (Vector3{100, 0, 0})) << "kept in centimetres";
    EXPECT_EQ(first.type, effect_kit::constant_flow_rate);
    EXPECT_EQ(first.shape, effect_kit::ellipse);
    EXPECT_FLOAT_EQ(first.dimension_x, 0.5f);
    EXPECT_FLOAT_EQ(first.dimension_y, 0.5f) << "one number for both";
    EXPECT_FLOAT_EQ(first.random_position.z, 0.3f);
    EXPECT_NEAR(first.random_angle, 1.5707963f, 1e-6f);
    EXPECT_FLOAT_EQ(first.velocity_magnitude, 2.5f);
    EXPECT_FLOAT_EQ(first.rate, 40.0f) << "unconverted";
    EXPECT_EQ(first.max_particles, 7u);
    const effect_kit::EmitterDesc& second = d.emitters[1].desc;
    EXPECT_EQ(second.type, effect_kit::constant_pressure) << "unknown names keep the defaults";
    EXPECT_EQ(second.shape, effect_kit::rectangular);
    EXPECT_EQ(second.max_particles, 100u);
    EXPECT_FLOAT_EQ(second.dimension_x, 0.0f);
    EXPECT_FLOAT_EQ(second.velocity_magnitude, 1.0f);
    EXPECT_FLOAT_EQ(second.rate, 100.0f);
    EXPECT_EQ(second.flags, 25u);
    EXPECT_EQ(d.bursts[0].num, 1) << "one particle without num";
    EXPECT_EQ(d.bursts[0].velocity, (Vector3{0, 0, 100}));
    EXPECT_EQ(d.bursts[0].random_position, (Vector3{5, 5, 5}));
    EXPECT_EQ(d.bursts[1].num, 3);
}

TEST(FluidDefinition, NumbersThatAreNotFiniteOrCountsPastAFluidKeepTheirDefaults) {
    XMLParser document;
    ASSERT_TRUE(document.parse_memory(
        "<fluid>\n<fluid_properties particle_life_time='nan' stiffness='inf' gravity='0 nan 0'"
        " max_particles='2000000000'/>\n<sample mirror_radius='1e39'/>\n"
        "<particles velocity='nan 0 0' position='0 0 -inf'/>\n"
        "<emitter dimension='nan' random_angle='inf' velocity='nan' rate='inf' max_particles='2147483647'"
        " random_position='1 nan 1'/>\n</fluid>"));
    FluidDefinition d;
    testing::internal::CaptureStderr();
    d.load(document.root);
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_NE(warnings.find("[Effects]"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("(5)"), std::string::npos) << "the emitter's line: " << warnings;
    EXPECT_FLOAT_EQ(d.particle_life_time, 1.0f);
    EXPECT_FLOAT_EQ(d.fluid.particle_life, 1.0f);
    EXPECT_FLOAT_EQ(d.fluid.stiffness, 20.0f);
    EXPECT_EQ(d.gravity, (Vector3{0, 0, -981}));
    EXPECT_EQ(d.fluid.max_particles, FluidDefinition::max_fluid_particles);
    EXPECT_FLOAT_EQ(d.sample.mirror_radius, 2000.0f);
    ASSERT_EQ(d.bursts.size(), 1u);
    EXPECT_EQ(d.bursts[0].velocity, Vector3{});
    EXPECT_EQ(d.bursts[0].position, Vector3{});
    ASSERT_EQ(d.emitters.size(), 1u);
    const effect_kit::EmitterDesc& e = d.emitters[0].desc;
    EXPECT_EQ(e.dimension_x, 0.0f);
    EXPECT_EQ(e.dimension_y, 0.0f);
    EXPECT_EQ(e.random_angle, 0.0f);
    EXPECT_EQ(e.velocity_magnitude, 1.0f);
    EXPECT_EQ(e.rate, 100.0f);
    EXPECT_EQ(e.random_position, Vector3{});
    EXPECT_EQ(e.max_particles, FluidDefinition::max_fluid_particles);
}

TEST(FluidDefinition, AnUnknownChildIsSkippedWithAWarningThatNamesItsPlace) {
    XMLParser document;
    ASSERT_TRUE(document.parse_memory("<fluid>\n<fluid_properties max_particles='10'/>\n<splash/>\n</fluid>"));
    FluidDefinition definition;
    testing::internal::CaptureStderr();
    definition.load(document.root);
    const std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_NE(warning.find("[Effects]"), std::string::npos) << warning;
    EXPECT_NE(warning.find("<splash>"), std::string::npos) << warning;
    EXPECT_NE(warning.find("(3)"), std::string::npos) << warning;
    EXPECT_EQ(definition.fluid.max_particles, 10u) << "the rest still loads";
}

}  // namespace
}  // namespace kvr
