// Any bytes as the one effect file of the effects folder, loaded by the
// effect manager through the virtual file system. The load either files
// what it builds or raises an effect kind's error (a group without an
// image, an expression the compiler refuses); every filed effect is then
// started, run for a few frames, drawn and stopped. The effect physics runs
// with the stand-in's emulated hardware, so fluids and particle worlds are
// made and stepped too. Nothing crashes or leaks, and every start answers
// an instance id or -1.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "application/start_up.h"
#include "effects/effect_manager.h"
#include "physics/effects/novodex_interface.h"
#include "render/render_device.h"
#include "script/libraries/timer.h"
#include "script/libraries/timer_manager.h"
#include "utility/system/error.h"

#include "input_file_system.h"

namespace {

constexpr std::string_view effect_file = "e_input.xml";

// Every folder holds the one file and no folders.
struct EffectFiles : fuzz::InputFileSystem {
    bool exists(const std::string& path) override { return path.ends_with(effect_file); }
    void list(std::vector<std::string>& names, const std::string&, const std::string&, bool directories) override {
        if (!directories) names.emplace_back(effect_file);
    }
};

}  // namespace

namespace fuzz::effect_file {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    // Up to the decals, whose library adds the decal and landscape kinds.
    kvr::start_up<kvr::StartUpLibrary::effects_decals>();
    mounted<EffectFiles>().bytes.assign(reinterpret_cast<const char*>(data), size);
    // Made first: the effects' fluids and worlds go before it.
    kvr::NovodexInterface novodex(NovodexMode::hardware_or_software, true);
    kvr::EffectManager manager;
    try {
        manager.load("\\data\\effects\\");
    } catch (const kvr::ErrorWithCStack&) {
    }
    kvr::Timer timer;
    kvr::EmptyRenderDevice device;
    kvr::EffectSpawnParameters params;
    std::int32_t last = 0;
    for (std::int32_t id = 0; id < manager.effect_count(); ++id) {
        const std::int32_t started = manager.spawn_effect_by_id(id, params, {}, 0.0f, kvr::every_viewport, nullptr,
                                                                &timer);
        if (started != -1 && started <= last) __builtin_trap();
        if (started > 0) last = started;
    }
    for (int frame = 0; frame < 3; ++frame) {
        timer.advance(0.1f);
        kvr::TimerManager& timers = kvr::TimerManager::instance();
        ++timers.frame_number;
        timers.game.advance(0.1f);
        manager.update();
        novodex.update(0.1f);
        manager.render(&device);
    }
    manager.kill_all_effects();
    return 0;
}

}  // namespace fuzz::effect_file
