// The script members of the vehicle, in the order of its table.
#include "game/units/vehicles/vehicle.h"
#include "script/member_binding.h"

namespace kvr {

void Vehicle::register_members(script::MemberSet& set) {
    set.add({"drive",
             "(steer, throttle, handbrake, reverse) steering -1 (left) to 1 (right); a positive throttle "
             "accelerates, a negative one brakes"},
            &Vehicle::drive);
    set.add({"rpm", "the engine's revolutions per minute"}, &Vehicle::rpm);
    set.add({"kmph", "its speed, in kilometres per hour"}, &Vehicle::kmph);
    set.add({"mph", "its speed, in miles per hour"}, &Vehicle::mph);
    set.add({"gear", "its gear"}, &Vehicle::gear);
    set.add({"reversing", "whether it drives backwards"}, &Vehicle::reversing);
    set.add({"set_tilt", "(angle) the tilt the tilt controller holds it at, in degrees"}, &Vehicle::set_tilt);
    set.add({"enable_tilt_controller", "keeps it from tipping over (after half a second on the ground)"},
            &Vehicle::enable_tilt_controller);
    set.add({"disable_tilt_controller", "lets it tip over"}, &Vehicle::disable_tilt_controller);
    set.add({"flight_time", "the seconds its wheels have been off the ground"}, &Vehicle::flight_time);
    set.add({"ground_time", "the seconds its wheels have been on the ground"}, &Vehicle::ground_time);
    set.add({"set_wheel_radius", "(wheel, radius) a wheel's radius (wheel numbered from 0), in centimetres"},
            &Vehicle::set_wheel_radius);
}

}  // namespace kvr
