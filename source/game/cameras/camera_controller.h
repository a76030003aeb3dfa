// Camera controllers: what decides, once per frame, where the camera of one
// viewport stands and where it looks.
//
// A controller never writes the camera. It writes two vectors of the
// director that owns it (director.h): the camera position and the target
// position; the director reads them after the step and places the camera.
// The camera database (camera_database.h) makes controllers from their
// descriptions with the director's context record, which the controller
// keeps whole; the kinds of controller come from the registered camera
// kinds (camera_handlers.h).
//
// Every controller has eight tuning parameters (its ParameterControl list)
// that the placement services of its subclasses read. The services keep the
// camera out of walls with sphere casts of radius 15 against the collision
// groups named "camera" (camera_placement.cpp); a blocked cast only
// shortens a move, nothing reports an error. Scripts see
// "<CameraController>" with the members of camera_controller_members.cpp.
//
// Ownership: the director owns its controllers and deletes them with
// itself. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "game/cameras/parameter_control.h"
#include "script/checked.h"
#include "script/class.h"
#include "utility/math/math_types.h"

class Director;

namespace kvr {
class Camera;
class Controller;
class Object3D;
class Timer;
class XMLNode;
}  // namespace kvr

// The result of probe: whether the way from start to goal is blocked, how
// far the camera may go, the point it may reach (the goal when free) and
// its offset from the start, and the hit's normal.
struct ProbeResult {
    bool blocked = false;
    float clear_length = 0.0f;
    kvr::Vector3 point;
    kvr::Vector3 offset;
    kvr::Vector3 normal;
};

// The result of find_view: whether the view must move, whether it moved
// (the current view is blocked or a better one was found), and the chosen
// view direction (radius, elevation, azimuth).
struct ViewSearchResult {
    bool must_move = false;
    bool moved = false;
    float radius = 0.0f;
    float theta = 0.0f;
    float phi = 0.0f;
};

// The ray-type mask of the "camera" collision groups of the current
// body-template database (0 without one).
std::uint32_t camera_group_mask();

// What a controller is made with: its director (the maker and owner), the
// camera, the camera's look-at target object (or none) and the camera's
// rotation controller of any kind (or none).
// The camera and its target are held checked: a script may delete either
// (a unit's camera goes with its unit) while the controller lives. The
// rotation controller belongs to the camera's owner: it is read only while
// the camera lives.
struct CameraControllerContext {
    CameraControllerContext() = default;
    CameraControllerContext(Director* maker, kvr::Camera* placed = nullptr,
                            kvr::Object3D* looked_at = nullptr, kvr::Controller* rotation = nullptr);

    Director* director = nullptr;
    kvr::script::Checked<kvr::Camera> camera;
    kvr::script::Checked<kvr::Object3D> target;
    kvr::Controller* rotation_controller = nullptr;
};

class CameraController : public kvr::Class<CameraController, ParameterControl, kvr::script::LibraryHelper> {
public:
    static constexpr std::uint32_t class_id = 0xb0f88e39;
    static constexpr std::string_view script_name = "CameraController";
    static void register_members(kvr::script::MemberSet& set);

    // An empty name and the eight parameters at their defaults.
    explicit CameraController(const CameraControllerContext& context);

    // The controller's class word ("target", "unit").
    virtual std::string type() const = 0;
    // The element's first "name" attribute (empty without one), then the
    // parameters. The camera database does not call it.
    virtual void load(const kvr::XMLNode& element);
    // The per-frame step, for the director's current controller.
    virtual void update() {}
    // Jump straight to the wanted placement on the next step.
    virtual void cut() {}
    // Stick input.
    virtual void input(float /*x*/, float /*y*/, bool /*snap*/) {}
    virtual void draw_debug() {}
    // The unit direction from the director's camera position to its target
    // position; (0, 0, 0) when they are closer than 0.0001.
    virtual kvr::Vector3 forward() const;
    // forward x (0, 0, 1), not normalised.
    virtual kvr::Vector3 right() const;
    // The timer the controller runs on: when it has one whose last step is
    // exactly 0, the director skips the controller's step. None here.
    virtual kvr::Timer* timer() const { return nullptr; }

    const CameraControllerContext& context() const { return context_; }
    const std::string& name() const { return name_; }
    // The director's camera position and target position.
    kvr::Vector3& position() const;
    kvr::Vector3& target_position() const;

    // Placement services for the subclasses (angles in radians; offsets as
    // Spherical triples, camera_interpolation.h).
    ProbeResult probe(const kvr::Vector3& start, const kvr::Vector3& goal) const;
    // True when a sphere cast from a to b exactly hits nothing.
    bool line_of_sight(const kvr::Vector3& a, const kvr::Vector3& b) const;
    // The goal when free, else the last free point on the way.
    kvr::Vector3 clear_point(const kvr::Vector3& start, const kvr::Vector3& goal) const;
    // Moves towards the goal, sliding along at most `bounces` surfaces.
    kvr::Vector3 slide(const kvr::Vector3& start, const kvr::Vector3& goal, std::int32_t bounces) const;
    // From towards to by at most step; distance is |to - from|.
    static kvr::Vector3 move_towards(const kvr::Vector3& from, const kvr::Vector3& to, float step, float distance);
    // The position turned about the centre, the elevation kept within
    // [tilt_theta_min, tilt_theta_max].
    kvr::Vector3 orbit(const kvr::Vector3& position, const kvr::Vector3& centre, float dphi, float dtheta) const;
    static kvr::Vector3 place_at_distance(const kvr::Vector3& position, const kvr::Vector3& centre, float distance);
    // Shortens the position ahead of a turn into a blocked direction.
    kvr::Vector3 pull_in(const kvr::Vector3& position, const kvr::Vector3& centre, float dphi, float dtheta) const;
    // Searches the azimuth ring (phi_spin_resolution directions) at the
    // elevation for the freest view; ties go to the nearest azimuth.
    ViewSearchResult find_view(const kvr::Vector3& position, const kvr::Vector3& centre, float radius,
                               float theta) const;
    // The free distance up to radius in a direction, smoothed over a grid
    // of twelve probes fixed to azimuth and elevation 0.
    float free_distance(float radius, float theta, float phi, const kvr::Vector3& centre) const;
    kvr::Vector3 spin_step(const kvr::Vector3& position, const kvr::Vector3& centre, float dphi, float dtheta,
                           float radius, float extra) const;

    // Script members.
    void set_parameter_value(const std::string& name, const kvr::script::ScriptValue& value) { set(name, value); }
    kvr::script::ScriptValue get_parameter_value(const std::string& name) const { return get(name); }

    // The parameters, for the placement services of the subclasses.
    float camera_box_size = 0.0f;
    float collision_margin = 0.0f;
    std::int32_t phi_spin_resolution = 0;
    std::int32_t theta_spin_resolution = 0;
    float tilt_theta_min = 0.0f;
    float tilt_theta_max = 0.0f;
    float spin_r_close = 0.0f;
    std::int32_t slide_bounces = 0;

private:
    CameraControllerContext context_;
    std::string name_;
};
