#include "effects/effects_subsystem.h"

#include <string>
#include <vector>

#include "application/context/context_settings.h"
#include "effects/deflection/deflection_manager.h"
#include "effects/effect_manager.h"
#include "online/stats_subsystem.h"
#include "script/interned_name.h"
#include "script/subsystems.h"
#include "utility/system/console_commands.h"

namespace kvr {

void EffectsSubsystem::start(Stage stage) {
    if (stage != Stage::effects) return;
    if (ConsoleCommandRegistry* console = ConsoleCommandRegistry::instance()) {
        console->register_command(
            std::string(DeflectionManager::console_name), std::string(DeflectionManager::console_description),
            [](const std::vector<std::string>& words) { return DeflectionManager::instance().console_command(words); });
    }
    EffectManager* const manager = EffectManager::instance();
    if (manager == nullptr) return;
    if (StatsSubsystem* const stats = subsystems_.find<StatsSubsystem>()) {
        manager->stats_blocks = [stats](script::idstring name) {
            return name == script::interned<"global">() ? stats->global_settings() : stats->find(name);
        };
    }
    manager->load(ContextSettings::instance().effects_folder());
}

void EffectsSubsystem::stop(Stage stage) {
    if (stage != Stage::effects) return;
    if (ConsoleCommandRegistry* console = ConsoleCommandRegistry::instance())
        console->unregister_command(std::string(DeflectionManager::console_name));
    EffectManager* const manager = EffectManager::instance();
    if (manager == nullptr) return;
    manager->kill_all_effects();
    manager->stats_blocks = nullptr;
}

void EffectsSubsystem::step(Phase phase, Frame& frame) {
    if (phase == Phase::deflection && !frame.paused) DeflectionManager::instance().update(frame.game_step);
    else if (phase == Phase::unload_deflection) DeflectionManager::instance().clear();
}

}  // namespace kvr
