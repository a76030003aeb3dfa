// The sound settings object: its start values, its lookups with their
// fallbacks, the automatic choice and the script members.
#include "sound/device_info.h"

#include <gtest/gtest.h>

#include "script/libraries/script_vector.h"
#include "script/value_test_support.h"

namespace openal {
namespace {

using kvr::script::ArgumentList;
using kvr::script::ScriptValue;
using kvr::script::test::boolean;
using kvr::script::test::str;

ScriptValue call(const ScriptValue& object, const char* member, ArgumentList arguments = {}) {
    return object.get_member(idstring(member), true).call(arguments);
}

// The one object, back at its start values before and after each test.
class DeviceInfoTest : public ::testing::Test {
protected:
    DeviceInfoTest() { reset(); }
    ~DeviceInfoTest() override { reset(); }
    static void reset() {
        DeviceInfo& info = DeviceInfo::instance();
        info.default_renderer = idstring();
        info.device_settings.clear();
        info.renderers.clear();
        info.qualities.clear();
        info.set_settings(idstring(), false, idstring());
    }

    DeviceInfo& info = DeviceInfo::instance();
};

TEST_F(DeviceInfoTest, StartValuesAndIdentity) {
    EXPECT_EQ(&DeviceInfo::instance(), &info);
    EXPECT_EQ(info.description(), "<DeviceInfo>");
    EXPECT_TRUE(info.is_a(0x8A74F6C5));
    EXPECT_FALSE(info.disable_custom_device || info.disable_custom_device_eax || info.disable_hardware_device ||
                 info.disable_hardware_device_eax);
    EXPECT_EQ(info.clamp_custom_voices, 10000);
    EXPECT_EQ(info.clamp_hardware_voices, 10000);
    EXPECT_FALSE(info.sound_disabled());
    info.set_settings(idstring("nil"), false, idstring());
    EXPECT_TRUE(info.sound_disabled());
}

TEST_F(DeviceInfoTest, LookupsFallBack) {
    info.default_renderer = idstring("Generic Software");
    info.renderers = {{idstring("Generic Software"), RendererInfo::software, 24, 0, 0},
                      {idstring("Card X"), RendererInfo::custom, 64, 4, 0}};
    info.device_settings = {{idstring("custom"), 16, 48, false}};
    EXPECT_EQ(info.renderer_info(idstring("custom")).name, idstring("Card X"));
    EXPECT_EQ(info.renderer_info(idstring("unknown")).name, idstring("Generic Software"));
    EXPECT_EQ(info.renderer_info(idstring("nil")).voices, 0);
    EXPECT_EQ(info.device_settings_of(idstring("Card X")).max_voices, 48);
    EXPECT_EQ(info.quality_setting(idstring("ultra")).max_voices, 32);
    EXPECT_TRUE(info.acceptable(idstring("custom")));
    EXPECT_FALSE(info.acceptable(idstring("unknown")));

    info.default_renderer = idstring("gone");
    EXPECT_EQ(info.renderer_info(idstring("unknown")).name, idstring("gone"));
    EXPECT_EQ(info.renderer_info(idstring("unknown")).voices, 0);
}

TEST_F(DeviceInfoTest, AutomaticChoiceOfQualityAndEax) {
    info.qualities = {{idstring("low"), 0, 32}, {idstring("medium"), 16, 32}, {idstring("high"), 32, 64}};
    struct Case {
        std::int32_t voices, eax;
        const char* quality;
        bool settings_eax;
    };
    const Case cases[] = {{24, 4, "medium", true}, {8, 3, "low", false}, {128, 0, "high", false}};
    for (const Case& c : cases) {
        info.default_renderer = idstring("Generic Software");
        info.renderers = {{idstring("Generic Software"), RendererInfo::software, c.voices, c.eax, 0}};
        info.autodetect_settings();
        EXPECT_EQ(info.settings_renderer, idstring("Generic Software"));
        EXPECT_EQ(info.settings_quality, idstring(c.quality)) << c.voices;
        EXPECT_EQ(info.settings_eax, c.settings_eax) << c.voices;
    }
    // Nothing usable: sound is switched off.
    info.renderers.clear();
    info.autodetect_settings();
    EXPECT_TRUE(info.sound_disabled());
    EXPECT_EQ(info.settings_quality, idstring("low"));
}

TEST_F(DeviceInfoTest, ScriptMembers) {
    info.renderers = {{idstring("Generic Hardware"), RendererInfo::hardware, 16, 3, 4},
                      {idstring("Generic Software"), RendererInfo::software, 8, 3, 0}};
    info.device_settings = {{idstring("Generic Software"), 12, 32, false}};
    info.qualities = {{idstring("low"), 0, 32}, {idstring("high"), 32, 64}};
    const ScriptValue value = info.make_value();
    const ScriptValue names = call(value, "renderers");
    EXPECT_EQ(call(names, "size").to_number(), 2.0f);
    EXPECT_EQ(call(call(value, "qualities"), "size").to_number(), 2.0f);
    EXPECT_TRUE(call(value, "enabled", {str("Generic Hardware")}).to_bool());
    EXPECT_FALSE(call(value, "enabled", {str("Generic Software")}).to_bool());
    EXPECT_TRUE(call(value, "supports_quality", {str("Generic Hardware"), str("low")}).to_bool());
    EXPECT_FALSE(call(value, "supports_quality", {str("Generic Hardware"), str("high")}).to_bool());
    EXPECT_TRUE(call(value, "supports_eax", {str("Generic Hardware")}).to_bool());
    EXPECT_FALSE(call(value, "supports_eax", {str("Generic Software")}).to_bool());
    EXPECT_EQ(call(value, "eax_version", {str("Generic Hardware")}).to_number(), 3.0f);
    EXPECT_EQ(call(value, "eax_emulated_version", {str("Generic Hardware")}).to_number(), 4.0f);

    call(value, "set_settings", {str("Nowhere"), boolean(true), str("ultra")});
    EXPECT_EQ(call(value, "settings_renderer").to_string(), "Nowhere");
    EXPECT_TRUE(call(value, "settings_eax").to_bool());
    EXPECT_EQ(call(value, "settings_quality").to_string(), "ultra");
}

}  // namespace
}  // namespace openal
