// The culling manager of a scene: the road by which the scene's renderables
// reach the render device.
//
// Renderables join groups (Group::add_object); a group belongs to whoever
// made it and tells its manager when it goes. Each frame the scene calls
// update with its two light sets and render with the device and the camera
// of the view; render draws, group by group in creation order and member by
// member in joining order, every visible member of every enabled group. A
// render without a camera draws nothing.
//
// This is the part the scene needs so far. Not here yet: frustum and
// occluder tests (every visible member is drawn), the passes of world and
// faroptic views, level-of-detail records, shadow-caster collection and the
// choice of lights per object (update does nothing).
//
// Ownership: groups are owned by their makers, renderables by theirs; a
// renderable must leave its groups before it is destroyed. clear detaches
// every group (they keep their members but are drawn no more). Main thread
// only. Nothing here throws but allocation.
#pragma once

#include <cstdint>
#include <vector>

namespace kvr {
class Camera;
class LightSet;
class Renderable;
class RenderDevice;
class RenderableObject3D;
}  // namespace kvr

namespace culling_manager {

class CullingManager;

class Group {
public:
    // Not registered anywhere; CullingManager::create_group registers.
    Group(kvr::RenderableObject3D* owner, std::uint32_t pass_mask);
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;
    // Leaves its manager.
    virtual ~Group();

    // False (and nothing changes) when the renderable is a member already.
    bool add_object(kvr::Renderable* renderable);
    // True when it was a member; the others keep their order.
    bool remove_object(kvr::Renderable* renderable);
    // re_register is for the visibility structures, which do not exist yet.
    void set_enabled(bool on, bool re_register);

    bool enabled() const { return enabled_; }
    const std::vector<kvr::Renderable*>& objects() const { return objects_; }
    kvr::RenderableObject3D* owner() const { return owner_; }
    std::uint32_t pass_mask() const { return pass_mask_; }
    // Null once the manager cleared its structures or went.
    CullingManager* manager() const { return manager_; }

private:
    friend class CullingManager;

    kvr::RenderableObject3D* owner_;
    std::uint32_t pass_mask_;
    CullingManager* manager_ = nullptr;
    bool enabled_ = false;
    std::vector<kvr::Renderable*> objects_;
};

class CullingManager {
public:
    // Flag values of a visit: choose lights, collect shadow casters.
    static constexpr std::uint32_t choose_lights = 2;
    static constexpr std::uint32_t shadow_casters = 8;

    CullingManager() = default;
    CullingManager(const CullingManager&) = delete;
    CullingManager& operator=(const CullingManager&) = delete;
    // clear; the groups stay their owners'.
    ~CullingManager();

    // A new group, registered and enabled when asked; the caller owns it.
    Group* create_group(kvr::RenderableObject3D* owner, std::uint32_t pass_mask, bool enabled);
    // Appends the group unless it is registered already.
    void add_group(Group* group);
    // Every group forgets this manager; the list empties.
    void clear();

    // Per frame with the scene's lights and ambient cubes.
    void update(const kvr::LightSet& lights, const kvr::LightSet& ambient_cubes);
    // Draws what the camera sees (see above); collected renderables are
    // appended to `collected` when it is given, in drawing order, instead of
    // being drawn.
    void render(kvr::RenderDevice* device, kvr::Camera* camera, std::uint32_t flags,
                std::vector<kvr::Renderable*>* collected = nullptr);

    const std::vector<Group*>& groups() const { return groups_; }

private:
    friend class Group;
    void remove_group(Group* group);

    std::vector<Group*> groups_;
};

}  // namespace culling_manager
