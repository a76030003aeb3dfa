// The target camera: a controller that places the camera from two followed
// things, a camera object and a target object (script values: a scene
// object, a unit, a position, or nothing), through two chains of small
// controllers read from its description (target_camera_controllers.h).
//
// Each frame the target chain moves the director's target position from
// where it stood, relative to the target object's frame, and the camera
// chain moves the director's camera position, relative to the camera
// object's frame with the target's frame as the other frame; the up vector
// runs through the target chain's up evaluation from (0, 0, 1). After a
// cut (and on the first frame) the chains run without smoothing.
//
// Description: a "camera" element of type "target" with "camera" and
// "target" children (chain offsets "local_offset", "world_offset") holding
// "controller" elements. A controller element with an unknown or missing
// type makes no controller and is dropped from the chain (its smoothing is
// still read, so a bad formula still throws). Each camera keeps a deep copy
// of its description; when the camera database's change count moves, the
// copy is taken again by name (offsets and parameters set since are lost),
// or kept when the name is gone or of another kind. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game/cameras/camera_controller.h"
#include "game/cameras/camera_handlers.h"
#include "game/cameras/target_camera_controllers.h"
#include "script/script_value.h"

namespace kvr {
class Timer;
}  // namespace kvr

struct ControllerChain {
    struct Entry {
        std::unique_ptr<target_camera::Controller> controller;
        target_camera::Smoothing smoothing;
    };

    ControllerChain() = default;
    ControllerChain(const ControllerChain& other);
    ControllerChain& operator=(const ControllerChain& other);
    ControllerChain(ControllerChain&&) = default;
    ControllerChain& operator=(ControllerChain&&) = default;

    // The frame's axes, its position moved by the offsets.
    kvr::Matrix4 anchor(const kvr::Matrix4& frame) const;
    // Appends the element's controllers; reads its offsets.
    void load(const kvr::XMLNode& element);

    kvr::Vector3 local_offset;
    kvr::Vector3 world_offset;
    std::vector<Entry> entries;
};

struct TargetCameraInfo : CameraControllerInfo {
    ControllerChain camera;
    ControllerChain target;
    kvr::script::idstring name;

    void load(const kvr::XMLNode& element) override;
    // Every controller of that name (target chain, then camera chain) and
    // its smoothing get the parameter.
    void set_controller_parameter(kvr::script::idstring controller, kvr::script::idstring parameter,
                                  const kvr::script::ScriptValue& value);
    // The first non-void answer of a controller of that name; void when
    // none answers.
    kvr::script::ScriptValue controller_parameter(kvr::script::idstring controller,
                                                  kvr::script::idstring parameter) const;
};

class TargetCamera : public kvr::Class<TargetCamera, CameraController> {
public:
    static constexpr std::uint32_t class_id = 0x876d1a7b;
    static constexpr std::string_view script_name = "TargetCamera";
    static void register_members(kvr::script::MemberSet& set);  // target_camera_members.cpp

    TargetCamera(const CameraControllerContext& context, const TargetCameraInfo& description);

    std::string type() const override { return "target"; }
    void update() override;
    void cut() override { cut_pending_ = true; }
    // To every controller of the camera chain, then of the target chain.
    void input(float x, float y, bool snap) override;
    void draw_debug() override;
    kvr::Timer* timer() const override { return timer_; }

    // The frame of a followed value: an object's or a unit's world matrix,
    // the identity at a position, else the identity.
    static kvr::Matrix4 frame_of(const kvr::script::ScriptValue& value);
    void reload_description();

    // Chain evaluations: straight after a cut, smoothed (updating the
    // previous anchor), and the up vector.
    kvr::Vector3 evaluate_chain(const kvr::Vector3& start, const kvr::Matrix4& own, const kvr::Matrix4* other,
                                ControllerChain& chain) const;
    kvr::Vector3 evaluate_chain_smoothed(const kvr::Vector3& start, const kvr::Matrix4& own,
                                         const kvr::Matrix4* other, ControllerChain& chain,
                                         kvr::Vector3& previous_anchor) const;
    kvr::Vector3 evaluate_up(const kvr::Matrix4& own, const kvr::Matrix4* other, ControllerChain& chain) const;

    // Script members. Calls without their arguments do nothing.
    void set_camera(const kvr::script::ArgumentList& arguments);
    void set_target(const kvr::script::ArgumentList& arguments);
    kvr::script::ScriptValue get_camera() const { return camera_value_; }
    kvr::script::ScriptValue get_target() const { return target_value_; }
    void set_both(const kvr::script::ArgumentList& arguments);
    // A negative index is ignored; one from max_ref_objects on throws
    // TSError and changes nothing.
    static constexpr std::int32_t max_ref_objects = 1024;
    void set_ref_object(std::int32_t index, const kvr::script::ScriptValue& value);
    void set_parameter_of(const kvr::script::ArgumentList& arguments);
    kvr::script::ScriptValue get_parameter_of(kvr::script::idstring controller, kvr::script::idstring parameter) const;
    void set_camera_local_offset(const kvr::Vector3& offset) { description_.camera.local_offset = offset; }
    void set_target_local_offset(const kvr::Vector3& offset) { description_.target.local_offset = offset; }
    void set_camera_world_offset(const kvr::Vector3& offset) { description_.camera.world_offset = offset; }
    void set_target_world_offset(const kvr::Vector3& offset) { description_.target.world_offset = offset; }
    void set_timer(kvr::Timer* timer) { timer_ = timer; }

    const TargetCameraInfo& info() const { return description_; }
    const std::vector<kvr::script::ScriptValue>& ref_values() const { return ref_values_; }

private:
    // Sets the controller's frames from the chain's anchor and other frame.
    void set_frames(target_camera::Controller& controller, const kvr::Matrix4& anchor,
                    const kvr::Matrix4& other) const;
    float frame_time() const;

    TargetCameraInfo description_;
    kvr::script::ScriptValue camera_value_;
    kvr::script::ScriptValue target_value_;
    std::vector<kvr::script::ScriptValue> ref_values_;
    std::vector<kvr::Matrix4> ref_frames_;
    kvr::Vector3 previous_camera_anchor_;
    kvr::Vector3 previous_target_anchor_;
    bool cut_pending_ = true;
    std::int32_t database_change_count_ = 0;
    kvr::Timer* timer_ = nullptr;
};
