// The director: the one place where the camera of a 3D viewport is placed
// each frame.
//
// Each game viewport owns one director. The director owns the camera
// controllers that scripts make for the viewport (make_camera, from the
// camera database's descriptions), keeps one of them current, runs its
// step once per frame (update_camera), adds the camera shake of its own
// mixer and writes the result into the camera. It can also switch
// controllers by camera zones: scene objects whose bounding volumes each
// stand for a controller.
//
// The director works on one placement, which it owns: the camera position,
// the target position (the point looked at) and the up vector. Controllers
// write the first two during their step (through position() and
// target_position()); the shake is added to a copy, never to the director's
// own vectors. A camera whose rotation is driven by a look-at controller is
// turned by placing its look-at target object; any other camera gets its
// rotation from the placement directly. The world's up axis is +Z; a camera
// looks along -Z of its world matrix.
//
// Ownership: the controllers made by make_camera are the director's and go
// with it (or with clear); the zone default only points at a controller.
// The camera, its target object and the zones' volumes belong to the scene
// or to units, which scripts may delete: they are held checked, and what
// went is left alone (a zone whose volume went never holds the point); the
// camera's look-at controller is used only while its camera lives. Scripts
// see "<Director>" with the members of director_members.cpp (the
// viewport's "director"). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/cameras/camera_controller.h"
#include "game/cameras/camera_shake.h"
#include "game/cameras/parameter_control.h"
#include "script/class.h"
#include "utility/math/math_types.h"

namespace kvr {
class Camera;
class LookAtRotationController;
class Object3D;
}  // namespace kvr

struct CameraPlacement {
    kvr::Vector3 position;
    kvr::Vector3 target_position;
    kvr::Vector3 up;
};

// A zone: the volume object's bounding volume stands for the controller.
struct CameraZone {
    kvr::script::Checked<kvr::Object3D> volume;
    CameraController* controller = nullptr;
};

class Director : public kvr::Class<Director, ParameterControl, kvr::script::LibraryHelper> {
public:
    static constexpr std::uint32_t class_id = 0x7c5ba892;
    static constexpr std::string_view script_name = "Director";
    static void register_members(kvr::script::MemberSet& set);

    // The colour of the debug drawing.
    static constexpr std::uint32_t debug_color = 0xFFFFFF00;

    // No camera, controllers or zones; the placement at the origin looking
    // at it, up +Z; an empty shake mixer.
    Director();
    Director(const Director&) = delete;
    Director& operator=(const Director&) = delete;
    // Deletes the controllers; the camera keeps its last placement.
    ~Director() override;

    // The frame's step: skipped when the current controller's timer stepped
    // by exactly 0, or, without such a timer, while the application is
    // paused; otherwise the controller's step, then the shake, then the
    // camera.
    void update_camera();
    // The camera's box and the line to the target when the debug settings
    // say "show_camera" or "show_camera_controller", then the controller's
    // drawing.
    void draw_debug();
    // Writes a placement into the camera and its look-at objects.
    void apply_placement(const kvr::Vector3& position, const kvr::Vector3& target_position, const kvr::Vector3& up);
    // The placement from the current camera objects.
    void read_placement();
    // The placement moved along its right, forward and up axes and turned
    // about up (spin), right (tilt) and forward (roll).
    static CameraPlacement apply_shake(const CameraPlacement& placement, const ShakeOffset& offset);
    // Deletes every controller, empties the zones, leaves the camera at the
    // unshaken placement and forgets it.
    void clear();
    // Reads ("params", a name) and sets (a name and a value) the parameters
    // of the director and of the current controller; answers the lines, in
    // the "%-25s = %-20s  -- %s" form.
    std::vector<std::string> parameter_command(const std::string& text);

    // Script members.
    // A new controller of the camera database's description of that name
    // for the camera, not made current; null for an unknown name.
    CameraController* make_camera(kvr::Camera* camera, kvr::script::idstring name);
    // Makes the controller current: the old camera keeps the unshaken
    // placement, and the new controller starts from where its camera is.
    // Null, and a controller of another director (which writes that
    // director's placement and goes with it), are refused: nothing changes.
    void set_camera(CameraController* controller);
    // No current controller; the camera keeps its placement (and shake).
    void release_camera() { current_ = nullptr; }
    // The placement of another camera; the current controller stays.
    void position_as(kvr::Camera* camera);
    CameraShakeMixer* shaker() { return &shaker_; }
    // Null clears it; another director's controller is refused.
    void set_zone_default(CameraController* controller);
    // A zone without volume or without a controller of this director is
    // refused (nothing changes).
    void add_camera_zone(kvr::Object3D* volume, CameraController* controller);
    // The current controller keeps the camera while the point is inside one
    // of its zones; otherwise the first zone that holds the point, else the
    // zone default, becomes current.
    void update_zone(const kvr::Vector3& point);
    void cut();
    void input(float x, float y, bool snap);
    CameraController* camera_controller() const { return current_; }

    // What controllers write.
    kvr::Vector3& position() { return position_; }
    kvr::Vector3& target_position() { return target_position_; }
    kvr::Vector3& up() { return up_; }
    CameraController* current() const { return current_; }
    // Null once they went.
    kvr::Camera* camera() const { return camera_.get(); }
    kvr::Object3D* target_object() const { return camera_ ? target_object_.get() : nullptr; }
    kvr::LookAtRotationController* look_at() const { return camera_ ? look_at_ : nullptr; }
    const std::vector<CameraController*>& controllers() const { return controllers_; }
    const std::vector<CameraZone>& zones() const { return zones_; }

private:
    // Made by this director's make_camera (and so deleted with it).
    bool owns(const CameraController* controller) const;

    kvr::script::Checked<kvr::Camera> camera_;
    // The camera's: read only while the camera lives.
    kvr::LookAtRotationController* look_at_ = nullptr;
    kvr::script::Checked<kvr::Object3D> target_object_;
    CameraController* current_ = nullptr;
    std::vector<CameraController*> controllers_;
    kvr::Vector3 target_position_{0.0f, 0.0f, 0.0f};
    kvr::Vector3 position_{0.0f, 0.0f, 0.0f};
    kvr::Vector3 up_{0.0f, 0.0f, 1.0f};
    CameraShakeMixer shaker_;
    CameraController* zone_default_ = nullptr;
    std::vector<CameraZone> zones_;
};
