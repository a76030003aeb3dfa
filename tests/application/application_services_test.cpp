// The application's member table, named stats blocks, sound switching, host
// services and level requests.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "application/game_viewports.h"
#include "sound/nil_sound_device.h"
#include "sound/proxy_sound_device.h"
#include "online/stats_block.h"
#include "online/stats_block_database.h"
#include "scene/object_3d.h"
#include "script/member_set.h"
#include "scripted_application.h"
#include "sound/device_info.h"
#include "utility/system/system_host.h"

namespace kvr {
namespace {

using script::idstring;
using script::ScriptValue;

class ApplicationServicesTest : public ::testing::Test {
protected:
    std::string error_of(const std::string& body) { return s.error_of(body); }

    test::ScriptedApplication s;
};

TEST_F(ApplicationServicesTest, MembersInRegistrationOrderWithTheirDefaults) {
    const std::vector<std::string> expected = {
        "send_oxa_stats", "debug", "push_debug_scope", "pop_debug_scope", "error", "reset_profiler", "exec",
        "running", "context", "debug_build", "reset_timers", "make_statsblock", "remove_statsblock",
        "clear_statsblocks", "get_statsblock", "tc_running", "tc_paused", "tc_both", "load_render_templates",
        "unload_render_templates", "load_shader_config", "unload_shader_config", "set_post_processor_effect",
        "get_post_processor_effect", "get_post_processor_effect_name", "reload_post_processor", "draw_line",
        "draw_circle", "draw_rotation", "draw_sphere", "draw_cylinder", "draw_cone", "draw", "draw_line_unpaused",
        "draw_sphere_unpaused", "pause_ai", "levels_xml", "reload_levels_xml", "set_pause", "paused",
        "create_world_viewport", "create_faroptic_viewport", "create_scene_viewport", "create_texture",
        "profile_step", "profile_end_step", "time", "editor", "mode", "lock_framerate", "render", "break",
        "stack_dump", "quit", "throw_exception", "add_to_dynamic_texture_scope", "unload_dynamic_texture_scope",
        "load_global_material_manager", "date", "running_movie", "set_back_buffer_clear", "set_clear_color",
        "screen_resolution", "apply_render_settings", "render_settings_dirty", "autodetect_render_settings",
        "host_name", "system", "set_mode", "set_brightness", "set_gamma_ramp", "get_gamma_ramp", "console_command",
        "version", "stats", "get_clipboard", "set_clipboard", "disable_sound", "enable_sound", "restart_sound",
        "get_system_volume", "set_system_volume", "last_camera_position", "render_info", "batch_count",
        "triangle_count", "texture_switches", "fps", "stall_log_size", "stall_log_message", "stall_log_age",
        "clean"};
    ASSERT_EQ(expected.size(), 92u);
    // A fresh table keeps the registration order (the class's own is
    // sorted for lookup once used).
    script::MemberSet table;
    Application::register_members(table);
    ASSERT_EQ(table.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(table.entry(i).id.text(), expected[i]) << i;
    EXPECT_EQ(table.find(idstring("draw_text")), -1);

    // The defaults: exec's bundle, date's format, break's code, draw_circle's axis.
    s.run("Application.exec(\"one\");");
    EXPECT_EQ(s.app.pending_bundle, "one");
    EXPECT_EQ(s.run("return Application.date() = Application.date(\"\");"), "true");
    s.run("Application.break(); Application.draw_circle(Math.Vector3(0, 0, 0), 1, 1, 1, 1);");
    // No GUI and no post processors yet: the members answer none.
    EXPECT_EQ(s.run("return \"\" + Application.running_movie() + Application.get_post_processor_effect(\"bloom\") +"
                    " Application.set_post_processor_effect(\"bloom\", \"soft\") +"
                    " Application.get_post_processor_effect_name(\"bloom\") + Application.reload_post_processor(\"bloom\");"),
              "");

    const std::string message = error_of("Application.exec();");
    EXPECT_NE(message.find("To few arguments to: <Application>.<member(string, string)>"), std::string::npos) << message;
    EXPECT_NE(error_of("Application.make_statsblock(\"a\");").find("To few arguments to: <Application>."),
              std::string::npos);
}

// A render template file with a mistake is said at the script's line, with
// its file and line, and loads nothing; the script goes on.
TEST(ApplicationRenderTemplatesTest, AFileWithAMistakeIsSaidAndTheScriptGoesOn) {
    test::ScriptedApplication s([](test::DataTree& tree) {
        tree.write("data/settings/slip.xml",
                   "<render_templates>\n<template nmae='Slip'><technique name='default'/></template>\n"
                   "</render_templates>");
    });
    testing::internal::CaptureStderr();
    const std::string answer =
        s.run("Application.load_render_templates(\"/data/settings/slip.xml\"); return 1;");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, "1");
    EXPECT_NE(said.find("[RenderMethodLibrary] "), std::string::npos) << said;
    EXPECT_NE(
        said.find("slip.xml(2): render template without a name (nmae=\"Slip\": did you mean name?); nothing "
                  "of the file is loaded"),
        std::string::npos)
        << said;
}

TEST(ApplicationStatsBlocksTest, NamedStatsBlocksAreOwnedAndReplaced) {
    test::ScriptedApplication s([](test::DataTree& tree) {
        tree.write("data/sb_templates/sb_unit.xml",
                   "<t><block name='soldier'><var name='hp' type='number' default='100'/></block></t>");
    });
    s.load_templates();

    const std::string result = s.run(R"(
        object first := Application.make_statsblock("a", "soldier");
        first.hp := 5;
        object second := Application.make_statsblock("a", "soldier");
        object unknown := Application.make_statsblock("a", "tank");
        return "" + first + " " + second.hp + " " + (Application.get_statsblock("a") = second) + " " + unknown;)");
    EXPECT_EQ(result, " 100 true ");

    const ScriptValue held = ScriptValue::from_object(s.app.get_statsblock(idstring("a")));
    s.app.make_statsblock(idstring("a"), idstring("soldier"));
    EXPECT_EQ(held.type_name(), "<destroyed c++class>");
    EXPECT_EQ(s.app.statsblocks().database()->get_template(idstring("soldier")).get_number(idstring("hp")),
              100.0f);

    s.run("Application.remove_statsblock(\"never\"); Application.remove_statsblock(\"a\");");
    EXPECT_TRUE(s.app.statsblocks().named().empty());
}

class ApplicationSoundTest : public ApplicationServicesTest {
protected:
    ApplicationSoundTest() { s.app.sound().install(std::make_unique<NilSoundDevice>()); }

    SoundDevice* device() { return s.app.sound().device(); }
    ProxySoundDevice& proxy() { return *s.app.sound().proxy(); }

    // A device that the factory makes in place of the OpenAL one.
    class LoudDevice final : public NilSoundDevice {};
};

TEST_F(ApplicationSoundTest, SwitchesKeepTheListenerAndTheProxy) {
    Object3D listener;
    proxy().set_listener(&listener);
    std::int32_t made = 0;
    s.app.sound().device_factory = [&made](const std::string&) -> std::unique_ptr<SoundDevice> {
        ++made;
        return std::make_unique<LoudDevice>();
    };
    const bool silenced = openal::DeviceInfo::instance().sound_disabled();

    s.app.disable_sound();
    const SoundDevice* first_silent = device();
    s.app.disable_sound();
    EXPECT_NE(dynamic_cast<NilSoundDevice*>(device()), nullptr);
    EXPECT_EQ(proxy().target, device());
    EXPECT_EQ(proxy().listener(), &listener);
    static_cast<void>(first_silent);

    s.app.enable_sound();
    EXPECT_EQ(dynamic_cast<LoudDevice*>(device()) != nullptr, !silenced);
    EXPECT_EQ(proxy().listener(), &listener);
    s.run("Application.restart_sound();");
    EXPECT_EQ(made, silenced ? 0 : 2);
    EXPECT_EQ(proxy().target, device());
    EXPECT_EQ(proxy().listener(), &listener);
}

// A world viewport whose listener went over to a new device leaves that
// one when it goes (under the address sanitizer, leaving the deleted one
// fails).
TEST_F(ApplicationSoundTest, AWorldViewportsListenerFollowsASwitch) {
    auto* viewport = static_cast<WorldViewPort*>(s.app.create_world_viewport(0, 0, 1, 1));
    ScriptValue held = ScriptValue::from_object(viewport);
    viewport->set_listener_active(true);
    s.app.restart_sound();
    EXPECT_EQ(device()->listener(), &viewport->listener());
    held = ScriptValue();
    EXPECT_TRUE(s.app.viewports.empty());
    EXPECT_EQ(device()->listener(), nullptr);
}

TEST_F(ApplicationSoundTest, AFailingFactoryLeavesTheSilentDevice) {
    if (openal::DeviceInfo::instance().sound_disabled()) GTEST_SKIP() << "the settings switch sound off";
    Object3D listener;
    proxy().set_listener(&listener);
    s.app.sound().device_factory = [](const std::string&) -> std::unique_ptr<SoundDevice> { return nullptr; };
    s.app.enable_sound();
    EXPECT_NE(dynamic_cast<NilSoundDevice*>(device()), nullptr);

    s.app.sound().device_factory = [](const std::string&) -> std::unique_ptr<SoundDevice> {
        throw std::runtime_error("no card");
    };
    EXPECT_THROW(s.app.enable_sound(), std::runtime_error);
    ASSERT_NE(dynamic_cast<NilSoundDevice*>(device()), nullptr);
    EXPECT_EQ(proxy().target, device());
    EXPECT_EQ(proxy().listener(), &listener);
}

TEST_F(ApplicationServicesTest, LevelRequestsAndHostServices) {
    s.run("Application.exec(\"levels/one\"); Application.exec(\"levels/two\", \"pack\");");
    EXPECT_EQ(s.app.pending_level, "levels/two");
    EXPECT_EQ(s.app.pending_bundle, "pack");
    s.run("Application.exec(\"\", \"other\");");
    EXPECT_EQ(s.app.pending_level, "");
    EXPECT_EQ(s.app.pending_bundle, "other");

    std::tm moment{};
    moment.tm_year = 106;
    moment.tm_mon = 2;
    moment.tm_mday = 3;
    moment.tm_hour = 9;
    moment.tm_min = 5;
    moment.tm_isdst = -1;
    const std::int64_t when = static_cast<std::int64_t>(std::mktime(&moment));
    EXPECT_EQ(Application::date_at(when, ""), "2006-03-03 09:05");
    EXPECT_EQ(Application::date_at(when, "%H"), "09");
    const std::string long_format(150, 'x');
    EXPECT_EQ(Application::date_at(when, long_format + "%Y" + long_format), long_format + "2006" + long_format)
        << "longer than 200 characters, not cut to empty";

    EXPECT_FALSE(s.run("return Application.host_name();").empty());
    EXPECT_FALSE(s.run("return Application.version();").empty());
    s.run("Application.set_clipboard(\"Grüße, 世界\");");
    EXPECT_EQ(s.run("return Application.get_clipboard();"), "Grüße, 世界");

    EXPECT_NE(error_of("Application.throw_exception(\"stop here\");").find("stop here"), std::string::npos);
    s.run("Application.debug(); Application.error(); Application.debug(1, \"two\"); Application.stack_dump();");
    s.run("Application.pop_debug_scope(); Application.push_debug_scope(\"a\"); Application.push_debug_scope(\"b\");"
          "Application.pop_debug_scope();");
    EXPECT_EQ(Application::debug_scopes(), std::vector<std::string>{"a"});
    s.run("Application.pop_debug_scope(); Application.send_oxa_stats(\"NOT_AN_EVENT\", \"x\");");
    EXPECT_TRUE(Application::debug_scopes().empty());
}

// Numbers a script hands the members, at their edges: each call is refused
// by name or runs, nothing hangs, and what the members keep stays in range.
TEST_F(ApplicationServicesTest, ScriptNumbersAtTheirEdges) {
#define TORVAN_FLT_MAX "340282346638528859811704183484516925440"
    // Not a number, the infinities, the largest finite float and 2^31.
    const char* numbers[] = {"(1 % 0)", "(" TORVAN_FLT_MAX " * 2)", "(0 - " TORVAN_FLT_MAX " * 2)", "-1", "0",
                             TORVAN_FLT_MAX, "2147483648"};
#undef TORVAN_FLT_MAX
    const char* calls[] = {
        "Application.lock_framerate(@);",
        "return Application.stall_log_message(@);",
        "Application.stall_log_age(@);",
        "Application.set_brightness(@);",
        "Application.set_system_volume(@);",
        "Application.draw_line(Math.Vector3(0, 0, 0), Math.Vector3(@, 0, 0), @, @, @);",
        "Application.draw_circle(Math.Vector3(0, 0, 0), @, @, 1, 1);",
        "Application.draw_sphere(Math.Vector3(0, 0, 0), @, 1, 1, 1);",
        "Application.draw_cylinder(Math.Vector3(0, 0, 0), Math.Vector3(0, 1, 0), @, 1, 1, 1);",
        "Application.draw_cone(Math.Vector3(0, 0, 0), Math.Vector3(0, 1, 0), @, 1, 1, 1);",
        ("object w := Application.create_world_viewport(@, @, @, @); object r := w.get_rect();"
         " object q := w.get_saferect(); return w.get_width_multiplier();"),
    };
    for (const char* n : numbers) {
        for (const std::string call : calls) {
            std::string body = call;
            for (std::size_t at = body.find('@'); at != std::string::npos; at = body.find('@', at + 1))
                body.replace(at, 1, n);
            const std::string message = error_of(body);
            EXPECT_TRUE(message.empty() || message.find(" is expected") != std::string::npos)
                << body << ": " << message;
        }
        const float volume = std::stof(s.run("return Application.get_system_volume();"));
        EXPECT_TRUE(volume >= 0.0f && volume <= 1.0f) << n << ": " << volume;
        const std::int32_t lock = s.app.graphics().frame_rate_lock();
        EXPECT_TRUE(lock >= 0 && lock <= 4) << n << ": " << lock;
    }
}

}  // namespace
}  // namespace kvr
