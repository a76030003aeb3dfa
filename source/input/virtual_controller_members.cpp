// The script members of VirtualController: those of InputController, then
// add_button, add_axis, clear_connections and connect.
#include "input/virtual_controller.h"

#include <cmath>

#include "script/member_binding.h"
#include "script/variant_param.h"

namespace kvr {

namespace {

[[noreturn]] void throw_unexpected_type() {
    throw script::TSError("Unexpected type in variant call. A control is named by a text or a number");
}

}  // namespace

void VirtualController::script_connect(const script::ArgumentList& arguments) {
    if (arguments.empty()) return;
    InputController* const source = script::to_native<InputController>(arguments[0]);
    if (source == nullptr) return;
    if (source == this || source->reads_from(this)) {
        throw script::TSError("[VirtualController] Connecting \"" + source->name() + "\" to \"" + name_ +
                              "\" would make the controller read from itself");
    }
    const std::size_t count = arguments.size();
    if (count == 3) {
        connect_named(source, arguments[1].to_string(), arguments[2].to_string());
        return;
    }
    ConnectionBuilder builder(source, this);
    // A number names a control by index; one the side's controller does not
    // have is refused here rather than stored.
    auto index_of = [&](const script::Variant& control, bool button) {
        const std::int32_t index = control.as_integer();
        const InputController* side = builder.side() == 0 ? source : this;
        const std::int32_t limit = button ? side->num_buttons() : side->num_axes();
        if (builder.side() < 2 && (index < 0 || index >= limit)) {
            throw script::TSError(std::string("[VirtualController] No ") + (button ? "button " : "axis ") +
                                  std::to_string(index) + " on \"" + side->name() + "\"");
        }
        return index;
    };
    // A request refused midway connects nothing: the builder would finish
    // as the error leaves. Controls of this controller that it named were
    // made as they were read, and stay.
    struct Refusal {
        ConnectionBuilder& builder;
        bool read = false;
        ~Refusal() {
            if (!read) builder.cancel();
        }
    } refusal{builder};
    std::size_t i = 1;
    while (i < count) {
        const std::string word = arguments[i].to_string();
        if (word == "button" && i + 1 < count) {
            const script::Variant control(arguments[i + 1]);
            if (control.kind == script::Variant::kind_string) {
                builder.button(control.as_name());
            } else if (control.kind == script::Variant::kind_number) {
                builder.button(index_of(control, true));
            } else {
                throw_unexpected_type();
            }
            i += 2;
        } else if (word == "axis" && i + 1 < count) {
            const script::Variant control(arguments[i + 1]);
            if (control.kind != script::Variant::kind_string && control.kind != script::Variant::kind_number)
                throw_unexpected_type();
            const bool by_component = i + 2 < count && script::Variant(arguments[i + 2]).kind == script::Variant::kind_number;
            const std::int32_t component = by_component ? script::Variant(arguments[i + 2]).as_integer() : 0;
            if (by_component && (component < 0 || component > 2)) {
                throw script::TSError("[VirtualController] Axis component " + std::to_string(component) +
                                      " is not 0, 1 or 2");
            }
            if (control.kind == script::Variant::kind_string) {
                if (by_component)
                    builder.axis(control.as_name(), component);
                else
                    builder.axis(control.as_name());
            } else {
                const std::int32_t index = index_of(control, false);
                if (by_component)
                    builder.axis(index, component);
                else
                    builder.axis(index);
            }
            i += by_component ? 3 : 2;
        } else if (word == "range" && i + 2 < count) {
            const float min = arguments[i + 1].to_number();
            const float max = arguments[i + 2].to_number();
            // A value is mapped by dividing by the source range: an endless
            // or empty one would make every value infinite or no number.
            if (!std::isfinite(min) || !std::isfinite(max))
                throw script::TSError("[VirtualController] A range's ends must be finite numbers");
            if (builder.side() == 1 && min == max)
                throw script::TSError("[VirtualController] A source range's ends must differ");
            builder.range(min, max);
            i += 3;
        } else {
            break;
        }
    }
    refusal.read = true;
    builder.finish();
}

void VirtualController::register_members(script::MemberSet& set) {
    InputController::register_members(set);
    set.add({"add_button", "(name) adds a button bound to the name; its index"},
            &VirtualController::script_add_button);
    set.add({"add_axis", "(name) adds an axis bound to the name; its index"},
            &VirtualController::script_add_axis);
    set.add({"clear_connections", "removes every connection"}, &VirtualController::clear_connections);
    set.add({"connect",
             "(source, source_side, target_side) connects a control of the source controller to one of this "
             "controller: each side a bound name, or \"button\" control or \"axis\" control [component], "
             "optionally followed by \"range\" low high"},
            &VirtualController::script_connect);
}

}  // namespace kvr
