// The GUI library's registration (script/registry.h): workspace layers,
// workspace objects, the script classes of GUI objects, workspaces, movies
// and GUI roots, and the scenes' GUI root maker.
#pragma once

namespace kvr {

class Registry;

void register_gui_types(Registry& registry);

}  // namespace kvr
