// A device that plays from a sound bank, for the tests of sound objects,
// instances, events and echo zones: OpenAL Soft's null backend, a wave bank
// "sfx" of short mono sines ("tone" 0.2 s, "long" 3 s, and "streamed", 1 s
// read in blocks) and one sound bank
// "main" of the definitions a test gives. step() advances the game clock
// and runs the reader's hand-over and one device update.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "script/libraries/timer_manager.h"
#include "sound/device_info.h"
#include "sound/instance.h"
#include "sound/openal_device.h"
#include "sound/sound_definition.h"
#include "sound/sound_object.h"
#include "sound/voice.h"
#include "sound/wave.h"
#include "sound_test_support.h"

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
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!wave->ensure_loaded() && std::chrono::steady_clock::now() < until) {
                files.reader.update();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_NE(wave->buffer, 0u) << name;
        }
    }

    // The wall clock moves by the step, the game clock under it too.
    void step(float seconds = 0.0f) {
        kvr::TimerManager::instance().wall.advance(seconds);
        files.reader.update();
        device->update(seconds);
    }

    SoundFiles files;
    std::unique_ptr<Device> device;
};

}  // namespace openal::test
