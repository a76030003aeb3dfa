// The sound subsystem's start-up and device switches on OpenAL Soft's null
// backend: a sound settings file that is missing or broken is said once, and
// a restart starts the sounds that should go on again on the new device.
// A device lost while it plays (on the wave-file back end, in a process of
// its own) gives way to the silent device.
#include "sound/sound_subsystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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
#include "support/wait_until.h"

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

// --- A device that is lost while it plays -----------------------------------

// OpenAL Soft reads its settings once a process, so each case runs in a
// process of its own (the death test's, started anew): the wave-file back
// end writing to /dev/full, whose first failed write disconnects the device
// as an unplugged card would. A case answers what went wrong (empty: all
// held); the process then ends with it, through exit, so that the leak
// check runs.
[[noreturn]] void end_with(const std::string& failures) {
    std::fprintf(stderr, "%s\n", failures.empty() ? "all held" : failures.c_str());
    std::fflush(stderr);
    std::exit(failures.empty() ? 0 : 1);
}

class LostDevice {
public:
    LostDevice() {
        conf_ = files.write("alsoft.conf", "[wave]\nfile = /dev/full\n");
        setenv("ALSOFT_DRIVERS", "wave", 1);
        setenv("ALSOFT_CONF", files.data.path(conf_).c_str(), 1);
        DeviceInfo& info = DeviceInfo::instance();
        info.device_settings.clear();
        info.qualities = {{idstring("voices"), 0, 8}};
        info.load_settings("");
        info.set_settings(idstring(), false, idstring("voices"));
        // Three seconds streamed in blocks, far more than the device lives.
        files.write("long.wav", test::pcm_wav(1, 16, 44100, test::sine_samples(440.0f, 44100, 132300)));
        files.write("sfx.xml", "<b name='sfx'><wave file='long.wav' stream='true'/></b>");
        files.write("bank.xml", "<b name='main'><sound name='music' wave='long'/></b>");
        settings = files.write("sound.xml",
                               "<s><wavebanks><wavebank path='sfx.xml'/></wavebanks>"
                               "<soundbanks><soundbank path='bank.xml'/></soundbanks></s>");
    }

    std::unique_ptr<Device> make_device() {
        DeviceOptions options;
        options.reader = &files.reader;
        return std::make_unique<Device>(settings, options);
    }

    void check(bool held, const std::string& what) {
        if (!held) failures += "FAILED: " + what + "\n";
    }

    // The line the device says, and how many times `said` holds it.
    static constexpr const char* lost_line =
        "[Sound] The sound device was lost (disconnected); sound is silent from now on\n";
    static std::size_t times_said(const std::string& said) {
        std::size_t count = 0;
        for (std::size_t at = said.find(lost_line); at != std::string::npos; at = said.find(lost_line, at + 1))
            ++count;
        return count;
    }

    test::SoundFiles files;
    std::string settings;
    std::string failures;

private:
    std::string conf_;
};

// The device notices at its update, says it once, stops its stream, and
// from then on plays nothing; its sources and buffers go with it.
std::string device_alone() {
    LostDevice run;
    {
        std::unique_ptr<Device> device = run.make_device();
        std::unique_ptr<kvr::Sound> music(device->create_sound(idstring("music")));
        run.check(music != nullptr && music->start(nullptr) > 0, "the stream starts");
        testing::internal::CaptureStderr();
        const bool lost = kvr::test::wait_until([&] {
            device->update(0.005f);
            return device->lost();
        });
        for (int n = 0; n < 50; ++n) device->update(0.005f);
        const std::int32_t again = music != nullptr ? music->start(nullptr) : -1;
        const std::string said = testing::internal::GetCapturedStderr();
        run.check(lost, "the device notices that it is disconnected");
        run.check(LostDevice::times_said(said) == 1, "the loss is said once; said: " + said);
        run.check(device->playing_sounds() == 0 && device->playing_voices() == 0, "the stream stopped");
        run.check(again == 0, "a play on the lost device answers 0");
        run.check(device->playing_sounds() == 0, "nothing plays after the loss");
        music.reset();
    }
    return run.failures;
}

// The subsystem puts the silent device in the lost one's place: the sound
// made before and one made after answer as on a machine without sound.
std::string through_the_subsystem() {
    LostDevice run;
    kvr::Registry registry;
    kvr::Subsystems subsystems{registry, {}};
    kvr::SoundSubsystem sound{subsystems};
    sound.device_factory = [&run](const std::string&) -> std::unique_ptr<kvr::SoundDevice> {
        return run.make_device();
    };
    sound.start_device(run.settings, 0, nullptr);
    kvr::Object3D ears;
    sound.proxy()->set_listener(&ears);
    kvr::SoundDevice* replaced_by = nullptr;
    sound.device_replaced = [&](kvr::SoundDevice* device) { replaced_by = device; };
    run.check(dynamic_cast<Device*>(sound.device()) != nullptr, "an OpenAL device on the wave back end");
    std::unique_ptr<kvr::Sound> music(sound.proxy()->create_sound(idstring("music")));
    run.check(music != nullptr && music->start(nullptr) > 0, "the stream starts");
    testing::internal::CaptureStderr();
    const bool silent = kvr::test::wait_until([&] {
        sound.update(0.005f);
        return dynamic_cast<Device*>(sound.device()) == nullptr;
    });
    for (int n = 0; n < 50; ++n) sound.update(0.005f);
    std::unique_ptr<kvr::Sound> later(sound.proxy()->create_sound(idstring("music")));
    const std::int32_t old_play = music != nullptr ? music->start(nullptr) : -1;
    const std::int32_t new_play = later != nullptr ? later->start(nullptr) : -1;
    const bool old_playing = music != nullptr && music->is_playing(-1);
    const std::string said = testing::internal::GetCapturedStderr();
    run.check(silent, "the silent device takes the lost one's place");
    run.check(replaced_by != nullptr && replaced_by == sound.device(), "whoever holds the device is told");
    run.check(sound.proxy()->listener() == &ears, "the listener is carried over");
    run.check(LostDevice::times_said(said) == 1, "the loss is said once; said: " + said);
    run.check(old_play == 0 && new_play == 0 && !old_playing, "plays answer 0, as without sound");
    music.reset();
    later.reset();
    sound.release();
    return run.failures;
}

TEST(LostSoundDeviceDeathTest, GoesSilentSaysSoOnceAndLetsGo) {
    // Started anew, so that OpenAL reads the settings of the case.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(end_with(device_alone()), testing::ExitedWithCode(0), "all held");
    EXPECT_EXIT(end_with(through_the_subsystem()), testing::ExitedWithCode(0), "all held");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace openal
