#include "game/units/unit_subsystem.h"

#include "application/context/context_settings.h"
#include "game/units/extension_factory.h"
#include "game/units/unit_database.h"
#include "online/stats_subsystem.h"
#include "script/global_libraries.h"
#include "script/language/script_subsystem.h"
#include "script/subsystems.h"
#include "utility/files/virtual_file_system.h"
#include "xml/data_mistakes.h"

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
        const std::string script = context.data_folder() + context.unit_ext_factory() + ".tsf";
        if (!VirtualFileSystem::instance().exists(context.data_folder() + context.unit_ext_factory() +
                                                  ".txe")) {
            context.names_nothing(context.unit_ext_factory(), "UnitDatabase",
                                  "names no script of the data folder; unit types' extensions are made by no "
                                  "factory",
                                  false, &script);
        }
        database_->extension_factory().load_script_class(*subsystems_.get<ScriptSubsystem>().runtime(),
                                                         context.unit_ext_factory(), context.data_folder());
        const std::string& folder = context.units_folder();
        if (const DataPlace named = context.origin(folder);
            !named.where.empty() && !VirtualFileSystem::instance().is_dir(folder)) {
            warn_data_place("UnitDatabase", named,
                            "names no folder; no unit type is read" + did_you_mean_path(named.value, true));
        }
        database_->load(folder);
    }
}

void UnitSubsystem::stop(Stage stage) {
    if (stage == Stage::unit_database) database_.reset();
}

}  // namespace kvr
