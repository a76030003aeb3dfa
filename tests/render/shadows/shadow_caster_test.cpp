// Shadow casters: their methods, when they draw, and cloning.
#include "render/shadows/shadow_caster.h"

#include <gtest/gtest.h>

#include "render/shadows/shader_shadow_method.h"
#include "render/shadows/shadow_test_support.h"
#include "render/shadows/silhouette_shadow_method.h"
#include "scene/clone_manager.h"
#include "utility/objects/clone_mapping.h"
#include "utility/system/error.h"

namespace kvr::test {
namespace {

using ShadowCasterTest = ShadowTest;

TEST_F(ShadowCasterTest, SetMethodMakesPreparesAndOwnsTheMethodOfTheKind) {
    CasterMesh mesh(cube_points(1.0f), cube_indices);
    ShadowCaster& caster = mesh.caster;
    // A kind of no method leaves a caster without one not ready.
    EXPECT_FALSE(caster.set_method(2));
    EXPECT_EQ(caster.method, nullptr);

    EXPECT_TRUE(caster.set_method(ShadowCaster::silhouette_method));
    EXPECT_NE(dynamic_cast<SilhouetteFindingShadowMethod*>(caster.method), nullptr);
    EXPECT_TRUE(caster.set_method(ShadowCaster::shader_method));
    ShadowMethod* shader = caster.method;
    EXPECT_NE(dynamic_cast<ShaderShadowMethod*>(shader), nullptr);
    EXPECT_TRUE(caster.owns_method);

    // Another kind prepares the method it has again.
    EXPECT_TRUE(caster.set_method(7));
    EXPECT_EQ(caster.method, shader);
    EXPECT_TRUE(caster.ready);
}

TEST_F(ShadowCasterTest, DrawsOnlyWhileVisibleWhateverItsModel) {
    CasterMesh mesh(cube_points(1.0f), cube_indices);
    mesh.caster.set_method(ShadowCaster::shader_method);
    mesh.caster.set_visibility(false);
    mesh.caster.render(&device);
    EXPECT_TRUE(draws().empty());

    mesh.caster.set_visibility(true);
    mesh.model.set_visibility(false);
    mesh.caster.render(&device);
    ASSERT_EQ(draws().size(), 1u);
    EXPECT_EQ(draws()[0]->layer_id, shadow_volume_layer);
}

TEST_F(ShadowCasterTest, TheVolumeIsDrawnWhereItCanReachTheView) {
    CasterMesh mesh(cube_points(1.0f), cube_indices);
    mesh.model.update_world_transform();
    struct Case {
        const char* what;
        Vector3 model;
        Vector3 light;
        float range;
        bool visible;
    };
    // The camera at (0, 0, 20) looks down the z axis.
    const Case cases[] = {
        {"in view", {0, 0, 0}, {0, 0, 10}, 100.0f, true},
        {"beyond the light's reach", {0, 0, 0}, {0, 0, 10}, 5.0f, false},
        {"out of view, the light in view", {0, 5000, 0}, {0, 0, 10}, 10000.0f, false},
        {"out of view, the light inside its sphere", {0, 5000, 0}, {0, 5001, 0}, 100.0f, true},
        {"out of view, swept into view", {0, 500, -10}, {0, 1000, -10}, 100000.0f, true},
        {"out of view, swept away", {0, 500, -10}, {0, -1000, -10}, 100000.0f, false},
    };
    for (const Case& c : cases) {
        mesh.model.set_local_position(c.model);
        mesh.model.update_world_transform();
        EXPECT_EQ(ShadowMethod::volume_visible(mesh.model, c.light, c.range), c.visible) << c.what;
    }
}

TEST_F(ShadowCasterTest, WithoutALightNothingIsDrawn) {
    CasterMesh mesh(cube_points(1.0f), cube_indices);
    mesh.caster.set_method(ShadowCaster::shader_method);
    environment.shadow_light = nullptr;
    mesh.caster.render(&device);
    EXPECT_TRUE(draws().empty());
}

TEST_F(ShadowCasterTest, AClonedCasterSharesTheShaderMeshUntilItsLastUserGoes) {
    CasterMesh mesh(cube_points(1.0f), cube_indices);
    mesh.caster.set_method(ShadowCaster::shader_method);
    auto* method = static_cast<ShaderShadowMethod*>(mesh.caster.method);
    ShaderShadowMethod::ShadowGP* shared = method->geometry_producer;
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->reference_count(), 1);
    {
        CloneManager clones;
        const std::uint32_t group = clones.clone_objects({&mesh.model, &mesh.caster});
        std::vector<ShadowCaster*> copies;
        clones.get_objects(copies, group, ShadowCaster::class_id);
        ASSERT_EQ(copies.size(), 1u);
        ShadowCaster& copy = *copies[0];
        EXPECT_NE(copy.model, &mesh.model);
        EXPECT_EQ(copy.edges, &mesh.edges);
        EXPECT_FALSE(copy.ready);
        EXPECT_FALSE(copy.owns_method);
        auto* cloned = dynamic_cast<ShaderShadowMethod*>(copy.method);
        ASSERT_NE(cloned, nullptr);
        EXPECT_NE(cloned, method);
        EXPECT_TRUE(cloned->shares_geometry);
        EXPECT_EQ(cloned->geometry_producer, shared);
        EXPECT_EQ(shared->reference_count(), 2);
        EXPECT_EQ(cloned->parameters[0]->model, copy.model);
    }
    // The run's copies, the method among them, went with the clone manager.
    EXPECT_EQ(method->geometry_producer->reference_count(), 1);
}

TEST_F(ShadowCasterTest, AReferenceLeftOutOfTheCloneRunIsRefused) {
    CasterMesh mesh(cube_points(1.0f), cube_indices);
    ShadowCaster copy(mesh.caster);
    CloneMapping mapping;
    mapping.set_counterpart(&mesh.caster, &copy);
    try {
        copy.patch_references(mapping);
        FAIL() << "patched";
    } catch (const ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("[Torvan:CloneMapping] Reference patching failed."), std::string::npos);
    }
}

}  // namespace
}  // namespace kvr::test
