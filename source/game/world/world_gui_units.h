// The World's units for the GUI's unit elements (gui::UnitHost): spawned
// through the unit manager at the origin, detached from it on request,
// stepped by their element and deleted through the World.
#pragma once

namespace kvr {

class Registry;

// Fills the GUI's unit host.
void register_world_gui_units(Registry& registry);

}  // namespace kvr
