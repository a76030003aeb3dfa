#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "animation/animation_clock.h"
#include "animation/update_order.h"
#include "scene/camera.h"
#include "scene/light.h"
#include "scene/scene_files_test_support.h"
#include "scene/scene_test_support.h"
#include "script/libraries/script_vector.h"
#include "script/member_set.h"
#include "script/libraries/timer_manager.h"
#include "script/script_error.h"
#include "script/value_test_support.h"
#include "xml/xml_parser.h"

namespace kvr {
namespace {

using script::ArgumentList;
using script::idstring;
using script::ScriptValue;
using script::ScriptVector;

class TimedController : public test::TestFloatController {
public:
    explicit TimedController(float end) : end_(end) {}
    float end_time() const override { return end_; }

private:
    float end_;
};

class FilingScene : public SceneManager {
public:
    using SceneManager::SceneManager;
    void file(Object3D* object) { objects_by_name_[object->name()] = object; }
};

TEST(SortAnimatables, ChildrenComeAfterTheirParents) {
    Object3D parent;
    Object3D child;
    child.set_parent(&parent);
    std::vector<Animatable*> order{&child, &parent};
    sort_animatables(order.data(), order.data() + order.size());
    EXPECT_EQ(order, (std::vector<Animatable*>{&parent, &child}));
}

class AnimationGroupTest : public ::testing::Test {
protected:
    AnimationGroupTest() {
        door.set_name(idstring("door"));
        lid.set_name(idstring("lid"));
        still.set_name(idstring("still"));
        door.set_controller(3, &four);
        lid.set_controller(0, &six);
        lid.set_controller(1, nullptr);
        for (Object3D* object : {&door, &lid, &still}) scene.file(object);
    }

    // Put under the test's timer, at its time.
    AnimationClock& clock(const char* group) {
        AnimationClock& c = *scene.animation_clock(idstring(group));
        c.timer = &timer;
        c.start_time = timer.time();
        return c;
    }

    FilingScene scene{""};
    Timer timer;
    TimedController four{4.0f};
    TimedController six{6.0f};
    Object3D door, lid, still;
};

TEST_F(AnimationGroupTest, ElementsGatherObjectsUnderOneClock) {
    XMLParser parser;
    ASSERT_TRUE(parser.parse_memory(R"(<scene>
        <animation_group name="doors"><member name="door"/><member name="nobody"/><member/><member name="lid"/></animation_group>
        <animation_group name="lonely"><member name="still"/></animation_group>
        <animation_group><member name="still"/></animation_group>
    </scene>)"));
    for (int i = 0; i < parser.root.num_children(); ++i) scene.load_animation_group(*parser.root.child(i));

    const idstring doors("doors");
    ASSERT_TRUE(scene.has_animation(doors));
    EXPECT_EQ(scene.length(doors), 6.0f);
    EXPECT_EQ(door.clock(), scene.animation_clock(doors));
    EXPECT_EQ(lid.clock(), scene.animation_clock(doors));
    EXPECT_EQ(scene.length(idstring("lonely")), 0.0f);
    EXPECT_EQ(still.clock(), scene.animation_clock(idstring("lonely")));
    EXPECT_FALSE(scene.has_animation(idstring("")));

    // A group whose members have no controllers ends at once.
    scene.play(idstring("lonely"), 1.0f);
    EXPECT_FALSE(scene.is_playing(idstring("lonely")));

    scene.unload();
    EXPECT_FALSE(scene.has_animation(doors));
}

TEST_F(AnimationGroupTest, TheGroupClockFollowsPlayStopAndTime) {
    scene.add_to_animation_group(idstring("doors"), &door);
    scene.add_to_animation_group(idstring("doors"), &lid);
    const idstring doors("doors");
    AnimationClock& c = clock("doors");
    EXPECT_TRUE(c.paused);  // made stopped at 0

    struct Step {
        const char* action;
        float argument;
        float advance;
        float time;
        bool playing;
    };
    const Step steps[] = {
        {"", 0, 1, 0, false},            // stopped at 0
        {"set_time", 5, 1, 5, false},    // kept paused
        {"set_time", 1, 0, 1, false},
        {"play", 2, 1, 3, true},         // 1 + 2 x 1
        {"play_to", 2, 0, 2, false},     // an end behind the time is reached at once
        {"play", 1, 0, 2, true},         // on from the end time, the end switched off
        {"play", 1, 4, 6, false},        // at the length
        {"stop", 0, 2, 0, false},
        {"play_to", 4, 1, 1, true},      // the speed of 1 is kept
        {"", 0, 5, 4, false},
    };
    for (const Step& step : steps) {
        const std::string action = step.action;
        if (action == "set_time") scene.set_time(doors, step.argument);
        if (action == "play") scene.play(doors, step.argument);
        if (action == "play_to") scene.play_to(doors, step.argument, 99.0f);
        if (action == "stop") scene.stop(doors);
        timer.advance(step.advance);
        EXPECT_FLOAT_EQ(scene.time(doors), step.time) << action << " " << step.argument;
        EXPECT_EQ(scene.is_playing(doors), step.playing) << action << " " << step.argument;
    }

    // An unknown group does nothing and reads 0.
    const idstring nobody("nobody");
    scene.play(nobody, 1.0f);
    scene.stop(nobody);
    EXPECT_EQ(scene.time(nobody), 0.0f);
    EXPECT_EQ(scene.length(nobody), 0.0f);
    EXPECT_FALSE(scene.is_playing(nobody));
    EXPECT_EQ(scene.animation_clock(nobody), nullptr);
}

// A script's largest finite speeds and times: the clock saturates rather
// than running to infinity, and a later opposite speed makes no NaN.
TEST_F(AnimationGroupTest, HugeSpeedsAndTimesKeepTheClockFinite) {
    scene.add_to_animation_group(idstring("doors"), &door);
    const idstring doors("doors");
    clock("doors");
    const float huge = std::numeric_limits<float>::max();
    struct Step {
        const char* action;
        float argument;
    };
    const Step steps[] = {{"play", huge},  {"play", -huge}, {"play", huge},     {"set_time", huge},
                          {"play", 1.0f},  {"play", huge},  {"set_time", -huge}, {"play", -huge}};
    for (const Step& step : steps) {
        const std::string action = step.action;
        if (action == "play") scene.play(doors, step.argument);
        if (action == "set_time") scene.set_time(doors, step.argument);
        timer.advance(2.0f);
        EXPECT_TRUE(std::isfinite(scene.time(doors))) << action << " " << step.argument;
    }
    scene.set_time(doors, 1.0f);
    EXPECT_EQ(scene.time(doors), 1.0f);
}

class SceneScriptTest : public ::testing::Test, public test::SceneFiles {
protected:
    static ScriptValue text(const std::string& s) { return ScriptValue::from_string(s); }
    static ScriptValue call(const ScriptValue& object, const char* name, ArgumentList arguments = {}) {
        return object.get_member(idstring(name), true).call(arguments);
    }
};

TEST_F(SceneScriptTest, AmbientCubesRoundTripThroughTheirFile) {
    SceneManager source("");
    std::vector<ScriptValue> lights;
    for (int i = 0; i < 3; ++i) {
        Light* light = source.create_light({text("ambient_cube")});
        light->set_far_range(100.0f + static_cast<float>(i));
        light->set_local_position({static_cast<float>(i), 2.0f, 3.0f});
        light->apply_animation();
        for (int side = 0; side < Light::ambient_cube_side_count; ++side)
            light->set_ambient_cube_color(side, {0.1f * static_cast<float>(side), 0.5f, static_cast<float>(i), 0.25f});
        lights.push_back(light->make_value());
    }
    ScriptVector vector(lights, false);
    const ScriptValue s = source.make_value();
    call(s, "save_ambient_cubes", {vector.make_value(), text("cubes.bin")});
    EXPECT_EQ(files.data.read("cubes.bin").size(), 340u);
    EXPECT_FALSE(files.exists("cubes.bin.tmp"));

    SceneManager loaded("");
    call(loaded.make_value(), "load_ambient_cubes", {text("cubes.bin"), ScriptValue::from_vector3({0, 0, 10})});
    ASSERT_EQ(loaded.ambient_cube_light_set().lights.size(), 3u);
    EXPECT_TRUE(loaded.animatables().empty());  // frozen
    EXPECT_EQ(loaded.created_objects().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const Light* light = loaded.ambient_cube_light_set().lights[static_cast<std::size_t>(i)];
        EXPECT_EQ(light->kind(), Light::ambient_cube);
        EXPECT_EQ(light->far_range(), 100.0f + static_cast<float>(i));
        EXPECT_EQ(light->world_position(), Vector3(static_cast<float>(i), 2.0f, 13.0f));
        const Color side = light->ambient_cube_color(4);
        EXPECT_FLOAT_EQ(side.r, 0.4f);
        EXPECT_EQ(side.b, static_cast<float>(i));
        EXPECT_EQ(side.a, 0.25f);
    }
}

TEST_F(SceneScriptTest, BadArgumentsAndShortFilesChangeNothing) {
    SceneManager scene("");
    const ScriptValue s = scene.make_value();
    files.data.write("cubes.bin", "old contents");
    Light* light = scene.create_light({text("ambient_cube")});
    ScriptVector mixed(ArgumentList{light->make_value(), text("not a light")}, false);
    EXPECT_NE(script::test::error_text([&] { call(s, "save_ambient_cubes", {mixed.make_value(), text("cubes.bin")}); })
                  .find("Value is not of type <Light> it is of type "),
              std::string::npos);
    EXPECT_THROW(call(s, "save_ambient_cubes", {text("no vector"), text("cubes.bin")}), script::TSError);
    EXPECT_EQ(files.data.read("cubes.bin"), "old contents");
    EXPECT_FALSE(files.exists("cubes.bin.tmp"));

    // A count beyond the file's records: refused before any light is made.
    const std::size_t before = scene.created_objects().size();
    files.data.write("short.bin", test::RecordBytes().u32(5).bytes(std::string(112, '\0')).str());
    EXPECT_NE(script::test::error_text([&] { call(s, "load_ambient_cubes", {text("short.bin")}); }).find("short.bin"),
              std::string::npos);
    files.data.write("none.bin", test::RecordBytes().u32(0xFFFFFFFF).str());
    call(s, "load_ambient_cubes", {text("none.bin")});
    EXPECT_NE(script::test::error_text([&] { call(s, "load_ambient_cubes", {text("missing.bin")}); })
                  .find("[SceneManager] missing.bin: "),
              std::string::npos);
    EXPECT_EQ(scene.created_objects().size(), before);
}

// Numbers of a record that are not finite, or a position that the offset
// takes past the float range, refuse the file (naming it and the light)
// before any light is made.
TEST_F(SceneScriptTest, AmbientCubeFilesWithNumbersOutOfRangeChangeNothing) {
    SceneManager scene("");
    const ScriptValue s = scene.make_value();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float big = std::numeric_limits<float>::max();
    // A file of two lights, the second with the given far range, z and red.
    const auto file = [](float far_range, float z, float red) {
        test::RecordBytes r;
        r.u32(2);
        r.f32(100.0f, 0.0f, 0.0f, 0.0f).bytes(std::string(96, '\0'));
        r.f32(far_range, 1.0f, 2.0f, z).f32(red, 0.0f, 0.0f, 1.0f).bytes(std::string(80, '\0'));
        return r.str();
    };
    struct Case {
        const char* what;
        std::string bytes;
        float offset_z;
    };
    const Case cases[] = {
        {"a NaN far range", file(nan, 0.0f, 0.0f), 0.0f},
        {"an infinite position", file(10.0f, -inf, 0.0f), 0.0f},
        {"a NaN colour", file(10.0f, 0.0f, nan), 0.0f},
        {"a position the offset overflows", file(10.0f, big, 0.0f), big},
    };
    for (const Case& c : cases) {
        files.data.write("cubes.bin", c.bytes);
        const std::string error = script::test::error_text([&] {
            call(s, "load_ambient_cubes", {text("cubes.bin"), ScriptValue::from_vector3({0, 0, c.offset_z})});
        });
        EXPECT_NE(error.find("[SceneManager] cubes.bin: light 2 "), std::string::npos) << c.what << ": " << error;
        EXPECT_TRUE(scene.created_objects().empty()) << c.what;
        EXPECT_TRUE(scene.ambient_cube_light_set().lights.empty()) << c.what;
    }
    files.data.write("cubes.bin", file(10.0f, big, 2.0f));
    call(s, "load_ambient_cubes", {text("cubes.bin")});
    EXPECT_EQ(scene.created_objects().size(), 2u) << "the largest finite numbers are numbers";
}

TEST_F(SceneScriptTest, ModelLocksPassTheirBounds) {
    SceneManager scene("");
    ASSERT_EQ(lockers.size(), 1u);
    const test::RecordingLocker& locker = *lockers[0];
    EXPECT_EQ(scene.model_locker(), &locker);
    test::TestModel deck, mast;
    ScriptVector models(ArgumentList{deck.make_value(), mast.make_value()}, false);
    const ScriptValue s = scene.make_value();
    call(s, "lock_models", {text("ship"), models.make_value(), ScriptValue::from_bool(true),
                            ScriptValue::from_number(-1.0f), ScriptValue::from_number(-1.5f)});
    const auto& lock = locker.locks.at(idstring("ship"));
    EXPECT_EQ(lock.models, (std::vector<Object3D*>{&deck, &mast}));
    EXPECT_TRUE(lock.flag);
    EXPECT_EQ(lock.low, std::numeric_limits<float>::lowest());
    EXPECT_EQ(lock.high, -1.5f);
    call(s, "set_lock_enable", {text("ship"), ScriptValue::from_bool(false)});
    EXPECT_FALSE(locker.locks.at(idstring("ship")).enabled);

    Light lamp;
    ScriptVector wrong(ArgumentList{lamp.make_value()}, false);
    const ArgumentList bounds{ScriptValue::from_bool(false), ScriptValue::from_number(0), ScriptValue::from_number(0)};
    EXPECT_NE(script::test::error_text([&] {
                  call(s, "lock_models", {text("x"), wrong.make_value(), bounds[0], bounds[1], bounds[2]});
              }).find("Value is not of type <Model> it is of type "),
              std::string::npos);
    EXPECT_NE(script::test::error_text([&] {
                  call(s, "lock_models", {text("x"), text("deck"), bounds[0], bounds[1], bounds[2]});
              }).find("Value is not of type <ScriptVector> it is of type "),
              std::string::npos);
    // A model that has gone reads void: no lock of the rest.
    ScriptVector with_gone(ArgumentList{deck.make_value(), ScriptValue()}, false);
    EXPECT_NE(
        script::test::error_text([&] {
            call(s, "lock_models", {text("x"), with_gone.make_value(), bounds[0], bounds[1], bounds[2]});
        }).find("Value is not of type <Model> it is of type "),
        std::string::npos);
    EXPECT_EQ(locker.locks.count(idstring("x")), 0u);

    call(s, "unlock_models", {text("ship")});
    EXPECT_TRUE(locker.locks.empty());
    call(s, "lock_models", {text("ship"), models.make_value(), bounds[0], bounds[1], bounds[2]});
    scene.clear_objects();
    EXPECT_TRUE(locker.locks.empty());
}

TEST_F(SceneScriptTest, MemberTables) {
    const char* names[] = {"load", "unload", "save_ambient_cubes", "load_ambient_cubes", "get_object", "play",
                           "play_to", "stop", "set_time", "time", "length", "has_animation", "is_playing", "gui",
                           "clear_texture_set", "set_texture_set", "scene", "create_camera", "create_light",
                           "delete_camera", "delete_light", "freeze", "material", "ambient",
                           "set_global_shadow_caster", "global_shadow_caster", "lock_models", "unlock_models",
                           "set_lock_enable", "make_camera", "make_light"};
    script::MemberSet& members = script::StaticMemberSet<SceneManager>::members();
    script::MemberSet& underlay = script::StaticMemberSet<Underlay>::members();
    EXPECT_EQ(members.size(), std::size(names));
    EXPECT_EQ(underlay.size(), std::size(names) + 1);
    for (const char* name : names) {
        EXPECT_GE(members.find(idstring(name)), 0) << name;
        EXPECT_GE(underlay.find(idstring(name)), 0) << name;
    }
    EXPECT_LT(members.find(idstring("set_reference_camera")), 0);
    EXPECT_GE(underlay.find(idstring("set_reference_camera")), 0);

    // "load" reaches the underlay's own load, which picks the reference camera.
    test::XMLFiles& data = files;
    Camera* camera = new Camera;
    camera->set_name(idstring("view"));
    data.data.write("view.torvan", test::object_file({camera}));
    data.data.write("view.xml", R"(<scene><load_scene file="view.torvan"/></scene>)");
    Underlay underlay_scene("");
    const ScriptValue u = underlay_scene.make_value();
    call(u, "load", {text("view.xml")});
    ASSERT_NE(underlay_scene.reference_camera(), nullptr);
    EXPECT_EQ(underlay_scene.reference_camera()->name(), idstring("view"));
    EXPECT_TRUE(call(u, "material", {text("steel")}).is_void());
    EXPECT_TRUE(call(u, "gui").is_void());
    EXPECT_THROW(call(u, "play_to", {text("doors"), ScriptValue::from_number(1)}), script::TSError);
    call(u, "set_texture_set", {text("winter")});
    call(u, "clear_texture_set");
    EXPECT_EQ(underlay_scene.texture_set(), "");
    EXPECT_EQ(call(u, "length", {text("doors")}).to_number(), 0.0f);
    call(u, "unload");
    EXPECT_EQ(underlay_scene.reference_camera(), nullptr);
}

}  // namespace
}  // namespace kvr
