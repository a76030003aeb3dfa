#include "gui/movie.h"

#include <algorithm>
#include <cmath>

#include "gui/gui_object.h"
#include "gui/gui_workspace.h"
#include "gui/movie_definition.h"
#include "gui/workspace.h"
#include "input/input_controller.h"
#include "script/libraries/script_vector.h"

namespace kvr::gui {

using script::idstring;

namespace {

// The class id of layouts, which go first in the top-level list.
constexpr std::uint32_t layout_class_id = 0xc6130fec;

void remove_first(std::vector<Object*>& list, Object* object) {
    const auto found = std::find(list.begin(), list.end(), object);
    if (found != list.end()) list.erase(found);
}

void add_once(std::vector<Object*>& list, Object* object) {
    if (std::find(list.begin(), list.end(), object) == list.end()) list.push_back(object);
}

// A number is a frame (truncated towards zero); anything else names a label.
template <class ByNumber, class ByLabel>
void frame_argument(const script::ArgumentList& arguments, ByNumber by_number, ByLabel by_label) {
    if (arguments.empty()) return;
    const script::ScriptValue& first = arguments.front();
    if (first.class_index() == script::detail::number_class_index) {
        by_number(static_cast<std::int32_t>(std::trunc(first.to_number())));
    } else {
        by_label(idstring(first.to_string()));
    }
}

}  // namespace

// Movie

Movie::Movie(MovieDefinition& definition, Workspace& workspace)
    : NamespaceElement(&namespace_),
      namespace_(this, this),
      definition_(&definition),
      workspace_(&workspace),
      player_(definition.reel, {this, this}),
      tracker_(workspace.mouse_mode()),
      activate_buttons_(definition.activate_buttons) {
    definition.preload();
}

Movie::~Movie() {
    for (const auto& [name, child] : NamespaceElement::children()) {
        if (Object* object = child != nullptr ? child->object() : nullptr) remove_first(objects_, object);
    }
    dying_ = true;
    objects_.clear();
    mouse_trackers_.clear();
    mouse_visibility_.clear();
    context_objects_.clear();
    callback_object_ = {};
    destroy_children();
}

void Movie::start() { player_.start(); }

void Movie::update() {
    player_.update(workspace_->ticks());
    tracker_.update();
    for (std::size_t i = 0; i < objects_.size(); ++i) objects_[i]->update();
}

void Movie::render(RenderDevice* device) {
    for (Object* object : objects_) object->render(device);
}

void Movie::set_mouse_pos(const Vector3& position) {
    tracker_.set_pointer(position);
    if (!mouse_trackers_.empty()) {
        const Vector3 local = workspace_->world_to_local(position);
        // A tracker's move cannot change the list.
        for (Object* tracker : mouse_trackers_) tracker->set_position(local.x, local.y, tracker->position().z);
    }
    if (!mouse_visibility_.empty()) {
        const bool active = tracker_.active_button() != nullptr;
        for (Object* object : mouse_visibility_) {
            const bool shown = object->mouse_visibility() == Object::mouse_visibility_over ? active : !active;
            if (shown) {
                object->show();
            } else {
                object->hide();
            }
        }
    }
}

void Movie::button_pressed(InputController* controller, std::int32_t button) {
    tracker_.press(controller, button, activate_buttons_.bits_for(controller));
}

void Movie::button_repeated(InputController* controller, std::int32_t button) {
    tracker_.repeat(controller, button, activate_buttons_.bits_for(controller));
}

void Movie::goto_frame(const script::ArgumentList& arguments) {
    frame_argument(
        arguments, [this](std::int32_t n) { player_.goto_frame(n); },
        [this](idstring label) { player_.goto_label(label); });
}

void Movie::play_to_frame(const script::ArgumentList& arguments) {
    frame_argument(
        arguments, [this](std::int32_t n) { player_.play_to_frame(n); },
        [this](idstring label) { player_.play_to_label(label); });
}

void Movie::play_back_to_frame(const script::ArgumentList& arguments) {
    frame_argument(
        arguments, [this](std::int32_t n) { player_.play_back_to_frame(n); },
        [this](idstring label) { player_.play_back_to_label(label); });
}

script::ScriptValue Movie::invoke_callback(idstring member, script::ArgumentList arguments) {
    if (!callback_object_.to_bool() || !callback_object_.has_member(member)) return {};
    // A copy: the call may set another callback object.
    const script::ScriptValue object = callback_object_;
    return object.call_method(member, arguments);
}

void Movie::post_callback(idstring member, script::ArgumentList arguments) {
    if (!callback_object_.to_bool() || !callback_object_.has_member(member)) return;
    workspace_->deferred_calls().push(script::DeferredCall(callback_object_, member, std::move(arguments)));
}

Object* Movie::get_object(const std::string& path) { return namespace_.get_object(path, nullptr); }

Object* Movie::clone(idstring definition, const std::string& path) {
    return namespace_.clone(definition, path, nullptr);
}

void Movie::destroy(const std::string& path) { namespace_.destroy_path(path, nullptr); }

script::ScriptVector* Movie::children() { return namespace_.children(nullptr); }

void Movie::child_added(Object* object) {
    if (std::find(objects_.begin(), objects_.end(), object) != objects_.end()) return;
    if (WorkspaceObject* drawn = object->workspace_object()) drawn->set_parent(&workspace_->layer());
    if (object->is_a(layout_class_id)) {
        objects_.insert(objects_.begin(), object);
    } else {
        objects_.push_back(object);
    }
}

void Movie::child_removed(Object* object) { remove_first(objects_, object); }

ObjectDefinition* Movie::find_definition(idstring name) { return definition_->find_definition(name); }

void Movie::run_trigger(Object& /*trigger*/, Object* /*caller*/) {
    // Triggers come with their element; no object of this movie is one yet.
}

void Movie::add_mouse_tracker(Object* object) {
    if (mouse_trackers_.empty()) workspace_->set_mouse_pos_local(object->position());
    add_once(mouse_trackers_, object);
}

void Movie::add_mouse_visibility(Object* object) { add_once(mouse_visibility_, object); }

void Movie::remove_mouse_tracker(Object* object) { remove_first(mouse_trackers_, object); }

void Movie::remove_mouse_visibility(Object* object) { remove_first(mouse_visibility_, object); }

bool Movie::pixel_mode() const { return workspace_->pixel_placed(); }

void Movie::object_destroyed(Object* object) {
    if (dying_) return;
    remove_first(objects_, object);
    std::erase(mouse_trackers_, object);
    std::erase(mouse_visibility_, object);
    // Kept in place: each trigger pops its own entry.
    std::replace(context_objects_.begin(), context_objects_.end(), object, static_cast<Object*>(nullptr));
}

}  // namespace kvr::gui
