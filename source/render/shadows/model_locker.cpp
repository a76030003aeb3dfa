#include "render/shadows/model_locker.h"

#include <functional>
#include <limits>

#include "render/atlas_sub_texture.h"
#include "render/custom_sp.h"
#include "render/model/model.h"
#include "render/render_system.h"
#include "render/shadows/merged_model.h"
#include "scene/culling_manager.h"
#include "script/interned_name.h"

using kvr::Model;
using kvr::script::idstring;

namespace {

// The lightmap a model draws with (the atlas page of a region); null for
// none.
kvr::Texture* lightmap_key(Model& model) {
    if (model.group_count() == 0) return nullptr;
    kvr::CustomSP* block = model.shader_parameters(0).parameter_block();
    kvr::Texture* texture = block != nullptr ? block->texture_value(kvr::script::interned<"lightmap_texture">()) : nullptr;
    if (const auto* region = texture != nullptr ? texture->as_atlas_region() : nullptr) return region->page();
    return texture;
}

struct Batch {
    std::vector<Model*> models;
    std::int32_t total_vertices = 0;
};

}  // namespace

// --- ModelLocker -------------------------------------------------------------------

ModelLocker::ModelLocker(kvr::RenderDevice* device, culling_manager::CullingManager& culling)
    : device_(device), culling_(culling) {}

ModelLocker::~ModelLocker() { clear(); }

void ModelLocker::lock_models(idstring name, const std::vector<Model*>& models, bool depth_only, float near,
                              float far) {
    // A name in use: the old lock goes first, showing its models.
    unlock(name);
    locks_[name] = std::make_unique<Lock>(name, models, device_, culling_, depth_only, near, far);
}

void ModelLocker::lock(idstring name, const std::vector<kvr::Object3D*>& models, bool depth_only, float near,
                       float far) {
    std::vector<Model*> locked;
    locked.reserve(models.size());
    for (kvr::Object3D* object : models) {
        if (Model* model = kvr::kind_cast<Model>(object)) locked.push_back(model);
    }
    lock_models(name, locked, depth_only, near, far);
}

void ModelLocker::set_enabled(idstring name, bool enabled) {
    if (Lock* found = find(name)) found->set_enabled(enabled);
}

void ModelLocker::unlock(idstring name) {
    const auto found = locks_.find(name);
    if (found == locks_.end()) return;
    found->second->set_enabled(false);
    found->second->show_sources();
    locks_.erase(found);
}

void ModelLocker::clear() { locks_.clear(); }

ModelLocker::Lock* ModelLocker::find(idstring name) const {
    const auto found = locks_.find(name);
    return found != locks_.end() ? found->second.get() : nullptr;
}

// --- Lock --------------------------------------------------------------------------

ModelLocker::Lock::Lock(idstring name, const std::vector<Model*>& models, kvr::RenderDevice* device,
                        culling_manager::CullingManager& culling, bool depth_only, float near, float far)
    : depth_only_(depth_only),
      near_(near),
      far_(far),
      has_range_(near != std::numeric_limits<float>::lowest() || far != std::numeric_limits<float>::max()) {
    // Batches per lightmap, the lightmaps in address order.
    std::map<kvr::Texture*, std::vector<Batch>, std::less<kvr::Texture*>> keys;
    for (Model* model : models) {
        if (model == nullptr || model->has_bones()) continue;
        const std::int32_t count = model->vertex_count();
        if (count > max_batch_vertices) continue;
        std::vector<Batch>& batches = keys[lightmap_key(*model)];
        Batch* home = nullptr;
        for (Batch& batch : batches) {
            if (batch.total_vertices + count <= max_batch_vertices) {
                home = &batch;
                break;
            }
        }
        if (home == nullptr) home = &batches.emplace_back();
        home->models.push_back(model);
        home->total_vertices += count;
    }
    for (auto& [key, batches] : keys) {
        for (Batch& batch : batches) {
            auto merged = std::make_unique<MergedModel>(*this, name, std::move(batch.models));
            merged->merge(device, key);
            merged_models_.push_back(std::move(merged));
        }
    }
    group_.reset(culling.create_group(nullptr, 3, true));
    group_->set_enabled(true, false);
    for (const auto& merged : merged_models_) group_->add_object(merged.get());
}

ModelLocker::Lock::~Lock() = default;

void ModelLocker::Lock::set_enabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    group_->set_enabled(enabled, false);
    kvr::RenderSystem* system = kvr::RenderSystem::instance();
    if (system == nullptr) return;
    for (const auto& merged : merged_models_) {
        if (enabled) {
            system->acquire_geometry_producer(&merged->geometry());
            system->acquire_index_producer(&merged->index_producer());
        } else {
            system->release_geometry_producer(&merged->geometry());
            system->release_index_producer(&merged->index_producer());
        }
    }
}

void ModelLocker::Lock::show_sources() {
    // Sources whose units went are left out.
    for (const auto& merged : merged_models_) {
        for (Model* source : merged->source_models()) source->set_visibility(true);
    }
}
