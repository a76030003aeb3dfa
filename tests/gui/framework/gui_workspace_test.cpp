// GUI workspaces and the GUI root: movie frames counted from the clock,
// the five placements, movie swaps, freezing, sounds, the pointer (clamp, follow
// speed, rest), controller connections with the pad's direction buttons,
// button repeats, and the root's update order and destructions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "gui/elements/gui_unit.h"
#include "gui/framework/movie_definition.h"
#include "gui/gui_test_support.h"
#include "input/input_test_support.h"
#include "input/virtual_controller.h"
#include "scene/camera.h"
#include "script/deferred_call.h"
#include "script/library_helper.h"
#include "script/registry.h"
#include "sound/nil_sound_device.h"

namespace kvr {
namespace {

using script::idstring;

class GuiWorkspaceTest : public test::GuiTest {
protected:
    static void expect_near(const Vector3& a, const Vector3& b) {
        EXPECT_NEAR(a.x, b.x, 1e-5f);
        EXPECT_NEAR(a.y, b.y, 1e-5f);
        EXPECT_NEAR(a.z, b.z, 1e-5f);
    }
    const char* still_movie =
        R"(<movie name="still"><rect name="a"/><frame><place object="a"/></frame></movie>)";
};

TEST_F(GuiWorkspaceTest, MovieFramesFromTheFrameTime) {
    struct Case {
        float dt;
        std::vector<int> ticks;
    };
    const Case cases[] = {
        {0.05f, {1, 1, 1}},
        {1.0f / 30.0f, {1, 1}},
        {0.01f, {0, 0, 0, 1}},
        {0.1f, {2, 3, 3}},  // the first carries exactly 1, which is not above 1
        {0.0f, {0, 0}},
        // A clock that jumps by years (a script timer's huge multiplier)
        // hands out a bounded number of frames; one that reads no number
        // hands out none.
        {1e9f, {1000, 1000}},
        {1e30f, {1000}},
        {std::numeric_limits<float>::quiet_NaN(), {0, 0}},
    };
    for (const Case& c : cases) {
        gui::Workspace& workspace = screen();
        std::vector<int> ticks;
        for (std::size_t i = 0; i < c.ticks.size(); ++i) {
            frame(c.dt);
            ticks.push_back(workspace.ticks());
        }
        EXPECT_EQ(ticks, c.ticks) << c.dt;
        gui.clear_workspaces();
    }
}

// A clock that ran backwards (a script timer's negative multiplier) owes the
// movie no frames: the frames after it count as after a clock that stood.
TEST_F(GuiWorkspaceTest, AClockThatRanBackwardsOwesNoFrames) {
    for (const float back : {-1.0f, -std::numeric_limits<float>::infinity()}) {
        gui::Workspace& workspace = screen();
        frame(back);
        std::vector<int> ticks{workspace.ticks()};
        for (int i = 0; i < 2; ++i) {
            frame(0.1f);
            ticks.push_back(workspace.ticks());
        }
        EXPECT_EQ(ticks, (std::vector<int>{0, 2, 3})) << back;
        gui.clear_workspaces();
    }
}

TEST_F(GuiWorkspaceTest, ThePlacements) {
    gui::Workspace* world = gui.create_workspace({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    gui::Workspace* flat = gui.create_workspace({0, 0, 0}, {1, 0, 0}, {2, 0, 0});
    gui::Workspace* part = gui.create_screen_workspace(0.25f, 0.25f, 0.5f, 0.5f);
    Vector2 resolution{800.0f, 600.0f};
    Registry::instance().handlers<gui::GuiHandlers>().screen_resolution = [&resolution] {
        return resolution;
    };
    gui::Workspace* pixels = gui.create_pixel_workspace(0, 0);
    gui::Workspace* sub = gui.create_sub_workspace(world, 2.0f, 3.0f, 4.0f, 5.0f);
    frame();
    expect_near(world->local_to_world({0.5f, 0.5f, 0.0f}), {0.5f, 0.5f, 0.0f});
    expect_near(world->local_to_world({0.0f, 0.0f, 1.0f}), {0.0f, 0.0f, 1.0f});  // the normal
    expect_near(flat->local_to_world({0.0f, 0.0f, 1.0f}), {0.0f, 0.0f, 0.0f});   // parallel axes: none
    expect_near(part->local_to_world({0, 0, 0}), {-0.5f, 0.5f, 0.0f});
    expect_near(part->local_to_world({1, 1, 0}), {0.5f, -0.5f, 0.0f});
    expect_near(pixels->local_to_world({400, 300, 0}), {-1.0f / 800.0f, 1.0f / 600.0f, 0.0f});
    expect_near(sub->local_to_world({1, 1, 0}), {6.0f, 8.0f, 0.0f});
    expect_near(part->world_to_local({0.0f, 0.0f, 0.0f}), {0.5f, 0.5f, 0.0f});
    // A new resolution places a pixel workspace anew at its next update.
    resolution = {1024.0f, 768.0f};
    frame();
    expect_near(pixels->local_to_world({512, 384, 0}), {-1.0f / 1024.0f, 1.0f / 768.0f, 0.0f});
    Registry::instance().handlers<gui::GuiHandlers>().screen_resolution = nullptr;
}

// The normal of a world face from a script's axes: unit length for huge
// finite axes (whose cross product passes the largest float), none for axes
// whose cross product is below 0.0001.
TEST_F(GuiWorkspaceTest, TheNormalOfHugeAndTinyAxes) {
    struct Case {
        float a, b;
        Vector3 normal;
    };
    const Case cases[] = {
        {1e20f, 1e20f, {0.0f, 0.0f, 1.0f}},
        {3e38f, -3e38f, {0.0f, 0.0f, -1.0f}},
        {1e-3f, 1e-3f, {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        gui::Workspace* workspace = gui.create_workspace({0, 0, 0}, {c.a, 0, 0}, {0, c.b, 0});
        frame();
        expect_near(workspace->local_to_world({0.0f, 0.0f, 1.0f}), c.normal);
        gui.clear_workspaces();
    }
}

// A workspace far out (its distance squared passes the largest float) is
// still nearer than the default cull distance: it updates and swaps movies.
TEST_F(GuiWorkspaceTest, AFarWorkspaceIsMeasuredNotCulled) {
    Camera camera;
    environment.camera = &camera;
    load(still_movie);
    gui::Workspace* far = gui.create_workspace({2e19f, 0, 0}, {1, 0, 0}, {0, 1, 0});
    far->set_timer(&clock);
    frame();
    EXPECT_NEAR(far->camera_distance(), 2e19f, 1e13f);
    far->play(idstring("still"));
    frame();
    EXPECT_TRUE(far->has_movie());
    environment.camera = nullptr;
}

TEST_F(GuiWorkspaceTest, AMoviePlaysFromTheNextUpdate) {
    load(still_movie);
    gui::Workspace& workspace = screen();
    EXPECT_EQ(workspace.play(idstring("missing")), nullptr);
    gui::Movie* first = workspace.play(idstring("still"));
    gui::Movie* second = workspace.play(idstring("still"));
    EXPECT_EQ(workspace.pending_movie(), second);
    EXPECT_NE(first, nullptr);
    EXPECT_FALSE(workspace.has_movie());
    frame();
    EXPECT_EQ(workspace.movie(), second);
    // stop then play in one frame: the new movie plays.
    workspace.stop();
    gui::Movie* third = workspace.play(idstring("still"));
    frame();
    EXPECT_EQ(workspace.movie(), third);
    workspace.stop();
    frame();
    EXPECT_FALSE(workspace.has_movie());
}

// A play_movie action naming no movie is said once, at the movie file's
// line, however often it runs.
TEST_F(GuiWorkspaceTest, APlayMovieOfNoMovieIsSaidOnceAtItsLine) {
    testing::internal::CaptureStderr();
    play(
        "<movie name=\"title\"/><movie name=\"m\"><frame>\n<play_movie name=\"titel\"/></frame><frame/>"
        "<frame><goto_frame number=\"0\"/></frame></movie>",
        "m");
    for (int i = 0; i < 6; ++i) frame();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[GUI] ui/movies.xml(2): name=\"titel\" names no movie of the movie files; nothing is played "
              "(did you "
              "mean title?)\n");
}

TEST_F(GuiWorkspaceTest, AFrozenOrHiddenWorkspaceStandsStill) {
    load(R"(<movie name="long"><frame/><frame/><frame/><frame/><frame/><frame/><frame/></movie>)");
    gui::Workspace& workspace = screen();
    workspace.play(idstring("long"));
    frame();
    gui::Movie& movie = *workspace.movie();
    EXPECT_EQ(movie.frame(), 1);  // started, then one step
    workspace.set_frozen(true);
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_EQ(movie.frame(), 3);  // two more updates
    workspace.set_frozen(false);
    workspace.hide();
    frame();
    EXPECT_EQ(movie.frame(), 3);  // hidden: not drawn, not advanced
    workspace.show();
    frame();
    EXPECT_EQ(movie.frame(), 4);
}

// Frozen past its two updates, a workspace's update returns at once: a
// movie played meanwhile waits until it thaws. A swap or a stop drops the
// callbacks the old movie queued, unrun.
TEST_F(GuiWorkspaceTest, AFrozenWorkspaceSwapsNothingAndASwapDropsQueuedCalls) {
    load(still_movie);
    gui::Workspace& workspace = screen();
    workspace.set_frozen(true);
    for (int i = 0; i < 3; ++i) frame();
    gui::Movie* waiting = workspace.play(idstring("still"));
    frame();
    EXPECT_FALSE(workspace.has_movie());
    EXPECT_EQ(workspace.pending_movie(), waiting);
    workspace.set_frozen(false);
    frame();
    EXPECT_EQ(workspace.movie(), waiting);

    // Run, the queued call would hide the workspace.
    const auto queue_hide = [&workspace] {
        workspace.deferred_calls().push(
            script::DeferredCall(script::ScriptValue::from_object(&workspace), idstring("hide"), {}));
    };
    queue_hide();
    workspace.play(idstring("still"));
    frame();
    EXPECT_TRUE(workspace.visible());
    queue_hide();
    workspace.stop();
    frame();
    EXPECT_TRUE(workspace.visible());
    queue_hide();
    frame();
    EXPECT_FALSE(workspace.visible());  // with no swap, the call runs
}

// A sound that plays until stopped and says where it plays from.
class HeldSound final : public Sound {
public:
    std::int32_t start(const std::vector<idstring>*) override {
        playing = true;
        return 1;
    }
    std::int32_t play(const script::ArgumentList&) override { return start(nullptr); }
    void stop(std::int32_t) override { playing = false; }
    bool is_playing(std::int32_t) override { return playing; }
    void set_output(Object3D* to) override { output = to; }
    void set_position(const Vector3&) override {}
    void set_transform(const Matrix4&) override {}
    void set_velocity(const Vector3&) override {}
    void set_ambient(bool) override {}
    void set_control(idstring, float, std::int32_t) override {}
    void set_control_ramp(idstring, float, float, float, std::int32_t) override {}
    void switch_sound(Sound*, std::int32_t) override {}
    idstring last_queued_wave(std::int32_t) override { return {}; }
    idstring last_queued_cue(std::int32_t) override { return {}; }

    bool playing = false;
    Object3D* output = nullptr;
};

class HeldSoundDevice final : public NilSoundDevice {
public:
    Sound* create_sound_from_bank(idstring, idstring) override { return new HeldSound; }
    Sound* create_sound(idstring) override { return new HeldSound; }
};

// A positional sound plays from the emitter of a world face and without a
// place on the screen; a stopped sound stays filed until the next update
// finds it silent, and only then goes.
TEST_F(GuiWorkspaceTest, SoundsPlayFromTheEmitterAndGoOnceSilent) {
    HeldSoundDevice sounds;
    gui::Workspace* world = gui.create_workspace({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    gui::Workspace& flat = screen();
    const idstring cue("beep");
    world->play_sound(idstring("ui"), cue, 1, true);
    world->play_sound(idstring(), cue, 1, false);
    world->play_sound(idstring(), cue, 2, true);
    flat.play_sound(idstring(), cue, 1, true);
    const auto held = [](gui::Workspace& workspace, std::int32_t key) {
        return static_cast<HeldSound*>(workspace.sounds().find(key)->second);
    };
    EXPECT_EQ(held(*world, 1)->output, &world->emitter());
    EXPECT_EQ(std::next(world->sounds().find(1))->second->is_playing(-1), true);
    EXPECT_EQ(static_cast<HeldSound*>(std::next(world->sounds().find(1))->second)->output, nullptr);
    EXPECT_EQ(held(flat, 1)->output, nullptr);

    world->stop_sound(1);
    EXPECT_EQ(world->sounds().count(1), 2u);
    EXPECT_FALSE(held(*world, 1)->is_playing(-1));
    frame();
    EXPECT_EQ(world->sounds().count(1), 0u);
    EXPECT_EQ(world->sounds().count(2), 1u);
    EXPECT_EQ(flat.sounds().size(), 1u);
    gui.clear_workspaces();
}

TEST_F(GuiWorkspaceTest, ThePointerIsClampedAndFollows) {
    load(still_movie);
    gui::Workspace& workspace = screen();
    workspace.play(idstring("still"));
    test::FakeInput fake;
    Input& input = fake.start();
    VirtualController* mouse = input.create_virtual_controller("mouse");
    mouse->add_axis(idstring("mouse"));
    workspace.connect_mouse(mouse, 1.0f, 0.0f);
    workspace.connect_mouse(mouse, 5.0f, 0.0f);  // a second one changes nothing
    EXPECT_EQ(workspace.connections().size(), 1u);
    EXPECT_TRUE(workspace.mouse_mode());
    frame();
    // Far to the right: x stays on the face's edge.
    mouse->axis_state_by_name(idstring("mouse"))->value = {5.0f, 0.25f, 0.0f};
    frame();
    expect_near(workspace.mouse_pos_local(), {1.0f, 0.25f, 0.0f});
    mouse->axis_state_by_name(idstring("mouse"))->value = {0.0f, 0.0f, 0.0f};

    workspace.set_mouse_clamp(0.2f, 0.3f, 0.8f, 0.9f);
    workspace.set_mouse_pos_local({0.0f, 1.0f, 0.0f});
    expect_near(workspace.mouse_pos_local(), {0.2f, 0.9f, 0.0f});
    workspace.clear_mouse_clamp();
    workspace.set_mouse_pos_local({-3.0f, 4.0f, 0.0f});
    expect_near(workspace.mouse_pos_local(), {-3.0f, 4.0f, 0.0f});

    // Half the way at every move; after ten quiet updates, a jump.
    workspace.set_mouse_follow_speed(0.5f);
    workspace.set_mouse_pos_local({1.0f, 0.0f, 0.0f});
    expect_near(workspace.mouse_pos_local(), {-1.0f, 2.0f, 0.0f});
    workspace.set_mouse_pos_local({1.0f, 0.0f, 0.0f});
    expect_near(workspace.mouse_pos_local(), {0.0f, 1.0f, 0.0f});
    workspace.disconnect_controller(mouse);
    for (int i = 0; i < 10; ++i) frame();
    workspace.set_mouse_pos_local({0.5f, 0.5f, 0.0f});
    expect_near(workspace.mouse_pos_local(), {0.5f, 0.5f, 0.0f});
    EXPECT_TRUE(workspace.mouse_mode());  // disconnecting keeps the mode
}

// A pointer target that is no number, from a script or from an axis run off
// to infinity, leaves the pointer where it was; the next move starts there.
TEST_F(GuiWorkspaceTest, APointerTargetThatIsNoNumberLeavesThePointer) {
    load(still_movie);
    gui::Workspace& workspace = screen();
    workspace.play(idstring("still"));
    test::FakeInput fake;
    Input& input = fake.start();
    VirtualController* mouse = input.create_virtual_controller("mouse");
    mouse->add_axis(idstring("mouse"));
    workspace.connect_mouse(mouse, 1.0f, 0.0f);
    frame();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::function<void()> bad_moves[] = {
        [&] {
            workspace.set_mouse_pos({nan, 0.5f, 0.0f});
        },
        [&] {
            workspace.set_mouse_pos_local({0.5f, inf, 0.0f});
        },
        [&] {
            mouse->axis_state_by_name(idstring("mouse"))->value = {inf, 0.0f, 0.0f};
            frame();
        },
    };
    for (const auto& bad_move : bad_moves) {
        workspace.set_mouse_pos_local({0.5f, 0.5f, 0.0f});
        bad_move();
        expect_near(workspace.mouse_pos_local(), {0.5f, 0.5f, 0.0f});
        mouse->axis_state_by_name(idstring("mouse"))->value = {0.25f, 0.0f, 0.0f};
        frame();
        expect_near(workspace.mouse_pos_local(), {0.75f, 0.5f, 0.0f});
        mouse->axis_state_by_name(idstring("mouse"))->value = {0.0f, 0.0f, 0.0f};
    }
}

// A script may destroy a virtual controller that a workspace reads: the
// workspace's "controller" then answers void, never the controller's memory.
TEST_F(GuiWorkspaceTest, AConnectedControllerThatWasDestroyedReadsVoid) {
    gui::Workspace& workspace = screen();
    test::FakeInput fake;
    Input& input = fake.start();
    VirtualController* made = input.create_virtual_controller("scripted");
    workspace.connect_controller({script::ScriptValue::from_object(made)});
    ASSERT_EQ(workspace.controller(0), made);
    input.destroy_virtual_controller(made);
    script::safe_point();
    EXPECT_EQ(workspace.controller(0), nullptr);
    EXPECT_EQ(workspace.connections().size(), 1u);
}

TEST_F(GuiWorkspaceTest, APadConnectsThroughDirectionButtons) {
    gui::Workspace& workspace = screen();
    test::FakeInput fake;
    Input& input = fake.start();
    InputController* pad = input.controller(0);
    ASSERT_EQ(pad->name(), "Emulated Xbox Controller");
    InputController* keyboard = input.keyboard();
    const auto connect = [&workspace](std::vector<script::ScriptValue> arguments) {
        workspace.connect_controller(arguments);
    };
    connect({script::ScriptValue::from_object(keyboard)});
    EXPECT_EQ(workspace.controller(0), keyboard);
    connect({script::ScriptValue::from_object(pad), script::ScriptValue::from_number(0),
             script::ScriptValue::from_number(2)});
    auto* gui_pad = dynamic_cast<VirtualController*>(workspace.controller(1));
    ASSERT_NE(gui_pad, nullptr);
    EXPECT_EQ(gui_pad->name(), "GUI virtual controller");
    EXPECT_EQ(workspace.controller(2), nullptr);
    EXPECT_EQ(workspace.controller(-1), nullptr);
    const char* names[] = {
        "a",     "b",    "x",          "y",           "black", "white", "left_trigger", "right_trigger",
        "start", "back", "left_stick", "right_stick", "left",  "right", "up",           "down"};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(gui_pad->button_name(i), idstring(names[i])) << i;

    // x = 0.5: "right" is 0.75 (down); x = -0.5: "left" 0.5 (up); -0.8: down.
    struct Case {
        float x;
        bool left, right;
    };
    for (const Case& c : {Case{0.5f, false, true}, Case{-0.5f, false, false}, Case{-0.8f, true, false}}) {
        pad->axis_state_by_name(idstring("left"))->value = {c.x, 0.0f, 0.0f};
        gui_pad->update();
        EXPECT_EQ(gui_pad->button_state_by_name(idstring("left"))->down, c.left) << c.x;
        EXPECT_EQ(gui_pad->button_state_by_name(idstring("right"))->down, c.right) << c.x;
    }
    // A number argument that is no group: only the mirrored names.
    workspace.disconnect_controller(pad);
    EXPECT_EQ(workspace.controller(1), nullptr);
    connect({script::ScriptValue::from_object(pad), script::ScriptValue::from_number(5)});
    gui_pad = dynamic_cast<VirtualController*>(workspace.controller(1));
    ASSERT_NE(gui_pad, nullptr);
    EXPECT_EQ(gui_pad->button_index(idstring("left")), -1);
    // Disconnecting by the virtual controller destroys it too.
    const int before = input.num_controllers();
    workspace.disconnect_controller(gui_pad);
    EXPECT_EQ(input.num_controllers(), before - 1);
    EXPECT_THROW(connect({script::ScriptValue::from_number(1)}), script::TSError);
    // Groups beyond any integer: none of the three, or a script error.
    workspace.disconnect_controller(pad);
    connect({script::ScriptValue::from_object(pad), script::ScriptValue::from_number(3e9f)});
    gui_pad = dynamic_cast<VirtualController*>(workspace.controller(1));
    ASSERT_NE(gui_pad, nullptr);
    EXPECT_EQ(gui_pad->button_index(idstring("left")), -1);
    workspace.disconnect_controller(pad);
    EXPECT_THROW(
        connect({script::ScriptValue::from_object(pad), script::ScriptValue::from_number(std::nanf(""))}),
        script::TSError);
}

// A controller whose one button the test holds.
class HeldButton final : public InputController {
public:
    HeldButton() {
        append_button();
        set_control_name(button_names(), 0, idstring("start"));
    }
    std::string type() const override { return "test"; }
    std::string name() const override { return "held"; }
    void hold(bool down) {
        clear_button_events();
        button_state(0)->set_value(down ? 1.0f : 0.0f);
        collect_button_events();
    }
};

TEST_F(GuiWorkspaceTest, HeldButtonsRepeatAfterTheDelay) {
    load(still_movie);
    gui::Workspace& workspace = screen();
    workspace.play(idstring("still"));
    frame();
    HeldButton held;
    workspace.connect_controller({script::ScriptValue::from_object(&held)});
    // The times at which the button's repeat time moved: its press, then
    // its repeats. Frames of 0.03 s keep clear of the limits.
    const auto held_for = [&](int frames) {
        std::vector<float> times;
        held.hold(true);
        for (int i = 0; i < frames; ++i) {
            const float before = workspace.connections()[0].timings[0].repeated_at;
            frame(0.03f);
            held.hold(true);
            if (workspace.connections()[0].timings[0].repeated_at != before) times.push_back(clock.time());
        }
        held.hold(false);
        frame(0.03f);
        return times;
    };
    std::vector<float> times = held_for(30);
    ASSERT_GE(times.size(), 3u);
    EXPECT_NEAR(times[1] - times[0], 0.51f, 1e-3f);  // more than 0.5 s after the press
    EXPECT_NEAR(times[2] - times[1], 0.21f, 1e-3f);  // then more than 0.2 s apart
    // A setting for the button's name.
    workspace.set_button_repeat_for(idstring("start"), 1.0f, 0.1f);
    times = held_for(50);
    ASSERT_GE(times.size(), 3u);
    EXPECT_NEAR(times[1] - times[0], 1.02f, 1e-3f);
    EXPECT_NEAR(times[2] - times[1], 0.12f, 1e-3f);
}

// A controller that the workspace takes for a pad, with the one button "a".
class PadLike final : public InputController {
public:
    PadLike() {
        append_button();
        set_control_name(button_names(), 0, idstring("a"));
    }
    std::string type() const override { return "xbox_controller"; }
    std::string name() const override { return "pad"; }
    void hold(bool down) {
        clear_button_events();
        button_state(0)->set_value(down ? 1.0f : 0.0f);
        collect_button_events();
    }
};

// Trigger scripts run by presses disconnect the controllers that pressed:
// the input step goes on with the connections that are left, each with
// its own timings, and never reads a destroyed virtual controller.
TEST_F(GuiWorkspaceTest, ATriggerMayDisconnectTheControllerThatFiredIt) {
    struct Program final : gui::TriggerProgram {
        Program(std::function<void(const std::string&)>& call_, std::string text_)
            : call(call_), text(std::move(text_)) {}
        void run() override { call(text); }
        std::function<void(const std::string&)>& call;
        std::string text;
    };
    std::function<void(const std::string&)> run_script;
    struct Compiler {
        explicit Compiler(std::function<void(const std::string&)>& run) {
            gui::MovieResources::script_compiler() = [&run](const std::string& text) {
                return std::make_unique<Program>(run, text);
            };
        }
        ~Compiler() { gui::MovieResources::script_compiler() = nullptr; }
    } compiler(run_script);
    load(R"(<movie name="m">
        <trigger name="drop_held" button="start" type="script">drop_held</trigger>
        <trigger name="drop_pad" button="a" type="script">drop_pad</trigger>
        <frame><place object="drop_held"/><place object="drop_pad"/></frame></movie>)");
    gui::Workspace& workspace = screen();
    workspace.play(idstring("m"));
    frame(1.0f);
    test::FakeInput fake;
    fake.start();
    HeldButton held;
    PadLike pad;
    workspace.connect_controller({script::ScriptValue::from_object(&held)});
    workspace.connect_controller({script::ScriptValue::from_object(&pad)});
    auto* gui_pad = dynamic_cast<VirtualController*>(workspace.controller(1));
    ASSERT_NE(gui_pad, nullptr);
    std::string fired;
    run_script = [&](const std::string& text) {
        const bool held_trigger = text.find("drop_held") != std::string::npos;
        fired += held_trigger ? "held " : "pad ";
        workspace.disconnect_controller(held_trigger ? static_cast<InputController*>(&held) : &pad);
    };

    held.hold(true);
    frame();
    ASSERT_EQ(workspace.connections().size(), 1u);
    EXPECT_EQ(workspace.controller(0), gui_pad);
    EXPECT_EQ(workspace.connections()[0].timings[0].pressed_at, 0.0f);
    EXPECT_EQ(workspace.connections()[0].timings[0].repeated_at, 0.0f);

    pad.hold(true);
    gui_pad->update();
    frame();
    EXPECT_TRUE(workspace.connections().empty());
    EXPECT_EQ(fired, "held pad ");
}

// A movie advances while its workspace draws: its scripts may make
// workspaces while the root walks them.
TEST_F(GuiWorkspaceTest, AMoviesScriptMayMakeWorkspacesWhileTheRootDraws) {
    struct Program final : gui::TriggerProgram {
        explicit Program(std::function<void()>& call_) : call(call_) {}
        void run() override { call(); }
        std::function<void()>& call;
    };
    std::function<void()> make;
    struct Compiler {
        explicit Compiler(std::function<void()>& run) {
            gui::MovieResources::script_compiler() = [&run](const std::string&) {
                return std::make_unique<Program>(run);
            };
        }
        ~Compiler() { gui::MovieResources::script_compiler() = nullptr; }
    } compiler(make);
    load(R"(<movie name="m"><trigger name="more" type="script">more</trigger>
        <frame><place object="more"/></frame><frame><trigger_slot object="more" slot="trigger"/></frame></movie>)");
    gui::Workspace& first = screen();
    screen();
    first.play(idstring("m"));
    int made = 0;
    make = [&] {
        ++made;
        screen();
    };
    frame();  // the update starts the movie, the drawing runs its second frame
    EXPECT_EQ(made, 1);
    EXPECT_EQ(gui.workspaces().size(), 3u);
    frame();
}

TEST_F(GuiWorkspaceTest, TheRootUpdatesThenDestroysWhatWasAsked) {
    gui::Workspace* a = &screen();
    gui::Workspace* b = &screen();
    gui.destroy_workspace(a);
    gui.destroy_workspace(a);
    EXPECT_EQ(gui.workspaces().size(), 2u);
    frame();
    ASSERT_EQ(gui.workspaces().size(), 1u);
    EXPECT_EQ(gui.workspaces()[0].get(), b);
    gui.destroy_workspace(b);
    gui.clear_workspaces();
    screen();
    frame();  // a stale entry does not match the new workspace
    EXPECT_EQ(gui.workspaces().size(), 1u);
    gui.preload(idstring("missing"));
}

// A call queued on a workspace runs after every workspace updated, and a
// destruction it asks for happens in that same update, before the drawing.
// Making or destroying a workspace empties the batcher's vertex cache.
TEST_F(GuiWorkspaceTest, QueuedCallsRunAfterTheUpdatesAndTheirDestructionsBeforeTheDrawing) {
    load(still_movie);
    gui::Workspace& a = screen();
    gui::Workspace* b = &screen();
    a.play(idstring("still"));
    frame();
    EXPECT_GT(gui.batcher().cache_size(), 0u);
    gui::Workspace* c = &screen();
    EXPECT_EQ(gui.batcher().cache_size(), 0u);
    frame();
    EXPECT_GT(gui.batcher().cache_size(), 0u);

    a.deferred_calls().push(script::DeferredCall(script::ScriptValue::from_object(&gui),
                                                 idstring("destroy_workspace"),
                                                 {script::ScriptValue::from_object(b)}));
    gui.update();
    ASSERT_EQ(gui.workspaces().size(), 2u);
    EXPECT_EQ(gui.workspaces()[1].get(), c);
    EXPECT_EQ(gui.batcher().cache_size(), 0u);
    script::safe_point();
}

// A workspace's end ends its movies, whose unit elements' units run their
// scripts as they go: what those scripts ask of the ending workspace makes
// nothing that would outlive its end.
TEST_F(GuiWorkspaceTest, TheScriptsOfAnEndingWorkspaceMakeNothingOnIt) {
    struct EndingUnits final : gui::UnitHost {
        script::ScriptValue spawn(idstring) override { return script::ScriptValue::from_int(++last); }
        bool alive(const script::ScriptValue& unit) override { return unit.to_number() > gone; }
        SceneModel* scene_model(const script::ScriptValue&) override { return nullptr; }
        void detach(const script::ScriptValue&) override {}
        bool enabled(const script::ScriptValue&) override { return false; }
        void set_enabled(const script::ScriptValue&, bool) override {}
        void set_drawn(const script::ScriptValue&, bool) override {}
        void step(const script::ScriptValue&) override {}
        void remove(const script::ScriptValue&) override {
            gone = last;
            if (on_remove) on_remove();
        }
        int last = 0;
        int gone = 0;
        std::function<void()> on_remove;
    };
    const auto units = std::make_shared<EndingUnits>();
    gui::gui_handlers().units = units;
    struct Unset {
        ~Unset() { gui::gui_handlers().units = nullptr; }
    } unset;
    load(std::string(still_movie) + R"(<movie name="u"><unit name="crate" unit="crate"/></movie>)");
    gui::Workspace& workspace = screen();
    gui::Movie* pending = workspace.play(idstring("u"));
    ASSERT_NE(pending, nullptr);
    ASSERT_FALSE(static_cast<gui::Unit*>(pending->get_object("crate"))->unit().is_void());
    test::FakeInput fake;
    Input& input = fake.start();
    const int controllers = input.num_controllers();
    gui::Movie* played = pending;
    gui::Movie* with_callback = pending;
    units->on_remove = [&] {
        EXPECT_TRUE(workspace.retired());
        // Objects made on such a movie would hang below the freed layer.
        played = workspace.play(idstring("still"));
        if (played != nullptr) played->get_object("a");
        with_callback = workspace.play_with_callback(idstring("still"), {});
        if (with_callback != nullptr) with_callback->get_object("a");
        workspace.connect_controller({script::ScriptValue::from_object(input.controller(0))});
    };
    gui.clear_workspaces();
    EXPECT_EQ(played, nullptr);
    EXPECT_EQ(with_callback, nullptr);
    EXPECT_EQ(input.num_controllers(), controllers);
    script::safe_point();
}

}  // namespace
}  // namespace kvr
