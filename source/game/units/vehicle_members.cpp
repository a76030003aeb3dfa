// The script members of the vehicle, in the order of its table.
#include "game/units/vehicle.h"
#include "script/member_binding.h"

namespace kvr {

void Vehicle::register_members(script::MemberSet& set) {
    set.add("drive", &Vehicle::drive);
    set.add("rpm", &Vehicle::rpm);
    set.add("kmph", &Vehicle::kmph);
    set.add("mph", &Vehicle::mph);
    set.add("gear", &Vehicle::gear);
    set.add("reversing", &Vehicle::reversing);
    set.add("set_tilt", &Vehicle::set_tilt);
    set.add("enable_tilt_controller", &Vehicle::enable_tilt_controller);
    set.add("disable_tilt_controller", &Vehicle::disable_tilt_controller);
    set.add("flight_time", &Vehicle::flight_time);
    set.add("ground_time", &Vehicle::ground_time);
    set.add("set_wheel_radius", &Vehicle::set_wheel_radius);
}

}  // namespace kvr
