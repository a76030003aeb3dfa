// The GUI library's registration (script/registry.h): workspace layers,
// workspace objects and the script classes of GUI objects.
#pragma once

namespace kvr {

class Registry;

void register_gui_types(Registry& registry);

}  // namespace kvr
