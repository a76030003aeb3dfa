// The sound subsystem's start-up and device switches on OpenAL Soft's null
// backend: a sound settings file that is missing or broken is said once, and
// a restart starts the sounds that should go on again on the new device.
#include "sound/sound_subsystem.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "online/stats_block.h"
#include "online/stats_subsystem.h"
#include "render/line_object_3d.h"
#include "scene/object_3d.h"
#include "script/subsystems.h"
#include "sound/device_info.h"
#include "sound/openal_device.h"
#include "sound/proxy_sound_device.h"
#include "sound/sound_object.h"
#include "sound_test_support.h"

namespace openal {
namespace {

class SoundSubsystemTest : public ::testing::Test {
protected:
    SoundSubsystemTest() {
        DeviceInfo& info = DeviceInfo::instance();
        info.device_settings.clear();
        info.qualities = {{idstring("voices"), 0, 8}};
        info.load_settings("");
        info.set_settings(idstring(), false, idstring("voices"));
        files.write("tone.wav", test::pcm_wav(1, 16, 44100, test::sine_samples(440.0f, 44100, 8820)));
        files.write("long.wav", test::pcm_wav(1, 16, 44100, test::sine_samples(440.0f, 44100, 132300)));
        files.write("sfx.xml", "<b name='sfx'><wave file='tone.wav'/><wave file='long.wav'/></b>");
        files.write(
            "bank.xml",
            "<b name='main'><sound name='hum' wave='long' loop='true'/><sound name='once' wave='long'/>"
            "<sound name='wind' wave='tone' positioning='2d'/></b>");
        settings = files.write("sound.xml",
                               "<s><wavebanks><wavebank path='sfx.xml'/></wavebanks>"
                               "<soundbanks><soundbank path='bank.xml'/></soundbanks></s>");
        sound.device_factory = [this](const std::string& path) -> std::unique_ptr<kvr::SoundDevice> {
            DeviceOptions options;
            options.reader = &files.reader;
            return std::make_unique<Device>(path, options);
        };
    }

    Device& device() { return *static_cast<Device*>(sound.device()); }

    std::unique_ptr<kvr::Sound> make(const char* name) {
        return std::unique_ptr<kvr::Sound>(sound.proxy()->create_sound(idstring(name)));
    }

    test::SoundFiles files;
    std::string settings;
    kvr::Registry registry;
    kvr::Subsystems subsystems{registry, {}};
    kvr::SoundSubsystem sound{subsystems};
};

// Both readers of the sound settings file (the device information, then
// the device) meet the problem; it is said once, with the parse error's
// file and line.
TEST_F(SoundSubsystemTest, AMissingOrBrokenSettingsFileIsSaidOnce) {
    files.write("broken.xml", "<s>\n<wavebanks><wavebank path='sfx.xml'/>\n</s>\n");
    const struct {
        const char* path;
        const char* said;
    } cases[] = {
        {"missing.xml",
         "[Sound] No sound settings file \"missing.xml\"; sound runs without its banks, on default "
         "settings\n"},
        {"broken.xml", "[Sound] Cannot read the sound settings \"broken.xml\": "},
    };
    for (const auto& c : cases) {
        sound.release();
        testing::internal::CaptureStderr();
        sound.start_device(c.path, 0, nullptr);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
        EXPECT_EQ(said.find("[Sound]", 1), std::string::npos) << said;
        EXPECT_TRUE(device().soundbanks.banks.empty());
    }
    // The same problem again is not said again.
    sound.release();
    testing::internal::CaptureStderr();
    sound.start_device("broken.xml", 0, nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(said.empty()) << said;
}

// Ambient sounds and sounds playing a looping definition go on after a
// restart, on the new device; a one-shot does not.
// The OpenAL device's statistics view follows the application's
// "show_sound", read from the global block at every drawing.
TEST_F(SoundSubsystemTest, TheDebugViewFollowsTheApplicationsShowSound) {
    kvr::StatsSubsystem stats{subsystems};
    subsystems.provide(&stats);
    stats.make_global_settings();
    kvr::StatsBlock& global = *stats.global_settings();
    sound.start_device(settings, 0, nullptr);
    kvr::Object3D ears;
    device().set_listener(&ears);
    const auto hum = make("hum");
    hum->set_ambient(true);
    hum->set_position({2000.0f, 0.0f, 0.0f});
    hum->start(nullptr);
    kvr::LineObject3D* const kept = kvr::debug_lines[0];
    const auto drawn = [&] {
        kvr::LineObject3D lines;
        kvr::debug_lines[0] = &lines;
        device().draw_debug();
        kvr::debug_lines[0] = kept;
        return lines.vertex_count();
    };
    EXPECT_EQ(drawn(), 0);
    const std::int32_t shown = global.add_value(idstring("show_sound"), kvr::StatsBlock::kind_boolean);
    ASSERT_GE(shown, 0);
    EXPECT_EQ(drawn(), 0);
    global.set_bool_at(shown, true);
    EXPECT_GT(drawn(), 0);
    global.set_bool_at(shown, false);
    EXPECT_EQ(drawn(), 0);
    subsystems.provide<kvr::StatsSubsystem>(nullptr);
}

TEST_F(SoundSubsystemTest, RestartStartsAmbientAndLoopingSoundsAgainOnTheNewDevice) {
    sound.enable(settings);
    const std::unique_ptr<kvr::Sound> hum = make("hum");
    const std::unique_ptr<kvr::Sound> once = make("once");
    const std::unique_ptr<kvr::Sound> wind = make("wind");
    ASSERT_NE(hum->start(nullptr), 0);
    ASSERT_NE(once->start(nullptr), 0);
    wind->set_position({0.0f, 0.0f, 0.0f});
    wind->set_ambient(true);
    wind->start(nullptr);
    const Device* old = &device();
    ASSERT_EQ(old->ambient.size(), 1u);

    sound.restart(settings);
    ASSERT_NE(&device(), nullptr);
    EXPECT_TRUE(hum->is_playing(-1));
    EXPECT_FALSE(once->is_playing(-1));
    ASSERT_EQ(device().ambient.size(), 1u);
    EXPECT_EQ(device().ambient[0].sound, wind.get());
    EXPECT_EQ(device().instances.size(), 1u);

    // A restart from the silent device has nothing to start again.
    sound.disable();
    sound.restart(settings);
    EXPECT_FALSE(hum->is_playing(-1));
}

}  // namespace
}  // namespace openal
