#include "gui/elements/gui_button.h"

#include <algorithm>
#include <cfloat>
#include <utility>

#include "gui/framework/movie.h"
#include "gui/framework/movie_definition.h"
#include "gui/reels/gui_trigger.h"
#include "input/input_controller.h"
#include "script/interned_name.h"
#include "script/member_binding.h"

namespace kvr::gui {

using script::idstring;
using script::interned;

namespace {

// Layouts go first among a button's children.
constexpr std::uint32_t button_layout_class_id = 0xc6130fec;

// The button states being entered now (SignalStep).
int entering_depth = 0;

idstring state_name(Button::State state) {
    static const idstring names[] = {idstring(), interned<"up">(), interned<"over">(), interned<"down">(),
                                     interned<"disabled">()};
    return names[state];
}

}  // namespace

Button::Button(const ButtonDefinition& definition, idstring type, NamespaceElement* parent, idstring name)
    : Class(type, parent, &empty_, name),
      definition_(&definition),
      movie_(gui::movie(parent)),
      mode_(definition.mode),
      grid_(definition.grid),
      buttons_(definition.buttons),
      repeat_given_(definition.has_repeat),
      repeat_(definition.repeat) {
    attach_below(parent);
    hit_area_.set_parent(&empty_);
    apply_definition(definition);
}

Button::~Button() { retire(); }

void Button::begin(const ObjectDefinition& definition) {
    Object::begin(definition);
    if (retired()) return;
    const auto start = definition_->states.find(interned<"start">());
    if (start != definition_->states.end() && !run_actions(start->second, {movie_, this})) return;
    // Enabled stays true either way: the first refresh goes by the flags.
    enter(definition_->enabled ? up_state : disabled_state);
    if (retired()) return;
    if (movie_ != nullptr && !movie_->ended()) movie_->button_tracker().add(this);
}

void Button::on_end() {
    if (movie_ != nullptr) movie_->button_destroyed(this);
}

namespace {

// The objects with their serials, read while they are known to live: a
// serial read after a call that may destroy would come from freed memory.
std::vector<std::pair<Object*, std::uint64_t>> with_serials(const std::vector<Object*>& objects) {
    std::vector<std::pair<Object*, std::uint64_t>> listed;
    listed.reserve(objects.size());
    for (Object* object : objects) listed.emplace_back(object, object->serial());
    return listed;
}

}  // namespace

void Button::enter(State state) {
    // A state's list may select or press buttons whose lists select this
    // one back: each entry is a step of the signal chain. One refused still
    // takes the state, so that it follows the flags as refresh expects.
    const SignalStep step(
        entering_depth,
        [&] {
            return "State \"" + state_name(state).text() + "\" of " + object_in_movie(*this) +
                   " taken without its signal and list";
        },
        "buttons enter each other's states");
    if (!step.taken()) {
        state_ = state;
        return;
    }
    const std::uint64_t own = serial();
    for (const auto& [child, child_serial] : with_serials(children_)) {
        if (!Object::lives(this, own)) return;
        if (Object::lives(child, child_serial)) child->hide();
    }
    state_ = state;
    emit(state_name(state));
    if (!Object::lives(this, own)) return;
    const auto list = definition_->states.find(state_name(state));
    if (list == definition_->states.end()) return;
    run_actions(list->second, {movie_, this});
}

void Button::refresh() {
    State state = up_state;
    if (!enabled_) {
        state = disabled_state;
    } else if (down_ && (highlighted_ || mode_ != interned<"normal">())) {
        state = down_state;
    } else if (highlighted_) {
        state = over_state;
    }
    if (state != state_) enter(state);
}

void Button::trigger() {
    const std::uint64_t own = serial();
    emit(interned<"pressed">());
    if (!Object::lives(this, own)) return;
    const auto list = definition_->states.find(interned<"action">());
    if (list != definition_->states.end() && !run_actions(list->second, {movie_, this})) return;
    if (Trigger* fired = trigger_object()) fired->fire(this);
}

void Button::press() {
    const std::uint64_t own = serial();
    if (mode_ == interned<"normal">()) {
        trigger();
        if (!Object::lives(this, own)) return;
        down_ = true;
    } else if (mode_ == interned<"toggle">()) {
        trigger();
        if (!Object::lives(this, own)) return;
        down_ = !down_;
    } else if (mode_ == interned<"select">()) {
        if (!down_) trigger();
        if (!Object::lives(this, own)) return;
        down_ = true;
    }
    refresh();
}

void Button::release() {
    if (mode_ == interned<"normal">()) {
        const std::uint64_t own = serial();
        emit(highlighted_ ? interned<"released">() : interned<"aborted">());
        if (!Object::lives(this, own)) return;
        down_ = false;
    }
    refresh();
}

void Button::select() {
    if (movie_ != nullptr) movie_->button_tracker().select(this);
}

Trigger* Button::trigger_object() const {
    return trigger_ != nullptr && Object::lives(trigger_, trigger_serial_) ? static_cast<Trigger*>(trigger_)
                                                                           : nullptr;
}

void Button::set_trigger(idstring path) {
    Namespace* names = name_space();
    // The trigger may be made now; its making may end this button.
    NamespaceElement* element = names != nullptr ? names->find_element(path.text(), this) : nullptr;
    if (retired()) return;
    Object* found = element != nullptr ? element->object() : nullptr;
    if (found == nullptr || !found->is_a(trigger_class_id)) return;
    trigger_ = found;
    trigger_serial_ = found->serial();
}

void Button::set_enabled(bool enabled) {
    enabled_ = enabled;
    refresh();
}

void Button::set_down(bool value) {
    down_ = value;
    refresh();
}

void Button::set_highlighted(bool highlighted) {
    highlighted_ = highlighted;
    refresh();
}

bool Button::repeats() const {
    if (repeat_given_) return repeat_;
    const Trigger* fired = trigger_object();
    return fired != nullptr && fired->definition().repeat;
}

bool Button::contains(const Vector3& point) {
    Matrix4 inverse = hit_area_.world_transform();
    inverse.invert();
    const Vector3 local = Vector3::transform(point, inverse);
    const Vector2& area = *hit_area_.size();
    return local.x > 0.0f && local.x < area.x && local.y > 0.0f && local.y < area.y;
}

bool Button::selectable() { return enabled_ && Namespace::is_shown(this); }

void Button::set_align(const Vector2& align) { hit_area_.set_align(align); }

Vector2 Button::align() const { return hit_area_.align(); }

void Button::set_size(const Vector2& size) { hit_area_.set_size(size); }

Vector2 Button::size() const { return *hit_area_.size(); }

Vector3 Button::local_to_world(const Vector3& point) const {
    return Vector3::transform(point, hit_area_.world_transform());
}

Vector3 Button::world_to_local(const Vector3& point) const {
    Matrix4 inverse = hit_area_.world_transform();
    inverse.invert();
    return Vector3::transform(point, inverse);
}

void Button::update() {
    empty_.apply_animation();
    hit_area_.apply_animation();
    if (is_hidden()) {
        update_hidden();
        return;
    }
    // A child's update may destroy its siblings or this button.
    const std::uint64_t own = serial();
    for (const auto& [child, child_serial] : with_serials(children_)) {
        if (!Object::lives(this, own)) return;
        if (Object::lives(child, child_serial)) child->update();
    }
}

void Button::update_hidden() {
    const std::uint64_t own = serial();
    for (Object* child : std::vector<Object*>(children_)) {
        if (!Object::lives(this, own)) return;
        if (std::find(children_.begin(), children_.end(), child) != children_.end()) child->update_hidden();
    }
}

// By index: a unit child spawns its unit as it draws, and the spawn's
// scripts may destroy children or this button.
void Button::render(RenderDevice* device) {
    if (is_hidden()) return;
    for (std::size_t i = 0; i < children_.size() && !retired(); ++i) children_[i]->render(device);
}

bool Button::trigger_slot(idstring slot, Object* sender) {
    const std::uint64_t own = serial();
    if (Object::trigger_slot(slot, sender)) return true;
    if (!Object::lives(this, own)) return false;
    if (slot == interned<"select">()) {
        select();
    } else if (slot == interned<"disable">()) {
        set_enabled(false);
    } else if (slot == interned<"enable">()) {
        set_enabled(true);
    } else if (slot == interned<"down">()) {
        set_down(true);
    } else if (slot == interned<"up">()) {
        set_down(false);
    } else {
        return false;
    }
    return true;
}

void Button::child_added(Object* child) {
    if (std::find(children_.begin(), children_.end(), child) != children_.end()) return;
    if (WorkspaceObject* drawn = child->workspace_object()) drawn->set_parent(&hit_area_);
    if (child->is_a(button_layout_class_id)) {
        children_.insert(children_.begin(), child);
    } else {
        children_.push_back(child);
    }
}

void Button::child_removed(Object* child) {
    const auto found = std::find(children_.begin(), children_.end(), child);
    if (found == children_.end()) return;
    children_.erase(found);
    if (WorkspaceObject* drawn = child->workspace_object()) drawn->set_parent(nullptr);
}

void Button::register_members(script::MemberSet& set) {
    Object::register_members(set);
    set.add({"select", "gives the button the focus"}, &Button::select);
    set.add(
        {"trigger",
         "acts as a press (emits \"pressed\", runs its action and its trigger) without changing its state"},
        &Button::trigger);
    set.add({"set_trigger", "(path) the trigger its presses fire, by path from the button"},
            &Button::set_trigger);
    set.add({"set_enabled", "(enabled) whether it can be pressed (off: shown \"disabled\")"},
            &Button::set_enabled);
    set.add({"set_down", "(down) shows it down or up"}, &Button::set_down);
    set.add({"is_down", "whether it is down"}, &Button::is_down);
}

Object* ButtonDefinition::create(idstring definition, NamespaceElement* parent, idstring instance) {
    return new Button(*this, definition, parent, instance);
}

// ButtonTracker

void ButtonTracker::update() {
    selectable_.clear();
    for (Button* button : buttons_) {
        if (button->selectable()) selectable_.push_back(button);
    }
    if (active_ != nullptr && !active_->selectable()) {
        move(active_, Button::down);
        if (active_ != nullptr && !active_->selectable()) move(active_, Button::right);
        if (active_ != nullptr && !active_->selectable()) {
            end_held_press();
            drop_active();
        }
    }
    if (!mouse_mode_ && active_ == nullptr && !selectable_.empty()) select(selectable_.front());
    if (held_bit_ >= 0) {
        // A controller that went while held ends the press as a release.
        InputController* held = held_controller_.get();
        if (held == nullptr || (held_bit_ < held->num_buttons() && !held->button_state(held_bit_)->down))
            end_held_press();
    }
    if (mouse_mode_ && pointer_moved_) {
        hover();
        pointer_moved_ = false;
    }
}

void ButtonTracker::drop_active() {
    Button* old = active_;
    active_ = nullptr;
    if (old != nullptr) old->set_highlighted(false);
}

void ButtonTracker::end_held_press() {
    const bool held = held_bit_ >= 0;
    held_controller_.reset();
    held_bit_ = -1;
    if (held && active_ != nullptr) active_->release();
}

void ButtonTracker::select(Button* button) {
    if (button == active_) return;
    // Ending the press and dropping the highlight run scripts, which may
    // destroy the button to select.
    const std::uint64_t serial = button != nullptr ? button->serial() : 0;
    if (held_bit_ >= 0) end_held_press();
    drop_active();
    if (button != nullptr && !Object::lives(button, serial)) return;
    active_ = button;
    if (button != nullptr && !mouse_mode_) button->set_highlighted(true);
}

void ButtonTracker::hover() {
    if (held_bit_ >= 0 && active_ != nullptr) {
        const bool inside = active_->contains(pointer_);
        if (inside != active_->highlighted()) active_->set_highlighted(inside);
        return;
    }
    // The nearest under the pointer; the first of equal depths.
    Button* under = nullptr;
    float nearest = FLT_MAX;
    for (Button* button : selectable_) {
        if (!button->contains(pointer_)) continue;
        const float depth = button->view_depth();
        if (depth < nearest) {
            under = button;
            nearest = depth;
        }
    }
    if (under == active_) return;
    // The one left loses its highlight before the one entered gains it;
    // both run scripts, which may destroy the one entered.
    const std::uint64_t serial = under != nullptr ? under->serial() : 0;
    drop_active();
    if (under == nullptr || !Object::lives(under, serial)) return;
    under->set_highlighted(true);
    if (Object::lives(under, serial)) select(under);
}

void ButtonTracker::move(Button* from, Button::Direction direction) {
    if (mouse_mode_ || from == nullptr) return;
    // Explicit neighbours first; a cycle of unselectable ones ends the move.
    Button* at = from;
    for (std::size_t steps = 0; at->neighbour(direction) != nullptr; ++steps) {
        if (steps > buttons_.size()) return;
        Button* next = at->neighbour(direction);
        if (next->selectable()) {
            select(next);
            return;
        }
        at = next;
    }
    const bool vertical = direction == Button::up || direction == Button::down;
    const bool forward = direction == Button::down || direction == Button::right;
    const Vector3 position = at->position();
    const Vector2 origin = at->grid().empty() ? Vector2{position.x, position.y} : at->grid().front();
    const float origin_line = vertical ? origin.x : origin.y;
    const float origin_along = vertical ? origin.y : origin.x;
    Button* beyond = nullptr;
    float beyond_at = 0.0f;
    Button* wrapped = nullptr;
    float wrapped_at = 0.0f;
    for (Button* button : selectable_) {
        if (button == at) continue;
        const Vector3 own = button->position();
        std::vector<Vector2> points = button->grid();
        if (points.empty()) points.push_back({own.x, own.y});
        for (const Vector2& point : points) {
            if ((vertical ? point.x : point.y) != origin_line) continue;
            const float along = vertical ? point.y : point.x;
            const bool ahead = forward ? along > origin_along : along < origin_along;
            const auto better = [&](float than) { return forward ? along < than : along > than; };
            if (ahead && (beyond == nullptr || better(beyond_at))) {
                beyond = button;
                beyond_at = along;
            }
            if (wrapped == nullptr || better(wrapped_at)) {
                wrapped = button;
                wrapped_at = along;
            }
        }
    }
    Button* winner = beyond != nullptr ? beyond : wrapped;
    if (winner != nullptr) select(winner);
}

bool ButtonTracker::navigate(InputController* controller, std::int32_t bit) {
    static const idstring names[] = {interned<"up">(), interned<"down">(), interned<"left">(),
                                     interned<"right">()};
    for (std::int32_t direction = 0; direction < 4; ++direction) {
        if (controller->button_index(names[direction]) != bit) continue;
        move(active_, static_cast<Button::Direction>(direction));
        return true;
    }
    return false;
}

void ButtonTracker::press_active(InputController* controller, std::int32_t bit, ButtonNameSet& defaults) {
    if (active_ == nullptr) return;
    ButtonNameSet* set = &defaults;
    Trigger* fired = active_->trigger_object();
    if (!active_->buttons().names().empty()) {
        set = &active_->buttons();
    } else if (fired != nullptr && !fired->buttons().names().empty()) {
        set = &fired->buttons();
    }
    set->bits_for(controller);
    if (!set->has(bit)) return;
    Button* pressed = active_;
    held_controller_.reset(controller);
    held_bit_ = bit;
    pressed->press();
}

void ButtonTracker::on_button_press(InputController* controller, std::int32_t bit, ButtonNameSet& defaults) {
    if (controller == nullptr) return;
    // Moving the selection runs scripts, which may disconnect the controller.
    const script::Checked<InputController> pressing(controller);
    navigate(controller, bit);
    if (pressing) press_active(controller, bit, defaults);
}

void ButtonTracker::on_button_repeat(InputController* controller, std::int32_t bit, ButtonNameSet& defaults) {
    if (controller == nullptr) return;
    const script::Checked<InputController> pressing(controller);
    navigate(controller, bit);
    if (pressing && active_ != nullptr && active_->repeats()) press_active(controller, bit, defaults);
}

void ButtonTracker::on_button_destroyed(Button* button) {
    std::erase(selectable_, button);
    std::erase(buttons_, button);
    for (Button* other : buttons_) {
        for (std::int32_t direction = 0; direction < 4; ++direction) {
            const auto d = static_cast<Button::Direction>(direction);
            if (other->neighbour(d) == button) other->set_neighbour(d, nullptr);
        }
    }
    if (button != active_) return;
    // The going button runs nothing more: its press and highlight are just
    // forgotten.
    held_controller_.reset();
    held_bit_ = -1;
    active_ = nullptr;
    move(button, Button::down);
    if (active_ == nullptr) move(button, Button::right);
}

}  // namespace kvr::gui
