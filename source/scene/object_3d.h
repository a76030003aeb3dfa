// The scene node: a persistent, clonable, animatable object with a parent,
// ordered children, a transform relative to its parent (`local`) and a
// cached transform to world space (`world` = local x parent's world).
//
// Hierarchy: parent and children point at each other; nobody owns anybody.
// Destroying a node unlinks it from its parent and leaves its children
// alive as roots. set_parent refuses to make a node its own ancestor, so a
// hierarchy is always a tree and root(), visits and updates end.
//
// World update and change stamps: `world` is recomputed only when the node
// is dirty (its local transform or parent changed) or when its parent's
// world stamp differs from the stamp the node last computed from. Every
// recomputation increments the world stamp, and a moved parent makes each
// child recompute once in its next apply_animation. A followed node tells
// its class of every change of `world` as it happens (world_moved).
//
// Still subtrees: a node is pending while its next apply_animation may do
// something (dirty, recomputed outside an update, animated channels, or a
// class that updates_when_still) or a descendant is pending; a pending node's
// parent is pending too. apply_animation_recursive leaves out every node
// whose apply_animation would change nothing: one that is not pending and
// whose parent's world stamp it has seen. So a still tree costs nothing.
//
// Animation: channel 0 (Vector3) drives the local position, channel 1
// (GQuat) the rotation. A position is taken only when some axis moves by
// more than 0.01; a rotation only when GQuat::differs by more than 1e-5 (a
// quaternion and its negation are the same rotation).
//
// Record, after the Animatable record (name and channels): a 64-byte pivot
// that must be the identity matrix, the local matrix (64 bytes, row by
// row), the local position (12 bytes, overwriting row 3), a text written
// empty and skipped when read, and the parent's reference id (u32, 0 for a
// root). The world matrix is not stored: finish_load links the node into
// its parent's children and recomputes it.
//
// Scripts hold nodes through the script base (member table in
// object_3d_members.cpp); a script sees "<Object3D>".
//
// Main thread only. load throws std::runtime_error "Non-identity pivot in
// object <name>" and the archive's errors; nothing else here throws but
// allocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "animation/animatable.h"
#include "script/class.h"
#include "utility/math/math_types.h"

namespace kvr {

class LineObject3D;
class Object3D;

namespace script {
class MemberSet;
class ScriptVector;
}  // namespace script

// A node's extent in its own local space: a box and a sphere about the
// local origin, each valid only with its flag.
struct BoundingVolume {
    static constexpr std::uint32_t box_valid = 2;
    static constexpr std::uint32_t sphere_valid = 4;

    Vector3 min;
    Vector3 max;
    float radius = 0.0f;
    std::uint32_t flags = 0;

    // Corner k (0-7) takes x from max when bit 0 of k is set, y with bit 1,
    // z with bit 2, and min otherwise.
    Vector3 corner(int k) const;
    // The twelve box edges transformed by m, whatever the flags.
    void draw(const Matrix4& m, LineObject3D& lines, std::uint32_t argb) const;
};

class HierarchyVisitor {
public:
    virtual ~HierarchyVisitor() = default;
    virtual void visit(Object3D& node) = 0;
};

class Object3D : public Class<Object3D, Animatable, script::LibraryHelper> {
public:
    static constexpr std::uint32_t class_id = 0x0ffcd100;
    static constexpr std::string_view script_name = "Object3D";
    // The sixteen members every node's table starts with.
    static void register_core_members(script::MemberSet& set);
    // The core members and a "visibility" that plain nodes do not have.
    static void register_members(script::MemberSet& set);

    // Identity transforms, stamps 0, dirty, detached.
    Object3D();
    // A fresh script handle and copy(other).
    Object3D(const Object3D& other);
    Object3D& operator=(const Object3D&) = delete;
    // Retires the node when nobody did (on_retire).
    ~Object3D() override;

    // The script class test answers as is_kind_of, the object-model kinds too.
    bool is_a(std::uint32_t id) const override { return is_kind_of(id); }

    // The channels' controllers, then every child: cloning a node clones
    // its subtree, never its parent.
    void add_clone_dependencies(CloneSet& set) override;
    Clonable* clone() const override { return new Object3D(*this); }
    // The controllers, then each child becomes its counterpart, whose
    // parent becomes this node.
    void patch_references(CloneMapping& mapping) override;

    void load(Archive& archive, ReferenceMap& references) override;
    // Fails with UnkownReferenceError for a parent outside the archive.
    void save(Archive& archive, ReferenceMap& references) const override;
    // Joins the parent's children (at the end) and updates `world`.
    void finish_load() override;

    void apply_animation() override;
    // The controllers' dependencies, then the parent.
    void add_dependencies(std::vector<Animatable*>& update_order) const override;
    // What controllers that follow the node read: its world transform, its
    // local position and its parent.
    const Matrix4* scene_world_transform() const override { return &world_; }
    Vector3 scene_local_position() const override { return local_position(); }
    const Animatable* scene_parent() const override { return parent_; }

    // The node's bounding volume; a plain node has one that bounds nothing
    // (no flags: every point is inside).
    virtual const BoundingVolume& bounding_volume() const;

    // Copies name, channels, owner name, stamps, dirty, both matrices, the
    // animated rotation and the children array (the same pointers: only
    // cloning sets their parent); the node leaves its parent first.
    void copy(const Object3D& from);
    // This node, freshly made, takes other's place: other's name, channels,
    // stamps, dirty and matrices; other's parent; other's children (which
    // now point here). other is left unlinked and childless.
    void take_place_of(Object3D& other);

    // Hierarchy.
    // Leaves the current parent and joins p at the end of its children; p
    // null or this node itself makes the node a root. Marks the node dirty.
    // Refused (false, nothing changes) when p is a descendant of the node.
    bool set_parent(Object3D* p);
    // Leaves the parent (its first entry of this node); dirty. Nothing for a root.
    void unlink();
    Object3D* parent() const { return parent_; }
    const std::vector<Object3D*>& children() const { return children_; }
    // The topmost ancestor; a root answers itself.
    Object3D* root();
    // The visitor sees the node, then each subtree in child order.
    void visit(HierarchyVisitor& visitor);
    // apply_animation on the subtree, parents before their children, leaving
    // out the nodes on which it would change nothing (see Still subtrees).
    void apply_animation_recursive();
    // Whether the class's apply_animation does work of its own each frame,
    // also while the node and its channels are still (then it is never left
    // out).
    bool updates_when_still() const { return updates_when_still_; }

    // Transforms.
    void update_world_transform();
    const Matrix4& local_transform() const { return local_; }
    const Matrix4& world_transform() const { return world_; }
    void set_local_transform(const Matrix4& m);
    // local := m x inverse(parent's world), or m for a root.
    void set_world_transform(const Matrix4& m);
    // set_world_transform then update_world_transform; a root (every
    // moving body's owner) writes each matrix once and stamps once.
    void set_and_update_world_transform(const Matrix4& m);
    Vector3 local_position() const { return {local_.m[3][0], local_.m[3][1], local_.m[3][2]}; }
    void set_local_position(const Vector3& p);
    // The rotation of rows 0-2, each normalised first.
    GQuat local_rotation() const;
    // Rows 0-2 become the rotation's (scale is lost); the position stays.
    void set_local_rotation(const GQuat& q);
    Vector3 world_position() const { return {world_.m[3][0], world_.m[3][1], world_.m[3][2]}; }
    GQuat world_rotation() const;
    Vector3 local_to_world(const Vector3& p) const { return Vector3::transform(p, world_); }
    // Aims the node by rows 0-2 of `local`: row 2 points from the target
    // to the node, row 0 along up x row 2 (an axis of up's smallest
    // component when up is parallel), row 1 = row 2 x row 0. Dirty.
    void look_at(const Vector3& target, const Vector3& up);

    // Point tests against bounding_volume() for a point in world space.
    bool inside_bv(const Vector3& p) const;    // sphere and box
    bool inside_oobb(const Vector3& p) const;  // box
    bool inside_bs(const Vector3& p) const;    // sphere
    // The node's footprint on the plane across direction n (not
    // normalised): four points at the height of the lowest box corner.
    std::array<Vector3, 4> bounding_quad_on_plane(const Vector3& n) const;

    // Change stamps.
    std::uint32_t world_stamp() const { return world_stamp_; }
    std::uint32_t parent_stamp() const { return parent_stamp_; }
    bool dirty() const { return dirty_; }
    bool pending() const { return pending_; }
    const GQuat& animated_rotation() const { return animated_rotation_; }

    // The unit or model file the node came from (empty by default).
    idstring owner_name() const { return owner_name_; }
    void set_owner_name(idstring owner) { owner_name_ = owner; }

    // Scripts may ask for the tree; it prints nothing.
    void print_tree() const {}

protected:
    // Reads count floats of the record; one that is no finite number (a
    // damaged file) throws ErrorWithCStack "Object3D::load() the <what> of
    // object '<name>' is not a finite number", which refuses the archive.
    void read_finite_floats(Archive& archive, float* values, std::size_t count, std::string_view what) const;
    // The node's end: it leaves its parent, and its children become roots.
    void on_retire() override;
    void channels_changed() override { mark_pending(); }
    // Called each time `world` changes, at once, while the node is followed
    // (set_world_followed): for whoever keeps a copy of where the node is.
    virtual void world_moved() {}
    void set_world_followed(bool followed) { world_followed_ = followed; }
    // For the constructor of a class that overrides apply_animation, unless
    // that work depends only on the node's own update.
    void keep_updating_when_still() { updates_when_still_ = true; }

private:
    friend class ObjectDatabase;

    // Pending here and on the way up to the first pending ancestor.
    void mark_pending() {
        if (!pending_) mark_pending_from_here();
    }
    // The same after the node changed parents: the new line up is marked.
    void mark_pending_from_here();
    void set_dirty() {
        dirty_ = true;
        mark_pending();
    }
    void tell_world_moved() {
        if (world_followed_) world_moved();
    }

    // Forgets parent and children without touching them: for an owner that
    // discards a set of nodes whose links may be half made.
    void drop_links() {
        parent_ = nullptr;
        children_.clear();
    }
    // Children that point back here become roots; the list empties.
    void release_children();
    // Name, channels, stamps, dirty and both matrices.
    void copy_state(const Object3D& from);
    Vector3 local_point(const Vector3& world_point) const;

    // Script members that differ from the native ones in their types.
    std::string name_text() const { return name().text(); }
    script::ScriptVector* children_vector() const;
    script::ScriptVector* quad_vector(const Vector3& n) const;
    bool no_visibility() const { return false; }
    void ignore_visibility(bool) {}

    // What a still node's update reads comes first, next to the bases.
    Object3D* parent_ = nullptr;
    std::vector<Object3D*> children_;
    std::uint32_t parent_stamp_ = 0;
    std::uint32_t world_stamp_ = 0;
    bool dirty_ = true;
    bool pending_ = true;
    bool updates_when_still_ = false;
    // Not copied: a copy is followed only once someone asks.
    bool world_followed_ = false;
    idstring owner_name_;
    Matrix4 local_;
    Matrix4 world_;
    GQuat animated_rotation_{-1e9f, -1e9f, -1e9f, -1e9f};
};

}  // namespace kvr
