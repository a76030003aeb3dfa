// The script members of the director.
#include "game/cameras/director.h"
#include "scene/camera.h"
#include "script/member_binding.h"

void Director::register_members(kvr::script::MemberSet& set) {
    set.add({"make_camera",
             "(camera, name) a new controller of the camera database's description for the camera (not made "
             "current); void for an unknown name"},
            &Director::make_camera);
    set.add(
        {"set_camera",
         "(controller) makes this director's controller the current one, starting from where its camera is"},
        &Director::set_camera);
    set.add({"release_camera", "leaves no controller current; the camera stays where it is"},
            &Director::release_camera);
    set.add({"position_as", "(camera) places the camera where the other camera is"}, &Director::position_as);
    set.add({"shaker", "its camera shake mixer"}, &Director::shaker);
    set.add(
        {"set_zone_default", "(controller) the controller current outside every camera zone (void: none)"},
        &Director::set_zone_default);
    set.add({"add_camera_zone",
             "(volume, controller) the controller becomes current while `update_zone`'s point is inside the "
             "scene object's bounding volume"},
            &Director::add_camera_zone);
    set.add({"update_zone",
             "(point) switches to the controller of the first camera zone holding the point (the current one "
             "stays while its zone holds it), else the zone default"},
            &Director::update_zone);
    set.add({"cut", "the current controller jumps to its wanted placement on the next step"}, &Director::cut);
    set.add({"input", "(x, y, snap) stick input for the current controller (snap: swing behind the unit)"},
            &Director::input);
    set.add({"camera", "the current controller; void when none"}, &Director::camera_controller);
}
