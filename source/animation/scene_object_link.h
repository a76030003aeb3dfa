// A controller's link to a scene node that it reads but does not own: the
// target, object and up object of look-at and alignment controllers.
//
// The node may be destroyed while the controller lives, so the link does
// not trust its pointer alone. It also holds a script value of the node
// (script/library_helper.h): the node's slot in the script handle table,
// which forgets the node when the node is destroyed. get() asks that slot
// first and answers null once the node is gone; the controller then treats
// the reference as empty instead of reading freed memory. The value keeps
// the slot (not the node) alive while the link holds it; a node that had no
// handle yet gets one when it is linked.
//
// Only animatables with a place in a scene (Animatable::scene_world_transform)
// that scripts can see (script::LibraryHelper) can be linked; scene nodes
// are both. Anything else leaves the link empty, as a reference of the
// wrong class does.
//
// While an archive loads, request_link asks the reference map to fill a
// link when the object of an id is read (id 0: the link empties at once).
// The link must stay where it is until the map resolves it.
//
// Main thread only, like the handle table.
#pragma once

#include <cstdint>

#include "script/script_value.h"

namespace kvr {

class Animatable;
class ReferenceMap;

class SceneObjectLink {
public:
    // Links the object; null or an object that cannot be linked empties
    // the link. Answers whether the link holds the object.
    bool set(Animatable* object);
    void reset();

    // The object; null when the link is empty or the object was destroyed.
    Animatable* get() const { return object_ != nullptr && handle_.to_bool() ? object_ : nullptr; }

private:
    Animatable* object_ = nullptr;
    script::ScriptValue handle_;
};

void request_link(ReferenceMap& references, std::uint32_t id, SceneObjectLink& link);

}  // namespace kvr
