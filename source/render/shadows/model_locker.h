// The model locker of a scene: named sets of static, lightmapped models
// merged into a few large models that draw in a few large render atoms.
//
// lock_models(name, models, depth_only, near, far) groups the models by their
// lightmap (the "lightmap_texture" of their first group's parameter block;
// the atlas page of a texture that is a region of one), cuts each group
// into batches of at most 65,535 vertices (a model joins the first batch it
// fits), merges each batch into one MergedModel (merged_model.h), which
// hides its sources, and draws the merged models through a culling group
// of the scene's culling manager (no owner, both passes). Skinned models
// and models of more than 65,535 vertices are left as they are. near and
// far bound the view depth at which the merged models draw (the lowest and
// the largest float: no bound); depth_only draws them with the
// "depth_only" render template.
//
// A lock is drawn from the start; set_enabled(true) hands its merged
// geometry to the render device, and set_enabled(false) after that hides
// it and takes the geometry back. unlock shows every source model again
// and destroys the lock; clear destroys every lock and leaves their source
// models hidden (it serves when the scene's objects go). Locking under a
// name in use replaces the lock of that name (unlocked first). Unknown
// names do nothing.
//
// The locker owns its locks; the scene or their units own the source
// models, which the locks hold checked: a source that goes (its unit
// deleted) is left out of its lock from then on. Main thread only. Nothing here throws
// but allocation and what the render device throws.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "scene/scene_handlers.h"
#include "utility/text/idstring.h"

namespace kvr {
class Model;
class RenderDevice;
}  // namespace kvr

namespace culling_manager {
class CullingManager;
class Group;
}  // namespace culling_manager

class MergedModel;

class ModelLocker final : public SceneModelLocker {
public:
    static constexpr int max_batch_vertices = 65535;

    class Lock;

    // The device reads the source geometry while merging (null: none can
    // be read, the merged models stay empty); neither is owned.
    ModelLocker(kvr::RenderDevice* device, culling_manager::CullingManager& culling);
    ModelLocker(const ModelLocker&) = delete;
    ModelLocker& operator=(const ModelLocker&) = delete;
    ~ModelLocker() override;

    void lock_models(kvr::script::idstring name, const std::vector<kvr::Model*>& models, bool depth_only,
                     float near, float far);
    // SceneModelLocker: the scene hands only models.
    void lock(kvr::script::idstring name, const std::vector<kvr::Object3D*>& models, bool depth_only, float near,
              float far) override;
    void unlock(kvr::script::idstring name) override;
    void set_enabled(kvr::script::idstring name, bool enabled) override;
    void clear() override;

    // Null for a name without a lock.
    Lock* find(kvr::script::idstring name) const;
    const std::map<kvr::script::idstring, std::unique_ptr<Lock>>& locks() const { return locks_; }

private:
    std::map<kvr::script::idstring, std::unique_ptr<Lock>> locks_;
    kvr::RenderDevice* device_;
    culling_manager::CullingManager& culling_;
};

class ModelLocker::Lock {
public:
    Lock(kvr::script::idstring name, const std::vector<kvr::Model*>& models, kvr::RenderDevice* device,
         culling_manager::CullingManager& culling, bool depth_only, float near, float far);
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    // The group first, then the merged models.
    ~Lock();

    void set_enabled(bool enabled);
    // Every source model shown again (publishing the change).
    void show_sources();

    const std::vector<std::unique_ptr<MergedModel>>& merged_models() const { return merged_models_; }
    bool depth_only() const { return depth_only_; }
    float near() const { return near_; }
    float far() const { return far_; }
    bool has_range() const { return has_range_; }
    bool enabled() const { return enabled_; }
    culling_manager::Group* group() const { return group_.get(); }

private:
    std::vector<std::unique_ptr<MergedModel>> merged_models_;
    bool depth_only_;
    float near_;
    float far_;
    bool has_range_;
    bool enabled_ = false;
    std::unique_ptr<culling_manager::Group> group_;
};
