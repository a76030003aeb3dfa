// The script members of a scene's GUI root: making, destroying and
// preloading.
#include "gui/framework/gui_root.h"
#include "gui/framework/gui_workspace.h"
#include "scene/object_3d.h"
#include "script/member_binding.h"

namespace kvr::gui {

void Gui::register_members(script::MemberSet& set) {
    set.add({"create_workspace",
             "(origin, x_axis, y_axis) a new workspace in the world: its square spans the two edges from the "
             "origin"},
            &Gui::create_workspace);
    set.add({"create_object_workspace",
             "(object, offset) a new workspace on the scene object, spanning its bounding box's width and "
             "height, moved by the offset"},
            &Gui::create_object_workspace);
    set.add({"create_sub_workspace",
             "(parent, x, y, width, height) a new workspace in the world over the rectangle from (x, y) to "
             "(x + width, y + height) of the x-y plane, facing +z; the parent does not place it"},
            &Gui::create_sub_workspace);
    set.add({"create_screen_workspace",
             "(x, y, width, height) a new workspace over a rectangle of the screen, in fractions (0-1) from "
             "the top left"},
            &Gui::create_screen_workspace);
    set.add({"create_pixel_workspace", "(x, y) a new workspace at the screen pixel, one unit a pixel"},
            &Gui::create_pixel_workspace);
    set.add({"destroy_workspace", "(workspace) destroys the workspace at the end of the next update"},
            &Gui::destroy_workspace);
    set.add({"preload", "(movie) loads the named movie's resources ahead of use"}, &Gui::preload);
}

}  // namespace kvr::gui
