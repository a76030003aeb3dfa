// The script members of water surfaces, in the order scripts list them.
#include "render/surfaces/water_surface.h"
#include "script/member_binding.h"

namespace kvr {

void WaterSurface::register_members(script::MemberSet& set) {
    set.add("state", &WaterSurface::current_state_name, &WaterSurface::set_state);
    set.add("time", &WaterSurface::time, &WaterSurface::set_time);
    set.add("play", &WaterSurface::play);
    set.add("pause", &WaterSurface::pause);
    set.add("stop", &WaterSurface::stop);
    set.add("is_playing", &WaterSurface::is_playing);
    set.add("reset", &WaterSurface::reset);
    set.add("set_physics_enabled", &WaterSurface::set_physics_enabled);
    set.add("in_water", &WaterSurface::in_water);
    set.add("height", &WaterSurface::height);
}

}  // namespace kvr
