// The script members of a scene's GUI root: making, destroying and
// preloading.
#include "gui/gui_root.h"
#include "gui/gui_workspace.h"
#include "scene/object_3d.h"
#include "script/member_binding.h"

namespace kvr::gui {

void Gui::register_members(script::MemberSet& set) {
    set.add("create_workspace", &Gui::create_workspace);
    set.add("create_object_workspace", &Gui::create_object_workspace);
    set.add("create_sub_workspace", &Gui::create_sub_workspace);
    set.add("create_screen_workspace", &Gui::create_screen_workspace);
    set.add("create_pixel_workspace", &Gui::create_pixel_workspace);
    set.add("destroy_workspace", &Gui::destroy_workspace);
    set.add("preload", &Gui::preload);
}

}  // namespace kvr::gui
