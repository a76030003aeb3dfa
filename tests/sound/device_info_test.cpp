// The sound settings object: its start values, its lookups with their
// fallbacks, the automatic choice and the script members.
#include "sound/device_info.h"

#include <gtest/gtest.h>

#include "script/libraries/script_vector.h"
#include "script/value_test_support.h"
#include "sound_test_support.h"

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
        info.disable_custom_device = info.disable_custom_device_eax = false;
        info.disable_hardware_device = info.disable_hardware_device_eax = false;
        info.clamp_custom_voices = info.clamp_hardware_voices = 10000;
    }

    // Loads a settings file of the given elements over two made-up
    // renderers, re-listed after the enumeration.
    void load(const std::string& elements, const SoundCard& card = {}) {
        const std::string path = files.write("sound.xml", "<sound>" + elements + "</sound>");
        info.load_settings(path, card);
    }

    test::SoundFiles files;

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

TEST_F(DeviceInfoTest, OpenAlSoftIsEnumeratedWithoutEax) {
    info.enumerate_renderers();
    ASSERT_FALSE(info.renderers.empty());
    const RendererInfo& first = info.renderers.front();
    EXPECT_EQ(first.name, info.default_renderer);
    EXPECT_EQ(first.kind, RendererInfo::custom);
    EXPECT_EQ(first.voices, 128);
    EXPECT_NE(first.mono_ima4_format, 0);
    EXPECT_NE(first.stereo_ima4_format, 0);
    EXPECT_EQ(first.eax_version, 0);
    EXPECT_EQ(first.eax_emulated_version, 0);
    EXPECT_GE(first.alc_major, 1);
    EXPECT_EQ(DeviceInfo::probe(idstring("no such renderer"), RendererInfo::custom).voices, 0);
    EXPECT_EQ(DeviceInfo::kind_of(idstring("Generic Hardware")), RendererInfo::hardware);
    EXPECT_EQ(DeviceInfo::kind_of(idstring("Generic Software")), RendererInfo::software);
}

// The renderer chosen from the file: a listed one is kept, an unknown name
// or none at all detects automatically, and without any usable renderer
// sound goes off.
TEST_F(DeviceInfoTest, RendererChoiceTable) {
    info.enumerate_renderers();
    const std::string found = info.default_renderer.text();
    const struct {
        std::string elements;
        const char* renderer;
        bool eax;
    } cases[] = {
        {"", found.c_str(), false},
        {"<settings renderer='" + found + "' eax='true' quality='q'/>", found.c_str(), true},
        {"<settings renderer='nil'/>", "nil", false},
        {"<settings renderer='custom'/>", "custom", false},
        {"<settings renderer='Unknown Card' eax='true'/>", found.c_str(), false},
        {"<settings autodetect='true' renderer='nil'/>", found.c_str(), false},
        // The only renderer is custom, and the workaround drops it.
        {"<soundcard_hacks><hack disable_custom_device='true'/></soundcard_hacks>", "nil", false},
        // It needs EAX, which OpenAL Soft does not have.
        {"<devices><d name='custom' require_eax='true'/></devices>", "nil", false},
    };
    for (const auto& c : cases) {
        reset();
        load(c.elements);
        EXPECT_EQ(info.settings_renderer.text(), c.renderer) << c.elements;
        EXPECT_EQ(info.settings_eax, c.eax) << c.elements;
    }
    // The eax setting reaches the device only where the renderer has EAX 4.
    reset();
    load("<settings renderer='" + found + "' eax='true'/>");
    EXPECT_FALSE(info.device_parameters().eax);
}

TEST_F(DeviceInfoTest, SettingsFileElementByElement) {
    load("<devices><d name='custom' min_voices='4' max_voices='24'/><d name='Generic Software' require_eax='true'/>"
         "</devices>"
         "text between elements"
         "<quality_settings><q name='low'/><q name='medium' min_voices='16'/><q name='high' min_voices='32' "
         "max_voices='64'/></quality_settings>"
         "<groups><g name='ignored here'/></groups><noise/>");
    ASSERT_EQ(info.device_settings.size(), 2u);
    EXPECT_EQ(info.device_settings[0].min_voices, 4);
    EXPECT_EQ(info.device_settings[0].max_voices, 24);
    EXPECT_TRUE(info.device_settings[1].require_eax);
    EXPECT_EQ(info.device_settings[1].max_voices, 32);
    ASSERT_EQ(info.qualities.size(), 3u);
    EXPECT_EQ(info.qualities[2].max_voices, 64);
    // No "settings": detected, with the last quality within min(128, 24).
    EXPECT_EQ(info.settings_quality, idstring("medium"));
    const DeviceParameters parameters = info.device_parameters();
    EXPECT_EQ(parameters.renderer, info.default_renderer);
    EXPECT_EQ(parameters.voices, 24);
    EXPECT_NE(parameters.mono_ima4_format, 0);

    // A later element replaces an earlier one.
    load("<quality_settings><q name='a'/></quality_settings><quality_settings><q name='b'/></quality_settings>");
    ASSERT_EQ(info.qualities.size(), 1u);
    EXPECT_EQ(info.qualities[0].name, idstring("b"));

    // A file that cannot be read keeps every setting.
    info.set_settings(idstring("kept"), true, idstring("q"));
    info.load_settings("missing.xml");
    EXPECT_EQ(info.settings_renderer, idstring("kept"));
    load("<unclosed>");
    EXPECT_EQ(info.settings_renderer, idstring("kept"));
    // An empty path only enumerates; the device then starts on the default
    // renderer with 32 voices and no EAX.
    reset();
    info.load_settings("");
    EXPECT_TRUE(info.settings_renderer.empty());
    EXPECT_FALSE(info.renderers.empty());
    EXPECT_EQ(info.device_parameters().voices, 32);
    EXPECT_EQ(info.device_parameters().renderer, info.default_renderer);
}

TEST_F(DeviceInfoTest, SoundCardWorkarounds) {
    const SoundCard card{"Sound Blaster Live!", "PCI\\VEN_1102", "emu10k1", "5.1"};
    const struct {
        const char* entry;
        std::int32_t voices;
    } cases[] = {
        {"<h clamp_custom_voices='12'/>", 12},
        {"<h name='Sound Blaster Live!' match_name='Blaster' clamp_custom_voices='12'/>", 12},
        {"<h name='Sound Blaster Live!' match_name='Audigy' clamp_custom_voices='12'/>", 128},
        {"<h id='PCI\\VEN_1102' driver='emu10k1' driver_version='5.1' clamp_custom_voices='12'/>", 12},
        {"<h driver_version='5.2' clamp_custom_voices='12'/>", 128},
        {"<h name='' clamp_custom_voices='12'/><h clamp_custom_voices='20'/>", 20},
        {"<h clamp_hardware_voices='12'/>", 128},
    };
    for (const auto& c : cases) {
        reset();
        load(std::string("<soundcard_hacks>") + c.entry + "</soundcard_hacks>", card);
        ASSERT_FALSE(info.renderers.empty()) << c.entry;
        EXPECT_EQ(info.renderers.front().voices, c.voices) << c.entry;
    }
    // A second element starts from the reset values.
    reset();
    load("<soundcard_hacks><h disable_custom_device='true'/></soundcard_hacks><soundcard_hacks/>", card);
    EXPECT_FALSE(info.renderers.empty());

    // Hardware renderers lose EAX and voices by their own flags; software
    // renderers are left alone.
    info.renderers = {{idstring("Generic Hardware"), RendererInfo::hardware, 64, 4, 4},
                      {idstring("Generic Software"), RendererInfo::software, 64, 4, 0}};
    info.disable_hardware_device_eax = true;
    info.clamp_hardware_voices = 8;
    info.clamp_custom_voices = 2;
    info.apply_soundcard_hacks();
    EXPECT_EQ(info.renderers[0].eax_version + info.renderers[0].eax_emulated_version, 0);
    EXPECT_EQ(info.renderers[0].voices, 8);
    EXPECT_EQ(info.renderers[1].voices, 64);
    info.disable_hardware_device = true;
    info.apply_soundcard_hacks();
    ASSERT_EQ(info.renderers.size(), 1u);
    info.default_renderer = idstring("Generic Hardware");
    info.autodetect_settings();
    EXPECT_EQ(info.settings_renderer, idstring("Generic Software"));
}

}  // namespace
}  // namespace openal
