#include "physics/effects/merge_patch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "physics/effects/effects_test_support.h"
#include "physics/physic.h"
#include "physics/physics_test_support.h"
#include "physics/physics_world.h"
#include "platform/rigid_body/kit_shapes.h"
#include "render/render_test_support.h"
#include "utility/system/error.h"

namespace kvr {
namespace {

class MergePatches : public test::PhysicsTest, private test::StartedUp<StartUpLibrary::physics_effects> {
protected:
    MergePatches() {
        ground({-200, 0, -100});  // top at 0
        ground({0, 0, -60});      // top at 40
        ground({1000, 0, -1500});  // top at -1400
    }

    // A fixed 200-unit cube centred there.
    void ground(const Vector3& centre) {
        auto& owner = owners.emplace_back(std::make_unique<Object3D>());
        owner->set_local_position(centre);
        owner->update_world_transform();
        BodyTemplate parameters;
        parameters.flags = body_flags::fixed;
        rigid_body::Shape* cube = rigid_body::BoxShape::create({1, 1, 1, 0});
        bodies.push_back(std::make_unique<Body>(cube, parameters, owner.get()));
        cube->remove_reference();
        bodies.back()->set_in_world(true, false);
    }

    // Vertex 0's traced position.
    static Vector3 traced(MergePatch& patch, std::uint32_t vertex = 0) {
        VertexStreams streams;
        view_geometry(streams, patch.raycaster());
        Vector3 p;
        std::memcpy(&p, streams.find(StreamUsage::position).element(vertex), sizeof p);
        return p;
    }

    std::vector<std::unique_ptr<Object3D>> owners;
    std::vector<std::unique_ptr<Body>> bodies;
    PhysicsWorld world{PhysicsWorldSettings{}};
};

TEST_F(MergePatches, VerticesSettleOntoUnevenGroundByTheirWeight) {
    struct Case {
        float x;
        std::uint8_t weight;
        float z;
        const char* what;
    };
    const float w = 128.0f / 255.0f;
    const Case cases[] = {
        {-200, 0, 20, "floats 20 above the low ground"},
        {0, 0, 60, "floats 20 above the high ground"},
        {0, 255, 100, "keeps its authored place"},
        {0, 128, (1 - w) * 60 + w * 100, "blends"},
        {600, 0, 100, "nothing below: stays"},
        {1000, 0, -1380, "1500 below is within reach"},
    };
    for (const Case& c : cases) {
        test::GridMesh grid(2, 2, {c.x, 0, 100}, {5, 0, 0}, {0, 5, 0}, [&](int, int) { return c.weight; });
        std::unique_ptr<MergePatch> patch = MergePatch::create(grid.model, {0, 0, -1}, MergePatchDescription{});
        ASSERT_TRUE(patch);
        std::vector<float> out(4 * 12);
        VertexLayout layout;
        std::int32_t count = 0;
        patch->wrapper().vertex_layout(layout, count);
        ASSERT_EQ(count, 4);
        out.resize(static_cast<std::size_t>(layout_size(layout)));
        patch->wrapper().write_vertices(out.data(), 0, 4);
        const Vector3 p = traced(*patch);
        EXPECT_NEAR(p.x, c.x, 1e-3f) << c.what;
        EXPECT_NEAR(p.z, c.z, 0.05f) << c.what;
        EXPECT_EQ(patch->wrapper().storage_kind(), 0);
    }
}

TEST_F(MergePatches, TheTraceFollowsTheModelAndItsDirection) {
    // The model stands 100 higher; its vertices sit at its origin.
    test::GridMesh grid(2, 2, {0, 0, 0}, {5, 0, 0}, {0, 5, 0}, [](int, int) { return 0; });
    grid.model.set_local_position({0, 0, 100});
    grid.model.update_world_transform();
    MergePatchDescription description;
    description.floating_height = 5;
    std::unique_ptr<MergePatch> patch = MergePatch::create(grid.model, {0, 0, -1}, description);
    patch->raycaster().update();
    EXPECT_NEAR(traced(*patch).z, 45.0f - 100.0f, 0.05f) << "in the model's frame";

    // Traced upward from below the high ground, the ray meets its underside.
    test::GridMesh below(2, 2, {0, 0, 0}, {5, 0, 0}, {0, 5, 0}, [](int, int) { return 0; });
    below.model.set_local_position({0, 0, -300});
    below.model.update_world_transform();
    std::unique_ptr<MergePatch> upward = MergePatch::create(below.model, {0, 0, 1}, description);
    upward->raycaster().update();
    EXPECT_NEAR(traced(*upward).z, -165.0f + 300.0f, 0.05f);
}

TEST_F(MergePatches, EveryRenderGroupDrawsThroughTheOneWrapper) {
    test::GridMesh grid(2, 2, {0, 0, 100}, {5, 0, 0}, {0, 5, 0}, [](int, int) { return 0; });
    std::vector<IndexedRenderAtom> atoms(2, grid.model.atoms().front());
    grid.model.set_render_groups(atoms, {nullptr, nullptr});
    std::unique_ptr<MergePatch> patch = MergePatch::create(grid.model, {0, 0, -1}, MergePatchDescription{});
    ASSERT_EQ(grid.model.atoms().size(), 2u);
    for (const IndexedRenderAtom& atom : grid.model.atoms())
        EXPECT_EQ(atom.geometry, std::vector<GeometryProducer*>{&patch->wrapper()});
    EXPECT_TRUE(patch->wrapper().is_kind_of(NormalManagingGP::class_id));
    EXPECT_FALSE(grid.geometry.discard_after_upload) << "kept for later uploads";
    EXPECT_FALSE(grid.topology.discard_after_upload);
}

TEST_F(MergePatches, AnotherProducerIsRefusedAndTheModelLeftAlone) {
    test::PointGeometry points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    test::ListIndices indices({0, 1, 2});
    Model model;
    IndexedRenderAtom atom;
    atom.geometry = {&points};
    atom.indices = &indices;
    model.set_render_groups({atom}, {nullptr});
    try {
        MergePatch::create(model, {0, 0, -1}, MergePatchDescription{});
        ADD_FAILURE() << "no error";
    } catch (const ErrorWithCStack& error) {
        EXPECT_STREQ(error.what(), "[MergePatch] Trying to hook unsupported geometry producer.");
    }
    EXPECT_EQ(model.atoms().front().geometry.front(), &points);
}

}  // namespace
}  // namespace kvr
