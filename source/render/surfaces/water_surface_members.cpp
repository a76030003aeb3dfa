// The script members of water surfaces, in the order scripts list them.
#include "render/surfaces/water_surface.h"
#include "script/member_binding.h"

namespace kvr {

void WaterSurface::register_members(script::MemberSet& set) {
    set.add({"state",
             "the name of the current water state; assigning switches to the named state (an unknown name "
             "changes nothing)"},
            &WaterSurface::current_state_name, &WaterSurface::set_state);
    set.add({"time", "the current state's clock time, in seconds"}, &WaterSurface::time,
            &WaterSurface::set_time);
    set.add({"play", "(speed) runs the current state's clock at the speed (1: normal speed)"},
            &WaterSurface::play);
    set.add({"pause", "stops the current state's clock where it is"}, &WaterSurface::pause);
    set.add({"stop", "stops the current state's clock"}, &WaterSurface::stop);
    set.add({"is_playing", "whether the current state's clock runs"}, &WaterSurface::is_playing);
    set.add({"reset", "sets the current state's clock to 0 and its level change to come again"},
            &WaterSurface::reset);
    set.add({"set_physics_enabled", "(enabled) whether bodies and effects feel the water"},
            &WaterSurface::set_physics_enabled);
    set.add(
        {"in_water", "(point) whether the world point lies in a water model's box where its map has water"},
        &WaterSurface::in_water);
    set.add({"height",
             "(point) the water's surface height at the point's x and y, in centimetres; off the water, the "
             "nearest surface's level"},
            &WaterSurface::height);
}

}  // namespace kvr
