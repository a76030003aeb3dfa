#include "effects/effects_subsystem.h"

#include "application/context/context_settings.h"
#include "effects/effect_manager.h"
#include "online/stats_subsystem.h"
#include "script/interned_name.h"
#include "script/subsystems.h"

namespace kvr {

void EffectsSubsystem::start(Stage stage) {
    EffectManager* const manager = EffectManager::instance();
    if (stage != Stage::effects || manager == nullptr) return;
    if (StatsSubsystem* const stats = subsystems_.find<StatsSubsystem>()) {
        manager->stats_blocks = [stats](script::idstring name) {
            return name == script::interned<"global">() ? stats->global_settings() : stats->find(name);
        };
    }
    manager->load(ContextSettings::instance().effects_folder());
}

void EffectsSubsystem::stop(Stage stage) {
    EffectManager* const manager = EffectManager::instance();
    if (stage != Stage::effects || manager == nullptr) return;
    manager->kill_all_effects();
    manager->stats_blocks = nullptr;
}

}  // namespace kvr
