// Controllers without a device: virtual controllers and the empty one.
//
// A VirtualController computes its buttons and axes each frame from other
// controllers' controls through connections; each maps one source control's
// value linearly from a source range onto a target range of one of its own
// controls. Every target starts each frame at 0; a target button takes the
// largest mapped value, a target axis component the mapped value of largest
// magnitude (the earlier connection wins ties). Scripts build them through
// the input system; device set-up builds the emulated pad with them.
//
// A connection whose source control does not exist (a name the source does
// not bind) contributes nothing. A connection that would make the
// controller read, directly or through other virtual controllers, from
// itself is refused: connect_named and ConnectionBuilder::finish answer
// false, the script member "connect" throws TSError. That member also
// refuses a "range" whose ends are not finite numbers, or a source range
// whose ends are equal (each value would map to an infinite one or none).
//
// An EmptyController has no controls at all; it stands where a controller
// must be present and none is attached.
//
// Ownership: connections point at controllers the input system owns; it
// tells every controller to forget a virtual controller before destroying
// it. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "input/input_controller.h"

namespace kvr {

class VirtualController : public Class<VirtualController, InputController> {
public:
    // Answers InputController's class id like every controller; this id
    // only lets the conversion to VirtualController tell it from the others.
    static constexpr std::uint32_t class_id = 0x56437472;
    static constexpr std::uint32_t answered_class_id = InputController::class_id;
    static constexpr std::string_view script_name = "VirtualController";
    static void register_members(script::MemberSet& set);  // virtual_controller_members.cpp

    struct ControlRef {
        InputController* controller = nullptr;
        std::int32_t button = -1;  // -1: the reference is to an axis
        std::int32_t axis = -1;
        std::int32_t component = 0;
    };

    struct Connection {
        ControlRef source;
        ControlRef target;
        float source_min = 0.0f;
        float source_max = 1.0f;
        float target_min = 0.0f;
        float target_max = 1.0f;
    };

    // Collects one connection request: the first control given is the
    // source (a control of `source`), the second the target (a control of
    // the virtual controller, made when a name is new). Controls given after
    // the second, and a range before the first, are ignored. finish runs at
    // destruction when it was not called.
    class ConnectionBuilder {
    public:
        ConnectionBuilder(InputController* source, VirtualController* target);
        ~ConnectionBuilder();
        ConnectionBuilder(const ConnectionBuilder&) = delete;
        ConnectionBuilder& operator=(const ConnectionBuilder&) = delete;

        ConnectionBuilder& button(std::int32_t index);
        ConnectionBuilder& button(script::idstring name);
        ConnectionBuilder& axis(std::int32_t index);
        ConnectionBuilder& axis(script::idstring name);
        ConnectionBuilder& axis(std::int32_t index, std::int32_t component);
        ConnectionBuilder& axis(script::idstring name, std::int32_t component);
        ConnectionBuilder& range(float min, float max);
        // Appends the connections when both sides are given with equal
        // widths and no cycle would form; false when nothing was appended.
        bool finish();
        // Nothing is appended, now or at destruction (a request refused
        // midway).
        void cancel() { finished_ = true; }
        // 0 before the source, 1 before the target, 2 after both.
        std::int32_t side() const { return side_; }
        // Whether finish refused the request because of a cycle.
        bool refused_cycle() const { return refused_cycle_; }

    private:
        struct Side {
            InputController* controller = nullptr;
            std::int32_t count = 0;
            std::array<ControlRef, 3> refs{};
            float min = 0.0f;
            float max = 1.0f;
        };
        Side* next_side();
        std::int32_t named_button(script::idstring name);
        std::int32_t named_axis(script::idstring name);
        void set_axis(std::int32_t index, std::int32_t first, std::int32_t count);

        std::int32_t side_ = 0;
        std::array<Side, 2> sides_;
        VirtualController* target_;
        bool finished_ = false;
        bool refused_cycle_ = false;
    };

    explicit VirtualController(std::string name);

    std::string type() const override { return "virtual"; }
    std::string name() const override { return name_; }
    void set_enabled(bool enabled) override;
    void update() override;
    void forget_controller(InputController* other) override;
    bool reads_from(const InputController* other) const override;

    std::int32_t add_button(script::idstring name);
    std::int32_t add_axis(script::idstring name);
    // Connects the source's control of one name to this controller's
    // control of another: button to button and/or whole axis to whole axis,
    // as the source binds the name. False when nothing was connected.
    bool connect_named(InputController* source, script::idstring source_name, script::idstring target_name);
    bool connect_named(InputController* source, const std::string& source_name, const std::string& target_name) {
        return connect_named(source, script::idstring(source_name), script::idstring(target_name));
    }
    void clear_connections() { connections_.clear(); }
    const std::vector<Connection>& connections() const { return connections_; }

    // Script members.
    int script_add_button(script::idstring name) { return add_button(name); }
    int script_add_axis(script::idstring name) { return add_axis(name); }
    void script_connect(const script::ArgumentList& arguments);

private:
    // Steps 2 to 5 of the frame: the targets recomputed from the sources.
    void recompute();

    std::vector<Connection> connections_;
    std::string name_;
};

class EmptyController final : public InputController {
public:
    std::string type() const override { return "empty"; }
    std::string name() const override { return "no name"; }
    void update() override {}
};

}  // namespace kvr
