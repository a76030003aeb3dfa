// Any bytes as the one physics-effect file of the effects folder, loaded by
// the physics-effect manager through the virtual file system. Formulas the
// language refuses are left empty with a warning, and a "slots" list beyond
// the 64 slots ends the load with the "[SlotMask]" error; every loaded effect is
// then played on a position and stepped a few times, and stopped. Nothing
// crashes or leaks, and every play answers a new key.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "application/start_up.h"
#include "effects/physical/physics_effect_manager.h"
#include "script/libraries/timer_manager.h"
#include "script/script_value.h"
#include "utility/system/error.h"

#include "input_file_system.h"

namespace {

constexpr std::string_view physics_effect_file = "p_input.xml";

// Every folder holds the one file and no folders.
struct PhysicsEffectFiles : fuzz::InputFileSystem {
    bool exists(const std::string& path) override { return path.ends_with(physics_effect_file); }
    void list(std::vector<std::string>& names, const std::string&, const std::string&, bool directories) override {
        if (!directories) names.emplace_back(physics_effect_file);
    }
};

}  // namespace

namespace fuzz::physics_effect_file {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    kvr::start_up<kvr::StartUpLibrary::effects_physical>();
    mounted<PhysicsEffectFiles>().bytes.assign(reinterpret_cast<const char*>(data), size);
    kvr::physics_effects::PhysicsEffectManager manager;
    try {
        manager.load("\\data\\effects\\");
    } catch (const kvr::ErrorWithCStack& error) {
        // A "slots" list beyond the 64 slots stops the load.
        if (std::string_view(error.what()).starts_with("[SlotMask] ")) return 0;
        throw;
    }
    std::int32_t last = 0;
    const std::int32_t count = static_cast<std::int32_t>(manager.definitions().effects.size());
    for (std::int32_t index = 0; index < count; ++index) {
        const kvr::script::idstring name = manager.effect_name(index);
        const std::int32_t key = manager.play({kvr::script::ScriptValue::from_idstring(name),
                                               kvr::script::ScriptValue::from_vector3({0, 0, 0}),
                                               kvr::script::ScriptValue::from_number(1.0f)});
        if (key <= last) __builtin_trap();
        last = key;
    }
    kvr::TimerManager& timers = kvr::TimerManager::instance();
    for (int step = 0; step < 3; ++step) {
        timers.game.advance(0.1f);
        manager.update(0.1f);
    }
    manager.stop_all();
    return 0;
}

}  // namespace fuzz::physics_effect_file
