// The script members of movies: the reel, the callback object, the
// context stack and the namespace from the movie's root.
#include "gui/gui_object.h"
#include "gui/gui_workspace.h"
#include "gui/movie.h"
#include "script/libraries/script_vector.h"
#include "script/member_binding.h"

namespace kvr::gui {

void Movie::register_members(script::MemberSet& set) {
    set.add_with_defaults("play", &Movie::play, {script::ScriptValue::from_bool(false)});
    set.add("pause", &Movie::pause);
    set.add("rewind", &Movie::rewind);
    set.add("frame", &Movie::frame);
    set.add("goto_frame", &Movie::goto_frame);
    set.add("play_to_frame", &Movie::play_to_frame);
    set.add("play_back_to_frame", &Movie::play_back_to_frame);
    set.add("set_callback_object", &Movie::set_callback_object);
    set.add("callback_object", &Movie::callback_object);
    set.add("object_context", &Movie::object_context);
    set.add("get_object", &Movie::get_object);
    set.add("clone", &Movie::clone);
    set.add("destroy", &Movie::destroy);
    set.add("workspace", &Movie::workspace_member);
    set.add("children", &Movie::children);
    set.add("active_button", &Movie::active_button);
}

}  // namespace kvr::gui
