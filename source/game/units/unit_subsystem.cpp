#include "game/units/unit_subsystem.h"

#include "application/context/context_settings.h"
#include "game/units/extension_factory.h"
#include "game/units/unit_database.h"
#include "online/stats_subsystem.h"
#include "script/global_libraries.h"
#include "script/language/script_subsystem.h"
#include "script/subsystems.h"

namespace kvr {

UnitSubsystem::UnitSubsystem(Subsystems& subsystems) : subsystems_(subsystems) {}

UnitSubsystem::~UnitSubsystem() = default;

void UnitSubsystem::start(Stage stage) {
    const ContextSettings& context = ContextSettings::instance();
    if (stage == Stage::unit_database) {
        database_ = std::make_unique<UnitDatabase>(subsystems_.get<StatsSubsystem>().database());
        database_->extension_factory().set_editor_mode(context.editor());
        subsystems_.libraries().offer("UnitDatabase", *database_);
    } else if (stage == Stage::unit_definitions) {
        database_->extension_factory().load_script_class(*subsystems_.get<ScriptSubsystem>().runtime(),
                                                         context.unit_ext_factory(), context.data_folder());
        database_->load(context.units_folder());
    }
}

void UnitSubsystem::stop(Stage stage) {
    if (stage == Stage::unit_database) database_.reset();
}

}  // namespace kvr
