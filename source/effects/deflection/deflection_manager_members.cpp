// The script members of the "Deflection" library, in the order of its table.
#include "effects/deflection/deflection_manager.h"
#include "script/member_binding.h"

namespace kvr {

void DeflectionManager::register_members(script::MemberSet& set) {
    set.add({"add",
             "(shape, position, [values...], [options...]) adds a deflector that pushes deflected particles: "
             "shape \"sphere\", \"plane\" (normal), \"disk\" (normal, radius) or \"directional_ray\", "
             "\"radial_ray\", \"twist_ray\" (end point); position a vector or a scene object to follow; "
             "options \"g_distance\" n, \"max_g\" n, \"constant\"/\"linear\"/\"quadratic\", \"sustain\" "
             "seconds, \"decay\" seconds, \"invert\"; its id"},
            &DeflectionManager::add);
    set.add({"remove", "(id) removes the deflector"}, &DeflectionManager::remove);
    set.add({"set_g_distance",
             "(id, distance) the distance (cm) at which the deflector pushes with 1 g (982 cm/s^2)"},
            &DeflectionManager::set_g_distance);
    set.add({"set_max_g", "(id, g) the deflector's strongest push, in multiples of gravity"},
            &DeflectionManager::set_max_g);
    set.add({"set_position", "(id, position) moves the deflector"}, &DeflectionManager::set_position);
}

}  // namespace kvr
