// The effect scenes: kit scenes (effect_kit.h) holding copies of rigid
// bodies of the game's physics world, so that effect particles and fluids
// collide with the level and with moving objects.
//
// NovodexMirrorScene keeps at most max_entries copies, the oldest dropped
// first at the next update_mirrors: fixed bodies become static actors,
// moving ones kinematic actors that follow their body every frame. A body
// that was dropped stays remembered while it lives, so it is not mirrored
// again in that scene; a new body at a destroyed one's address is a
// stranger. How a body's collision shapes become kit shapes is the derived
// scene's choice:
// - NovodexFXScene turns every shape into its kit counterpart and routes
//   contact reports to listeners registered per actor group;
// - NovodexFluidScene melts fixed boxes, spheres, capsules and compiled
//   meshes into one process-wide triangle list, baked once into the scene's
//   fluid collision mesh, and mirrors the rest as cooked convexes.
//
// Positions go to a scene as (p - origin) x 0.01 (metres). Scenes are made
// and deleted by the interface (novodex_interface.h); deleting one releases
// its actors. Every operation first completes a pending step. Main thread
// only; nothing here throws but allocation.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "physics/effects/effect_kit.h"
#include "script/checked.h"
#include "script/script_value.h"
#include "utility/math/math_types.h"

namespace kvr {

namespace rigid_body {
class RigidBody;
class Shape;
}  // namespace rigid_body

class Body;
class NovodexInterface;
struct ConvexKey;

class NovodexMirrorScene {
public:
    // Motion kinds of mirror_body.
    enum Motion : std::int32_t { static_copy = 0, forced_static = 1, kinematic_copy = 2 };
    static constexpr std::uint16_t mirror_group = 1;

    NovodexMirrorScene(NovodexInterface& owner, effect_kit::Scene* scene, bool hardware);
    virtual ~NovodexMirrorScene();
    NovodexMirrorScene(const NovodexMirrorScene&) = delete;
    NovodexMirrorScene& operator=(const NovodexMirrorScene&) = delete;

    // Appends the descriptors made for one collision shape of the body
    // (kit units, placed by the engine-unit transform).
    virtual void build_shape_descs(const Body& body, std::int32_t motion, std::vector<effect_kit::ShapeDesc>& out,
                                   const rigid_body::Shape* shape, const Matrix4& transform) = 0;
    virtual std::uint32_t actor_count() const { return scene_->actor_count(); }

    // The actor, or null: the mirror switch is off, the body is mirrored
    // already, it gives no shape, the scene is full, or it was split into
    // one static actor per shape (a compound body in a hardware scene).
    effect_kit::Actor* mirror_body(const Body& body, std::int32_t motion);
    // Drops the entries past max_entries, moves the kinematic copies to
    // their bodies, and forgets the copies of bodies that are gone or out
    // of the world.
    void update_mirrors();
    // Null when the kit gives none, or for a hardware scene that is full
    // (it stays full).
    effect_kit::Actor* create_actor(const effect_kit::ActorDesc& desc);
    void release_actor(effect_kit::Actor* actor);
    void fetch_results();

    effect_kit::Scene* scene() const { return scene_; }
    bool hardware() const { return hardware_; }
    bool is_full() const { return full_; }
    bool stepping() const { return stepping_; }
    std::size_t entry_count() const { return entries_.size(); }
    // Mirrored, or dropped and remembered, and alive.
    bool is_mirrored(const Body* body) const;
    // The oldest entry's actor first.
    std::vector<effect_kit::Actor*> actors() const;
    std::int32_t mapped_pages() const { return mapped_pages_; }
    const Vector3& origin() const { return origin_; }
    void set_origin(const Vector3& origin) { origin_ = origin; }
    NovodexInterface& owner() const { return owner_; }

    std::uint16_t actor_group = mirror_group;
    std::int32_t max_entries = 100;

protected:
    friend class NovodexInterface;

    // The body's world pose in the scene: same rotation, translation
    // (t - origin) x 0.01.
    Matrix4 scene_pose(const Body& body) const;
    // The engine-unit transform's rotation with its translation x 0.01.
    static Matrix4 local_pose(const Matrix4& transform);

    NovodexInterface& owner_;
    effect_kit::Scene* scene_;
    bool hardware_;
    bool stepping_ = false;
    // Released by its owner while a step's fetch was telling contacts: out
    // of the interface's list, told nothing more, deleted at the interface's
    // next update.
    bool released_ = false;

private:
    // Walked in order every step: what a kinematic copy's move reads is
    // here or one load away. kit is the body's rigid body, which lives as
    // long as the body: read only once body_value says the body is there.
    struct MirrorEntry {
        script::ScriptValue body_value;
        const Body* body;
        const rigid_body::RigidBody* kit;
        effect_kit::Actor* actor;
        bool kinematic;
    };

    effect_kit::Actor* mirror_compound(const Body& body, std::int32_t motion,
                                       std::vector<effect_kit::ShapeDesc>& shapes);
    void remember(const Body& body, effect_kit::Actor* actor, bool kinematic);
    // The kinematic copy to its body's pose.
    void follow(const MirrorEntry& entry) const;
    // The kit pages of the actor's first shape when it is a triangle mesh
    // in a hardware scene; 0 otherwise.
    std::uint32_t hardware_pages(effect_kit::Actor* actor) const;

    // Erases the remembered bodies that were destroyed, once their number
    // has doubled since the last sweep.
    void forget_destroyed();

    // By address, each with a checked reference that tells whether the
    // body at that address is still the one mirrored.
    std::map<const Body*, script::Checked<const Body>> mirrored_bodies_;
    std::size_t swept_size_ = 0;
    std::vector<MirrorEntry> entries_;
    bool full_ = false;
    Vector3 origin_;
    std::int32_t mapped_pages_ = 0;
};

// Told of the contacts of one actor group with the mirrored copies.
class ContactListener {
public:
    virtual ~ContactListener() = default;
    virtual void on_contact(effect_kit::ContactPair& pair, std::uint32_t events) = 0;
};

class NovodexFXScene final : public NovodexMirrorScene, public effect_kit::ContactReport {
public:
    // Shape groups 31 with 31 and 31 with 30 do not collide.
    NovodexFXScene(NovodexInterface& owner, effect_kit::Scene* scene, bool hardware);
    ~NovodexFXScene() override;

    void add_contact_listener(std::uint16_t group, ContactListener* listener);
    // The listener is told nothing more, not even by the fetch this makes.
    void remove_contact_listener(std::uint16_t group);
    // The group of the pair's first actor, or of its second when the first
    // is below 2 (a mirror), picks the listener; none drops the contact.
    void on_contact_notify(effect_kit::ContactPair& pair, std::uint32_t events) override;

    void build_shape_descs(const Body& body, std::int32_t motion, std::vector<effect_kit::ShapeDesc>& out,
                           const rigid_body::Shape* shape, const Matrix4& transform) override;

private:
    std::map<std::uint16_t, ContactListener*> listeners_;
};

class NovodexFluidScene final : public NovodexMirrorScene {
public:
    // Always a hardware scene for mirroring, whatever runs under it.
    NovodexFluidScene(NovodexInterface& owner, effect_kit::Scene* scene);

    void build_shape_descs(const Body& body, std::int32_t motion, std::vector<effect_kit::ShapeDesc>& out,
                           const rigid_body::Shape* shape, const Matrix4& transform) override;
    // Bakes the collected static triangles into this scene, once.
    void bake_static_triangles();

    bool baked() const { return baked_; }
    // Metres, three points a triangle, shared by every fluid scene until
    // one bakes them.
    static std::vector<Vector3>& fluid_triangles();

    std::int32_t primitive_limit = 500;
    std::int32_t mesh_limit = 1000;

private:
    // A primitive's hull (engine units) as a static part of the fluid mesh
    // or, past the budget or for a moving body, as a convex.
    void add_primitive(const Body& body, std::int32_t motion, std::vector<effect_kit::ShapeDesc>& out,
                       const ConvexKey& key, const std::vector<Vector3>& hull,
                       const std::vector<std::uint16_t>& triangles, const Matrix4& transform);

    bool baked_ = false;
};

}  // namespace kvr
