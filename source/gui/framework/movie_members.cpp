// The script members of movies: the reel, the callback object, the
// context stack and the namespace from the movie's root.
#include "gui/framework/gui_object.h"
#include "gui/framework/gui_workspace.h"
#include "gui/framework/movie.h"
#include "script/libraries/script_vector.h"
#include "script/member_binding.h"

namespace kvr::gui {

void Movie::register_members(script::MemberSet& set) {
    set.add_with_defaults({"play", "(backwards) plays the reel from where it is, forwards or backwards"},
                          &Movie::play, {script::ScriptValue::from_bool(false)});
    set.add({"pause", "stops the reel where it is"}, &Movie::pause);
    set.add({"rewind", "goes back to frame 0"}, &Movie::rewind);
    set.add({"frame", "the reel's current frame"}, &Movie::frame);
    set.add({"goto_frame", "(frame) jumps to the frame (a number) or label (a string)"}, &Movie::goto_frame,
            script::Arity{1, 1});
    set.add({"play_to_frame", "(frame) plays forwards until the frame or label"}, &Movie::play_to_frame,
            script::Arity{1, 1});
    set.add({"play_back_to_frame", "(frame) plays backwards until the frame or label"},
            &Movie::play_back_to_frame, script::Arity{1, 1});
    set.add({"set_callback_object", "(object) the object whose members the movie's actions call"},
            &Movie::set_callback_object);
    set.add({"callback_object", "the object whose members the movie's actions call"},
            &Movie::callback_object);
    set.add({"object_context", "the object whose trigger runs now; void outside triggers"},
            &Movie::object_context);
    set.add({"get_object",
             "(path) the object at the \"/\"-separated path from the movie's root, made from its definition "
             "when missing; void when the path finds nothing"},
            &Movie::get_object);
    set.add({"clone",
             "(definition, path) the object at the path (\"parent/name\"), made from the movie's definition "
             "when it is not there yet; void when the parent is not found"},
            &Movie::clone);
    set.add({"destroy", "(path) destroys the object at the path and everything below it"}, &Movie::destroy);
    set.add({"workspace", "the workspace it plays on"}, &Movie::workspace_member);
    set.add({"children", "a vector of every object of the movie"}, &Movie::children);
    set.add({"active_button", "the button that has the focus; void when none"}, &Movie::active_button);
}

}  // namespace kvr::gui
