// Waves loading through the file reader, wave banks loaded and flushed
// around level loads, the wave cache's eviction, and a 440 Hz tone played
// through OpenAL Soft's loopback device.
#include "sound/wave.h"

#include <AL/al.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "sound/device_info.h"
#include "sound/instance.h"
#include "sound/openal_device.h"
#include "sound/sound_definition.h"
#include "sound/voice.h"
#include "sound_capture_support.h"
#include "sound_test_support.h"
#include "support/data_tree.h"

namespace openal {
namespace {

class WaveTest : public ::testing::Test {
protected:
    WaveTest() {
        DeviceInfo::instance().qualities.clear();
        DeviceInfo::instance().set_settings(idstring(), false, idstring());
        DeviceOptions options;
        options.reader = &files.reader;
        device = std::make_unique<Device>("", options);
        bank = &device->wavebanks.add_bank();
        bank->name = idstring("weapons");
    }

    // Hands reads over until the wave settles.
    bool settle(Wave& wave) { return test::wave_loaded(wave, files); }

    test::SoundFiles files;
    std::unique_ptr<Device> device;
    WaveBank* bank = nullptr;
};

TEST_F(WaveTest, LoadsIntoABufferOnTheReaderThread) {
    const std::string samples = test::sine_samples(440.0f, 8000, 800);
    Wave& wave = bank->add_wave(idstring("tone"), files.write("tone.wav", test::pcm_wav(1, 16, 8000, samples)), 0, -1, 3);
    EXPECT_EQ(wave.priority, 0);  // a budget without kept data reads on demand
    ASSERT_TRUE(settle(wave));
    EXPECT_TRUE(wave.loaded);
    ASSERT_NE(wave.buffer, 0u);
    EXPECT_EQ(wave.buffer_bytes(), 1600);
    EXPECT_NEAR(wave.duration(), 0.1f, 1e-6f);
    EXPECT_EQ(wave.request, nullptr);
    EXPECT_TRUE(device->wave_cache.tracks(wave));
    EXPECT_EQ(device->sample_memory(), 1600);
    wave.unload();
    EXPECT_FALSE(wave.loaded);
    EXPECT_EQ(wave.buffer, 0u);
    EXPECT_EQ(device->wave_cache.used, 0);
    EXPECT_EQ(device->sample_memory(), 0);

    // A range of a bank file.
    const std::string packed = std::string(100, 'p') + test::pcm_wav(1, 8, 8000, std::string(50, 'x'));
    Wave& ranged = bank->add_wave(idstring("ranged"), files.write("bank.dat", packed), 100, -1, 3);
    ASSERT_TRUE(settle(ranged));
    EXPECT_EQ(ranged.buffer_bytes(), 50);
}

TEST_F(WaveTest, AFailedReadIsRetriedOnTheNextUse) {
    Wave& wave = bank->add_wave(idstring("missing"), "missing.wav", 0, -1, 3);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(settle(wave));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[WAV] missing.wav: no such file\n");
    EXPECT_FALSE(wave.loaded);
    EXPECT_FALSE(wave.requested);
    EXPECT_EQ(wave.buffer, 0u);
    EXPECT_EQ(wave.error, "[WAV] missing.wav: no such file");
    // A retry that fails alike says nothing new.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(settle(wave));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    files.write("missing.wav", test::pcm_wav(1, 8, 8000, std::string(10, 'x')));
    ASSERT_TRUE(settle(wave));
    EXPECT_TRUE(wave.loaded);
    EXPECT_NE(wave.buffer, 0u);
    EXPECT_TRUE(wave.error.empty());

    // Refused data is loaded without a buffer, and says why.
    Wave& bad = bank->add_wave(idstring("bad"), files.write("bad.wav", test::riff(test::fmt_chunk(1, 1, 8000, 24, 3))), 0, -1, 3);
    ASSERT_TRUE(settle(bad));
    EXPECT_TRUE(bad.loaded);
    EXPECT_EQ(bad.buffer, 0u);
    EXPECT_THAT(bad.error, ::testing::StartsWith("[WAV] "));
    EXPECT_THAT(bad.error, ::testing::EndsWith("bad.wav: 24-bit sound not supported (only 8 and 16)"));
}

TEST_F(WaveTest, BanksLoadAndReleaseAroundLevelLoads) {
    const std::string folder = "waves";
    files.write("waves/a.wav", test::pcm_wav(1, 8, 8000, std::string(10, 'x')));
    const std::string bank_file = files.write(
        "music.xml",
        "<wavebank name='music' dir='waves' default_file_priority='high'>"
        "<wave name='a' file='a.wav'/><group><wave name='b' file='a.wav' file_priority='lowest'/></group>"
        "<wave name='s' file='a.wav' stream='true'/><wave name='h' file='a.wav' "
        "file_priority='hi'/></wavebank>");
    auto settings = files.write("sound.xml", "<s><wavebanks><wavebank path='" + bank_file +
                                                 "'/><wavebank path='nowhere.xml'/></wavebanks></s>");
    DeviceOptions options;
    options.reader = &files.reader;
    device.reset();
    testing::internal::CaptureStderr();
    device = std::make_unique<Device>(settings, options);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[XML] " + bank_file +
                  "(1): file_priority=\"hi\" is none of on_demand, lowest, lower, low, medium, high, higher, "
                  "highest; "
                  "it reads as low\n[Sound] Cannot read wave bank \"nowhere.xml\": no such file\n");
    ASSERT_EQ(device->wavebanks.banks.size(), 2u);
    WaveBank& music = *device->wavebanks.banks[0];
    EXPECT_EQ(music.name, idstring("music"));
    EXPECT_EQ(music.default_priority, 5);
    ASSERT_EQ(music.waves.size(), 4u);
    EXPECT_EQ(music.find_wave(idstring("s"))->source, Wave::Source::stream);
    EXPECT_EQ(music.find_wave(idstring("a"))->priority, 5);
    EXPECT_EQ(music.find_wave(idstring("b"))->priority, 0);
    EXPECT_EQ(device->wavebanks.find_wave(idstring("b")), music.find_wave(idstring("b")));

    // A level that uses the bank loads it at commit; the next one that does
    // not releases it.
    device->stop_all();
    music.mark_in_use();
    EXPECT_FALSE(music.loaded);
    device->commit_wavebanks();
    EXPECT_TRUE(music.loaded);
    EXPECT_TRUE(music.find_wave(idstring("a"))->requested);
    EXPECT_FALSE(music.find_wave(idstring("s"))->requested);
    ASSERT_TRUE(settle(*music.find_wave(idstring("a"))));
    // Marked after a commit: requested at once.
    device->stop_all();
    device->commit_wavebanks();
    EXPECT_FALSE(music.loaded);
    EXPECT_EQ(music.find_wave(idstring("a"))->buffer, 0u);
    music.mark_in_use();
    EXPECT_TRUE(music.loaded);
    device->flush_wavebank(idstring("music"));
    EXPECT_FALSE(music.loaded);
    EXPECT_FALSE(music.find_wave(idstring("a"))->requested);
}

// A playing instance that only holds a wave.
class Holder final : public PlayingInstance {
public:
    Holder(const VoiceControl::Setup& setup, const Wave* held) : PlayingInstance(setup), held_(held) {}
    bool uses_wave(const Wave* wave) const override { return wave == held_; }

private:
    const Wave* held_;
};

TEST_F(WaveTest, TheCacheDropsTheLeastRecentlyUsedWaveNotInUse) {
    std::vector<Wave*> waves;
    for (const char* name : {"w0", "w1", "w2"}) {
        waves.push_back(&bank->add_wave(idstring(name), files.write(std::string(name) + ".wav",
                                                                    test::pcm_wav(1, 8, 8000, std::string(100, 'x'))),
                                        0, -1, 3));
        ASSERT_TRUE(settle(*waves.back()));
        device->update(0.0f);
    }
    WaveCache& cache = device->wave_cache;
    EXPECT_EQ(cache.used, 300);
    cache.budget = 150;
    SoundDefinition definition;
    VoiceControl::Setup setup;
    setup.cue = setup.definition = &definition;
    setup.voice = device->allocate_voice(definition, nullptr);
    const std::int32_t holder = device->start_instance(std::make_unique<Holder>(setup, waves[0]));
    // w0 is in use: it moves to the back and nothing is dropped.
    device->update(0.0f);
    EXPECT_TRUE(waves[0]->loaded);
    EXPECT_EQ(cache.used, 300);
    device->update(0.0f);
    EXPECT_FALSE(waves[1]->loaded);
    EXPECT_EQ(cache.used, 200);
    device->update(0.0f);
    EXPECT_FALSE(waves[2]->loaded);
    device->update(0.0f);
    EXPECT_TRUE(waves[0]->loaded);
    EXPECT_EQ(cache.used, 100);
    device->stop_instance(holder);
    device->update(0.0f);
    EXPECT_TRUE(waves[0]->loaded);
    // Touching keeps the used one at the back.
    cache.budget = 1000;
    ASSERT_TRUE(settle(*waves[1]));
    device->update(0.0f);
    waves[0]->ensure_loaded();
    cache.budget = 50;
    device->update(0.0f);
    EXPECT_TRUE(waves[0]->loaded);
    EXPECT_FALSE(waves[1]->loaded);
}

// Flushing a bank frees its buffers: the sounds that play them stop first
// (OpenAL refuses to delete a buffer a source holds, which then stayed
// behind for good while the wave counted as unloaded).
TEST_F(WaveTest, FlushingABankStopsTheSoundsThatPlayItsWaves) {
    Wave& wave =
        bank->add_wave(idstring("loop"),
                       files.write("loop.wav", test::pcm_wav(1, 8, 8000, std::string(800, 'x'))), 0, -1, 3);
    ASSERT_TRUE(settle(wave));
    const ALuint buffer = wave.buffer;
    SoundDefinition definition;
    VoiceControl::Setup setup;
    setup.cue = setup.definition = &definition;
    setup.voice = device->allocate_voice(definition, nullptr);
    ASSERT_NE(setup.voice, nullptr);
    Voice& voice = *setup.voice;
    const std::int32_t holder = device->start_instance(std::make_unique<Holder>(setup, &wave));
    voice.set_buffer(buffer);
    voice.set_looping(true);
    voice.play();
    device->flush_wavebank(idstring("weapons"));
    EXPECT_FALSE(device->is_playing(holder));
    EXPECT_EQ(wave.buffer, 0u);
    EXPECT_FALSE(alIsBuffer(buffer));
    EXPECT_EQ(device->wave_cache.used, 0);
}

// The strongest of a few frequencies in the left channel of a capture of
// 32-bit float stereo frames, by Goertzel's filter.
float strongest_frequency(const std::vector<float>& left, float rate) {
    float best = 0.0f;
    float best_power = -1.0f;
    for (float frequency = 220.0f; frequency <= 880.0f; frequency += 20.0f) {
        const double k = 2.0 * std::cos(2.0 * 3.14159265358979 * frequency / rate);
        double s1 = 0.0;
        double s2 = 0.0;
        for (float x : left) {
            const double s0 = x + k * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
        if (power > best_power) {
            best_power = static_cast<float>(power);
            best = frequency;
        }
    }
    return best;
}

TEST(WaveCapture, A440HzWavePlaysAsA440HzTone) {
    const std::vector<float> left = test::capture_playback(test::sine_samples(440.0f, 44100, 22050));
    ASSERT_GE(left.size(), 4410u);
    float peak = 0.0f;
    for (float sample : left) peak = std::max(peak, std::fabs(sample));
    EXPECT_GT(peak, 0.1f);
    EXPECT_EQ(strongest_frequency(left, 44100.0f), 440.0f);
}

// Files as sox and ffmpeg write them (tests/data/sound/README.md) play as
// the 440 Hz tone they hold: IMA ADPCM in sox's 256-byte and ffmpeg's
// 1024-byte blocks decoded, and PCM written to a pipe (its data size not
// declared).
TEST(WaveCapture, FilesOfSoxAndFfmpegPlayTheirTone) {
    for (const char* name : {"ima_sox_mono", "ima_ffmpeg_stereo", "piped"}) {
        const std::vector<float> left = test::capture_wave(
            kvr::test::DataTree::read_file(TORVAN_TEST_DATA "/sound/" + std::string(name) + ".wav"));
        float peak = 0.0f;
        for (float sample : left) peak = std::max(peak, std::fabs(sample));
        EXPECT_GT(peak, 0.03f) << name;  // ffmpeg's sine is at 1/8 of full scale
        EXPECT_EQ(strongest_frequency(left, 44100.0f), 440.0f) << name;
    }
}

}  // namespace
}  // namespace openal
