// The sound device's CPU per frame with 64 voices playing looping 3D sounds
// whose scene nodes circle the listener: 10 s of game time at 60 frames a
// second per iteration, each frame moving the nodes, advancing the game
// clock and running one device update (listener, instances with distance,
// gain, pitch and occlusion, ramps, events, ambient sounds, echo zones and
// the wave cache). Items are frames: the time per item is the engine's CPU
// per frame. OpenAL Soft runs on its null back end, so its mixer thread is
// not counted. Meaningful in an optimised build without sanitizers.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "scene/object_3d.h"
#include "script/libraries/timer_manager.h"
#include "sound/device_info.h"
#include "sound/openal_device.h"
#include "sound/sound_object.h"
#include "utility/files/async_file_reader.h"
#include "utility/files/disk_file_system.h"
#include "utility/files/virtual_file_system.h"

namespace {

constexpr int voice_count = 64;
constexpr int frames = 600;

void put(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A mono 16-bit 44.1 kHz sine of one second.
std::string sine_wav() {
    std::string samples;
    for (int i = 0; i < 44100; ++i) {
        const auto value =
            static_cast<std::int16_t>(16000.0 * std::sin(2.0 * 3.14159265 * 440.0 * i / 44100.0));
        put(samples, static_cast<std::uint16_t>(value), 2);
    }
    std::string out = "RIFF";
    put(out, static_cast<std::uint32_t>(36 + samples.size()), 4);
    out += "WAVEfmt ";
    put(out, 16, 4);
    put(out, 1, 2);
    put(out, 1, 2);
    put(out, 44100, 4);
    put(out, 88200, 4);
    put(out, 2, 2);
    put(out, 16, 2);
    out += "data";
    put(out, static_cast<std::uint32_t>(samples.size()), 4);
    return out + samples;
}

void SixtyFourVoicesFor10Seconds(benchmark::State& state) {
    setenv("ALSOFT_DRIVERS", "null", 1);
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "torvan_voices_bench";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "hum.wav", std::ios::binary) << sine_wav();
    std::ofstream(folder / "sfx.xml") << "<b name='sfx'><wave file='hum.wav'/></b>";
    std::ofstream(folder / "bank.xml")
        << "<b name='main'><sound name='hum' loop='true' zero_distance='100'/></b>";
    std::ofstream(folder / "sound.xml") << "<s><wavebanks><wavebank path='sfx.xml'/></wavebanks>"
                                           "<soundbanks><soundbank path='bank.xml'/></soundbanks></s>";
    kvr::DiskFileSystem disk(folder.string() + "/");
    kvr::VirtualFileSystem files;
    files.mount("/", &disk, false);
    kvr::AsyncFileReader reader;

    openal::DeviceInfo& info = openal::DeviceInfo::instance();
    // Every renderer (the "custom" entry) and the quality allow 64 voices.
    info.device_settings = {{kvr::script::idstring("custom"), 0, voice_count, false}};
    info.qualities = {{kvr::script::idstring("bench"), 0, voice_count}};
    info.load_settings("");
    info.set_settings(kvr::script::idstring(), false, kvr::script::idstring("bench"));
    openal::DeviceOptions options;
    options.reader = &reader;
    openal::Device device("sound.xml", options);
    kvr::Object3D ears;
    device.set_listener(&ears);
    std::vector<std::unique_ptr<kvr::Object3D>> nodes;
    std::vector<std::unique_ptr<kvr::Sound>> sounds;
    for (int i = 0; i < voice_count; ++i) {
        nodes.push_back(std::make_unique<kvr::Object3D>());
        sounds.emplace_back(device.create_sound(kvr::script::idstring("hum")));
        sounds.back()->set_output(nodes.back().get());
        if (sounds.back()->start(nullptr) == 0) state.SkipWithError("a voice did not start");
    }
    kvr::ChildTimer& clock = kvr::TimerManager::instance().game_animation;
    int frame = 0;
    for (auto _ : state) {
        for (int f = 0; f < frames; ++f, ++frame) {
            for (int i = 0; i < voice_count; ++i) {
                const float angle = 0.01f * static_cast<float>(frame) + 0.1f * static_cast<float>(i);
                nodes[static_cast<std::size_t>(i)]->set_local_position(
                    {1000.0f * std::cos(angle), 1000.0f * std::sin(angle), static_cast<float>(i)});
                nodes[static_cast<std::size_t>(i)]->apply_animation();
            }
            clock.advance(1.0f / 60.0f);
            reader.update();
            device.update(1.0f / 60.0f);
        }
    }
    if (device.playing_voices() != voice_count) state.SkipWithError("voices stopped playing");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * frames);
    state.counters["per_frame"] = benchmark::Counter(
        frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    sounds.clear();
}

BENCHMARK(SixtyFourVoicesFor10Seconds)->Unit(benchmark::kMillisecond);

}  // namespace
