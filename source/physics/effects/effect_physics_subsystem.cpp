#include "physics/effects/effect_physics_subsystem.h"

#include "application/context/context_settings.h"
#include "physics/effects/novodex_interface.h"
#include "script/combined_library.h"
#include "script/language/script_subsystem.h"
#include "script/subsystems.h"
#include "utility/system/console_commands.h"

namespace kvr {

namespace {

constexpr const char* library_name = "Novodex";

}  // namespace

EffectPhysicsSubsystem::EffectPhysicsSubsystem(Subsystems& subsystems) : subsystems_(subsystems) {}

EffectPhysicsSubsystem::~EffectPhysicsSubsystem() { release(); }

void EffectPhysicsSubsystem::start(Stage stage) {
    if (stage != Stage::effect_physics) return;
    const ContextSettings& settings = ContextSettings::instance();
    interface_ = std::make_unique<NovodexInterface>(settings.novodex_mode(), settings.novodex_emulated_hardware());
    // The root library was filled at an earlier stage.
    if (const ScriptSubsystem* scripts = subsystems_.find<ScriptSubsystem>()) {
        if (script::CombinedLibrary* root = scripts->global_library()) root->add_library(library_name, interface_.get());
    }
    if (ConsoleCommandRegistry* console = ConsoleCommandRegistry::instance()) {
        NovodexInterface* novodex = interface_.get();
        console->register_command(NovodexInterface::console_name, NovodexInterface::console_help,
                                  [novodex](const std::vector<std::string>& words) {
                                      return novodex->console_command(words);
                                  });
    }
}

void EffectPhysicsSubsystem::stop(Stage stage) {
    if (stage == Stage::effect_physics) release();
}

void EffectPhysicsSubsystem::step(Phase phase, Frame& frame) {
    if (phase == Phase::effect_physics && interface_ && !frame.paused) interface_->update(frame.game_step);
}

void EffectPhysicsSubsystem::release() {
    if (!interface_) return;
    if (ConsoleCommandRegistry* console = ConsoleCommandRegistry::instance())
        console->unregister_command(NovodexInterface::console_name);
    if (const ScriptSubsystem* scripts = subsystems_.find<ScriptSubsystem>()) {
        if (script::CombinedLibrary* root = scripts->global_library()) root->add_library(library_name, nullptr);
    }
    interface_.reset();
}

}  // namespace kvr
