#include "online/online_types.h"

#include "online/stats_subsystem.h"
#include "script/interned_name.h"
#include "script/registry.h"

namespace kvr {

void register_online_types(Registry& registry) {
    script::interned<"var">();
    registry.add_subsystem<StatsSubsystem>({Stage::stats_templates, Stage::global_settings, Stage::global_template});
}

}  // namespace kvr
