// The application's display members: set_mode, the render settings block,
// the gamma ramp, the frame-rate lock, shader configs and render info.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "application/context/system_info.h"
#include "online/stats_block.h"
#include "render/d3d9/adapters.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/render_device.h"
#include "script/libraries/script_vector.h"
#include "scripted_application.h"
#include "utility/system/error.h"

namespace kvr {
namespace {

using script::idstring;
using script::ScriptValue;

// The render settings template of the display tests.
void write_render_template(test::DataTree& tree) {
    tree.write("data/sb_templates/sb_render.xml", R"(<templates><block name="render_settings">
  <var name="resolution" type="object"/>
  <var name="fullscreen" type="boolean"/>
  <var name="brightness" type="number" default="1"/>
  <var name="texture_quality" type="string"/>
  <var name="effect_quality" type="string"/>
  <var name="post_effect_quality" type="string"/>
  <var name="shadow_quality" type="string"/>
  <var name="max_anisotropy" type="number"/>
</block></templates>)");
}

void use_test_card() {
    wd3d::set_display_source([](std::vector<platform::DisplayInfo>& displays) {
        displays.push_back(
            {"Test card", "test", {{800, 600, 60}, {800, 600, 85}, {1280, 1024, 60}, {1280, 1024, 85}}});
        return true;
    });
}

class ApplicationDisplayTest : public ::testing::Test {
protected:
    ApplicationDisplayTest() {
        use_test_card();
        s.load_templates();
    }
    ~ApplicationDisplayTest() override { wd3d::set_display_source({}); }

    const wd3d::DisplayModeState& device_mode() { return s.app.graphics().d3d_device()->mode(); }
    std::string error_of(const std::string& body) { return s.error_of(body); }
    StatsBlock& render_settings() { return *s.app.statsblocks().render_settings(); }

    test::ScriptedApplication s{write_render_template};
};

TEST_F(ApplicationDisplayTest, SetModeReadsItsArgumentsByCount) {
    struct Case {
        const char* call;
        float width, height;
        bool windowed;
        std::int32_t refresh;
    };
    // Each row starts from the previous row's parameters.
    const Case cases[] = {
        {"Application.set_mode(1024.9, 768.2);", 1024, 768, true, 60},
        {"Application.set_mode(800, 600, false, 85);", 800, 600, true, 60},
        {"Application.set_mode(800, 600, true, 85);", 800, 600, false, 85},
        {"Application.set_mode(1280, 1024, true);", 1280, 1024, false, 85},
        {"Application.set_mode(1280, 1024, true, 60);", 1280, 1024, false, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        s.run(c.call);
        EXPECT_EQ(device_mode().width, c.width);
        EXPECT_EQ(device_mode().height, c.height);
        EXPECT_EQ(device_mode().windowed, c.windowed);
        EXPECT_EQ(s.app.graphics().display_parameters().refresh_rate(), c.refresh);
        EXPECT_EQ(s.run("object r := Application.screen_resolution(); return \"\" + r.x + \" \" + r.y;"),
                  std::to_string(static_cast<int>(c.width)) + " " + std::to_string(static_cast<int>(c.height)));
    }
    EXPECT_NEAR(s.app.platform.frame_period, 1.0f / 60.0f, 1e-6f);
}

TEST_F(ApplicationDisplayTest, ARefusedModeKeepsTheScreenAndTooFewArgumentsAreAnError) {
    s.run("Application.set_mode(800, 600, true, 60);");
    EXPECT_NE(error_of("Application.set_mode(1000, 700, true, 60);").find("Failed settings new video mode."),
              std::string::npos);
    EXPECT_EQ(s.app.graphics().display_parameters().resolution()[0], 1000.0f)
        << "the refused values stay requested";
    EXPECT_EQ(s.app.platform.screen_width, 800);
    EXPECT_EQ(device_mode().width, 800.0f);

    for (const char* call : {"Application.set_mode();", "Application.set_mode(640);"}) {
        SCOPED_TRACE(call);
        EXPECT_NE(error_of(call).find("set_mode needs a width and a height"), std::string::npos);
    }
    EXPECT_EQ(device_mode().width, 800.0f);
}

// Numbers past the 32-bit range are refused as any other mode a screen
// does not have; NaN is no number of hertz.
TEST_F(ApplicationDisplayTest, NumbersBeyondAnyScreenAreRefusedModes) {
    s.run("Application.set_mode(800, 600, true, 60);");
    for (const char* call :
         {"Application.set_mode(10000000000, 600);", "Application.set_mode(800, -10000000000, true);",
          "Application.set_mode(800, 600, true, 10000000000);"}) {
        SCOPED_TRACE(call);
        const std::string error = error_of(call);
        EXPECT_NE(error.find("Failed settings new video mode."), std::string::npos) << error;
        EXPECT_EQ(device_mode().width, 800.0f);
        EXPECT_EQ(s.app.platform.screen_width, 800);
    }
    StatsBlock& block = render_settings();
    for (const float refresh : {1e10f, std::numeric_limits<float>::quiet_NaN()}) {
        block.set_value(block.find_value(idstring("resolution")),
                        ScriptValue::from_vector3({800.0f, 600.0f, refresh}));
        block.set_bool_at(block.find_value(idstring("fullscreen")), true);
        EXPECT_FALSE(error_of("Application.apply_render_settings();").empty()) << refresh;
        EXPECT_EQ(device_mode().refresh_rate, 60);
    }
}

// The flag that start-up sets when it had to write the settings anew.
TEST(ApplicationRenderSettings, WithoutAModeApplyingOnlyClearsTheDirtyFlag) {
    use_test_card();
    test::ScriptedApplication s([](test::DataTree& tree) {
        tree.write("data/sb_templates/sb_render.xml",
                   "<t><block name='render_settings'><var name='resolution' type='object'/></block></t>");
        tree.write("data/settings/layers.xml", "<render_layers/>");
    });
    s.load_templates();
    s.app.graphics().read_display_settings(s.app.context_settings->renderer_config(),
                                           *s.app.statsblocks().render_settings());
    ASSERT_TRUE(s.app.graphics().settings_dirty()) << "the missing file was written anew";
    s.run("Application.apply_render_settings();");
    EXPECT_FALSE(s.app.graphics().settings_dirty()) << "cleared even without a mode";
    EXPECT_EQ(s.run("return Application.render_settings_dirty();"), "false");
    EXPECT_FALSE(s.app.graphics().d3d_device()->created());
    wd3d::set_display_source({});
}

TEST_F(ApplicationDisplayTest, ApplyRenderSettingsTakesTheBlocksModeAndBrightness) {
    StatsBlock& block = render_settings();
    block.set_value(block.find_value(idstring("resolution")),
                    ScriptValue::from_vector3({1280.0f, 1024.0f, 60.0f}));
    block.set_bool_at(block.find_value(idstring("fullscreen")), true);
    block.set_number_at(block.find_value(idstring("brightness")), 0.5f);
    s.run("Application.apply_render_settings();");
    EXPECT_EQ(device_mode().width, 1280.0f);
    EXPECT_EQ(device_mode().height, 1024.0f);
    EXPECT_FALSE(device_mode().windowed);
    EXPECT_EQ(device_mode().refresh_rate, 60);
    GammaRamp ramp;
    s.app.graphics().device()->gamma_ramp(&ramp);
    EXPECT_EQ(ramp.red[255], 32767) << "brightness 0.5";
}

TEST_F(ApplicationDisplayTest, AutodetectWritesQualityFromTheHardware) {
    s.app.system_info = std::make_unique<SystemInfo>();
    StatsBlock& block = render_settings();
    s.app.graphics().display_parameters().set_resolution(800, 600);
    s.app.graphics().device()->set_mode(s.app.graphics().display_parameters());

    const std::int32_t power = s.app.system_info->gpu_power();
    s.run("Application.autodetect_render_settings();");
    const std::int32_t memory = s.app.system_info->video_memory();
    EXPECT_EQ(block.get_string(idstring("texture_quality")),
              memory >= 512 ? "high" : memory >= 256 ? "medium" : "low");
    if (power == 2) {
        EXPECT_EQ(block.get_string(idstring("effect_quality")), "low");
        EXPECT_EQ(block.get_number(idstring("max_anisotropy")), 1.0f);
        EXPECT_EQ(block.get_string(idstring("shadow_quality")), "disabled");
    } else if (power == 0 || power == 1) {
        EXPECT_EQ(block.get_number(idstring("max_anisotropy")), power == 0 ? 8.0f : 4.0f);
        EXPECT_EQ(block.get_string(idstring("post_effect_quality")), "high");
    }
}

TEST_F(ApplicationDisplayTest, GammaRampRoundTripsThroughScriptVectors) {
    const std::string result = s.run(R"(
        object r := Containers.Vector(); object g := Containers.Vector(); object b := Containers.Vector();
        r.resize(256); g.resize(256); b.resize(300);
        object i := 0;
        while (i < 256) { r.set(i, 0.5); g.set(i, i / 255); b.set(i, 2); i := i + 1; }
        Application.set_gamma_ramp(r, g, b);
        object r2 := Containers.Vector(); object g2 := Containers.Vector(); object b2 := Containers.Vector();
        Application.get_gamma_ramp(r2, g2, b2);
        return "" + r2.size() + " " + (r2.get(7) * 65535) + " " + g2.get(255) + " " + b2.size();)");
    EXPECT_EQ(result, "256 32767 1 256");
    GammaRamp ramp;
    s.app.graphics().device()->gamma_ramp(&ramp);
    EXPECT_EQ(ramp.red[0], 32767);
    EXPECT_EQ(ramp.green[255], 65535);
    EXPECT_EQ(ramp.blue[3], static_cast<std::uint16_t>(131070 & 0xffff)) << "low 16 bits";
}

TEST_F(ApplicationDisplayTest, GammaCallsRefuseMissingVoidForeignAndShortVectors) {
    GammaRamp before;
    s.app.graphics().device()->gamma_ramp(&before);
    const std::string three = "object v := Containers.Vector(); v.resize(256); ";
    struct Case {
        std::string body;
        const char* message;
    };
    const Case cases[] = {
        {three + "Application.set_gamma_ramp(v, v);", "needs three vectors"},
        {three + "Application.get_gamma_ramp();", "needs three vectors"},
        {three + "Application.set_gamma_ramp(v, v, void);", "not void"},
        {three + "Application.get_gamma_ramp(v, void, v);", "not void"},
        {three + "Application.set_gamma_ramp(v, v, 3);", "Value is not of type <ScriptVector> it is of type "},
        {three + "object w := Containers.Vector(); w.resize(255); Application.set_gamma_ramp(v, v, w);",
         "needs 256 values a channel, not 255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_NE(error_of(c.body).find(c.message), std::string::npos);
    }
    GammaRamp after;
    s.app.graphics().device()->gamma_ramp(&after);
    EXPECT_TRUE(before == after);
}

TEST_F(ApplicationDisplayTest, FrameRateLockShaderConfigAndRenderInfo) {
    s.run("Application.lock_framerate(3); Application.lock_framerate(5); Application.lock_framerate(-1);");
    EXPECT_EQ(s.app.graphics().frame_rate_lock(), 3);
    s.run("Application.load_shader_config(\"missing.v2.xml\");");  // the failure is dropped

    s.run("Application.render_info(1);");
    wd3d::D3DRenderDevice& device = *s.app.graphics().d3d_device();
    device.render_info_count = 7;
    s.run("Application.render_info(2);");
    EXPECT_EQ(s.app.graphics().render_info().to_string(), "2");
    EXPECT_EQ(device.render_info_list, s.app.graphics().render_info_list());
    EXPECT_TRUE(device.render_info_recording);
    EXPECT_EQ(device.render_info_count, 0);
    EXPECT_TRUE(s.app.graphics().render_info_list()->empty());
}

}  // namespace
}  // namespace kvr
