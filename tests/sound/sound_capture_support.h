// Hearing what the device plays: a device on OpenAL Soft's loopback device
// mixes, 5 ms at a time, into stereo frames of 32-bit floats at 44.1 kHz
// that the test reads. The test's loop is the device's only clock, so what
// is heard (and where a moving source was meanwhile) does not depend on how
// busy the machine is.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sound/device_info.h"
#include "sound/instance.h"
#include "sound/openal_device.h"
#include "sound/sound_definition.h"
#include "sound/voice.h"
#include "sound/wave.h"
#include "sound_test_support.h"
#include "support/wait_until.h"

namespace openal::test {

// Plays its wave once on its voice.
class OneShot final : public PlayingInstance {
public:
    OneShot(const VoiceControl::Setup& setup, Wave& wave) : PlayingInstance(setup), wave_(wave) {}
    bool update() override {
        PlayingInstance::update();
        if (!started_) {
            if (!wave_.ensure_loaded()) return false;
            voice->set_buffer(wave_.buffer);
            voice->play();
            started_ = true;
            return false;
        }
        return voice->state() == Voice::stopped;
    }
    bool uses_wave(const Wave* wave) const override { return wave == &wave_; }

private:
    Wave& wave_;
    bool started_ = false;
};

inline constexpr std::int32_t capture_rate = 44100;

// Both channels of what was heard.
struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
};

// A device of the settings file `settings` (none when empty) that mixes
// only when mix_until says.
inline std::unique_ptr<Device> capturing_device(SoundFiles& files, const std::string& settings = "") {
    DeviceOptions options;
    options.reader = &files.reader;
    options.rendered_rate = capture_rate;
    DeviceInfo::instance().load_settings("");
    return std::make_unique<Device>(settings, options);
}

// Until `ended` holds, or 10 s of sound did not bring that about (false):
// waits for `ready` (what the reader must have handed over, as a reader
// that keeps up would have; none: nothing), calls `each_step` with the
// seconds heard so far, hands reads over, updates the device and mixes the
// next 5 ms into `heard`.
inline bool mix_until(Device& device, SoundFiles& files, Stereo& heard, const std::function<bool()>& ended,
                      const std::function<bool()>& ready = {},
                      const std::function<void(float)>& each_step = {}) {
    constexpr std::int32_t step_frames = capture_rate / 200;
    std::vector<float> frames(2 * step_frames);
    for (std::int32_t mixed = 0; !ended(); mixed += step_frames) {
        if (mixed >= 10 * capture_rate) return false;
        if (ready && !kvr::test::wait_until([&] {
                files.reader.update();
                return ready();
            })) {
            ADD_FAILURE() << "the reads were not handed over";
            return false;
        }
        if (each_step) each_step(static_cast<float>(mixed) / capture_rate);
        files.reader.update();
        device.update(0.0f);
        if (!device.render(frames.data(), step_frames)) {
            ADD_FAILURE() << "the device mixes by itself";
            return false;
        }
        for (std::int32_t i = 0; i < step_frames; ++i) {
            heard.left.push_back(frames[2 * static_cast<std::size_t>(i)]);
            heard.right.push_back(frames[2 * static_cast<std::size_t>(i) + 1]);
        }
    }
    return true;
}

// The wave's bytes read and handed over.
inline bool wave_loaded(Wave& wave, SoundFiles& files) {
    return kvr::test::wait_until([&] {
        files.reader.update();
        return wave.ensure_loaded();
    });
}

// The left channel heard while `wav` (a whole wave file) plays once,
// 2D; `environment` is selected first unless empty.
inline std::vector<float> capture_wave(const std::string& wav, const std::string& environment = "") {
    SoundFiles files;
    const std::unique_ptr<Device> device = capturing_device(files);
    if (!environment.empty()) device->set_environment(idstring(environment));
    WaveBank& bank = device->wavebanks.add_bank();
    Wave& wave = bank.add_wave(idstring("played"), files.write("played.wav", wav), 0, -1, 3);
    EXPECT_TRUE(wave_loaded(wave, files));
    SoundDefinition definition;
    definition.positioning.positioning = Positioning::two_d;
    VoiceControl::Setup setup;
    setup.cue = setup.definition = &definition;
    setup.voice = device->allocate_voice(definition, nullptr);
    const std::int32_t id = device->start_instance(std::make_unique<OneShot>(setup, wave));
    Stereo heard;
    EXPECT_TRUE(mix_until(*device, files, heard, [&] { return !device->is_playing(id); }))
        << "played to its end";
    return heard.left;
}

// A mono 16-bit 44.1 kHz wave of these samples, as capture_wave hears it.
inline std::vector<float> capture_playback(const std::string& samples, const std::string& environment = "") {
    return capture_wave(pcm_wav(1, 16, 44100, samples), environment);
}

}  // namespace openal::test
