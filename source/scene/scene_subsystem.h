// The scene subsystem: the scene table that the scene configuration fills
// (scene_configuration.h), the camera that the frame loop puts into the
// rendering environment, and the camera data of the last main view of the
// world.
//
// Stages: world sets the scenes' texture folder (the context's) before the
// first scene, the world, is made; camera makes the camera; scenes reads the
// configuration the context names into the table, the world's entry
// pointing at the scene the world subsystem gave (set_world_scene), and
// offers every scene its entry owns in the group "scenes" of the scripts'
// root. Phases: every owned scene's update each frame; every scene's reset
// at a level load. Stopping the scenes stage deletes the owned scenes, in
// name order, and empties the table; stopping camera deletes the camera.
// Both hold script values and stop before the script runtime. Main thread
// only.
#pragma once

#include <memory>

#include "scene/scene_configuration.h"
#include "script/subsystem.h"
#include "utility/math/math_types.h"

namespace kvr {

class Camera;
class Subsystems;

class SceneSubsystem final : public Subsystem {
public:
    // The reference field of view of fov_ratio, 30 degrees.
    static constexpr float reference_fov = 0.5235988f;

    explicit SceneSubsystem(Subsystems& subsystems);
    ~SceneSubsystem() override;

    void start(Stage stage) override;
    void stop(Stage stage) override;
    void step(Phase phase, Frame& frame) override;

    // The world's scene, which the configuration's "World" entry points at
    // (null: none).
    void set_world_scene(SceneManager* world) { world_scene_ = world; }
    // The configuration file into the table (read_scene_configuration).
    void read_configuration(const std::string& file, const std::string& texture_folder);
    void make_camera();
    void release();

    SceneTable& table() { return table_; }
    const SceneTable& table() const { return table_; }
    // Null before it is made (or after stop).
    Camera* camera() const { return camera_.get(); }

    // The per-frame update of every scene the table owns (all but the
    // world's), in name order.
    void update();
    // Every scene of the table reset, the world's included (a level load).
    void reset_scenes();

    // The camera of a main view of the world becomes the last one: its
    // world position and rotation, and fov_ratio = tan(fov / 2) /
    // tan(reference_fov).
    void keep_main_view(const Camera& view);
    // Until a main view is kept: a camera at the origin without rotation
    // and the reference field of view.
    Vector3 last_camera_position() const { return last_camera_position_; }
    GQuat last_camera_rotation() const { return last_camera_rotation_; }
    float fov_ratio() const { return fov_ratio_; }

private:
    Subsystems& subsystems_;
    SceneManager* world_scene_ = nullptr;
    SceneTable table_;
    std::unique_ptr<Camera> camera_;
    Vector3 last_camera_position_;
    GQuat last_camera_rotation_;
    float fov_ratio_ = 1.0f;
};

}  // namespace kvr
