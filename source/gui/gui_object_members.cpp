// The script members of GUI objects: none of their own yet; scripts hold
// them and test their classes.
#include "gui/gui_object.h"

namespace kvr::gui {

void Object2D::register_members(script::MemberSet& /*set*/) {}

void Object::register_members(script::MemberSet& set) { Object2D::register_members(set); }

}  // namespace kvr::gui
