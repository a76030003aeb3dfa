#include "scene/culling_manager.h"

#include <algorithm>
#include <memory>

#include "render/renderable.h"

namespace culling_manager {

Group::Group(kvr::RenderableObject3D* owner, std::uint32_t pass_mask)
    : owner_(owner), pass_mask_(pass_mask) {}

Group::~Group() {
    if (manager_ != nullptr) manager_->remove_group(this);
}

bool Group::add_object(kvr::Renderable* renderable) {
    if (std::find(objects_.begin(), objects_.end(), renderable) != objects_.end()) return false;
    objects_.push_back(renderable);
    return true;
}

bool Group::remove_object(kvr::Renderable* renderable) {
    const auto found = std::find(objects_.begin(), objects_.end(), renderable);
    if (found == objects_.end()) return false;
    objects_.erase(found);
    return true;
}

void Group::set_enabled(bool on, bool /*re_register*/) { enabled_ = on; }

CullingManager::~CullingManager() { clear(); }

Group* CullingManager::create_group(kvr::RenderableObject3D* owner, std::uint32_t pass_mask, bool enabled) {
    auto group = std::make_unique<Group>(owner, pass_mask);
    add_group(group.get());
    if (enabled) group->set_enabled(true, true);
    return group.release();
}

void CullingManager::add_group(Group* group) {
    if (std::find(groups_.begin(), groups_.end(), group) == groups_.end()) groups_.push_back(group);
    group->manager_ = this;
}

void CullingManager::remove_group(Group* group) {
    const auto found = std::find(groups_.begin(), groups_.end(), group);
    if (found != groups_.end()) groups_.erase(found);
}

void CullingManager::clear() {
    for (Group* group : groups_) group->manager_ = nullptr;
    groups_.clear();
}

void CullingManager::update(const kvr::LightSet& /*lights*/, const kvr::LightSet& /*ambient_cubes*/) {}

void CullingManager::render(kvr::RenderDevice* device, kvr::Camera* camera, std::uint32_t /*flags*/,
                            std::vector<kvr::Renderable*>* collected) {
    if (camera == nullptr) return;
    for (const Group* group : groups_) {
        if (!group->enabled_) continue;
        for (kvr::Renderable* renderable : group->objects_) {
            if (!renderable->visible) continue;
            if (collected != nullptr) {
                collected->push_back(renderable);
            } else {
                renderable->render(device);
            }
        }
    }
}

}  // namespace culling_manager
