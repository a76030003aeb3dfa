// Any bytes as the camera-shake file, read by the shake library through the
// virtual file system, then every definition played on a mixer and mixed
// over a few frames of game time, with its parameters ramped and changed.
// The library either takes the data or raises the XML reader's or the
// formula compiler's error; every mixed offset is finite, every layer ends
// once stopped, and nothing crashes or leaks.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/cameras/camera_shake.h"
#include "script/libraries/timer_manager.h"
#include "utility/system/error.h"

#include "input_file_system.h"

namespace {

constexpr const char* shake_file = "shakes.xml";

struct ShakeFiles : fuzz::InputFileSystem {
    bool exists(const std::string& path) override { return path == shake_file; }
};

}  // namespace

namespace fuzz::camera_shakes {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    mounted<ShakeFiles>().bytes.assign(reinterpret_cast<const char*>(data), size);
    CameraShakeLibrary& library = CameraShakeLibrary::instance();
    try {
        library.load_file(shake_file);
    } catch (const kvr::ErrorWithCStack&) {
        return 0;
    }
    kvr::ChildTimer& game = kvr::TimerManager::instance().game;
    game.set_time(0.0f);
    CameraShakeMixer mixer;
    for (const char* name : {"", "a", "b", "shake", "rumble"}) {
        const std::int32_t id = mixer.play(name, 1.0f, 1.0f, 0.0f);
        mixer.set_parameter_ramp(id, "amplitude", 0.0f, 2.0f, 1.0f);
        mixer.set_parameter_soft(id, "offset", 0.5f, 0.5f);
    }
    for (int frame = 0; frame < 4; ++frame) {
        game.set_time(0.4f * static_cast<float>(frame));
        const ShakeOffset o = mixer.compute_offset();
        for (const float component : {o.move_x, o.move_y, o.move_z, o.spin, o.tilt, o.roll}) {
            if (!std::isfinite(component)) std::abort();
        }
        if (frame == 1) mixer.stop(1);
    }
    // A stopped layer decays and ends: one is left only while its decay
    // lasts, none stays in attack.
    for (const CameraShakeMixer::Layer& layer : mixer.layers()) mixer.stop(layer.id);
    game.set_time(1e6f);
    mixer.compute_offset();
    for (const CameraShakeMixer::Layer& layer : mixer.layers()) {
        if (layer.state != CameraShakeMixer::decay_state || !(layer.decay > 1e5f)) std::abort();
    }
    mixer.stop_all();
    return 0;
}

}  // namespace fuzz::camera_shakes
