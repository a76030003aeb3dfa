// Hearing what the device plays: a wave file played once,
// in a child process (OpenAL Soft reads its configuration once) whose
// OpenAL Soft writes its output to a wave file; answers the left channel of
// that capture (32-bit float stereo frames), empty when nothing was written.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sound/device_info.h"
#include "sound/instance.h"
#include "sound/openal_device.h"
#include "sound/sound_definition.h"
#include "sound/voice.h"
#include "sound_test_support.h"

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

// The files of one capture, named by a stem in the folder the tests run in
// (the child finds them the same way): OpenAL Soft's configuration, which
// sends its output to the wave file `capture`.
struct CaptureFiles {
    std::string capture;
    std::string config;

    explicit CaptureFiles(const std::string& stem)
        : capture((std::filesystem::current_path() / (stem + ".wav")).string()),
          config((std::filesystem::current_path() / (stem + ".conf")).string()) {
        std::ofstream(config) << "[general]\ndrivers = wave\n[wave]\nfile = " << capture << "\n";
        std::filesystem::remove(capture);
    }

    // In the child, before the device opens.
    void use() const {
        setenv("ALSOFT_CONF", config.c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
    }

    // Both channels of what was written (32-bit float stereo frames; empty
    // when nothing was); removes the files.
    struct Stereo {
        std::vector<float> left;
        std::vector<float> right;
    };
    Stereo take() const {
        std::string bytes;
        {
            std::ifstream in(capture, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::filesystem::remove(capture);
        std::filesystem::remove(config);
        Stereo heard;
        const std::size_t data = bytes.find("data");
        if (data == std::string::npos) return heard;
        for (std::size_t at = data + 8; at + 8 <= bytes.size(); at += 8) {
            float left = 0.0f;
            float right = 0.0f;
            std::memcpy(&left, bytes.data() + at, 4);
            std::memcpy(&right, bytes.data() + at + 4, 4);
            heard.left.push_back(left);
            heard.right.push_back(right);
        }
        return heard;
    }
};

// `stem` names the capture (see CaptureFiles); `wav` is the whole file
// played; `environment` is selected first unless empty. Needs the
// "threadsafe" death-test style.
inline std::vector<float> capture_wave(const std::string& stem, const std::string& wav,
                                       const std::string& environment = "") {
    const CaptureFiles files_of_capture(stem);
    EXPECT_EXIT(
        {
            files_of_capture.use();
            SoundFiles files;
            DeviceOptions options;
            options.reader = &files.reader;
            DeviceInfo::instance().load_settings("");
            auto device = std::make_unique<Device>("", options);
            if (!environment.empty()) device->set_environment(idstring(environment));
            WaveBank& bank = device->wavebanks.add_bank();
            Wave& wave = bank.add_wave(idstring("played"), files.write("played.wav", wav), 0, -1, 3);
            SoundDefinition definition;
            definition.positioning.positioning = Positioning::two_d;
            VoiceControl::Setup setup;
            setup.cue = setup.definition = &definition;
            setup.voice = device->allocate_voice(definition, nullptr);
            const std::int32_t id = device->start_instance(std::make_unique<OneShot>(setup, wave));
            for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                 device->is_playing(id) && std::chrono::steady_clock::now() < until;) {
                files.reader.update();
                device->update(0.0f);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            const bool finished = !device->is_playing(id);
            device.reset();
            std::exit(finished ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    return files_of_capture.take().left;
}

// A mono 16-bit 44.1 kHz wave of these samples, as capture_wave hears it.
inline std::vector<float> capture_playback(const std::string& stem, const std::string& samples,
                                           const std::string& environment = "") {
    return capture_wave(stem, pcm_wav(1, 16, 44100, samples), environment);
}

}  // namespace openal::test
