// The unit camera: a controller that follows one unit from behind and
// above. It eases the point looked at towards a point over the unit, keeps
// the camera at its distance and tilt, swings it behind the unit as the
// unit runs, turns it with the stick, snaps it behind the unit, pulls it in
// front of obstacles, moves it to a free view when the view is blocked, and
// jumps on a cut. Every collision test goes through the placement services
// (camera_controller.h).
//
// The camera runs as a state machine: a state requested during a step (by
// "set_unit", input, cut or the step itself) is entered at the start of
// the next update, so a requesting step always completes.
//
// Description: a "camera" element of type "unit" (UnitCameraInfo); each
// camera keeps its own copy, which its script properties change. The
// followed unit is not owned: the camera watches it and lets go of it when
// it is destroyed. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "game/cameras/camera_controller.h"
#include "game/cameras/camera_handlers.h"
#include "game/cameras/camera_interpolation.h"
#include "game/units/unit.h"

struct UnitCameraInfo : CameraControllerInfo {
    kvr::Vector3 target_offset{0.0f, 0.0f, 200.0f};
    kvr::Vector3 view_offset{0.0f, 0.0f, 100.0f};
    float camera_distance = 500.0f;
    float tilt_angle = 0.5f;
    float spin_speed = 0.1f;
    float tilt_speed = 0.1f;
    float snap_spin_speed = 0.3f;
    // No attribute sets it.
    float snap_tilt_speed = 0.3f;
    float phi_stationary_restore = 0.0f;
    float phi_run_restore = 0.1f;
    float camera_rotation_rate = 0.1f;
    float end_conservative_distance = 200.0f;
    // Read and kept; nothing uses them.
    float search_step_len = 20.0f;
    float search_path_pea_distance = 100.0f;
    float target_interpolation = 0.1f;

    // Absent attributes leave their fields.
    void load(const kvr::XMLNode& element) override;
};

enum class UnitCameraState : std::uint8_t { none, init, normal, spin, snap, view, conservative, cut };

class UnitCamera : public kvr::Class<UnitCamera, CameraController>, private kvr::UnitWatcher {
public:
    static constexpr std::uint32_t class_id = 0x8fd5104b;
    static constexpr std::string_view script_name = "UnitCamera";
    static void register_members(kvr::script::MemberSet& set);  // unit_camera_members.cpp

    UnitCamera(const CameraControllerContext& context, const UnitCameraInfo& description);
    ~UnitCamera() override;

    std::string type() const override { return "unit"; }
    void update() override;
    void cut() override { requested_state_ = UnitCameraState::cut; }
    // Stores the stick scaled by the speeds; snap requests SNAP, a non-zero
    // stick SPIN, and a zero stick without snap nothing.
    void input(float x, float y, bool snap) override;

    // Script members.
    kvr::Unit* unit() const { return unit_; }
    void set_unit(kvr::Unit* unit);
    kvr::Vector3 target_offset() const { return info_.target_offset; }
    void set_target_offset(const kvr::Vector3& offset) { info_.target_offset = offset; }
    float camera_distance() const { return info_.camera_distance; }
    // Not below 0 (a file's is refused too): throws TSError, keeping its own.
    void set_camera_distance(float distance);
    float tilt_angle() const { return info_.tilt_angle; }
    void set_tilt_angle(float angle) { info_.tilt_angle = angle; }

    UnitCameraState current_state() const { return current_state_; }
    UnitCameraState requested_state() const { return requested_state_; }
    const UnitCameraInfo& info() const { return info_; }
    const ViewSearchResult& view() const { return view_; }

    // The least time to reach g from x at velocity v under acceleration A,
    // and the acceleration that reaches it in T (braking is not limited).
    static float time_to_reach(float a, float x, float g, float v);
    static float accel_to_reach(float a, float x, float g, float v, float t, float dt);

private:
    void unit_destroyed(kvr::Unit& unit) override;

    kvr::Vector3 target_point() const;
    kvr::Vector3 view_point() const;
    float behind_azimuth() const;
    void target_update();
    bool view_search();
    void enter_view();

    // One update's state change and step, refused whole by update when it
    // leaves the camera at no place.
    void step();
    void step_normal();
    void step_spin();
    void step_view();
    void step_snap();
    void step_conservative();
    void step_cut();

    UnitCameraState current_state_ = UnitCameraState::none;
    UnitCameraState requested_state_ = UnitCameraState::init;
    kvr::Unit* unit_ = nullptr;
    kvr::Vector3 entry_target_point_;
    Spherical previous_;
    Spherical current_;
    ViewSearchResult view_;
    std::int32_t view_direction_ = 1;
    float spin_x_ = 0.0f;
    float spin_y_ = 0.0f;
    UnitCameraInfo info_;
};
