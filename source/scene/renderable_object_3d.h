// A scene node that also draws itself: the base of models, landscapes,
// halos, GUI workspace objects and the other drawable things of a scene.
//
// Besides the node, it is a Renderable (render/renderable.h): a visible flag
// and a subscriber list. It tells its subscribers when its visibility
// changes (event 0, only on a real change) and, from apply_animation, when
// its world transform was recomputed since it last told them (event 1).
// While a subscriber listens to event 1 and has called follow_listeners,
// event 1 comes at once with each change of the world transform, so that
// a copy of the node's place (culling records) is never a frame behind.
// A plain one draws nothing; subclasses draw. Both bases have a `publish`
// (the script handle's and the event list's): name EventPublisher::publish.
//
// Scripts see it as "<Object3D>", with the core node members and a
// "visibility" property of its own (renderable_object_3d_members.cpp).
//
// Main thread only. Nothing here throws but what subscribers throw.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "render/renderable.h"
#include "scene/object_3d.h"
#include "script/class.h"

namespace kvr {

class RenderableObject3D : public Class<RenderableObject3D, Object3D, Renderable> {
public:
    static constexpr std::uint32_t class_id = 0x3a6e0f0d;
    // A base of drawable nodes: archives hold its subclasses, never it.
    static constexpr bool archived = false;
    static constexpr std::string_view script_name = "RenderableObject3D";
    // The core node members, then "visibility".
    static void register_members(script::MemberSet& set);

    RenderableObject3D() = default;
    // The node's copy, the subscribers and the visible flag.
    RenderableObject3D(const RenderableObject3D& other) = default;
    RenderableObject3D& operator=(const RenderableObject3D&) = delete;

    // Scripts see it as a plain node.
    std::string description() const override { return "<Object3D>"; }

    // The node's animation; then event 1 when the world stamp moved.
    void apply_animation() override;
    void render(RenderDevice* /*device*/) override {}

    bool visibility() const { return visible; }
    // Stores a changed flag and publishes event 0; the same value does nothing.
    void set_visibility(bool value);
    // After subscribers joined or left: moves are told at once while one
    // of them listens to event 1, and cost nothing otherwise.
    void follow_listeners() { set_world_followed(transform_listeners() > 0); }

protected:
    void world_moved() override;

private:
    std::uint32_t published_stamp_ = 0;
};

}  // namespace kvr
