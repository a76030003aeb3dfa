// Bone sets: the scene objects that skin a model, one bind matrix per
// bone, and per render group a palette naming the bones the group's
// vertices use.
//
// update(), called by the owning model each time it is drawn, turns the
// bones' world transforms into one skinning matrix per bone, recomputing
// only the bones whose change stamp (Object3D::world_stamp) moved since
// their matrix was last computed; the change counter goes up by one after
// an update that recomputed anything. group_matrices(g) lists, for palette
// slot j of group g, a pointer to the current matrix of the bone the slot
// names; the device reads a group's matrices through it without copying.
// The current matrices are never resized after loading, so the pointers
// hold until the palettes are rebuilt.
//
// SkinBones: current_i = bind_i x world(bone_i) x inverse(world(root)) x
// skin matrix; a moved root recomputes every bone. PhysiqueBones: current_i
// = bind_i x world(bone_i) x rigid inverse(world(root)); a moved root
// alone recomputes nothing (its bones move with it in the scene graph).
// Without a root the root's inverse is the identity. Products are affine
// (upper 3 x 3 and translation row; last column (0, 0, 0, 1)).
//
// Records (little-endian, no name): the palettes (u32 group count G; per
// group u32 length n and n u32 bone indices), then for SkinBones u32 bone
// count B, u32 root reference, B u32 bone references, B bind matrices of
// 64 bytes and the 64-byte skin matrix; for PhysiqueBones u32 root
// reference, u32 bone count B, B bone references and B bind matrices.
// Counts that do not fit the bytes left, a palette index that is not below
// B and a bone reference 0 are refused, naming the file; finish_load
// refuses a bone reference that is no scene object.
//
// Bones and root are not owned; cloning copies the set, which then points
// at the clones of root and bones (they join the clone set). Main thread
// only. Failures: std::runtime_error "[Bones] ..."; ErrorWithCStack
// "[Torvan:CloneMapping] Reference patching failed." from
// patch_references; the archive's and the reference map's errors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "script/class.h"
#include "utility/math/math_types.h"
#include "utility/objects/persistent_object.h"

namespace kvr {

class Object3D;

class Bones : public Class<Bones, PersistentObject> {
public:
    static constexpr std::uint32_t class_id = 0x57892a08;

    // The palettes; derived classes read or write their part after it.
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, ReferenceMap& references) const override;
    void finish_load() override { rebuild_palettes(); }

    virtual std::int32_t bone_count() const = 0;
    virtual const Matrix4* bone_matrix(std::int32_t bone) const = 0;
    virtual const std::vector<Matrix4>& matrices() const = 0;
    virtual void update() {}

    // No range check: pass a group of the model.
    const std::vector<const Matrix4*>& group_matrices(std::int32_t group) const {
        return group_matrices_[static_cast<std::size_t>(group)];
    }
    // Points every palette slot at its bone's current matrix; after loading,
    // cloning and a merge of the model's groups.
    void rebuild_palettes();

    std::uint32_t change_counter() const { return change_counter_; }
    const std::vector<std::vector<std::uint32_t>>& palettes() const { return palettes_; }
    // Merging groups gives new palettes; rebuild_palettes follows. Indices
    // must be below bone_count().
    void set_palettes(std::vector<std::vector<std::uint32_t>> palettes) { palettes_ = std::move(palettes); }

protected:
    Bones() = default;
    // The palettes; counter and group matrices start afresh.
    Bones(const Bones& other) : Class(other), palettes_(other.palettes_) {}

    // Refuses palette indices not below bone_count.
    void check_palettes(std::uint32_t bone_count, const Archive& archive) const;

    std::uint32_t change_counter_ = 0;
    std::vector<Matrix4> current_;

private:
    std::vector<std::vector<std::uint32_t>> palettes_;
    std::vector<std::vector<const Matrix4*>> group_matrices_;
};

// The part both kinds share: root, bones, bind matrices, stamps.
class SkeletonBones : public Bones {
public:
    std::int32_t bone_count() const override { return static_cast<std::int32_t>(bones_.size()); }
    // Null for an index outside the set.
    const Matrix4* bone_matrix(std::int32_t bone) const override;
    const std::vector<Matrix4>& matrices() const override { return current_; }

    void add_clone_dependencies(CloneSet& set) override;
    void patch_references(CloneMapping& mapping) override;

    Object3D* root() const { return root_; }
    const std::vector<Object3D*>& bones() const { return bones_; }
    const std::vector<Matrix4>& bind_matrices() const { return bind_; }

protected:
    SkeletonBones() = default;
    // Root, bones, bind and current matrices; stamps start at 0.
    SkeletonBones(const SkeletonBones& other);

    // Reads B bone references and B bind matrices (the caller read B and
    // checked the bytes); a reference 0 is refused.
    void read_bones(Archive& archive, ReferenceMap& references, std::uint32_t bone_count);
    void write_bones(Archive& archive, ReferenceMap& references) const;
    // Refuses bones that did not resolve to scene objects.
    void check_bones() const;

    Object3D* root_ = nullptr;
    std::vector<Object3D*> bones_;
    std::vector<Matrix4> bind_;
    std::vector<std::uint32_t> stamps_;
    std::string source_;
};

class SkinBones : public Class<SkinBones, SkeletonBones> {
public:
    static constexpr std::uint32_t class_id = 0x65cc1825;

    SkinBones() = default;
    SkinBones(const SkinBones& other);

    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, ReferenceMap& references) const override;
    // Palettes, then every matrix without the root's inverse (it enters at
    // the first update that sees something move); stores every stamp.
    void finish_load() override;
    Clonable* clone() const override { return new SkinBones(*this); }

    void update() override;

    const Matrix4& skin_matrix() const { return skin_; }

private:
    std::uint32_t root_stamp_ = 0;
    Matrix4 skin_;
};

class PhysiqueBones : public Class<PhysiqueBones, SkeletonBones> {
public:
    static constexpr std::uint32_t class_id = 0x72d27441;

    PhysiqueBones() = default;
    PhysiqueBones(const PhysiqueBones& other) = default;

    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, ReferenceMap& references) const override;
    // Palettes, then every matrix with the full inverse of the root's world
    // matrix; stores every stamp.
    void finish_load() override;
    Clonable* clone() const override { return new PhysiqueBones(*this); }

    void update() override;
};

// a x b on the upper 3 x 3 part and the translation row; column 3 of the
// result is (0, 0, 0, 1).
Matrix4 affine_multiply(const Matrix4& a, const Matrix4& b);
// The inverse of a rotation and translation: the transposed 3 x 3 part and
// translation -(t x transposed 3 x 3).
Matrix4 rigid_inverse(const Matrix4& m);

}  // namespace kvr
