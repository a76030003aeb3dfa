#include "scene_model/collision_listener.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "physics/body_description.h"
#include "physics/physic.h"
#include "scene_model/scene_model_loader.h"
#include "scene_model/scene_model_test_support.h"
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
    EXPECT_TRUE(loader.read_collision_detection(element(R"(<collision_detection>
        <point_detector name="a" body="turret" point="1 2" velocity_threshold="3"/>
        <other name="b" body="hull"/>
        <point_detector name="b" body="hull" point="4 5 6"><pd_point point="7 8 9"/></point_detector>
        <point_detector name="a" body="hull"><pd_point point="1 1 1"/><pd_point/><x point="5 5 5"/></point_detector>
    </collision_detection>)"),
                                                definition));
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
            EXPECT_EQ(std::string(error.what()), "[SceneModelLoader:PointSweep]Cant find body \"" + named + "\"");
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

}  // namespace
}  // namespace kvr::test
