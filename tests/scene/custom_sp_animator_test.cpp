#include "scene/custom_sp_animator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "animation/value_controllers.h"
#include "scene/clone_manager.h"
#include "scene/light.h"
#include "scene/object_3d.h"
#include "script/libraries/timer.h"
#include "script/script_error.h"
#include "script/value_test_support.h"
#include "xml/xml_parser.h"

namespace kvr {
namespace {

using script::ArgumentList;
using script::idstring;
using script::ScriptValue;
using script::test::call;
using script::test::member;
using script::test::num;
using script::test::str;
using script::test::vec;

using Table = std::map<idstring, std::unique_ptr<CustomSPAnimator>>;

// Loads the document's root element into a fresh table.
Table load(const std::string& xml) {
    XMLParser document;
    EXPECT_TRUE(document.parse_memory(xml)) << xml;
    Table table;
    load_sp_animator(document.root, table);
    return table;
}

// An animator on a timer of the test's own, at the timer's time 0.
struct Clocked {
    explicit Clocked(CustomSPAnimator& played) : animator(played) {
        animator.animation_clock().timer = &timer;
        animator.animation_clock().start_time = 0.0f;
        animator.animation_clock().time_offset = 0.0f;
    }
    void advance(float seconds) { timer.advance(seconds); }
    float time() const { return animator.time(); }

    Timer timer;
    CustomSPAnimator& animator;
};

TEST(CustomSPAnimator, ANewAnimatorHoldsOnlyTime) {
    CustomSPAnimator animator;
    Clocked clock(animator);
    clock.advance(3.0f);
    EXPECT_EQ(animator.value_kind(idstring("time")), 0);
    EXPECT_EQ(animator.value_kind(idstring("glow")), custom_kind::not_provided);
    EXPECT_FLOAT_EQ(animator.float_value(idstring("time")), 3.0f);
    // An unknown name reads no channel: the shared holder keeps its value.
    EXPECT_FLOAT_EQ(animator.float_value(idstring("glow")), 3.0f);
    EXPECT_EQ(animator.make_value().to_string(), "<CustomSPAnimator>");
}

TEST(CustomSPAnimator, ReadsElementsOrRejectsThemWhole) {
    struct Case {
        const char* xml;
        bool stored;
        std::vector<std::pair<const char*, int>> kinds;  // name, value_kind
    };
    const Case cases[] = {
        {R"(<sp_animator name="a"><variable name="glow" type="const_float_controller" value="2"/>)"
         R"(<variable name="tint" type="const_vector3_controller" value="1 2 3"/></sp_animator>)",
         true,
         {{"glow", 0}, {"tint", 1}, {"time", 0}}},
        // Types that make no variable are skipped, and so are variables
        // without a name or a type; the rest loads.
        {R"(<sp_animator name="a"><variable name="b" type="bezier_float_controller"/>)"
         R"(<variable type="const_float_controller"/><variable name="n"/>)"
         R"(<variable name="after" type="linear_vector3_controller"/><other/></sp_animator>)",
         true,
         {{"b", 8}, {"n", 8}, {"after", 1}}},
        {R"(<sp_animator name="a"><variable name="x" type="const_float_controller"/>)"
         R"(<variable name="y" type="Const_float_controller"/></sp_animator>)",
         false,
         {}},
        {R"(<sp_animator name="a"><texture/></sp_animator>)", false, {}},
        {R"(<sp_animator><variable name="x" type="const_float_controller"/></sp_animator>)", false, {}},
        {R"(<animator name="a"/>)", false, {}},
    };
    for (const Case& c : cases) {
        Table table = load(c.xml);
        ASSERT_EQ(table.size(), c.stored ? 1u : 0u) << c.xml;
        if (!c.stored) continue;
        CustomSPAnimator& animator = *table.at(idstring("a"));
        for (const auto& [name, kind] : c.kinds) EXPECT_EQ(animator.value_kind(idstring(name)), kind) << name;
    }
}

TEST(CustomSPAnimator, ANameDefinedAgainTakesANewChannel) {
    Table table = load(
        R"(<sp_animator name="a"><variable name="glow" type="const_float_controller" value="1"/>)"
        R"(<variable name="glow" type="const_vector3_controller" value="1 2 3"/></sp_animator>)");
    CustomSPAnimator& animator = *table.at(idstring("a"));
    EXPECT_EQ(animator.value_kind(idstring("glow")), custom_kind::vector);
    EXPECT_EQ(animator.vector_value(idstring("glow")), Vector3(1, 2, 3));
    EXPECT_EQ(animator.channel_count(), 3);  // "time" and both definitions
    EXPECT_EQ(animator.owned_controller_count(), 3u);
}

TEST(CustomSPAnimator, ConstantsAndKeyedVariablesOnTheAnimatorsClock) {
    Table table = load(
        R"(<sp_animator name="a" speed="2">)"
        R"(<variable name="glow" type="const_float_controller" value="0.5"/>)"
        R"(<variable name="tint" type="const_vector3_controller" value="1 2"/>)"
        R"(<variable name="pulse" type="linear_float_controller"><key t="0" value="0"/><key t="2" value="10"/>)"
        R"(<key t="1"/></variable>)"
        R"(<variable name="flat" type="linear_float_controller" cycling="TRUE">)"
        R"(<key t="0" value="0"/><key t="2" value="10"/></variable>)"
        R"(<variable name="steps" type="step_float_controller" cycling="false"><key t="0" value="1"/><key t="1" value="5"/></variable>)"
        R"(<variable name="path" type="linear_vector3_controller"><key t="0" value="0 0 0"/>)"
        R"(<key t="4" value="4 8 12"/></variable></sp_animator>)");
    CustomSPAnimator& animator = *table.at(idstring("a"));
    Clocked clock(animator);
    animator.play(2.0f);  // what loading did, on the test's timer
    EXPECT_FLOAT_EQ(animator.float_value(idstring("glow")), 0.5f);
    EXPECT_EQ(animator.vector_value(idstring("tint")), Vector3(1, 2, 0));

    clock.advance(0.75f);  // animator time 1.5
    EXPECT_FLOAT_EQ(animator.float_value(idstring("pulse")), 7.5f);
    EXPECT_FLOAT_EQ(animator.float_value(idstring("steps")), 5.0f);
    EXPECT_EQ(animator.vector_value(idstring("path")), Vector3(1.5f, 3, 4.5f));
    clock.advance(0.75f);  // 3: "pulse" cycles, "flat" ("TRUE" is not "true") holds its end
    EXPECT_FLOAT_EQ(animator.float_value(idstring("pulse")), 5.0f);
    EXPECT_FLOAT_EQ(animator.float_value(idstring("flat")), 10.0f);
}

// What a model's combined parameter source hands its shaders.
TEST(CustomSPAnimator, DrivesAShaderValueThroughACombinedSource) {
    Table table = load(
        R"(<sp_animator name="panel"><variable name="glow" type="linear_float_controller">)"
        R"(<key t="0" value="0"/><key t="1" value="1"/><key t="2" value="0"/></variable></sp_animator>)");
    CustomSPAnimator& animator = *table.at(idstring("panel"));
    Clocked clock(animator);
    CustomShaderParameterSource fixed;
    fixed.set_float(idstring("glow"), 9.0f);
    CustomSPCombiner combined;
    combined.add_source(&animator);
    combined.add_source(&fixed);
    const float expected[] = {0.0f, 0.5f, 1.0f, 0.5f, 0.0f, 0.5f};
    for (const float glow : expected) {
        EXPECT_EQ(combined.value_kind(idstring("glow")), custom_kind::float_value);
        EXPECT_FLOAT_EQ(combined.float_value(idstring("glow")), glow) << clock.time();
        clock.advance(0.5f);
    }
}

TEST(CustomSPAnimator, LoadingPlaysOnTheGameTimer) {
    // At the XML speed unless "play" says otherwise; then at speed 1.
    for (const auto& [play, rate] : {std::pair{"", 2.0f}, std::pair{R"( play="true")", 2.0f},
                                     std::pair{R"( play="yes")", 1.0f}}) {
        Table table = load(std::string(R"(<sp_animator name="a" speed="2")") + play + "/>");
        CustomSPAnimator& animator = *table.at(idstring("a"));
        const Timer* game = animator.animation_clock().timer;
        ASSERT_NE(game, nullptr);
        EXPECT_FLOAT_EQ(animator.time(), game->time()) << play;
        EXPECT_FLOAT_EQ(animator.animation_clock().speed, rate) << play;
        EXPECT_TRUE(animator.is_playing()) << play;
    }
}

TEST(CustomSPAnimator, ScriptsPlayPauseStopAndSeek) {
    CustomSPAnimator animator;
    Clocked clock(animator);
    const ScriptValue a = animator.make_value();
    clock.advance(2.0f);
    call(a, "stop");
    EXPECT_FALSE(call(a, "is_playing").to_bool());
    call(a, "play", {num(1)});
    clock.advance(1.0f);
    EXPECT_FLOAT_EQ(clock.time(), 1.0f);  // from 0 after a stop

    call(a, "pause");
    clock.advance(1.0f);
    EXPECT_FLOAT_EQ(clock.time(), 1.0f);
    member(a, "time").assign(num(5));
    EXPECT_FLOAT_EQ(member(a, "time").get_value().to_number(), 5.0f);  // paused: stays
    clock.advance(1.0f);
    EXPECT_FLOAT_EQ(clock.time(), 5.0f);
    call(a, "play", {num(0.5f)});
    clock.advance(2.0f);
    EXPECT_FLOAT_EQ(clock.time(), 6.0f);  // from the held time at half speed
    EXPECT_TRUE(call(a, "is_playing").to_bool());
}

TEST(CustomSPAnimator, SetVariableChangesOnlyConstants) {
    Table table = load(
        R"(<sp_animator name="a"><variable name="glow" type="const_float_controller" value="1"/>)"
        R"(<variable name="tint" type="const_vector3_controller"/>)"
        R"(<variable name="pulse" type="linear_float_controller"><key t="0" value="3"/></variable></sp_animator>)");
    CustomSPAnimator& animator = *table.at(idstring("a"));
    Clocked clock(animator);
    const ScriptValue a = animator.make_value();
    call(a, "set_variable", {str("glow"), num(4)});
    call(a, "set_variable", {str("tint"), vec(1, 2, 3)});
    EXPECT_FLOAT_EQ(animator.float_value(idstring("glow")), 4.0f);
    EXPECT_EQ(animator.vector_value(idstring("tint")), Vector3(1, 2, 3));

    // Wrong class, a keyed variable, "time", an unknown name, one argument.
    call(a, "set_variable", {str("glow"), str("9")});
    call(a, "set_variable", {str("tint"), num(9)});
    call(a, "set_variable", {str("pulse"), num(9)});
    call(a, "set_variable", {str("time"), num(9)});
    call(a, "set_variable", {str("none"), num(9)});
    call(a, "set_variable", {str("glow")});
    EXPECT_FLOAT_EQ(animator.float_value(idstring("glow")), 4.0f);
    // No finite number: refused, as a member's parameter is.
    EXPECT_THROW(call(a, "set_variable", {str("glow"), num(std::nanf(""))}), script::TSError);
    EXPECT_THROW(call(a, "set_variable", {str("glow"), num(std::numeric_limits<float>::infinity())}),
                 script::TSError);
    EXPECT_FLOAT_EQ(animator.float_value(idstring("glow")), 4.0f);
    EXPECT_EQ(animator.vector_value(idstring("tint")), Vector3(1, 2, 3));
    EXPECT_FLOAT_EQ(animator.float_value(idstring("pulse")), 3.0f);
    EXPECT_FLOAT_EQ(animator.float_value(idstring("time")), 0.0f);
}

TEST(CustomSPAnimator, BoundVariablesFollowOtherObjects) {
    CustomSPAnimator animator;
    Clocked clock(animator);
    const ScriptValue a = animator.make_value();

    Object3D node;
    LinearVector3Controller path;
    path.keys().set_key(0.0f, Vector3(0, 0, 0));
    path.keys().set_key(10.0f, Vector3(10, 0, 0));
    node.set_controller(channel_number::position, &path);
    call(a, "set_variable", {str("where"), str("Object3D::POSITION_PARAM"), node.make_value()});
    EXPECT_EQ(animator.value_kind(idstring("where")), 1);
    clock.advance(4.0f);  // the animator's time, not the node's clock
    EXPECT_EQ(animator.vector_value(idstring("where")), Vector3(4, 0, 0));

    // Binding the name again re-points it to a new channel.
    const int channels = animator.channel_count();
    call(a, "set_variable", {str("where"), str("Object3D::POSITION_PARAM"), node.make_value()});
    EXPECT_EQ(animator.channel_count(), channels + 1);

    // An empty channel, a text that is not a parameter, a node as a light:
    // nothing.
    call(a, "set_variable", {str("spin"), str("Object3D::ROTATION_PARAM"), node.make_value()});
    call(a, "set_variable", {str("odd"), str("Object3D::SCALE_PARAM"), node.make_value()});
    call(a, "set_variable", {str("lit"), str("Light::FINAL_COLOR"), node.make_value()});
    for (const char* name : {"spin", "odd", "lit"}) EXPECT_EQ(animator.value_kind(idstring(name)), 8) << name;
    EXPECT_EQ(animator.channel_count(), channels + 1);

    // A light's final colour is read when asked.
    Light light;
    call(a, "set_variable", {str("lit"), str("Light::FINAL_COLOR"), light.make_value()});
    light.set_color({1.0f, 0.5f, 0.0f});
    light.apply_animation();
    EXPECT_EQ(animator.vector_value(idstring("lit")), light.final_color());

    // A value that is not a scene object is the conversion's error.
    EXPECT_THROW(call(a, "set_variable", {str("x"), str("Object3D::POSITION_PARAM"), num(1)}), script::TSError);
}

// A script binds a light's final colour, and the light goes (a script-made
// light removed, a unit deleted) while the animator stays: asking for the
// value then reads nothing instead of the freed light.
TEST(CustomSPAnimator, BoundObjectsThatWentGiveNothing) {
    CustomSPAnimator animator;
    const ScriptValue a = animator.make_value();
    auto light = std::make_unique<Light>();
    light->set_color({1.0f, 0.5f, 0.0f});
    light->apply_animation();
    call(a, "set_variable", {str("lit"), str("Light::FINAL_COLOR"), light->make_value()});
    const Vector3 lit = animator.vector_value(idstring("lit"));
    EXPECT_EQ(lit, light->final_color());
    light.reset();
    EXPECT_EQ(animator.vector_value(idstring("lit")), lit) << "the holder as it was";

    // A bound parameter's controller goes with its object's archive (a scene
    // that a script unloads): with the object gone the router reads nothing.
    auto node = std::make_unique<Object3D>();
    auto path = std::make_unique<LinearVector3Controller>();
    path->keys().set_key(0.0f, Vector3(7, 0, 0));
    node->set_controller(channel_number::position, path.get());
    call(a, "set_variable", {str("where"), str("Object3D::POSITION_PARAM"), node->make_value()});
    EXPECT_EQ(animator.vector_value(idstring("where")), Vector3(7, 0, 0));
    node.reset();
    path.reset();
    EXPECT_EQ(animator.vector_value(idstring("where")), Vector3(7, 0, 0)) << "the holder as it was";
}

// A clone has its own clock and time, and routes to what the source routed
// to; the clone run owns the copied controllers.
TEST(CustomSPAnimator, AClonePlaysOnItsOwnClock) {
    Table table = load(
        R"(<sp_animator name="a"><variable name="glow" type="const_float_controller" value="2"/></sp_animator>)");
    CustomSPAnimator& source = *table.at(idstring("a"));
    Object3D node;
    LinearVector3Controller path;
    path.keys().set_key(0.0f, Vector3(0, 0, 0));
    path.keys().set_key(10.0f, Vector3(10, 0, 0));
    node.set_controller(channel_number::position, &path);
    source.bind_variable(idstring("where"), "Object3D::POSITION_PARAM", &node);

    CloneManager clones;
    const std::uint32_t group = clones.clone_objects({&source});
    std::vector<CustomSPAnimator*> made;
    clones.get_objects(made, group, CustomSPAnimator::class_id);
    ASSERT_EQ(made.size(), 1u);
    CustomSPAnimator& copy = *made[0];
    ASSERT_NE(&copy, &source);
    Clocked source_clock(source);
    Clocked copy_clock(copy);
    copy.set_time(3.0f);
    EXPECT_FLOAT_EQ(copy.float_value(idstring("time")), 3.0f);
    EXPECT_FLOAT_EQ(source.float_value(idstring("time")), 0.0f);
    EXPECT_FLOAT_EQ(copy.float_value(idstring("glow")), 2.0f);
    EXPECT_EQ(copy.vector_value(idstring("where")), Vector3(3, 0, 0));
    EXPECT_EQ(copy.owned_controller_count(), 1u);
    clones.release_group(group);
}

}  // namespace
}  // namespace kvr
