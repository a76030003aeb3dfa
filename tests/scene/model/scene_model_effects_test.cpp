// Scene models build the cloths, merge patches and sweepers their files
// name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "physics/effects/cloth.h"
#include "physics/effects/merge_patch.h"
#include "render/model/geometry.h"
#include "render/model/normal_producers.h"
#include "render/model/topology.h"
#include "render/surfaces/motion_sweep.h"
#include "scene/model/scene_model.h"
#include "scene/model/scene_model_test_support.h"
#include "utility/system/error.h"

namespace kvr::test {
namespace {

using script::idstring;

// A 3 x 3 grid model "flag" drawn through a NormalManagingGP, its first row
// pinned by its colours, beside the file's plain models.
Model* grid_model(ModelFile& file, const char* name) {
    auto* geometry = file.add(new Geometry);
    geometry->set_layout(9, {{StreamFormat::float3, StreamUsage::position}, {StreamFormat::color, StreamUsage::color0}});
    VertexStreams streams;
    view_geometry(streams, *geometry);
    auto* topology = file.add(new Topology(3, 0));
    for (std::uint32_t k = 0; k < 9; ++k) {
        const float p[3] = {static_cast<float>(k % 3) * 10.0f, 0.0f, -static_cast<float>(k / 3) * 10.0f};
        std::memcpy(streams.find(StreamUsage::position).element(k), p, sizeof p);
        const std::uint32_t colour = k < 3 ? 0u : 0xffu;
        std::memcpy(streams.find(StreamUsage::color0).element(k), &colour, 4);
        topology->smoothing_flags.push_back(static_cast<std::uint8_t>(k));
    }
    topology->indices = {0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4, 3, 4, 7, 3, 7, 6, 4, 5, 8, 4, 8, 7};
    topology->index_count = 24;
    auto* indices = file.add(new TopologyIP(topology));
    auto* producer = file.add(new NormalManagingGP(geometry, topology));
    auto* model = file.add(new Model);
    model->set_name(idstring(name));
    IndexedRenderAtom atom;
    atom.geometry = {producer};
    atom.indices = indices;
    atom.primitive_count = 8;
    atom.vertex_count = 9;
    model->set_groups({atom}, file.group, {0});
    return model;
}

class SceneModelEffects : public SceneModelTest {
protected:
    SceneModelEffects() {
        ModelFile file;
        file.node("root");
        grid_model(file, "flag");
        grid_model(file, "strip");
        file.model("panel");
        write("units/gate/gate.mdl", file.bytes());
    }

    std::unique_ptr<SceneModel, std::function<void(SceneModel*)>> build(const char* name) {
        SceneModel* made = loader.create_scene_model(name, {}, GQuat{}, idstring("gate"), idstring("gate"));
        return {made, [this](SceneModel* model) { loader.release_scene_model(model); }};
    }
};

TEST_F(SceneModelEffects, TheClothTakesItsModelsPlaceAndTheMergePatchHooksItsModel) {
    write_definition("gate.xml", R"(<torvan file="units/gate/gate.mdl" orientation_object="root"/>
<object name="root"/><object name="flag"/><object name="strip"/><object name="panel"/>
<cloth model="flag" wind="0 200 0"/>
<cloth model="flg"/>
<merge_patch object="strip" floating_height="5"/>
<merge_patch object="missing"/>
)");
    testing::internal::CaptureStderr();
    auto built = build("gate.xml");
    build("gate.xml");  // said at the first build only
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(
        said,
        "[SceneModelLoader] gate.xml(5): model=\"flg\" names no model of the file; there is no cloth (did "
        "you "
        "mean flag?)\n"
        "[SceneModelLoader] gate.xml(7): object=\"missing\" names no model of the file; there is no merge "
        "patch\n");
    ASSERT_TRUE(built);
    auto* flag = kind_cast<Model>(built->object_by_name(idstring("flag")));
    ASSERT_NE(flag, nullptr);
    const auto& renderables = built->renderables();
    EXPECT_EQ(std::count(renderables.begin(), renderables.end(), static_cast<Renderable*>(flag)), 0)
        << "drawn only through its cloth";
    auto* cloth = dynamic_cast<Cloth*>(renderables.back());
    ASSERT_NE(cloth, nullptr);
    EXPECT_EQ(&cloth->model(), flag);
    EXPECT_EQ(cloth->simulator().particles.size(), 9u);
    EXPECT_EQ(cloth->simulator().particles[0].inverse_mass, 0.0f);

    ASSERT_EQ(built->merge_patches().size(), 1u);
    auto* strip = kind_cast<Model>(built->object_by_name(idstring("strip")));
    EXPECT_EQ(strip->atoms().front().geometry.front(), &built->merge_patches().front()->wrapper());
    EXPECT_EQ(built->merge_patches().front()->description().floating_height, 5.0f);
    // Spawned without rotation: the trace runs straight down.
    EXPECT_EQ(built->merge_patches().front()->raycaster().ray_direction(), Vector3(0, 0, -1));
}

// Two definitions name one model file and one patches "strip": drawing the
// unpatched strip uploads the file's producer and releases its vertices.
// The patch traces all of them whichever definition is built and drawn
// first, and the plain strip draws whole too.
TEST_F(SceneModelEffects, AMergePatchKeepsItsVerticesWhicheverDefinitionIsDrawnFirst) {
    write_definition("plain.xml", R"(<torvan file="units/gate/gate.mdl" orientation_object="root"/>
<object name="root"/><object name="strip"/>
)");
    write_definition("patched.xml", R"(<torvan file="units/gate/gate.mdl" orientation_object="root"/>
<object name="root"/><object name="strip"/><merge_patch object="strip"/>
)");
    // What the device does with the strip's producer as it first draws it.
    const auto draw = [this](SceneModel& model) -> GeometryProducer* {
        auto* strip = kind_cast<Model>(model.object_by_name(idstring("strip")));
        if (strip == nullptr) {
            ADD_FAILURE() << "no strip";
            return nullptr;
        }
        for (GeometryProducer* producer : strip->atoms().front().geometry)
            device.acquire_geometry_producer(producer);
        return strip->atoms().front().geometry.front();
    };
    for (const bool plain_first : {true, false}) {
        SCOPED_TRACE(plain_first ? "the plain strip drawn first" : "the patched strip drawn first");
        auto first = build(plain_first ? "plain.xml" : "patched.xml");
        GeometryProducer* const first_drawn = draw(*first);
        auto second = build(plain_first ? "patched.xml" : "plain.xml");
        GeometryProducer* const second_drawn = draw(*second);
        SceneModel& patched = plain_first ? *second : *first;
        ASSERT_EQ(patched.merge_patches().size(), 1u);
        EXPECT_EQ(patched.merge_patches().front()->raycaster().vertex_count(), 9u);
        for (GeometryProducer* producer : {first_drawn, second_drawn}) {
            const wd3d::VertexCopy* copy = producer != nullptr ? device.vertex_copy(producer) : nullptr;
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(copy->vertex_count, 9) << "the device's copy of the strip";
        }
        first.reset();
        second.reset();
        loader.purge_all();
    }
}

// A unit spawned turned traces its patch along its own down: the spawn's
// turn of the model's -z, which its root, unturned in the file, shows.
TEST_F(SceneModelEffects, AMergePatchOfATurnedSpawnTracesAlongTheUnitsDown) {
    write_definition("patched.xml", R"(<torvan file="units/gate/gate.mdl" orientation_object="root"/>
<object name="root"/><object name="strip"/><merge_patch object="strip"/>
)");
    for (const Vector3 axis : {Vector3{0, 1, 0}, Vector3{1, 0, 0}}) {
        SCOPED_TRACE(axis.x);
        SceneModel* built = loader.create_scene_model(
            "patched.xml", {5, 6, 7}, GQuat::from_axis_angle(axis, 0.5f), idstring("gate"), idstring("gate"));
        ASSERT_NE(built, nullptr);
        ASSERT_EQ(built->merge_patches().size(), 1u);
        const Matrix4& root = built->root()->world_transform();
        const Vector3 down{-root.m[2][0], -root.m[2][1], -root.m[2][2]};
        const Vector3 traced = built->merge_patches().front()->raycaster().ray_direction();
        EXPECT_NEAR(traced.x, down.x, 1e-5f);
        EXPECT_NEAR(traced.y, down.y, 1e-5f);
        EXPECT_NEAR(traced.z, down.z, 1e-5f);
        EXPECT_GT(std::abs(down.x) + std::abs(down.y), 0.4f) << "turned away from -z";
        loader.release_scene_model(built);
    }
}

TEST_F(SceneModelEffects, AnUnsupportedProducerStopsTheBuildNamingTheFile) {
    write_definition("plain.xml", R"(<torvan file="units/gate/gate.mdl" orientation_object="root"/>
<object name="root"/><object name="panel"/>
<merge_patch object="panel"/>
)");
    try {
        build("plain.xml");
        ADD_FAILURE() << "built";
    } catch (const ErrorWithCStack& error) {
        const std::string message = error.what();
        EXPECT_EQ(message.rfind("[MergePatch] Trying to hook unsupported geometry producer.", 0), 0u) << message;
        EXPECT_NE(message.find("plain.xml"), std::string::npos) << message;
        EXPECT_NE(message.find("'panel'"), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace kvr::test

namespace kvr::test {
namespace {

TEST_F(SceneModelEffects, SweepersHangOnTheirObjectsAndSwitchByGroup) {
    write_definition("gate.xml", R"(<torvan file="units/gate/gate.mdl" orientation_object="root"/>
<object name="root"/><object name="flag"/><object name="panel"/>
<sweepers>
  <sweeper group_name="swing" object="flag" from_local="0 0 0" to_local="0 0 4" life="0.5" color="ff0000" alpha="0.5"/>
  <sweeper group_name="swing" object="panel" to_local="0 0 1" rendertemplate="no such template"/>
  <sweeper group_name="swing" object="panell"/>
  <sweeper group="swing" object="panel" to_local="0 0 1"/>
</sweepers>
)");
    testing::internal::CaptureStderr();
    auto built = build("gate.xml");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        said.find("[SceneModelLoader] gate.xml(8): <sweeper> has no group_name; the sweeper is left out\n"),
        std::string::npos)
        << said;
    EXPECT_EQ(said.find("not read"), std::string::npos) << said;
    EXPECT_NE(
        said.find("[SceneModelLoader] gate.xml(7): object=\"panell\" names no object of the file; there is "
                  "no sweeper (did you mean panel?)\n"),
        std::string::npos)
        << said;
    ASSERT_TRUE(built);
    const auto& groups = built->sweeper_groups();
    ASSERT_EQ(groups.count(idstring("swing")), 1u);
    const std::vector<MotionSweep*>& swing = groups.at(idstring("swing"));
    ASSERT_EQ(swing.size(), 2u) << "a sweeper whose object is missing is skipped";
    EXPECT_EQ(swing[0]->parent(), built->object_by_name(idstring("flag")));
    EXPECT_EQ(swing[0]->color, 0x7fff0000u);
    EXPECT_FLOAT_EQ(swing[0]->u_scale, 0.25f);
    EXPECT_EQ(swing[1]->atom().render_template, nullptr);
    EXPECT_NE(std::find(built->renderables().begin(), built->renderables().end(), swing[0]),
              built->renderables().end());
    built->set_sweeper_active(idstring("swing"), true);
    EXPECT_TRUE(swing[0]->active && swing[1]->active);
    built->set_sweeper_active(idstring("other"), false);
    EXPECT_TRUE(swing[0]->active);
    EXPECT_EQ(built->find_object_index(idstring("missing")), -1);
}

}  // namespace
}  // namespace kvr::test

namespace kvr::test {
namespace {

// A trail's life is how long its edges stay: one that never ends (not a
// number, or infinite) would keep every edge of every frame for good.
TEST_F(SceneModelEffects, ASweeperLifeThatNeverEndsIsRefused) {
    for (const std::string life : {"nan", "inf", "1e39"}) {
        const std::string file = "gate_" + life + ".xml";
        write_definition(file, R"(<torvan file="units/gate/gate.mdl" orientation_object="root"/>
<object name="root"/><object name="flag"/>
<sweepers><sweeper group_name="swing" object="flag" to_local="0 0 4" life=")" +
                                   life + "\"/></sweepers>\n");
        testing::internal::CaptureStderr();
        auto built = build(file.c_str());
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(built) << life;
        const std::vector<MotionSweep*>& swing = built->sweeper_groups().at(idstring("swing"));
        ASSERT_EQ(swing.size(), 1u);
        EXPECT_EQ(swing[0]->life, 0.0f) << life;
        EXPECT_NE(said.find(file + "(4)"), std::string::npos) << said;
        EXPECT_NE(said.find("life=\"" + life + "\""), std::string::npos) << said;
    }
}

}  // namespace
}  // namespace kvr::test

namespace kvr::test {
namespace {

// The texture's stretch is the aspect over the sweeper's length: a sweeper
// of no length (both ends at one point, or neither given), or a stretch
// beyond the float range, would put infinite or NaN texture coordinates in
// every edge.
TEST_F(SceneModelEffects, ASweeperStretchThatIsNoNumberIsRefused) {
    struct Case {
        const char* attributes;
        float u_scale;
    };
    const Case cases[] = {
        {R"(from_local="0 0 1" to_local="0 0 1")", 1.0f},
        {"", 1.0f},
        {R"(to_local="0 0 1e-30" aspect="3e38")", 1.0f},
        {R"(to_local="0 0 4" aspect="2")", 0.5f},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        const std::string file = "gate_span" + std::to_string(index++) + ".xml";
        write_definition(file, std::string(R"(<torvan file="units/gate/gate.mdl" orientation_object="root"/>
<object name="root"/><object name="flag"/>
<sweepers><sweeper group_name="swing" object="flag" )") +
                                   c.attributes + "/></sweepers>\n");
        testing::internal::CaptureStderr();
        auto built = build(file.c_str());
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(built);
        const std::vector<MotionSweep*>& swing = built->sweeper_groups().at(idstring("swing"));
        ASSERT_EQ(swing.size(), 1u);
        EXPECT_EQ(swing[0]->u_scale, c.u_scale);
        if (c.u_scale == 1.0f)
            EXPECT_NE(said.find(file + "(4)"), std::string::npos) << said;
        else
            EXPECT_EQ(said, "");
    }
}

}  // namespace
}  // namespace kvr::test
