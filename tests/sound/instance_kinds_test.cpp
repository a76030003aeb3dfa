// Every kind of instance played from a definition through a sound object:
// waves (looping and ending), silence, sequences with their waits,
// crossfades steered by their control, parametric mixes whose layers come
// and go with t, and a distance map without a position.
#include "sound/instance_kinds.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "sound/sound_queries.h"
#include "sound_play_support.h"

namespace openal {
namespace {

class InstanceKindsTest : public test::PlayingDevice {
protected:
    std::int32_t roots_of(const SoundObject& s) {
        return static_cast<std::int32_t>(device->roots_of(s, -1).size());
    }

    const PlayingInstance& playing(std::int32_t id) {
        return static_cast<const PlayingInstance&>(*device->find_instance(id));
    }
};

const char* const kinds =
    "<sound name='hum' wave='long' loop='true'/>"
    "<sound name='shot' wave='tone'/>"
    "<sound name='quiet'><silent/></sound>"
    "<sound name='far_away'><distance_map><sound name='hum' max_distance='50'/></distance_map></sound>"
    "<sound name='steps'><sequence><sound name='shot'/><wait time='0.3'/><sound name='shot'/><wait/>"
    "</sequence></sound>"
    "<sound name='gap'><sequence><sound name='far_away'/><wait/></sequence></sound>"
    "<sound name='fade'><crossfade><sound name='hum'/><sound name='hum'/>"
    "<control_point at='0' blend_1='1' blend_2='0'/><control_point at='1' blend_1='0' blend_2='1' "
    "pitch_2='12'/></crossfade></sound>"
    "<sound name='mix'><parametric><sound name='hum'><key t='0' blend='1'/><key t='1' blend='0'/></sound>"
    "<sound name='hum'><key t='0' blend='0'/><key t='1' blend='0.5' "
    "pitch='-12'/></sound></parametric></sound>"
    "<sound name='rising'><parametric><sound name='hum'><key t='0' blend='0'/><key t='1' blend='1'/></sound>"
    "</parametric></sound>";

TEST_F(InstanceKindsTest, WavesLoopOrEnd) {
    start(kinds);
    load_waves();
    auto hum = sound("hum");
    auto shot = sound("shot");
    const std::int32_t looping = hum->start(nullptr);
    const std::int32_t once = shot->start(nullptr);
    ASSERT_NE(looping, 0);
    ASSERT_NE(once, 0);
    ALint loops = AL_FALSE;
    alGetSourcei(playing(looping).voice->source(), AL_LOOPING, &loops);
    EXPECT_EQ(loops, AL_TRUE);
    EXPECT_EQ(playing(once).voice->state(), Voice::playing);
    const std::int32_t voices = device->free_voice_count();
    EXPECT_TRUE(play_until([&] { return !device->is_playing(once); }));
    EXPECT_EQ(device->free_voice_count(), voices + 1);
    EXPECT_TRUE(device->is_playing(looping));
    // Looping switched off lets the long wave end by itself.
    hum->loop(false, -1);
    alGetSourcei(playing(looping).voice->source(), AL_LOOPING, &loops);
    EXPECT_EQ(loops, AL_FALSE);
}

TEST_F(InstanceKindsTest, SilenceAndDistanceMapsWithoutPosition) {
    start(kinds);
    auto quiet = sound("quiet");
    auto far_away = sound("far_away");
    const std::int32_t voices = device->free_voice_count();
    const std::int32_t id = quiet->start(nullptr);
    EXPECT_NE(id, 0);
    EXPECT_EQ(device->free_voice_count(), voices);
    step();
    EXPECT_FALSE(device->is_playing(id));
    EXPECT_EQ(far_away->start(nullptr), 0);
    // With a position it plays its band's sound.
    far_away->set_position({1000.0f, 0.0f, 0.0f});
    EXPECT_NE(far_away->start(nullptr), 0);
}

TEST_F(InstanceKindsTest, SequencesWaitThenEndWithTheirSounds) {
    start(kinds);
    load_waves();
    auto steps = sound("steps");
    const std::int32_t id = steps->start(nullptr);
    ASSERT_NE(id, 0);
    // The sequence and its first sound.
    EXPECT_EQ(roots_of(*steps), 2);
    const auto started = [&] {
        std::int32_t shots = 0;
        for (Instance* root : device->roots_of(*steps, -1)) shots += root->cue->name == idstring("shot");
        return shots;
    };
    for (int i = 0; i < 3; ++i) step(0.1f);
    EXPECT_LE(started(), 1);
    step(0.1f);
    EXPECT_TRUE(device->is_playing(id));
    // The second sound started after the 0.3 s wait; the sequence ends once
    // both have ended.
    EXPECT_TRUE(play_until([&] { return !device->is_playing(id); }));
    EXPECT_EQ(roots_of(*steps), 0);

    // A sound that cannot start is waited out for its duration.
    auto gap = sound("gap");
    const std::int32_t waiting = gap->start(nullptr);
    ASSERT_NE(waiting, 0);
    const float duration = sound_duration(*device->soundbanks.find_sound(idstring("far_away")));
    EXPECT_GE(duration, 1.0f);
    float waited = 0.0f;
    for (; waited < duration - 0.15f; waited += 0.1f) step(0.1f);
    EXPECT_TRUE(device->is_playing(waiting));
    for (int i = 0; i < 3; ++i) step(0.1f);
    EXPECT_FALSE(device->is_playing(waiting));
}

TEST_F(InstanceKindsTest, CrossfadesSteerTheirTwoLayers) {
    start(kinds);
    auto fade = sound("fade");
    fade->set_control(idstring("crossfade"), 0.25f, -2);
    const std::int32_t id = fade->start(nullptr);
    ASSERT_NE(id, 0);
    const auto& instance = static_cast<const CrossfadeInstance&>(*device->find_instance(id));
    ASSERT_EQ(instance.layers.size(), 2u);
    const PlayingInstance& first = playing(instance.layers[0]);
    const PlayingInstance& second = playing(instance.layers[1]);
    EXPECT_NE(first.voice, second.voice);
    EXPECT_FLOAT_EQ(first.control.instance_gain, 0.75f);
    EXPECT_FLOAT_EQ(second.control.instance_gain, 0.25f);

    fade->set_control(idstring("crossfade"), 0.5f, -1);
    EXPECT_FLOAT_EQ(first.control.instance_gain, 0.5f);
    EXPECT_FLOAT_EQ(second.control.instance_gain, 0.5f);
    EXPECT_FLOAT_EQ(first.control.instance_pitch, 1.0f);
    // Pitch ratios are interpolated as they stand.
    EXPECT_FLOAT_EQ(second.control.instance_pitch, 1.5f);

    // One layer ending ends the crossfade, which stops the other.
    const std::int32_t other = instance.layers[1];
    device->stop_instance(instance.layers[0]);
    step();
    EXPECT_FALSE(device->is_playing(id));
    EXPECT_FALSE(device->is_playing(other));
}

TEST_F(InstanceKindsTest, ACrossfadeWithoutVoicesForBothLayersPlaysNothing) {
    use_voices(1);
    start(kinds);
    auto fade = sound("fade");
    const std::int32_t id = fade->start(nullptr);
    ASSERT_NE(id, 0);
    EXPECT_TRUE(static_cast<const CrossfadeInstance&>(*device->find_instance(id)).layers.empty());
    EXPECT_EQ(device->free_voice_count(), 1);
    step();
    EXPECT_TRUE(device->is_playing(id));
}

TEST_F(InstanceKindsTest, ParametricLayersComeAndGoWithT) {
    start(kinds);
    auto mix = sound("mix");
    const std::int32_t id = mix->start(nullptr);
    ASSERT_NE(id, 0);
    const auto& instance = static_cast<const ParametricInstance&>(*device->find_instance(id));
    const std::int32_t first = instance.layer_states[0].instance;
    EXPECT_GT(first, 0);
    EXPECT_EQ(instance.layer_states[1].instance, -1);

    mix->set_control(idstring("t"), 1.0f, -1);
    step();
    EXPECT_FALSE(device->is_playing(first));
    const std::int32_t second = instance.layer_states[1].instance;
    ASSERT_GT(second, 0);
    EXPECT_FLOAT_EQ(playing(second).control.instance_gain, 0.5f);
    EXPECT_FLOAT_EQ(playing(second).control.instance_pitch, 0.5f);
    // The sound's values for new instances are back.
    EXPECT_FLOAT_EQ(mix->new_gain, 1.0f);
    EXPECT_FLOAT_EQ(mix->new_pitch, 1.0f);

    mix.reset();
    EXPECT_FALSE(device->is_playing(second));

    // Every layer at gain 0 starts nothing and ends at the next pass.
    auto rising = sound("rising");
    const std::int32_t mute = rising->start(nullptr);
    ASSERT_NE(mute, 0);
    EXPECT_EQ(device->playing_sounds(), 1);
    step();
    EXPECT_FALSE(device->is_playing(mute));
}

// Chains of sequences play and are queried in bounded work: a bank that
// chains thousands of them drops the reference past the nesting limit
// (said once, naming the bank), and sequences that each start the one
// before twice stop at max_starts_at_once instances.
TEST_F(InstanceKindsTest, AKeywordServedByOneStepIsNotServedAgain) {
    start(
        "<sound name='pick'><wave name='tone' keyword='short'/><wave name='long'/></sound>"
        "<sound name='twice'><sequence><sound name='pick'/><sound name='pick'/></sequence></sound>");
    load_waves();
    auto twice = sound("twice");
    const std::vector<idstring> asked{idstring("short")};
    const std::int32_t id = twice->start(&asked);
    ASSERT_NE(id, 0);
    const auto& sequence = static_cast<const SequenceInstance&>(*device->find_instance(id));
    ASSERT_EQ(sequence.children.size(), 2u);
    const auto wave_of = [&](std::int32_t child) {
        return static_cast<const WaveInstance&>(*device->find_instance(child)).wave->name;
    };
    // The first step takes the keyword from the sequence's list; the second
    // chooses without it.
    EXPECT_EQ(wave_of(sequence.children[0]), idstring("tone"));
    EXPECT_EQ(wave_of(sequence.children[1]), idstring("long"));
    EXPECT_TRUE(sequence.keywords.empty());
    // The caller's own list stays as it was.
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(InstanceKindsTest, LongAndWideChainsOfSequencesAreBounded) {
    std::string sounds =
        "<sound name='c0' wave='tone'/><sound name='w0'><sequence><wait time='10'/></sequence></sound>";
    for (int k = 1; k < 20000; ++k) {
        sounds += "<sound name='c" + std::to_string(k) + "'><sequence><sound name='c" +
                  std::to_string(k - 1) + "'/></sequence></sound>";
    }
    for (int k = 1; k <= 40; ++k) {
        const std::string before = "<sound name='w" + std::to_string(k - 1) + "'/>";
        sounds +=
            "<sound name='w" + std::to_string(k) + "'><sequence>" + before + before + "</sequence></sound>";
    }
    testing::internal::CaptureStderr();
    start(sounds);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Sound bank \"main\": \"c63\" already nests 64 sounds"), std::string::npos) << said;
    EXPECT_EQ(said.find("already nests", said.find("already nests") + 1), std::string::npos) << said;

    const SoundDefinition& last = *device->soundbanks.find_sound(idstring("c19999"));
    EXPECT_LE(last.depth, max_sound_depth);
    EXPECT_GE(sound_duration(last), 1.0f);
    EXPECT_FALSE(is_looping(last));
    auto chain = sound("c19999");
    EXPECT_NE(chain->start(nullptr), 0);
    EXPECT_LE(device->instances.size(), static_cast<std::size_t>(max_sound_depth));

    device->stop_all();
    auto wide = sound("w40");
    testing::internal::CaptureStderr();
    EXPECT_NE(wide->start(nullptr), 0);
    wide->start(nullptr);
    said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(device->instances.size(), 2u * Device::max_starts_at_once);
    EXPECT_EQ(
        said,
        "[Sound] Sound \"w40\" of sound bank \"main\" starts more than 1000 sounds at once; the rest stay "
        "silent\n");
}

}  // namespace
}  // namespace openal
