#include "input/virtual_controller.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kvr {

namespace {

float* component_of(Vector3& v, std::int32_t component) {
    switch (component) {
        case 0:
            return &v.x;
        case 1:
            return &v.y;
        case 2:
            return &v.z;
        default:
            return nullptr;
    }
}

// The button the reference names, or null when the controller has no such
// control (references are stored unchecked).
InputController::ButtonState* button_of(const VirtualController::ControlRef& ref) {
    if (ref.controller == nullptr || ref.button < 0 || ref.button >= ref.controller->num_buttons()) return nullptr;
    return ref.controller->button_state(ref.button);
}

float* axis_component_of(const VirtualController::ControlRef& ref) {
    if (ref.controller == nullptr || ref.button != -1 || ref.axis < 0 || ref.axis >= ref.controller->num_axes())
        return nullptr;
    return component_of(ref.controller->axis_state(ref.axis)->value, ref.component);
}

}  // namespace

// ConnectionBuilder

VirtualController::ConnectionBuilder::ConnectionBuilder(InputController* source, VirtualController* target)
    : target_(target) {
    sides_[0].controller = source;
    sides_[1].controller = target;
}

VirtualController::ConnectionBuilder::~ConnectionBuilder() { finish(); }

VirtualController::ConnectionBuilder::Side* VirtualController::ConnectionBuilder::next_side() {
    if (side_ >= 2) return nullptr;
    return &sides_[static_cast<std::size_t>(side_++)];
}

std::int32_t VirtualController::ConnectionBuilder::named_button(script::idstring name) {
    if (side_ == 0) return sides_[0].controller != nullptr ? sides_[0].controller->button_index(name) : -1;
    const std::int32_t index = target_->button_index(name);
    return index >= 0 ? index : target_->add_button(name);
}

std::int32_t VirtualController::ConnectionBuilder::named_axis(script::idstring name) {
    if (side_ == 0) return sides_[0].controller != nullptr ? sides_[0].controller->axis_index(name) : -1;
    const std::int32_t index = target_->axis_index(name);
    return index >= 0 ? index : target_->add_axis(name);
}

VirtualController::ConnectionBuilder& VirtualController::ConnectionBuilder::button(std::int32_t index) {
    if (Side* side = next_side()) {
        side->count = 1;
        side->refs[0] = ControlRef{side->controller, index, -1, 0};
        side->min = 0.0f;
        side->max = 1.0f;
    }
    return *this;
}

VirtualController::ConnectionBuilder& VirtualController::ConnectionBuilder::button(script::idstring name) {
    if (side_ >= 2) return *this;
    return button(named_button(name));
}

void VirtualController::ConnectionBuilder::set_axis(std::int32_t index, std::int32_t first, std::int32_t count) {
    if (Side* side = next_side()) {
        side->count = count;
        for (std::int32_t i = 0; i < count; ++i)
            side->refs[static_cast<std::size_t>(i)] = ControlRef{side->controller, -1, index, first + i};
        side->min = -1.0f;
        side->max = 1.0f;
    }
}

VirtualController::ConnectionBuilder& VirtualController::ConnectionBuilder::axis(std::int32_t index) {
    set_axis(index, 0, 3);
    return *this;
}

VirtualController::ConnectionBuilder& VirtualController::ConnectionBuilder::axis(script::idstring name) {
    if (side_ < 2) set_axis(named_axis(name), 0, 3);
    return *this;
}

VirtualController::ConnectionBuilder& VirtualController::ConnectionBuilder::axis(std::int32_t index,
                                                                                std::int32_t component) {
    set_axis(index, component, 1);
    return *this;
}

VirtualController::ConnectionBuilder& VirtualController::ConnectionBuilder::axis(script::idstring name,
                                                                                std::int32_t component) {
    if (side_ < 2) set_axis(named_axis(name), component, 1);
    return *this;
}

VirtualController::ConnectionBuilder& VirtualController::ConnectionBuilder::range(float min, float max) {
    if (side_ > 0) {
        Side& side = sides_[static_cast<std::size_t>(side_ - 1)];
        side.min = min;
        side.max = max;
    }
    return *this;
}

bool VirtualController::ConnectionBuilder::finish() {
    if (finished_) return false;
    finished_ = true;
    const Side& source = sides_[0];
    const Side& target = sides_[1];
    if (side_ != 2 || source.count != target.count || source.count <= 0) return false;
    if (source.controller == target_ || (source.controller != nullptr && source.controller->reads_from(target_))) {
        refused_cycle_ = true;
        return false;
    }
    for (std::int32_t i = 0; i < source.count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        target_->connections_.push_back(
            Connection{source.refs[k], target.refs[k], source.min, source.max, target.min, target.max});
    }
    return true;
}

// VirtualController

VirtualController::VirtualController(std::string name) : name_(std::move(name)) {}

std::int32_t VirtualController::add_button(script::idstring name) {
    const std::int32_t index = append_button();
    set_control_name(button_names(), index, name);
    return index;
}

std::int32_t VirtualController::add_axis(script::idstring name) {
    const std::int32_t index = append_axis();
    set_control_name(axis_names(), index, name);
    return index;
}

void VirtualController::recompute() {
    clear_button_events();
    for (const Connection& connection : connections_) {
        if (ButtonState* button = button_of(connection.target)) {
            button->set_value(0.0f);
        } else if (float* component = axis_component_of(connection.target)) {
            *component = 0.0f;
        }
    }
    for (const Connection& connection : connections_) {
        float in;
        if (const ButtonState* button = button_of(connection.source)) {
            in = button->value;
        } else if (const float* component = axis_component_of(connection.source)) {
            in = *component;
        } else {
            continue;
        }
        const float out = connection.target_min + (in - connection.source_min) /
                                                      (connection.source_max - connection.source_min) *
                                                      (connection.target_max - connection.target_min);
        if (ButtonState* button = button_of(connection.target)) {
            if (out > button->value) button->set_value(out);
        } else if (float* component = axis_component_of(connection.target)) {
            if (std::fabs(out) > std::fabs(*component)) *component = out;
        }
    }
    collect_button_events();
}

void VirtualController::update() {
    if (!enabled()) {
        clear_button_events();
        collect_button_events();
        return;
    }
    recompute();
    InputController::update();
}

void VirtualController::set_enabled(bool enabled) {
    const bool was_enabled = this->enabled();
    InputController::set_enabled(enabled);
    if (!was_enabled && enabled) recompute();
}

void VirtualController::forget_controller(InputController* other) {
    std::erase_if(connections_, [other](const Connection& connection) {
        return connection.source.controller == other || connection.target.controller == other;
    });
}

bool VirtualController::reads_from(const InputController* other) const {
    // Each controller is looked at once: walking every path instead costs
    // the product of the connection counts along a chain.
    std::vector<const VirtualController*> pending{this};
    std::unordered_set<const InputController*> seen{this};
    while (!pending.empty()) {
        const VirtualController* const reader = pending.back();
        pending.pop_back();
        for (const Connection& connection : reader->connections_) {
            const InputController* const source = connection.source.controller;
            if (source == nullptr) continue;
            if (source == other) return true;
            if (!seen.insert(source).second) continue;
            if (const auto* virtual_source = dynamic_cast<const VirtualController*>(source)) {
                pending.push_back(virtual_source);
            } else if (source->reads_from(other)) {
                return true;
            }
        }
    }
    return false;
}

bool VirtualController::connect_named(InputController* source, script::idstring source_name,
                                      script::idstring target_name) {
    if (source == nullptr) return false;
    bool connected = false;
    if (source->button_index(source_name) >= 0) {
        ConnectionBuilder builder(source, this);
        connected = builder.button(source_name).button(target_name).finish();
    }
    if (source->axis_index(source_name) >= 0) {
        ConnectionBuilder builder(source, this);
        connected = builder.axis(source_name).axis(target_name).finish() || connected;
    }
    return connected;
}

}  // namespace kvr
