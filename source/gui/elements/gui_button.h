// Buttons and the button tracker of each movie.
//
// A button draws nothing itself: its children (bitmaps, texts, layouts)
// are what the player sees, and the frame-action lists of its states show
// them. Every state change hides all children first, emits the state's name
// ("up", "over", "down", "disabled") and runs that state's list, so a list
// shows exactly what its state needs. An entry is a step of the signal
// chain (gui_object.h's SignalStep): lists that select or press buttons
// whose lists come back stop more than 64 entries deep: the state is
// taken there without its signal and list. Pressing emits "pressed", runs the
// "action" list and fires the button's trigger; a held normal-mode press
// ends with "released" (pointer still over it) or "aborted".
//
// Modes: "normal" shows down only while highlighted, "toggle" flips down
// on each press, "select" presses once and stays down.
//
// The manager keeps the movie's buttons in creation order. In mouse mode
// the button under the pointer (nearest first) is highlighted and
// selected; otherwise the first selectable button is, and a controller's
// "up", "down", "left" and "right" move the selection along explicit
// neighbours or along the buttons' grid points, wrapping around. The
// scripts that state changes and presses run may destroy buttons and
// disconnect controllers: the manager is told of each button's end, and
// re-checks what it holds after each such call.
//
// Main thread only; nothing here throws but the actions and triggers run.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "gui/framework/gui_object.h"
#include "gui/framework/list_readers.h"
#include "gui/framework/workspace.h"
#include "script/checked.h"

namespace kvr {
class InputController;
}

namespace kvr::gui {

class ButtonDefinition;
class Movie;
class Trigger;

class Button : public Class<Button, Object> {
public:
    static constexpr std::uint32_t class_id = 0x7d125310;
    static constexpr std::string_view script_name = "Button";
    static void register_members(script::MemberSet& set);

    enum State : std::int32_t {
        no_state = 0,
        up_state = 1,
        over_state = 2,
        down_state = 3,
        disabled_state = 4
    };
    enum Direction : std::int32_t { up = 0, down = 1, left = 2, right = 3 };

    Button(const ButtonDefinition& definition, script::idstring type, NamespaceElement* parent,
           script::idstring name);
    ~Button() override;

    // Runs the start list, enters the first state and joins the tracker.
    void begin(const ObjectDefinition& definition) override;

    // The state from the flags; on a change children hide, the state's
    // name is emitted and its list runs.
    void refresh();
    // What the mode makes of a press, and of the end of a held one.
    void press();
    void release();
    // Press behaviour without a state change.
    void trigger();

    void select();
    // A path (from the button) to a trigger; anything else changes nothing.
    void set_trigger(script::idstring path);
    void set_enabled(bool enabled);
    void set_down(bool value);
    void set_highlighted(bool highlighted);
    bool is_down() const { return down_; }
    bool enabled() const { return enabled_; }
    bool highlighted() const { return highlighted_; }
    State state() const { return state_; }
    script::idstring mode() const { return mode_; }
    void set_mode(script::idstring mode) { mode_ = mode; }
    Trigger* trigger_object() const;
    void set_neighbour(Direction direction, Button* button) { neighbours_[direction] = button; }
    Button* neighbour(Direction direction) const { return neighbours_[direction]; }
    const std::vector<Vector2>& grid() const { return grid_; }
    void set_grid(const std::vector<Vector2>& grid) { grid_ = grid; }
    ButtonNameSet& buttons() { return buttons_; }
    void set_repeat(bool repeat) {
        repeat_given_ = true;
        repeat_ = repeat;
    }
    // Its own when given, else its trigger's definition's, else false.
    bool repeats() const;
    // Strictly inside the hit area, the point in world space.
    bool contains(const Vector3& point);
    float view_depth() const { return hit_area_.view_depth(); }
    // Shown (with every ancestor) and enabled.
    bool selectable();
    Movie* movie() const { return movie_; }

    void set_align(const Vector2& align) override;
    Vector2 align() const override;
    void set_size(const Vector2& size) override;
    Vector2 size() const override;
    Vector3 local_to_world(const Vector3& point) const override;
    Vector3 world_to_local(const Vector3& point) const override;
    void update() override;
    void update_hidden() override;
    void render(RenderDevice* device) override;
    bool trigger_slot(script::idstring slot, Object* sender) override;
    void child_added(Object* child) override;
    void child_removed(Object* child) override;

protected:
    // Tells the movie's tracker, which may select another button.
    void on_end() override;

private:
    void enter(State state);

    EmptyWorkspaceObject empty_;
    AlignWorkspaceObject hit_area_{{1.0f, 1.0f}};
    const ButtonDefinition* definition_;
    Movie* movie_;
    State state_ = no_state;
    script::idstring mode_;
    bool enabled_ = true;
    bool highlighted_ = false;
    bool down_ = false;
    std::vector<Object*> children_;
    // The trigger by its serial, so that its end is noticed.
    Object* trigger_ = nullptr;
    std::uint64_t trigger_serial_ = 0;
    std::vector<Vector2> grid_;
    std::array<Button*, 4> neighbours_{};
    ButtonNameSet buttons_;
    bool repeat_given_ = false;
    bool repeat_ = false;
};

class ButtonTracker {
public:
    explicit ButtonTracker(bool mouse_mode) : mouse_mode_(mouse_mode) {}

    void add(Button* button) { buttons_.push_back(button); }
    void update();
    void select(Button* button);
    // The movie's default set applies when neither the active button nor
    // its trigger names buttons.
    void on_button_press(InputController* controller, std::int32_t bit, ButtonNameSet& defaults);
    void on_button_repeat(InputController* controller, std::int32_t bit, ButtonNameSet& defaults);
    void on_button_destroyed(Button* button);
    void move(Button* from, Button::Direction direction);

    void set_mouse_mode(bool mouse_mode) { mouse_mode_ = mouse_mode; }
    bool mouse_mode() const { return mouse_mode_; }
    void set_pointer(const Vector3& position) {
        pointer_ = position;
        pointer_moved_ = true;
    }
    const Vector3& pointer() const { return pointer_; }
    Button* active() const { return active_; }
    const std::vector<Button*>& buttons() const { return buttons_; }

private:
    bool navigate(InputController* controller, std::int32_t bit);
    void press_active(InputController* controller, std::int32_t bit, ButtonNameSet& defaults);
    void end_held_press();
    void drop_active();
    void hover();

    std::vector<Button*> buttons_;
    std::vector<Button*> selectable_;
    Button* active_ = nullptr;
    bool mouse_mode_;
    Vector3 pointer_;
    bool pointer_moved_ = false;
    // The controller of a held press: a script may disconnect it (and so
    // destroy a GUI virtual controller) while the button is down, which
    // ends the press. held_bit_ is -1 while nothing is held.
    script::Checked<InputController> held_controller_;
    std::int32_t held_bit_ = -1;
};

}  // namespace kvr::gui
