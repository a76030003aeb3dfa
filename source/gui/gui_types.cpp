#include "gui/gui_types.h"

#include "script/registry.h"

namespace kvr {

void register_gui_types(Registry& registry) { (void)registry; }

}  // namespace kvr
