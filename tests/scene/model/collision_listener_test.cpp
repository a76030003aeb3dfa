#include "scene/model/collision_listener.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "physics/body_description.h"
#include "physics/physic.h"
#include "physics/physics_world.h"
#include "platform/rigid_body/kit_world.h"
#include "scene/model/scene_model.h"
#include "scene/model/scene_model_loader.h"
#include "scene/model/scene_model_test_support.h"
#include "utility/system/error.h"
#include "xml/xml_parser.h"

namespace kvr::test {
namespace {

using script::idstring;

// Two bodies, "hull" and "turret", read from a model of the file.
class CollisionListenerTest : public SceneModelTest {
protected:
    CollisionListenerTest() {
        for (const char* name : {"hull", "turret"}) {
            BodyDescription::ObjectTable objects{{idstring("box"), &box}};
            definition.bodies->load_element(
                element(std::string("<body name='") + name + "'><s name='box' collision_type='box'/></body>"),
                objects);
        }
    }

    const XMLNode& element(const std::string& text) {
        auto& parser = documents.emplace_back(std::make_unique<XMLParser>());
        EXPECT_TRUE(parser->parse_memory(text)) << text;
        return parser->root;
    }

    const SceneModelCollisionListener::PointSweepFactory& factory(std::size_t i) {
        return static_cast<const SceneModelCollisionListener::PointSweepFactory&>(
            *definition.collision_listener_factories.at(i));
    }

    Model box = [] {
        Model made;
        BoundingVolume volume;
        volume.max = {1, 1, 1};
        volume.min = {-1, -1, -1};
        volume.flags = BoundingVolume::box_valid;
        made.set_bounding_volume(volume);
        return made;
    }();
    SceneModelDefinition definition;
    std::vector<std::unique_ptr<XMLParser>> documents;
};

TEST_F(CollisionListenerTest, MakesOneFactoryPerPointDetectorWithItsBodyAndPoints) {
    testing::internal::CaptureStderr();
    EXPECT_TRUE(loader.read_collision_detection(element(R"(<collision_detection>
        <point_detector name="a" body="turret" point="1 2" velocity_threshold="3"/>
        <other name="b" body="hull"/>
        <point_detector name="b" body="hull" point="4 5 6"><pd_point point="7 8 9"/></point_detector>
        <point_detector name="a" body="hull"><pd_point point="1 1 1"/><pd_point/><x point="5 5 5"/></point_detector>
    </collision_detection>)"),
                                                definition));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("(5): name=\"a\" is named twice; the name finds this later detector\n"),
              std::string::npos)
        << said;
    ASSERT_EQ(definition.collision_listener_factories.size(), 3u);
    EXPECT_EQ(definition.collision_listener_index,
              (std::map<idstring, std::int32_t>{{idstring("a"), 2}, {idstring("b"), 1}}));

    EXPECT_EQ(factory(0).body_index(), 1);
    EXPECT_EQ(factory(0).parameters().name, "a");
    EXPECT_EQ(factory(0).parameters().velocity_threshold, 3.0f);
    ASSERT_EQ(factory(0).parameters().points.size(), 1u);
    EXPECT_EQ(factory(0).parameters().points[0], (Vector3{1, 2, 0}));
    EXPECT_EQ(factory(1).parameters().points, std::vector<Vector3>{(Vector3{4, 5, 6})});
    EXPECT_EQ(factory(2).body_index(), 0);
    EXPECT_EQ(factory(2).parameters().velocity_threshold, 0.0f);
    EXPECT_EQ(factory(2).parameters().points, (std::vector<Vector3>{{1, 1, 1}, {0, 0, 0}}));
}

// The detector's numbers at NaN, infinity, a negative, zero and the
// largest finite value: what is not finite is said and not taken (the
// threshold stays 0, the point is left out); the rest is handed on as
// written.
TEST_F(CollisionListenerTest, OutsideNumbersAtTheirEdges) {
    struct Case {
        const char* text;
        float threshold;
        bool point_taken;
    };
    const Case cases[] = {
        {"nan", 0.0f, false},
        {"inf", 0.0f, false},
        {"-inf", 0.0f, false},
        {"-2", -2.0f, true},
        {"0", 0.0f, true},
        {"3.4028235e38", 3.4028235e38f, true},
        {"1e39", 0.0f, false},
    };
    std::string body = "<collision_detection>";
    for (const Case& c : cases) {
        body += std::string("<point_detector name='d' body='hull' velocity_threshold='") + c.text + "' point='" +
                c.text + " 1'/>";
    }
    testing::internal::CaptureStderr();
    EXPECT_TRUE(loader.read_collision_detection(element(body + "</collision_detection>"), definition));
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_EQ(definition.collision_listener_factories.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.text);
        EXPECT_EQ(factory(i).parameters().velocity_threshold, c.threshold);
        if (c.point_taken) {
            EXPECT_EQ(factory(i).parameters().points, std::vector<Vector3>{(Vector3{c.threshold, 1, 0})});
        } else {
            EXPECT_TRUE(factory(i).parameters().points.empty());
            EXPECT_NE(said.find(std::string("\"") + c.text), std::string::npos) << said;
        }
    }
}

TEST_F(CollisionListenerTest, RefusesADetectorWithoutABodyOfTheModel) {
    for (const char* body : {"body='cannon'", "body='@world'", ""}) {
        SCOPED_TRACE(body);
        const std::string text = std::string("<c><point_detector name='x' ") + body + "/></c>";
        std::string named = body;
        named = named.empty() ? "" : named.substr(6, named.size() - 7);
        try {
            loader.read_collision_detection(element(text), definition);
            ADD_FAILURE() << "no exception";
        } catch (const ErrorWithCStack& error) {
            // The loader's words, then the file's line and the name.
            EXPECT_EQ(std::string(error.what()), "[SceneModelLoader:PointSweep]Cant find body \"" + named +
                                                     "\" (in #internal_file(1): body=\"" + named + "\")");
        }
    }
    EXPECT_TRUE(definition.collision_listener_factories.empty());
}

TEST_F(CollisionListenerTest, CreatesASweptPointDetectorOnTheBuiltModelsBody) {
    loader.read_collision_detection(element("<c><point_detector name='d' body='turret' point='0 0 1'/></c>"),
                                    definition);
    const SceneModelCollisionListener::Factory& maker = *definition.collision_listener_factories[0];
    std::unique_ptr<Physic> hull = (*definition.bodies)[0].create();
    std::unique_ptr<Physic> turret = (*definition.bodies)[1].create();
    std::vector<Physic*> bodies{hull.get(), turret.get()};

    std::unique_ptr<CollisionDetector> detector(maker.create(bodies));
    ASSERT_NE(detector, nullptr);
    EXPECT_EQ(detector->name(), "d");
    EXPECT_TRUE(dynamic_cast<PointSweepDetector*>(detector.get()) != nullptr);
    // A model without the body gets none.
    EXPECT_EQ(maker.create(std::vector<Physic*>{hull.get()}), nullptr);
    EXPECT_EQ(maker.create(std::vector<Physic*>{hull.get(), nullptr}), nullptr);
}

float detector_clock = 0.0f;

// A probe whose keyframed tip carries a point detector, and a fixed wall
// (an occluder) across the x axis at x = 20, both built as scene models.
class BuiltDetectorTest : public SceneModelTest {
protected:
    BuiltDetectorTest() {
        detector_clock = 0.0f;
        Body::set_game_clock(nullptr, [] { return detector_clock; });
        ModelFile probe;
        probe.model("tip", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f});
        write("units/probe.mdl", probe.bytes());
        write_definition("probe.xml", R"(
<torvan file="units/probe.mdl" orientation_object="tip"/>
<object name="tip"/>
<body name="tip_body" keyframed="true"><shape name="tip" collision_type="box"/></body>
<collision_detection><point_detector name="nose" body="tip_body" point="0 0 0"/></collision_detection>
)");
        ModelFile wall;
        wall.model("slab", {-1, -50, -50}, {1, 50, 50});
        write("units/wall.mdl", wall.bytes());
        write_definition("wall.xml", R"(
<torvan file="units/wall.mdl" orientation_object="slab"/>
<occluder name="slab"/>
<body name="slab_body" fixed="true"><shape name="slab" collision_type="box"/></body>
)");
    }
    ~BuiltDetectorTest() override { Body::set_game_clock(nullptr, nullptr); }

    SceneModel* build(const char* file, Vector3 position) {
        SceneModel* made =
            loader.create_scene_model(file, position, GQuat{}, idstring("unit"), idstring("unit"));
        EXPECT_NE(made, nullptr) << file;
        return made;
    }

    // One owner update with the probe's tip at x, dt seconds later.
    void frame(SceneModel& probe, float x, float dt) {
        probe.root()->set_local_position({x, 0, 0});
        probe.request_update(1);
        detector_clock += dt;
        probe.update_before_physics();
        world.step(1.0f / 30.0f);
        probe.update_after_physics();
    }

    PhysicsWorld world{PhysicsWorldSettings{}};
};

TEST_F(BuiltDetectorTest, APointDetectorOnABuiltModelSeesItsBodyCrossAWall) {
    SceneModel* wall = build("wall.xml", {20, 0, 0});
    SceneModel* probe = build("probe.xml", {0, 0, 0});
    ASSERT_TRUE(wall && probe);
    wall->bodies().front()->set_in_world(true, false);

    ASSERT_EQ(probe->collision_listeners().size(), 1u);
    EXPECT_EQ(probe->object_index(idstring("nose")), 0);
    EXPECT_EQ(probe->object_index(idstring("tail")), -1);
    CollisionDetector* nose = probe->collision_listener(probe->object_index(idstring("nose")));
    ASSERT_NE(nose, nullptr);
    EXPECT_EQ(nose->name(), "nose");
    EXPECT_EQ(probe->collision_listener(-1), nullptr);
    EXPECT_TRUE(wall->collision_listeners().empty());
    EXPECT_EQ(wall->occluder_objects(), std::vector<Object3D*>{wall->object_by_name(idstring("slab"))});
    EXPECT_TRUE(probe->occluder_objects().empty());

    // A step short of the wall hits nothing.
    frame(*probe, 5.0f, 0.5f);
    EXPECT_TRUE(nose->hits().empty());
    // Through the wall in one step: the owner's update reports it once.
    frame(*probe, 40.0f, 0.1f);
    ASSERT_EQ(nose->hits().size(), 1u);
    const PointSweepHit& hit = nose->hits()[0];
    // On the wall's near face, wherever the kit's shape puts it.
    EXPECT_GT(hit.position.x, 5.0f);
    EXPECT_LT(hit.position.x, 20.0f);
    EXPECT_NEAR(hit.normal.x, -1.0f, 1e-4f);
    EXPECT_EQ(hit.body, probe->body(idstring("tip_body")));
    EXPECT_EQ(hit.hit_body, wall->body(idstring("slab_body")));
    // An inactive model does not update its listeners.
    probe->set_active(false);
    frame(*probe, 0.0f, 0.1f);
    EXPECT_EQ(nose->hits().size(), 1u);

    // Released, the models leave no body in the world and no clones behind.
    loader.release_scene_model(probe);
    loader.release_scene_model(wall);
    EXPECT_TRUE(world.kit_world()->bodies().empty());
    EXPECT_EQ(loader.clone_manager().group_count(), 0u);
}

}  // namespace
}  // namespace kvr::test
