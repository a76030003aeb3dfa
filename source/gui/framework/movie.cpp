#include "gui/framework/movie.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "gui/framework/gui_object.h"
#include "gui/framework/gui_workspace.h"
#include "gui/framework/movie_definition.h"
#include "gui/framework/workspace.h"
#include "gui/reels/gui_trigger.h"
#include "input/input_controller.h"
#include "script/libraries/script_vector.h"
#include "script/script_warning.h"
#include "utility/text/near_name.h"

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

}  // namespace

// Movie

Movie::Movie(MovieDefinition& definition, Workspace& workspace)
    : NamespaceElement(&namespace_),
      namespace_(this, this),
      definition_(&definition),
      workspace_(&workspace),
      player_(definition.reel, {this, this}),
      button_tracker_(workspace.mouse_mode()),
      activate_buttons_(definition.activate_buttons) {
    definition.preload();
}

Movie::~Movie() {
    retire();
    if (running_movie() == this) running_movie() = nullptr;
}

void Movie::on_retire() {
    leave_parent();
    dying_ = true;
    if (running_movie() == this) running_movie() = nullptr;
    // The workspace's layer may go before this movie is freed.
    for (Object* object : objects_) {
        if (WorkspaceObject* drawn = object->workspace_object()) drawn->unlink();
    }
    triggers_.clear();
    objects_.clear();
    mouse_trackers_.clear();
    mouse_visibility_.clear();
    context_objects_.clear();
    callback_object_ = {};
    destroy_children();
    // The objects' ends may have fired a trigger of this movie.
    if (running_movie() == this) running_movie() = nullptr;
}

void Movie::start() { player_.start(); }

// Each step may run scripts, which may end this movie (its workspace goes).
void Movie::update() {
    player_.update(workspace_->ticks());
    if (ended()) return;
    button_tracker_.update();
    if (ended()) return;
    fire_always_triggers();
    for (std::size_t i = 0; i < objects_.size(); ++i) objects_[i]->update();
}

// By index: a unit element spawns its unit as it draws, and the spawn's
// scripts may destroy objects or end this movie.
void Movie::render(RenderDevice* device) {
    for (std::size_t i = 0; i < objects_.size() && !ended(); ++i) objects_[i]->render(device);
}

void Movie::set_mouse_pos(const Vector3& position) {
    button_tracker_.set_pointer(position);
    if (!mouse_trackers_.empty()) {
        const Vector3 local = workspace_->world_to_local(position);
        // A tracker's move cannot change the list.
        for (Object* tracker : mouse_trackers_)
            tracker->set_position(local.x, local.y, tracker->position().z);
    }
    if (!mouse_visibility_.empty()) {
        const bool active = button_tracker_.active() != nullptr;
        // Showing a layout lays it out and emits "resized", whose scripts
        // may destroy listed objects: a copy with serials is walked.
        std::vector<std::pair<Object*, std::uint64_t>> listed;
        listed.reserve(mouse_visibility_.size());
        for (Object* object : mouse_visibility_) listed.emplace_back(object, object->serial());
        for (const auto& [object, serial] : listed) {
            if (!Object::lives(object, serial)) continue;
            const bool shown = object->mouse_visibility() == Object::mouse_visibility_over ? active : !active;
            if (shown) {
                object->show();
            } else {
                object->hide();
            }
        }
    }
}

// The buttons' scripts may disconnect the controller (destroying a GUI
// virtual controller): the triggers then hear nothing of it.
void Movie::button_pressed(InputController* controller, std::int32_t button) {
    const script::Checked<InputController> pressing(controller);
    button_tracker_.on_button_press(controller, button, activate_buttons_);
    fire_button_triggers(pressing, button);
}

void Movie::button_repeated(InputController* controller, std::int32_t button) {
    const script::Checked<InputController> pressing(controller);
    button_tracker_.on_button_repeat(controller, button, activate_buttons_);
    fire_repeat_triggers(pressing, button);
}

void Movie::button_destroyed(Button* button) {
    // Going with the movie, it selects nothing else.
    if (!dying_) button_tracker_.on_button_destroyed(button);
}

void Movie::remove_trigger(Trigger* trigger) {
    const auto found = std::find(triggers_.begin(), triggers_.end(), trigger);
    if (found != triggers_.end()) triggers_.erase(found);
}

namespace {

// Firing may make and destroy triggers: each round walks a copy and skips
// those gone meanwhile.
template <class Fires>
void fire_listed(const std::vector<Trigger*>& listed, Fires fires) {
    std::vector<std::pair<Trigger*, std::uint64_t>> round;
    round.reserve(listed.size());
    for (Trigger* trigger : listed) round.emplace_back(trigger, trigger->serial());
    for (const auto& [trigger, serial] : round) {
        if (Object::lives(trigger, serial) && trigger->shown() && fires(*trigger))
            trigger->fire(trigger->parent());
    }
}

}  // namespace

void Movie::fire_always_triggers() {
    fire_listed(triggers_, [](Trigger& trigger) { return trigger.definition().always; });
}

// Each firing may disconnect the controller: it is asked for anew.
void Movie::fire_button_triggers(const script::Checked<InputController>& controller, std::int32_t button) {
    fire_listed(triggers_, [&](Trigger& trigger) {
        InputController* pressing = controller.get();
        if (pressing == nullptr) return false;
        trigger.buttons().bits_for(pressing);
        return trigger.buttons().has(button);
    });
}

void Movie::fire_repeat_triggers(const script::Checked<InputController>& controller, std::int32_t button) {
    fire_listed(triggers_, [&](Trigger& trigger) {
        InputController* pressing = controller.get();
        if (pressing == nullptr || !trigger.definition().repeat) return false;
        trigger.buttons().bits_for(pressing);
        return trigger.buttons().has(button);
    });
}

void Movie::goto_frame(const script::ArgumentList& arguments) {
    seek_frame(player_, FrameSeek::go_to, arguments);
}

void Movie::play_to_frame(const script::ArgumentList& arguments) {
    seek_frame(player_, FrameSeek::play_to, arguments);
}

void Movie::play_back_to_frame(const script::ArgumentList& arguments) {
    seek_frame(player_, FrameSeek::play_back_to, arguments);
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

Object* Movie::get_object(const std::string& path) {
    Object* const found = namespace_.get_object(path, nullptr);
    // The making of objects on the way runs scripts, which may end the movie.
    if (found == nullptr && !ended()) say_unfound("get_object", path, nullptr);
    return found;
}

Object* Movie::clone(idstring definition, const std::string& path) {
    Object* const made = namespace_.clone(definition, path, nullptr);
    if (made == nullptr && !ended()) say_unfound("clone", path, nullptr, definition);
    return made;
}

void Movie::say_unfound(std::string_view member, std::string_view path, NamespaceElement* start,
                        idstring definition) {
    std::vector<std::string_view> known;
    for (const auto& [name, defined] : definition_->definitions) known.push_back(name.text());
    const std::string movie = "the movie \"" + definition_->name.text() + "\"";
    // A clone's parent is the path before its first "/"; the object is
    // made from the definition under it.
    std::string_view searched = path;
    if (!definition.empty()) {
        const std::size_t slash = path.find('/');
        searched = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    }
    const std::string_view unnamed = namespace_.unnamed_segment(searched, start);
    if (!unnamed.empty()) {
        const std::string owner =
            (unnamed == path ? std::string() : "the path \"" + std::string(path) + "\" of ") + movie;
        script::say_not_found("GUI", member, "object or definition", unnamed, owner, known);
    } else if (!definition.empty() && find_definition(definition) == nullptr) {
        script::say_not_found("GUI", member, "definition", definition.text(), movie, known);
    }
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

void Movie::child_removed(Object* object) {
    remove_first(objects_, object);
    // Off the workspace's layer at once: it is freed later.
    if (WorkspaceObject* drawn = object->workspace_object()) drawn->unlink();
}

ObjectDefinition* Movie::find_definition(idstring name) { return definition_->find_definition(name); }

void Movie::run_trigger(Object& trigger, Object* caller) {
    if (trigger.is_a(Trigger::class_id)) static_cast<Trigger&>(trigger).fire(caller);
}

void Movie::add_mouse_tracker(Object* object) {
    if (object == nullptr || object->retired() || ended()) return;
    if (mouse_trackers_.empty()) {
        // Placing the pointer shows and hides objects, whose scripts may
        // end this one: an ended object is never listed.
        workspace_->set_mouse_pos_local(object->position());
        if (object->retired() || ended()) return;
    }
    add_once(mouse_trackers_, object);
}

void Movie::add_mouse_visibility(Object* object) {
    if (object != nullptr && !object->retired() && !ended()) add_once(mouse_visibility_, object);
}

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
