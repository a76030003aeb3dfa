// The application's scenes: the scene table that the scene configuration
// fills (scene_configuration.h), the camera that the frame loop puts into
// the rendering environment, and the camera data of the last main view of
// the world.
//
// Start-up makes the camera, then the application reads the configuration
// into the table, and makes the scene-model loader once the body templates
// are in (scene_model/scene_model_loader.h: the model-file and definition
// caches, which a level load purges). release deletes the loader, the
// camera, then every scene the table owns, in name order, and empties the
// table; the destructor runs it when nobody did. Scenes and the camera hold script values, so the
// application releases them before the script runtime. Main thread only.
#pragma once

#include <memory>

#include "application/scene_configuration.h"
#include "utility/math/math_types.h"

namespace kvr {
class Camera;
class SceneModelLoader;
struct SceneModelSettings;
}  // namespace kvr

class SceneSubsystem {
public:
    // The reference field of view of fov_ratio, 30 degrees.
    static constexpr float reference_fov = 0.5235988f;

    SceneSubsystem();
    ~SceneSubsystem();
    SceneSubsystem(const SceneSubsystem&) = delete;
    SceneSubsystem& operator=(const SceneSubsystem&) = delete;

    void make_camera();
    void make_scene_model_loader(const kvr::SceneModelSettings& settings);
    void release();

    SceneTable& table() { return table_; }
    const SceneTable& table() const { return table_; }
    // Null before it is made (or after release).
    kvr::Camera* camera() const { return camera_.get(); }
    // Null before it is made (or after release).
    kvr::SceneModelLoader* scene_models() const { return scene_models_.get(); }

    // The per-frame update of every scene the table owns (all but the
    // world's), in name order.
    void update();
    // Every scene of the table reset, the world's included (a level load;
    // the world's unload purges the scene-model caches).
    void reset_scenes();

    // The camera of a main view of the world becomes the last one: its
    // world position and rotation, and fov_ratio = tan(fov / 2) /
    // tan(reference_fov).
    void keep_main_view(const kvr::Camera& view);
    // Until a main view is kept: a camera at the origin without rotation
    // and the reference field of view.
    kvr::Vector3 last_camera_position() const { return last_camera_position_; }
    kvr::GQuat last_camera_rotation() const { return last_camera_rotation_; }
    float fov_ratio() const { return fov_ratio_; }

private:
    SceneTable table_;
    std::unique_ptr<kvr::Camera> camera_;
    std::unique_ptr<kvr::SceneModelLoader> scene_models_;
    kvr::Vector3 last_camera_position_;
    kvr::GQuat last_camera_rotation_;
    float fov_ratio_ = 1.0f;
};
