// The scene-model subsystem: the loader whose model-file and definition
// caches the level's scene models and the units' share
// (scene_model_loader.h).
//
// Stage scene_models makes the loader with the context's object and texture
// folders, its editor flag and its "keep_materials" mode; stopping it
// deletes the loader, after whoever uses it (the world) has let go.
// Main thread only.
#pragma once

#include <memory>

#include "scene/model/scene_model_loader.h"
#include "script/subsystem.h"

namespace kvr {

class Subsystems;

class SceneModelSubsystem final : public Subsystem {
public:
    explicit SceneModelSubsystem(Subsystems&) {}
    ~SceneModelSubsystem() override;

    void start(Stage stage) override;
    void stop(Stage stage) override;

    void make_loader(const SceneModelSettings& settings);

    // What the loader was made with.
    const SceneModelSettings& settings() const { return settings_; }
    // Null before the stage (or after stop).
    SceneModelLoader* loader() const { return loader_.get(); }

private:
    SceneModelSettings settings_;
    std::unique_ptr<SceneModelLoader> loader_;
};

}  // namespace kvr
