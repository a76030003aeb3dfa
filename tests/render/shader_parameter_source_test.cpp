#include "render/shader_parameter_source.h"

#include <gtest/gtest.h>

#include "render/rendering_environment.h"

namespace kvr {
namespace {

TEST(ShaderParameterSource, TheBaseAnswersNothing) {
    ShaderParameterSource source;
    EXPECT_EQ(source.rasterizer_sp(), nullptr);
    EXPECT_EQ(source.transform_sp(), nullptr);
    EXPECT_EQ(source.light_sp(), nullptr);
    EXPECT_EQ(source.linear_fog_sp(), nullptr);
    EXPECT_EQ(source.exponential_fog_sp(), nullptr);
    EXPECT_EQ(source.matrix_blending_sp(), nullptr);
    EXPECT_EQ(source.texture(0), nullptr);
    EXPECT_EQ(source.parameter_block(), nullptr);
    EXPECT_EQ(source.bounding_volume_sp(), nullptr);
    EXPECT_EQ(source.blend_weight, 1.0f);
}

TEST(ShaderParameterSource, ConfigurableRasterizerDefaultsAndCopies) {
    RasterizerSPConfigurable states;
    EXPECT_EQ(states.cull_mode(), 0);
    EXPECT_EQ(states.fill_mode(), 2);
    EXPECT_EQ(states.depth_mode(), 2);
    EXPECT_EQ(states.source_blend(), 4);
    EXPECT_EQ(states.dest_blend(), 5);
    EXPECT_EQ(states.argument(0), 0);
    EXPECT_FALSE(states.first_flag());
    EXPECT_FALSE(states.second_flag());
    EXPECT_EQ(states.blend_operation(), 0);
    EXPECT_EQ(states.depth_compare(), 0);
    EXPECT_EQ(states.states.factor, 1.0f);
    EXPECT_EQ(states.render_template(), script::idstring("GOURAUD"));
    EXPECT_EQ(states.clip_planes().count, 0);

    states.states = {1, 1, 0, 1, 1, 4, 1, 9, true, true, 0.5f};
    const RasterizerSPConfigurable copy = states;
    EXPECT_EQ(copy.states, states.states);
    RasterizerSPConfigurable answers = copy;
    EXPECT_EQ(answers.cull_mode(), 1);
    EXPECT_EQ(answers.depth_mode(), 0);
    EXPECT_EQ(answers.blend_operation(), 4);
    EXPECT_EQ(answers.depth_compare(), 1);
    EXPECT_EQ(answers.argument(3), 9);
    EXPECT_TRUE(answers.second_flag());
}

TEST(ShaderParameterSource, LightAndFogComeFromTheEnvironment) {
    LightSP light;
    LinearFogSP linear;
    ExponentialFogSP exponential;
    const float* white = light.diffuse_color();
    EXPECT_EQ(white[0] + white[1] + white[2] + white[3], 4.0f);
    EXPECT_TRUE(light.lights().empty());
    EXPECT_EQ(light.light_at(0, false), nullptr);
    EXPECT_EQ(light.ambient_cube(), nullptr);
    EXPECT_EQ(linear.fog_end(), 0.0f);  // no environment: no fog
    EXPECT_EQ(exponential.fog_color(), (Color{0, 0, 0, 1}));

    RenderingEnvironment environment;
    environment.fog_color = {0.5f, 0.25f, 0.125f, 1.0f};
    environment.fog_start = 10.0f;
    environment.fog_end = 200.0f;
    environment.fog_density = 0.01f;
    environment.ambient = {0.2f, 0.2f, 0.2f, 1.0f};
    EXPECT_EQ(linear.fog_color(), environment.fog_color);
    EXPECT_EQ(linear.fog_start(), 10.0f);
    EXPECT_EQ(linear.fog_end(), 200.0f);
    EXPECT_EQ(exponential.fog_color(), environment.fog_color);
    EXPECT_EQ(exponential.fog_density(), 0.01f);
    EXPECT_EQ(light.ambient_color(), environment.ambient);
}

}  // namespace
}  // namespace kvr
