// The base of every input device and synthetic controller.
//
// A controller is a flat list of buttons and a flat list of axes, each
// addressed by index or by a name that scripts may bind. A button holds an
// analogue value and the flags derived from it each frame (down while the
// value is above its threshold 0.7; pressed and released on the frame's
// edges, compared against the state at the frame's start); an axis holds a
// three-component vector. Each frame the controller rebuilds the lists of
// the buttons down, pressed and released, and queues the script triggers
// (callbacks on a button's press or release) that fired; the input system
// (input.h) later runs them through deferred calls.
//
// The frame contract of a concrete update: read the device,
// clear_button_events, set_value on the buttons and store the axes,
// collect_button_events, then InputController::update (the trigger scan).
//
// Ownership: the input system owns the controllers it lists; a controller
// owns its triggers' callback references and releases them without calling
// them when it is destroyed. Controls are only appended, so indices stay
// valid for the controller's life.
//
// Failures: button_state and axis_state do not check their index (callers
// check against num_buttons / num_axes or a name lookup first). Script
// members check everything (input_controller_members.cpp).
//
// Main thread only; no locks.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "script/class.h"
#include "script/script_value.h"
#include "script/variant.h"
#include "utility/math/math_types.h"
#include "utility/objects/slot_vector.h"

namespace kvr::script {
class ScriptVector;
}  // namespace kvr::script

namespace kvr {

class InputController : public Class<InputController> {
public:
    static constexpr std::uint32_t class_id = 0x9bbf3737;
    static constexpr std::string_view script_name = "InputController";
    static void register_members(script::MemberSet& set);  // input_controller_members.cpp

    static constexpr float default_threshold = 0.7f;

    struct ButtonState {
        float value = 0.0f;
        float previous_value = 0.0f;
        bool track_edges = true;
        float threshold = default_threshold;
        bool down = false;
        bool was_down = false;
        bool pressed = false;
        bool released = false;

        // Stores the value and derives down and, while edges are tracked,
        // pressed and released against was_down; the last call in a frame
        // decides them.
        void set_value(float v) {
            value = v;
            down = v > threshold;
            if (!track_edges) return;
            pressed = down && !was_down;
            released = !down && was_down;
        }
    };

    struct AxisState {
        Vector3 value;
        Vector3 previous_value;
    };

    // Names bound to control indices: at most one name a control; the
    // empty name (id 0) means none.
    struct NameTable {
        std::map<script::idstring, std::int32_t> by_name;
        std::map<std::int32_t, script::idstring> by_index;
    };

    struct Trigger {
        std::int32_t button = -1;
        script::ScriptValue callback;
        bool on_press = true;
        std::int32_t id = -1;
    };

    InputController() = default;
    InputController(const InputController&) = delete;
    InputController& operator=(const InputController&) = delete;
    ~InputController() override = default;

    // The virtual operations of every controller.
    virtual std::string type() const = 0;
    virtual std::string name() const = 0;
    virtual bool connected() const { return true; }
    virtual void set_enabled(bool enabled);
    // The trigger scan; device classes read their device first.
    virtual void update();
    // Runs the callbacks of the triggers fired in this frame's update, from
    // the input system's queue (Input::trigger_calls), after any calls that
    // an earlier pass left there when a callback failed. Does nothing when
    // none fired.
    virtual void run_triggers();
    virtual std::int32_t num_buttons() const { return static_cast<std::int32_t>(buttons_.size()); }
    virtual ButtonState* button_state(std::int32_t index) { return &buttons_[static_cast<std::size_t>(index)]; }
    virtual std::int32_t num_axes() const { return static_cast<std::int32_t>(axes_.size()); }
    virtual AxisState* axis_state(std::int32_t index) { return &axes_[static_cast<std::size_t>(index)]; }
    // The device's own name of a control; the base answers from the bound
    // names. The axis form adds a blank and "x", "y" or "z" (component 0
    // to 2; another component throws TSError).
    virtual std::string system_button_name(std::int32_t index);
    virtual std::string system_axis_name(std::int32_t index, std::int32_t component);
    // Runs the controller's motors: side 1 the left (low-frequency) one, 2
    // the right, 3 both, at the amplitude (0 to 1) for the seconds; a
    // controller without motors ignores it.
    virtual void rumble(std::int32_t /*side*/, float /*amplitude*/, float /*duration*/) {}
    // Stops the motors of the mask (1 left, 2 right).
    virtual void stop_rumble(std::int32_t) {}
    // Drops what this controller takes from or gives to `other` (virtual
    // controllers' connections).
    virtual void forget_controller(InputController*) {}
    // Whether this controller's controls are computed, directly or through
    // others, from those of `other` (virtual controllers).
    virtual bool reads_from(const InputController*) const { return false; }

    // Frame steps (see the header's comment).
    void clear_button_events();
    bool collect_button_events();

    // Names.
    void set_control_name(NameTable& table, std::int32_t index, script::idstring name);
    std::int32_t button_index(script::idstring name) const { return index_of(button_names_, name); }
    std::int32_t axis_index(script::idstring name) const { return index_of(axis_names_, name); }
    script::idstring button_name(std::int32_t index) const { return name_of(button_names_, index); }
    script::idstring axis_name(std::int32_t index) const { return name_of(axis_names_, index); }
    // The control bound to the name; null when the name is bound to no
    // control the controller has.
    ButtonState* button_state_by_name(script::idstring name) {
        const std::int32_t index = button_index(name);
        return index >= 0 && index < num_buttons() ? button_state(index) : nullptr;
    }
    AxisState* axis_state_by_name(script::idstring name) {
        const std::int32_t index = axis_index(name);
        return index >= 0 && index < num_axes() ? axis_state(index) : nullptr;
    }
    NameTable& button_names() { return button_names_; }
    NameTable& axis_names() { return axis_names_; }
    // A script's name that no control of the table bears: said once for
    // each name (scripts ask every frame), with the nearest name it has.
    void warn_unknown_name(script::idstring name, const NameTable& table, std::string_view kind,
                           std::string_view outcome);

    // Triggers. A button index that is negative or not below num_buttons
    // makes a trigger that never fires.
    std::int32_t add_trigger(std::int32_t button, const script::ScriptValue& callback, bool on_press = true);
    std::int32_t add_release_trigger(std::int32_t button, const script::ScriptValue& callback) {
        return add_trigger(button, callback, false);
    }
    std::int32_t add_named_trigger(script::idstring name, const script::ScriptValue& callback);
    void remove_trigger(std::int32_t id);
    void clear_triggers();
    // Trigger ids stay valid until the trigger is removed; freed ids are
    // reused, the one freed last first.
    const std::vector<Trigger>& triggers() const { return triggers_.records(); }

    bool enabled() const { return enabled_; }
    bool any_button_down() const { return any_button_down_; }
    const std::vector<std::int32_t>& down_buttons() const { return down_buttons_; }
    const std::vector<std::int32_t>& pressed_buttons() const { return pressed_buttons_; }
    const std::vector<std::int32_t>& released_buttons() const { return released_buttons_; }
    const std::vector<std::uint32_t>& down_bits() const { return down_bits_; }
    const std::vector<std::uint32_t>& pressed_bits() const { return pressed_bits_; }
    const std::vector<std::uint32_t>& released_bits() const { return released_bits_; }
    const std::vector<std::int32_t>& fired_triggers() const { return fired_triggers_; }

    // Script members (input_controller_members.cpp). A control is a name
    // (looked up in the name table) or a number (an index, truncated);
    // another kind throws "Unexpected type in variant call.". A name bound
    // to an index outside the controls throws TSError.
    float script_button(const script::Variant& control);
    bool script_down(const script::Variant& control);
    bool script_pressed(const script::Variant& control);
    bool script_released(const script::Variant& control);
    Vector3 script_axis(const script::Variant& control);
    script::idstring script_button_name(int index) const { return button_name(index); }
    std::string script_system_button_name(int index) { return system_button_name(index); }
    int script_button_index(script::idstring name) const { return button_index(name); }
    void name_button(int index, script::idstring name) { set_control_name(button_names_, index, name); }
    bool has_button(const script::Variant& control);
    script::idstring script_axis_name(int index) const { return axis_name(index); }
    std::string script_system_axis_name(int index, int component) { return system_axis_name(index, component); }
    int script_axis_index(script::idstring name) const { return axis_index(name); }
    void name_axis(int index, script::idstring name) { set_control_name(axis_names_, index, name); }
    bool has_axis(const script::Variant& control);
    script::ScriptVector* down_list() const;
    script::ScriptVector* pressed_list() const;
    script::ScriptVector* released_list() const;
    int script_add_trigger(const script::Variant& control, const script::ScriptValue& callback);
    int script_add_release_trigger(const script::Variant& control, const script::ScriptValue& callback);
    void script_remove_trigger(int id) { remove_trigger(id); }
    float xaxis(int index);
    float yaxis(int index);
    bool script_enabled() const { return enabled_; }
    void script_set_enabled(bool enabled) { set_enabled(enabled); }
    std::string script_type() const { return type(); }
    std::string script_name_text() const { return name(); }
    bool script_connected() const { return connected(); }
    int script_num_buttons() const { return num_buttons(); }
    int script_num_axes() const { return num_axes(); }

protected:
    // Appends a control in its initial state; answers its index.
    std::int32_t append_button();
    std::int32_t append_axis();
    std::vector<ButtonState>& buttons() { return buttons_; }
    std::vector<AxisState>& axes() { return axes_; }
    // The frame of a device that went away: every button set to 0 (held
    // ones report released), every axis zero, then the trigger scan.
    void answer_released();

private:
    static std::int32_t index_of(const NameTable& table, script::idstring name);
    static script::idstring name_of(const NameTable& table, std::int32_t index);
    // The button (or axis) a script control names: the index, or -1 for a
    // name that no control bears or a number out of range.
    std::int32_t resolve_button(const script::Variant& control);
    std::int32_t resolve_axis(const script::Variant& control);
    std::int32_t add_script_trigger(const script::Variant& control, const script::ScriptValue& callback,
                                    bool on_press);

    std::vector<AxisState> axes_;
    std::vector<ButtonState> buttons_;
    bool enabled_ = true;
    NameTable button_names_;
    NameTable axis_names_;
    std::vector<std::uint32_t> down_bits_;
    std::vector<std::uint32_t> pressed_bits_;
    std::vector<std::uint32_t> released_bits_;
    std::vector<std::int32_t> down_buttons_;
    std::vector<std::int32_t> pressed_buttons_;
    std::vector<std::int32_t> released_buttons_;
    bool any_button_down_ = false;
    SlotMap<Trigger, &Trigger::id> triggers_;
    std::vector<std::int32_t> fired_triggers_;
    std::set<script::idstring> unknown_names_said_;
};

}  // namespace kvr
