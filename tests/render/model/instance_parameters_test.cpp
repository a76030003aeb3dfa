#include "render/model/instance_parameters.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "model_test_support.h"
#include "render/custom_sp.h"
#include "render/render_atom.h"
#include "render/shader_parameter_source.h"
#include "script/libraries/timer_manager.h"
#include "xml/xml_parser.h"

namespace kvr::test {
namespace {

using atombatcher::InstanceParameters;
using atombatcher::InstanceVariableKind;
using script::idstring;

// One instance's shader parameters: every partial source a struct reads,
// with values derived from a seed so that instances differ.
class InstanceSource final : public ShaderParameterSource,
                             public TransformSP,
                             public LightSP,
                             public MatrixBlendingSP {
public:
    explicit InstanceSource(float seed, std::size_t bone_count = 0) {
        world = translation(seed, 0.0f, 0.0f);
        for (std::size_t i = 0; i < cube.size(); ++i) cube[i] = seed + static_cast<float>(i);
        colour = {seed, seed + 0.25f, seed + 0.5f, seed / 10.0f};
        for (std::size_t i = 0; i < bone_count; ++i)
            bone_storage.push_back(translation(seed, static_cast<float>(i), 0));
        for (const Matrix4& bone : bone_storage) bones.push_back(&bone);
        block.set_float(idstring("glow"), seed * 2.0f);
        block.set_vector(idstring("tint"), {seed, 1.0f, 2.0f});
        block.set_matrix(idstring("uv_tm"), translation(0.0f, seed, 0.0f));
    }

    TransformSP* transform_sp() override { return this; }
    LightSP* light_sp() override { return this; }
    MatrixBlendingSP* matrix_blending_sp() override { return this; }
    CustomSP* parameter_block() override { return &block; }
    const Matrix4& world_matrix() override { return world; }
    const Matrix4& view_matrix() override { return Matrix4::identity(); }
    const Matrix4& proj_matrix() override { return Matrix4::identity(); }
    const float* diffuse_color() override { return colour.data(); }
    const float* ambient_cube() override { return cube.data(); }
    const std::vector<const Matrix4*>& bone_matrices() override { return bones; }

    Matrix4 world;
    std::array<float, 24> cube{};
    std::array<float, 4> colour{};
    std::vector<Matrix4> bone_storage;
    std::vector<const Matrix4*> bones;
    CustomShaderParameterSource block;
};

class InstanceStruct : public ModelTest {
protected:
    // The struct of one `instance_struct` element.
    static InstanceParameters loaded(const std::string& element) {
        XMLParser parser;
        EXPECT_TRUE(parser.parse_memory(element));
        InstanceParameters made;
        made.load(parser.root);
        return made;
    }

    // Atoms over sources made from the seeds (with that many bones each).
    void make_instances(const std::vector<float>& seeds, const std::vector<std::size_t>& bone_counts = {}) {
        sources.clear();
        atoms.clear();
        for (std::size_t i = 0; i < seeds.size(); ++i)
            sources.push_back(
                std::make_unique<InstanceSource>(seeds[i], i < bone_counts.size() ? bone_counts[i] : 0));
        atoms.resize(seeds.size());
        instances.clear();
        for (std::size_t i = 0; i < seeds.size(); ++i) {
            atoms[i].parameters = sources[i].get();
            instances.push_back(&atoms[i]);
        }
    }

    std::vector<std::unique_ptr<InstanceSource>> sources;
    std::vector<IndexedRenderAtom> atoms;
    std::vector<IndexedRenderAtom*> instances;
};

TEST_F(InstanceStruct, LoadsTheVariablesItKnowsInDocumentOrder) {
    const InstanceParameters made = loaded(R"(<instance_struct name="s" instances_per_batch="12">
        <variable type="world_tm" name="ignored"/>
        <variable type="texture" name="diffuse_texture"/>
        <variable type="bones" value="3"/>
        <comment type="scalar" name="not a variable"/>
        <variable type="scalar" name="glow"/>
        <variable type="unknown" name="x"/>
        <variable name="no_type"/>
        <variable type="vector3" name=""/>
        <variable type="matrix4" name="uv_tm" value="7"/>
        <variable type="texture"/>
        <variable type="ambient_cube"/>
        <variable type="diffuse_color"/>
    </instance_struct>)");
    EXPECT_EQ(made.instances_per_batch, 12);
    struct Expected {
        InstanceVariableKind kind;
        const char* name;
        std::int32_t value;
    };
    const std::vector<Expected> expected{
        {InstanceVariableKind::world_tm, "ignored", 0}, {InstanceVariableKind::bones, "", 3},
        {InstanceVariableKind::scalar, "glow", 0},      {InstanceVariableKind::vector3, "", 0},
        {InstanceVariableKind::matrix4, "uv_tm", 7},    {InstanceVariableKind::ambient_cube, "", 0},
        {InstanceVariableKind::diffuse_color, "", 0},
    };
    ASSERT_EQ(made.variables().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(made.variables()[i].kind, expected[i].kind);
        EXPECT_EQ(made.variables()[i].name, idstring(expected[i].name));
        EXPECT_EQ(made.variables()[i].value, expected[i].value);
    }
    ASSERT_EQ(made.textures().size(), 2u);
    EXPECT_EQ(made.textures()[0].name, idstring("diffuse_texture"));
    EXPECT_TRUE(made.textures()[1].name.empty());
    // Without the attribute the batch size is the engine's default.
    EXPECT_EQ(loaded("<instance_struct name='t'/>").instances_per_batch,
              InstanceParameters::default_instances_per_batch);
}

// A type of no variable, or a batch of no instance, is said where written;
// the variable is left out, the batch size keeps the default.
TEST_F(InstanceStruct, ATypeOfNoVariableOrABatchOfNoneIsSaid) {
    testing::internal::CaptureStderr();
    const InstanceParameters made = loaded(
        "<instance_struct name='s' instances_per_batch='-50'>\n  <variable type='diffuse_colour' "
        "name='tint'/>\n"
        "  <variable type='scalar' name='glow'/>\n</instance_struct>");
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "[XML] #internal_file(1): instances_per_batch=\"-50\" is below 1; it is ignored\n"
        "[BatcherRegistry] #internal_file(2): type=\"diffuse_colour\" is no instance variable type; the "
        "variable is left out (did you mean diffuse_color?)\n");
    EXPECT_EQ(made.instances_per_batch, InstanceParameters::default_instances_per_batch);
    ASSERT_EQ(made.variables().size(), 1u);
    EXPECT_EQ(made.variables()[0].kind, InstanceVariableKind::scalar);
}

// Every kind of variable for three instances: the arrays in instance order,
// each entry from its own instance.
TEST_F(InstanceStruct, CollectsEveryKindInInstanceOrder) {
    InstanceParameters made = loaded(R"(<instance_struct name="s">
        <variable type="world_tm"/><variable type="ambient_cube"/><variable type="diffuse_color"/>
        <variable type="scalar" name="glow"/><variable type="vector3" name="tint"/>
        <variable type="matrix4" name="uv_tm"/>
    </instance_struct>)");
    make_instances({1.0f, 2.0f, 3.0f});
    made.collect(instances);

    const std::vector<Matrix4>& world = made.matrix4_array(idstring("world_tm"));
    const std::vector<Vector3>& cube = made.vector3_array(idstring("ambient_cube"));
    const std::vector<Vector3>& colour = made.vector3_array(idstring("diffuse_color"));
    const std::vector<float>& opacity = made.scalar_array(idstring("diffuse_opacity"));
    const std::vector<float>& glow = made.scalar_array(idstring("glow"));
    const std::vector<Vector3>& tint = made.vector3_array(idstring("tint"));
    const std::vector<Matrix4>& uv = made.matrix4_array(idstring("uv_tm"));
    ASSERT_EQ(world.size(), 3u);
    ASSERT_EQ(cube.size(), 18u);
    ASSERT_EQ(colour.size(), 3u);
    ASSERT_EQ(opacity.size(), 3u);
    ASSERT_EQ(glow.size(), 3u);
    ASSERT_EQ(tint.size(), 3u);
    ASSERT_EQ(uv.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const float seed = static_cast<float>(k + 1);
        EXPECT_EQ(world[k].m[3][0], seed);
        // Six colours of four floats: the first three of each.
        for (std::size_t side = 0; side < 6; ++side) {
            const Vector3& c = cube[6 * k + side];
            EXPECT_EQ(c.x, seed + static_cast<float>(4 * side));
            EXPECT_EQ(c.z, seed + static_cast<float>(4 * side + 2));
        }
        EXPECT_EQ(colour[k].y, seed + 0.25f);
        EXPECT_EQ(opacity[k], seed / 10.0f);
        EXPECT_EQ(glow[k], seed * 2.0f);
        EXPECT_EQ(tint[k].x, seed);
        EXPECT_EQ(uv[k].m[3][1], seed);
    }
    // Names no array holds answer the shared empty vector.
    EXPECT_TRUE(made.scalar_array(idstring("tint")).empty());
    EXPECT_EQ(made.value_kind(idstring("world_tm")), custom_kind::not_provided);
}

// Bones: min(value, the instance's count) each, so a short palette moves the
// next instance's matrices forward; value 0 or none contributes nothing.
// Two scalars of one name share one array. A later, smaller draw leaves
// only its own values.
TEST_F(InstanceStruct, BonesSharedNamesAndASecondDraw) {
    InstanceParameters made = loaded(R"(<instance_struct name="s">
        <variable type="bones" value="3"/><variable type="bones"/>
        <variable type="scalar" name="glow"/><variable type="scalar" name="glow"/>
    </instance_struct>)");
    make_instances({1.0f, 2.0f, 3.0f, 4.0f, 5.0f}, {4, 1, 3, 0, 2});
    made.collect(instances);
    const std::vector<Matrix4>& bones = made.matrix4_array(idstring("bones"));
    ASSERT_EQ(bones.size(), 3u + 1u + 3u + 0u + 2u);
    EXPECT_EQ(bones[2].m[3][1], 2.0f);  // instance 0's third bone
    EXPECT_EQ(bones[3].m[3][0], 2.0f);  // instance 1's only bone comes next
    EXPECT_EQ(bones[4].m[3][0], 3.0f);
    EXPECT_EQ(made.scalar_array(idstring("glow")).size(), 10u);
    EXPECT_EQ(made.scalar_array(idstring("glow"))[1], 2.0f);

    make_instances({7.0f, 8.0f}, {1, 1});
    made.collect(instances);
    EXPECT_EQ(made.matrix4_array(idstring("bones")).size(), 2u);
    EXPECT_EQ(made.matrix4_array(idstring("bones"))[1].m[3][0], 8.0f);
    EXPECT_EQ(made.scalar_array(idstring("glow")), (std::vector<float>{14.0f, 14.0f, 16.0f, 16.0f}));
}

// Textures: the draw's come from its first instance; an instance joins only
// when every texture variable matches; a struct without texture variables,
// or an instance without a parameter block, always joins.
TEST_F(InstanceStruct, TexturesComeFromTheFirstInstanceAndDecideJoining) {
    InstanceParameters made =
        loaded(R"(<instance_struct name="s"><variable type="texture" name="diffuse"/></instance_struct>)");
    SimpleTexture wood(nullptr);
    SimpleTexture stone(nullptr);
    make_instances({1.0f, 2.0f, 3.0f});
    sources[0]->block.set_texture(idstring("diffuse"), &wood);
    sources[1]->block.set_texture(idstring("diffuse"), &wood);
    sources[2]->block.set_texture(idstring("diffuse"), &stone);
    EXPECT_TRUE(made.same_textures(atoms[0], atoms[1]));
    EXPECT_FALSE(made.same_textures(atoms[0], atoms[2]));
    IndexedRenderAtom bare;
    EXPECT_TRUE(made.same_textures(atoms[0], bare));
    EXPECT_TRUE(InstanceParameters().same_textures(atoms[0], atoms[2]));

    EXPECT_EQ(made.texture_value(idstring("diffuse")), nullptr);
    made.collect({&atoms[2], &atoms[0]});
    EXPECT_EQ(made.texture_value(idstring("diffuse")), &stone);
    EXPECT_EQ(made.texture_value(idstring("other")), nullptr);
}

// A source without the partial sources still takes its slot: neutral
// values keep every later instance's entries where they belong.
TEST_F(InstanceStruct, AnInstanceWithoutSourcesKeepsItsSlot) {
    InstanceParameters made = loaded(R"(<instance_struct name="s">
        <variable type="world_tm"/><variable type="ambient_cube"/><variable type="diffuse_color"/>
        <variable type="scalar" name="glow"/>
    </instance_struct>)");
    make_instances({1.0f, 2.0f});
    ShaderParameterSource nothing;
    IndexedRenderAtom bare;
    bare.parameters = &nothing;
    made.collect({&bare, &atoms[1]});
    ASSERT_EQ(made.matrix4_array(idstring("world_tm")).size(), 2u);
    EXPECT_EQ(made.matrix4_array(idstring("world_tm"))[1].m[3][0], 2.0f);
    EXPECT_EQ(made.vector3_array(idstring("ambient_cube")).size(), 12u);
    EXPECT_EQ(made.scalar_array(idstring("diffuse_opacity")), (std::vector<float>{1.0f, 0.2f}));
    EXPECT_EQ(made.scalar_array(idstring("glow")), (std::vector<float>{0.0f, 4.0f}));
}

// "time" follows the game timer; any other name is 0, even one that names
// an array.
TEST_F(InstanceStruct, TimeFollowsTheGameTimer) {
    InstanceParameters made =
        loaded(R"(<instance_struct name="s"><variable type="scalar" name="glow"/></instance_struct>)");
    make_instances({1.0f});
    made.collect(instances);
    ChildTimer& game = *TimerManager::instance().timer(idstring("game"));
    game.set_time(10.0f);
    const float before = made.float_value(idstring("time"));
    game.set_time(11.5f);
    EXPECT_FLOAT_EQ(made.float_value(idstring("time")) - before, 1.5f);
    EXPECT_EQ(made.float_value(idstring("glow")), 0.0f);
}

}  // namespace
}  // namespace kvr::test
