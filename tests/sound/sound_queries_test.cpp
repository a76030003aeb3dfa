// The queries of a sound definition: the variation choice with its
// monitors, keywords, next-variation lists and repeat avoidance;
// durations and looping; crossfade points, parametric curves and distance
// bands; waits; and the random gain and pitch factors of one play.
#include "sound/sound_queries.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "sound/wave.h"
#include "sound_test_support.h"
#include "utility/math/random.h"

namespace openal {
namespace {

Variation& add(SoundDefinition& definition, float weight = 1.0f, const char* keyword = "") {
    auto variation = std::make_unique<Variation>();
    variation->owner = &definition;
    variation->silent = false;
    variation->weight = weight;
    variation->keyword = idstring(keyword);
    Variation& added = *variation;
    definition.add_variation(std::move(variation));
    return added;
}

std::int32_t index_of(const SoundDefinition& definition, const Variation* variation) {
    for (std::size_t i = 0; i < definition.variations.size(); ++i) {
        if (definition.variations[i].get() == variation) return static_cast<std::int32_t>(i);
    }
    return -1;
}

TEST(SoundQueries, OneVariationMonitorsAndKeywords) {
    SoundDefinition empty;
    EXPECT_EQ(choose_variation(empty, nullptr), nullptr);

    SoundDefinition single;
    Variation& only = add(single, 0.0f, "kw");
    only.monitor = true;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(choose_variation(single, nullptr), &only);
    EXPECT_EQ(single.last_choice, -1);

    // Monitors come before keywords and next-variation lists; the first one
    // in list order.
    SoundDefinition monitored;
    add(monitored, 1.0f, "kw");
    Variation& first = add(monitored);
    first.monitor = true;
    add(monitored).monitor = true;
    std::vector<idstring> keywords{idstring("kw")};
    EXPECT_EQ(choose_variation(monitored, &keywords), &first);
    EXPECT_EQ(keywords.size(), 1u);

    // A served keyword leaves the caller's list; unknown ones stay.
    SoundDefinition keyed;
    add(keyed);
    add(keyed);
    Variation& loud = add(keyed, 1.0f, "loud");
    keywords = {idstring("unknown"), idstring("loud")};
    EXPECT_EQ(choose_variation(keyed, &keywords), &loud);
    EXPECT_EQ(keywords, std::vector<idstring>{idstring("unknown")});
    for (int i = 0; i < 20; ++i) EXPECT_NE(choose_variation(keyed, &keywords), &loud);
}

TEST(SoundQueries, WeightedChoiceAvoidsRepeating) {
    // A (1) and B (3): each choice that would repeat takes the next plain
    // variation, so they alternate whatever r is.
    SoundDefinition definition;
    add(definition, 1.0f);
    add(definition, 3.0f);
    add(definition, 5.0f, "rare");
    kvr::random_seed(7);
    std::int32_t previous = index_of(definition, choose_variation(definition, nullptr));
    EXPECT_EQ(definition.total_weight, 9.0f);
    EXPECT_EQ(definition.plain_weight, 4.0f);
    for (int i = 0; i < 50; ++i) {
        const std::int32_t chosen = index_of(definition, choose_variation(definition, nullptr));
        ASSERT_NE(chosen, 2);
        ASSERT_NE(chosen, previous);
        EXPECT_EQ(definition.last_choice, chosen);
        previous = chosen;
    }

    // Otherwise the weights decide: B (weight 3 of 5) comes more often than
    // A.
    SoundDefinition weighted;
    add(weighted, 1.0f);
    add(weighted, 3.0f);
    add(weighted, 1.0f);
    int counts[3] = {0, 0, 0};
    for (int i = 0; i < 3000; ++i) ++counts[index_of(weighted, choose_variation(weighted, nullptr))];
    EXPECT_GT(counts[1], counts[0] + 300);

    // All weights 0: still a variation, not the same one twice.
    SoundDefinition zero;
    add(zero, 0.0f);
    add(zero, 0.0f);
    const Variation* a = choose_variation(zero, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(choose_variation(zero, nullptr), a);
}

// Weights as large as a float goes: their sums overflow a float, yet each
// is as likely as the others, not the last one always.
TEST(SoundQueries, LargestWeightsStillShareTheChoice) {
    const float largest = std::numeric_limits<float>::max();
    SoundDefinition definition;
    for (int i = 0; i < 3; ++i) add(definition, largest);
    kvr::random_seed(11);
    int counts[3] = {0, 0, 0};
    for (int i = 0; i < 300; ++i) ++counts[index_of(definition, choose_variation(definition, nullptr))];
    for (int i = 0; i < 3; ++i) EXPECT_GT(counts[i], 30) << "variation " << i;

    Variation next;
    next.next_variations = {{0, largest}, {1, largest}, {2, largest}};
    int picks[3] = {0, 0, 0};
    for (int i = 0; i < 300; ++i) ++picks[pick_next_variation(next)];
    for (int i = 0; i < 3; ++i) EXPECT_GT(picks[i], 30) << "entry " << i;
}

TEST(SoundQueries, NextVariationListsAndFollowedReferences) {
    SoundDefinition definition;
    Variation& v0 = add(definition);
    v0.next_variations = {{5, 0.0f}};
    add(definition);
    add(definition);
    definition.last_choice = 0;
    // Entry 5 of 3 variations selects index 2.
    EXPECT_EQ(choose_variation(definition, nullptr), definition.variations[2].get());
    EXPECT_EQ(definition.last_choice, 2);

    Variation weighted;
    weighted.next_variations = {{4, 0.0f}, {7, 1.0f}, {9, 0.0f}};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(pick_next_variation(weighted), 7);
    Variation unweighted;
    unweighted.next_variations = {{1, 0.0f}, {2, 0.0f}};
    for (int i = 0; i < 10; ++i) {
        const std::int32_t picked = pick_next_variation(unweighted);
        EXPECT_TRUE(picked == 1 || picked == 2);
    }

    // A `sound` variation gives a variation of the sound it names.
    SoundDefinition inner;
    Variation& target = add(inner);
    SoundDefinition outer;
    add(outer).sound = &inner;
    EXPECT_EQ(choose_variation(outer, nullptr), &target);
}

TEST(SoundQueries, DurationsAndLooping) {
    test::SoundFiles files;
    WaveCache cache;
    WaveBankList list(cache, files.reader);
    WaveBank& bank = list.add_bank();
    const auto wave_of = [&](const char* name, float seconds) {
        Wave& wave = bank.add_wave(idstring(name), name, 0, -1, 3);
        wave.format = {AL_FORMAT_MONO16, 44, static_cast<std::int32_t>(seconds * 8000.0f * 2.0f), 8000, 0};
        return &wave;
    };
    SoundDefinition short_sound;
    add(short_sound).wave = wave_of("short", 0.4f);
    EXPECT_FLOAT_EQ(variation_duration(*short_sound.variations[0]), 0.4f);
    EXPECT_EQ(sound_duration(short_sound), 1.0f);  // never less than a second
    SoundDefinition two;
    add(two).wave = wave_of("two", 2.0f);
    SoundDefinition three;
    add(three).wave = wave_of("three", 3.0f);

    // A sound, an untimed wait, a sound: the last is not counted.
    std::vector<SequenceStep> steps(3);
    steps[0].sound = &two;
    steps[1].kind = SequenceStep::wait_for_sounds;
    steps[2].sound = &three;
    EXPECT_FLOAT_EQ(sequence_duration(steps), 2.0f);
    // A timed wait counts its max and takes it off what is pending.
    steps[1] = {SequenceStep::timed_wait, nullptr, 0.0f, 0.5f};
    steps.push_back({SequenceStep::wait_for_sounds, nullptr, 0.0f, 0.0f});
    EXPECT_FLOAT_EQ(sequence_duration(steps), 0.5f + 3.0f);

    SoundDefinition composite;
    Variation& fade = add(composite);
    fade.crossfade.emplace();
    fade.crossfade->filled = 2;
    fade.crossfade->sounds = {&two, nullptr};
    Variation& queue = add(composite);
    queue.queue = std::vector<const SoundDefinition*>{&two, &three};
    Variation& bands = add(composite);
    bands.distance_map = std::vector<DistanceBand>{{10.0f, &short_sound}};
    Variation& parametric = add(composite);
    parametric.parametric.emplace();
    EXPECT_FLOAT_EQ(variation_duration(fade), 2.0f);
    EXPECT_FLOAT_EQ(variation_duration(queue), 5.0f);
    EXPECT_FLOAT_EQ(variation_duration(bands), 1.0f);
    EXPECT_EQ(variation_duration(parametric), 0.0f);
    EXPECT_FLOAT_EQ(sound_duration(composite), 5.0f);

    EXPECT_FALSE(is_looping(composite));
    three.loop = true;
    EXPECT_TRUE(is_looping(composite));  // through the queue
    SoundDefinition referring;
    std::vector<SequenceStep> looping_steps(1);
    looping_steps[0].sound = &three;
    add(referring).sequence = looping_steps;
    EXPECT_TRUE(is_looping(referring));
}

TEST(SoundQueries, ControlValuesDistancesAndWaits) {
    Crossfade fade;
    fade.points = {
        {0.0f, 1.0f, 0.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 1.0f, 2.0f, 1.0f}, {3.0f, 0.5f, 0.5f, 1.0f, 1.0f}};
    const CrossfadePoint below = crossfade_point_at(fade, -1.0f);
    EXPECT_EQ(below.at, 0.0f);
    EXPECT_EQ(below.blend_1, 1.0f);
    const CrossfadePoint above = crossfade_point_at(fade, 9.0f);
    EXPECT_EQ(above.at, 3.0f);
    EXPECT_EQ(above.blend_1, 0.5f);
    const CrossfadePoint middle = crossfade_point_at(fade, 0.25f);
    EXPECT_EQ(middle.at, 0.25f);
    EXPECT_FLOAT_EQ(middle.blend_1, 0.75f);
    EXPECT_FLOAT_EQ(middle.blend_2, 0.25f);
    EXPECT_FLOAT_EQ(middle.pitch_1, 1.25f);
    EXPECT_FLOAT_EQ(crossfade_point_at(fade, 2.0f).blend_1, 0.25f);

    ParametricTrack track;
    EXPECT_EQ(track_gain_pitch(track, 1.0f).gain, 0.0f);
    EXPECT_EQ(track_gain_pitch(track, 1.0f).pitch, 1.0f);
    track.curve.insert_key(10.0f, 12.0f, 0.0f);
    track.curve.insert_key(0.0f, 0.0f, 1.0f);
    const TrackGainPitch at_5 = track_gain_pitch(track, 5.0f);
    EXPECT_FLOAT_EQ(at_5.gain, 0.5f);
    EXPECT_NEAR(at_5.pitch, 1.41421f, 1e-4f);
    // Outside the keys: the end key, f 0; a key added later is found.
    EXPECT_FLOAT_EQ(track_gain_pitch(track, 20.0f).pitch, 2.0f);
    EXPECT_FLOAT_EQ(track_gain_pitch(track, -4.0f).gain, 1.0f);
    track.curve.insert_key(5.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(track_gain_pitch(track, 5.0f).gain, 0.0f);
    const auto evaluation = track.curve.evaluate(7.5f);
    ASSERT_TRUE(evaluation.has_value());
    EXPECT_EQ(evaluation->lower.t, 5.0f);
    EXPECT_EQ(evaluation->upper.t, 10.0f);
    EXPECT_FLOAT_EQ(evaluation->f, 0.5f);
    EXPECT_FLOAT_EQ(evaluation->span, 5.0f);

    SoundDefinition near;
    SoundDefinition far;
    const std::vector<DistanceBand> bands{{10.0f, &near}, {50.0f, &far}};
    EXPECT_EQ(band_sound_at(bands, 9.9f), &near);
    EXPECT_EQ(band_sound_at(bands, 10.0f), &far);
    EXPECT_EQ(band_sound_at(bands, 60.0f), nullptr);

    SequenceStep fixed{SequenceStep::timed_wait, nullptr, 1.0f, 1.0f};
    SequenceStep ranged{SequenceStep::timed_wait, nullptr, 1.0f, 3.0f};
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(wait_time(fixed), 1.0f);
        const float t = wait_time(ranged);
        EXPECT_GE(t, 1.0f);
        EXPECT_LE(t, 3.0f);
    }
}

// The factors stay within the half-widths: the C library's rand() of this
// system reaches 2^31 - 1, so scaling it by 32767 gave gains up to infinity.
TEST(SoundQueries, RandomFactorsStayWithinTheirHalfWidths) {
    GainPitch block;
    EXPECT_EQ(random_gain_factor(block), 1.0f);
    EXPECT_EQ(random_pitch_factor(block), 1.0f);
    block.random_gain = 6.0f;
    block.random_pitch = 2.0f;
    float lowest_gain = 10.0f;
    float highest_gain = 0.0f;
    float lowest_pitch = 10.0f;
    float highest_pitch = 0.0f;
    for (int i = 0; i < 2000; ++i) {
        const float gain = random_gain_factor(block);
        const float pitch = random_pitch_factor(block);
        lowest_gain = std::min(lowest_gain, gain);
        highest_gain = std::max(highest_gain, gain);
        lowest_pitch = std::min(lowest_pitch, pitch);
        highest_pitch = std::max(highest_pitch, pitch);
    }
    EXPECT_GE(lowest_gain, std::pow(10.0f, -6.0f / 20.0f) - 1e-6f);
    EXPECT_LE(highest_gain, std::pow(10.0f, 6.0f / 20.0f) + 1e-6f);
    EXPECT_LT(lowest_gain, 0.6f);
    EXPECT_GT(highest_gain, 1.8f);
    EXPECT_GE(lowest_pitch, std::pow(2.0f, -2.0f / 12.0f) - 1e-6f);
    EXPECT_LE(highest_pitch, std::pow(2.0f, 2.0f / 12.0f) + 1e-6f);
    EXPECT_LT(lowest_pitch, 0.9f);
    EXPECT_GT(highest_pitch, 1.1f);
    // A half-width of 60 dB reaches silence.
    block.random_gain = 60.0f;
    bool silent = false;
    for (int i = 0; i < 200 && !silent; ++i) silent = random_gain_factor(block) == 0.0f;
    EXPECT_TRUE(silent);
}

}  // namespace
}  // namespace openal
