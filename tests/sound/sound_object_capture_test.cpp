// Hearing sound objects: a sound attached to a scene node that moves from
// the listener's left to its right pans across the output, and a sound's
// gain control scales what is heard (see sound_capture_support.h).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scene/object_3d.h"
#include "sound/device_info.h"
#include "sound/openal_device.h"
#include "sound/sound_object.h"
#include "sound/wave.h"
#include "sound_capture_support.h"
#include "sound_test_support.h"

namespace openal {
namespace {

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;

    // Mean square of each channel over [from, to) of the length heard.
    std::pair<double, double> energy(double from, double to) const {
        const auto a = static_cast<std::size_t>(from * static_cast<double>(left.size()));
        const auto b = static_cast<std::size_t>(to * static_cast<double>(left.size()));
        double l = 0.0;
        double r = 0.0;
        for (std::size_t i = a; i < b; ++i) {
            l += left[i] * left[i];
            r += right[i] * right[i];
        }
        return {l, r};
    }
};

// Plays the sound "played" of a bank holding `definition` (a 1.5 s 440 Hz
// wave "sine") attached to a node at the left of a listener at the origin
// (its right is +x); `each_update` may move the node (seconds heard since
// the start). Answers the part of the capture where the output moves.
Stereo capture_sound(const std::string& definition,
                     const std::function<void(SoundObject&, kvr::Object3D&, float)>& each_update) {
    test::SoundFiles files;
    files.write("sine.wav", test::pcm_wav(1, 16, 44100, test::sine_samples(440.0f, 44100, 66150)));
    files.write("sfx.xml", "<b name='sfx'><wave file='sine.wav'/></b>");
    files.write("bank.xml", "<b name='main'>" + definition + "</b>");
    std::unique_ptr<Device> device = test::capturing_device(
        files, files.write("sound.xml",
                           "<s><wavebanks><wavebank path='sfx.xml'/></wavebanks>"
                           "<soundbanks><soundbank path='bank.xml'/></soundbanks></s>"));
    Wave* sine = device->wavebanks.find_wave(kvr::script::idstring("sine"));
    EXPECT_TRUE(sine != nullptr && test::wave_loaded(*sine, files));
    kvr::Object3D ears;
    device->set_listener(&ears);
    kvr::Object3D node;
    node.set_local_position({-500.0f, 0.0f, 0.0f});
    node.apply_animation();
    std::unique_ptr<kvr::Sound> made(device->create_sound(kvr::script::idstring("played")));
    auto& sound = static_cast<SoundObject&>(*made);
    sound.set_output(&node);
    const std::int32_t id = sound.start(nullptr);
    EXPECT_NE(id, 0);
    test::Stereo taken;
    EXPECT_TRUE(test::mix_until(
        *device, files, taken, [&] { return !device->is_playing(id); }, {},
        [&](float t) {
            each_update(sound, node, t);
            node.apply_animation();
        }))
        << "played to its end";
    made.reset();
    device.reset();
    Stereo heard{taken.left, taken.right};
    // Only where something is heard.
    const auto loud = [&](std::size_t i) {
        return std::fabs(heard.left[i]) + std::fabs(heard.right[i]) > 1e-3f;
    };
    std::size_t first = 0;
    while (first < heard.left.size() && !loud(first)) ++first;
    std::size_t last = heard.left.size();
    while (last > first && !loud(last - 1)) --last;
    heard.left = std::vector<float>(heard.left.begin() + static_cast<std::ptrdiff_t>(first),
                                    heard.left.begin() + static_cast<std::ptrdiff_t>(last));
    heard.right = std::vector<float>(heard.right.begin() + static_cast<std::ptrdiff_t>(first),
                                     heard.right.begin() + static_cast<std::ptrdiff_t>(last));
    return heard;
}

TEST(SoundObjectCapture, ASoundOnAMovingNodePansFromLeftToRight) {
    const Stereo heard =
        capture_sound("<sound name='played' wave='sine' zero_distance='100'/>",
                      [](SoundObject&, kvr::Object3D& node, float t) {
                          node.set_local_position({-500.0f + 1000.0f * std::min(t / 1.5f, 1.0f), 0.0f, 0.0f});
                      });
    ASSERT_GE(heard.left.size(), 44100u);
    const auto [early_left, early_right] = heard.energy(0.0, 0.2);
    const auto [late_left, late_right] = heard.energy(0.8, 1.0);
    EXPECT_GT(early_left, 4.0 * early_right);
    EXPECT_GT(late_right, 4.0 * late_left);
}

TEST(SoundObjectCapture, TheGainControlScalesWhatIsHeard) {
    const char* const flat = "<sound name='played' wave='sine' positioning='2d' attenuation='none'/>";
    const Stereo full = capture_sound(flat, [](SoundObject&, kvr::Object3D&, float) {});
    const Stereo quiet = capture_sound(flat, [](SoundObject& sound, kvr::Object3D&, float) {
        sound.set_control(kvr::script::idstring("gain"), -12.0f, -1);
    });
    ASSERT_GE(full.left.size(), 44100u);
    ASSERT_GE(quiet.left.size(), 44100u);
    const auto peak = [](const std::vector<float>& samples) {
        float top = 0.0f;
        for (std::size_t i = samples.size() / 4; i < samples.size() * 3 / 4; ++i)
            top = std::max(top, std::fabs(samples[i]));
        return top;
    };
    EXPECT_GT(peak(full.left), 0.1f);
    // Centred: both channels alike.
    EXPECT_NEAR(peak(full.left), peak(full.right), 0.01f);
    EXPECT_NEAR(peak(quiet.left) / peak(full.left), std::pow(10.0f, -12.0f / 20.0f), 0.02f);
}

}  // namespace
}  // namespace openal
