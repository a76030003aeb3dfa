// A device that plays from a sound bank, for the tests of sound objects,
// instances, events and echo zones: OpenAL Soft's loopback device, which
// mixes only when the test says (so what has played never depends on how
// busy the machine is), a wave bank "sfx" of short mono sines ("tone"
// 0.2 s, "long" 3 s, and "streamed", 1 s read in blocks) and one sound bank
// "main" of the definitions a test gives. step() advances the game clock
// and runs the reader's hand-over and one device update, with nothing
// heard meanwhile; play() mixes sound and steps the clocks with it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "script/libraries/timer_manager.h"
#include "sound/device_info.h"
#include "sound/instance.h"
#include "sound/openal_device.h"
#include "sound/sound_definition.h"
#include "sound/sound_object.h"
#include "sound/voice.h"
#include "sound/wave.h"
#include "sound_test_support.h"
#include "support/wait_until.h"

namespace openal::test {

class PlayingDevice : public ::testing::Test {
protected:
    PlayingDevice() { use_voices(8); }

    static void use_voices(std::int32_t count) {
        DeviceInfo& info = DeviceInfo::instance();
        info.device_settings.clear();
        info.qualities = {{idstring("voices"), 0, count}};
        info.load_settings("");
        info.set_settings(idstring(), false, idstring("voices"));
    }

    // The device on a bank of these "sound" elements; `settings` adds
    // elements to the settings file.
    Device& start(const std::string& sounds, const std::string& settings = "") {
        device.reset();
        files.write("tone.wav", pcm_wav(1, 16, 44100, sine_samples(440.0f, 44100, 8820)));
        files.write("long.wav", pcm_wav(1, 16, 44100, sine_samples(440.0f, 44100, 132300)));
        files.write("streamed.wav", pcm_wav(1, 16, 44100, sine_samples(440.0f, 44100, 44100)));
        files.write("sfx.xml",
                    "<b name='sfx'><wave file='tone.wav'/><wave file='long.wav'/><wave file='streamed.wav' "
                    "stream='true'/><wave name='synth' synth='true'/></b>");
        files.write("bank.xml", "<b name='main'>" + sounds + "</b>");
        DeviceOptions options;
        options.reader = &files.reader;
        options.rendered_rate = rate;
        mixed_frames_ = 0;
        device =
            std::make_unique<Device>(files.write("sound.xml",
                                                 "<s><wavebanks><wavebank path='sfx.xml'/></wavebanks>"
                                                 "<soundbanks><soundbank path='bank.xml'/></soundbanks>" +
                                                     settings + "</s>"),
                                     options);
        return *device;
    }

    std::unique_ptr<SoundObject> sound(const char* name) {
        return std::unique_ptr<SoundObject>(static_cast<SoundObject*>(device->create_sound(idstring(name))));
    }

    // Both waves read and handed over.
    void load_waves() {
        for (const char* name : {"tone", "long"}) {
            Wave* wave = device->wavebanks.find_wave(idstring(name));
            ASSERT_NE(wave, nullptr);
            kvr::test::wait_until([&] {
                files.reader.update();
                return wave->ensure_loaded();
            });
            ASSERT_NE(wave->buffer, 0u) << name;
        }
    }

    // The wall clock moves by the step, the game clock under it too.
    void step(float seconds = 0.0f) {
        kvr::TimerManager::instance().wall.advance(seconds);
        files.reader.update();
        device->update(seconds);
    }

    // Mixes `seconds` of sound, then steps the clocks as far; false (and a
    // failure) when the device does not mix for the test.
    bool play(float seconds) {
        const auto end = static_cast<std::int64_t>(std::llround((played() + seconds) * rate));
        const bool mixed = device->render(nullptr, static_cast<std::int32_t>(end - mixed_frames_));
        EXPECT_TRUE(mixed) << "the device mixes by itself";
        if (!mixed) return false;
        mixed_frames_ = end;
        step(seconds);
        return true;
    }

    // Plays in steps of `step_seconds` until `done` holds; false once
    // `limit` seconds of sound did not bring it about.
    bool play_until(const std::function<bool()>& done, float step_seconds = 0.005f, float limit = 10.0f) {
        const double until = played() + limit;
        while (!done()) {
            if (played() > until || !play(step_seconds)) return false;
        }
        return true;
    }

    // Seconds of sound mixed since the device was made.
    double played() const { return static_cast<double>(mixed_frames_) / rate; }

    static constexpr std::int32_t rate = 44100;

    SoundFiles files;
    std::unique_ptr<Device> device;

private:
    std::int64_t mixed_frames_ = 0;
};

}  // namespace openal::test
