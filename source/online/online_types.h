// The online library's registration (script/registry.h): the element name
// of the stats-block templates' values, and the stats subsystem
// (stats_subsystem.h). A stats block's script members are
// its layout's, made with its template, not a table of the class.
#pragma once

namespace kvr {

class Registry;

void register_online_types(Registry& registry);

}  // namespace kvr
