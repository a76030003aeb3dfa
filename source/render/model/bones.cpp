#include "render/model/bones.h"

#include <stdexcept>

#include "scene/object_3d.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_values.h"
#include "utility/objects/clone_mapping.h"
#include "utility/objects/reference_map.h"

namespace kvr {

namespace {

constexpr std::uint64_t matrix_bytes = sizeof(Matrix4);
static_assert(matrix_bytes == 64, "matrices are stored as their 64 bytes");

}  // namespace

Matrix4 affine_multiply(const Matrix4& a, const Matrix4& b) {
    Matrix4 out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            float sum = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c];
            if (r == 3) sum += b.m[3][c];
            out.m[r][c] = sum;
        }
        out.m[r][3] = r == 3 ? 1.0f : 0.0f;
    }
    return out;
}

Matrix4 rigid_inverse(const Matrix4& m) {
    Matrix4 out;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) out.m[r][c] = m.m[c][r];
        out.m[r][3] = 0.0f;
    }
    for (int c = 0; c < 3; ++c)
        out.m[3][c] = -(m.m[3][0] * out.m[0][c] + m.m[3][1] * out.m[1][c] + m.m[3][2] * out.m[2][c]);
    out.m[3][3] = 1.0f;
    return out;
}

void Bones::load(Archive& archive, ReferenceMap& /*references*/) {
    const auto group_count = read_value<std::uint32_t>(archive);
    require_bytes(archive, group_count, 4);
    std::vector<std::vector<std::uint32_t>> palettes(group_count);
    for (std::vector<std::uint32_t>& palette : palettes) {
        const auto length = read_value<std::uint32_t>(archive);
        require_bytes(archive, length, 4);
        palette.resize(length);
        if (length > 0) read_bytes(archive, palette.data(), std::uint64_t{length} * 4);
    }
    palettes_ = std::move(palettes);
}

void Bones::save(Archive& archive, ReferenceMap& /*references*/) const {
    write_value(archive, static_cast<std::uint32_t>(palettes_.size()));
    for (const std::vector<std::uint32_t>& palette : palettes_) {
        write_value(archive, static_cast<std::uint32_t>(palette.size()));
        if (!palette.empty())
            archive.checked_write(palette.data(), static_cast<std::uint32_t>(palette.size() * 4));
    }
}

void Bones::check_palettes(std::uint32_t bone_count, const Archive& archive) const {
    for (std::size_t g = 0; g < palettes_.size(); ++g) {
        for (const std::uint32_t bone : palettes_[g]) {
            if (bone < bone_count) continue;
            throw std::runtime_error("[Bones] Palette of group " + std::to_string(g) + " names bone " +
                                     std::to_string(bone) + " of " + std::to_string(bone_count) + " in " +
                                     archive.name());
        }
    }
}

void Bones::rebuild_palettes() {
    group_matrices_.resize(palettes_.size());
    for (std::size_t g = 0; g < palettes_.size(); ++g) {
        std::vector<const Matrix4*>& slots = group_matrices_[g];
        slots.clear();
        for (const std::uint32_t bone : palettes_[g])
            slots.push_back(bone < current_.size() ? &current_[bone] : nullptr);
    }
}

SkeletonBones::SkeletonBones(const SkeletonBones& other)
    : Bones(other),
      root_(other.root_),
      bones_(other.bones_),
      bind_(other.bind_),
      stamps_(other.bones_.size(), 0),
      source_(other.source_) {
    current_ = other.current_;
}

const Matrix4* SkeletonBones::bone_matrix(std::int32_t bone) const {
    if (bone < 0 || static_cast<std::size_t>(bone) >= current_.size()) return nullptr;
    return &current_[static_cast<std::size_t>(bone)];
}

void SkeletonBones::add_clone_dependencies(CloneSet& set) {
    set.add(root_);
    for (Object3D* bone : bones_) set.add(bone);
}

void SkeletonBones::patch_references(CloneMapping& mapping) {
    root_ = mapping.map_reference(root_);
    for (Object3D*& bone : bones_) bone = mapping.map_reference(bone);
    rebuild_palettes();
}

void SkeletonBones::read_bones(Archive& archive, ReferenceMap& references, std::uint32_t bone_count) {
    source_ = archive.name();
    bones_.assign(bone_count, nullptr);
    for (std::uint32_t i = 0; i < bone_count; ++i) {
        const auto id = read_value<std::uint32_t>(archive);
        if (id == 0)
            throw std::runtime_error("[Bones] Bone " + std::to_string(i) + " has no object in " + source_);
        references.request_ref(id, &bones_[i]);
    }
    bind_.resize(bone_count);
    if (bone_count > 0) read_bytes(archive, bind_.data(), bone_count * matrix_bytes);
    current_.assign(bone_count, Matrix4());
    stamps_.assign(bone_count, 0);
}

void SkeletonBones::write_bones(Archive& archive, ReferenceMap& references) const {
    for (const Object3D* bone : bones_) write_value(archive, references.id_of(bone, false));
    if (!bind_.empty())
        archive.checked_write(bind_.data(), static_cast<std::uint32_t>(bind_.size() * matrix_bytes));
}

void SkeletonBones::check_bones() const {
    for (std::size_t i = 0; i < bones_.size(); ++i) {
        if (bones_[i] == nullptr)
            throw std::runtime_error("[Bones] Bone " + std::to_string(i) + " is no scene object in " +
                                     source_);
    }
}

SkinBones::SkinBones(const SkinBones& other) : Class(other), skin_(other.skin_) {}

void SkinBones::load(Archive& archive, ReferenceMap& references) {
    Bones::load(archive, references);
    const auto bone_count = read_value<std::uint32_t>(archive);
    const auto root = read_value<std::uint32_t>(archive);
    require_bytes(archive, bone_count, 4 + matrix_bytes);
    check_palettes(bone_count, archive);
    references.request_ref(root, &root_);
    read_bones(archive, references, bone_count);
    skin_ = read_value<Matrix4>(archive);
}

void SkinBones::save(Archive& archive, ReferenceMap& references) const {
    Bones::save(archive, references);
    write_value(archive, static_cast<std::uint32_t>(bones_.size()));
    write_value(archive, references.id_of(root_, false));
    write_bones(archive, references);
    write_value(archive, skin_);
}

void SkinBones::finish_load() {
    check_bones();
    rebuild_palettes();
    for (std::size_t i = 0; i < bones_.size(); ++i) {
        current_[i] = affine_multiply(affine_multiply(bind_[i], bones_[i]->world_transform()), skin_);
        stamps_[i] = bones_[i]->world_stamp();
    }
    if (root_ != nullptr) root_stamp_ = root_->world_stamp();
}

void SkinBones::update() {
    const bool root_moved = root_ != nullptr && root_->world_stamp() != root_stamp_;
    if (root_moved) root_stamp_ = root_->world_stamp();
    Matrix4 root_inverse;
    bool have_inverse = root_ == nullptr;
    bool changed = false;
    for (std::size_t i = 0; i < bones_.size(); ++i) {
        const std::uint32_t stamp = bones_[i]->world_stamp();
        if (!root_moved && stamp == stamps_[i]) continue;
        if (!have_inverse) {
            root_inverse = root_->world_transform();
            root_inverse.invert();
            have_inverse = true;
        }
        current_[i] = affine_multiply(
            affine_multiply(affine_multiply(bind_[i], bones_[i]->world_transform()), root_inverse), skin_);
        stamps_[i] = stamp;
        changed = true;
    }
    if (changed) ++change_counter_;
}

void PhysiqueBones::load(Archive& archive, ReferenceMap& references) {
    Bones::load(archive, references);
    const auto root = read_value<std::uint32_t>(archive);
    const auto bone_count = read_value<std::uint32_t>(archive);
    require_bytes(archive, bone_count, 4 + matrix_bytes);
    check_palettes(bone_count, archive);
    references.request_ref(root, &root_);
    read_bones(archive, references, bone_count);
}

void PhysiqueBones::save(Archive& archive, ReferenceMap& references) const {
    Bones::save(archive, references);
    write_value(archive, references.id_of(root_, false));
    write_value(archive, static_cast<std::uint32_t>(bones_.size()));
    write_bones(archive, references);
}

void PhysiqueBones::finish_load() {
    check_bones();
    rebuild_palettes();
    Matrix4 root_inverse;
    if (root_ != nullptr) {
        root_inverse = root_->world_transform();
        root_inverse.invert();
    }
    for (std::size_t i = 0; i < bones_.size(); ++i) {
        current_[i] = affine_multiply(affine_multiply(bind_[i], bones_[i]->world_transform()), root_inverse);
        stamps_[i] = bones_[i]->world_stamp();
    }
}

void PhysiqueBones::update() {
    Matrix4 root_inverse;
    bool have_inverse = root_ == nullptr;
    bool changed = false;
    for (std::size_t i = 0; i < bones_.size(); ++i) {
        const std::uint32_t stamp = bones_[i]->world_stamp();
        if (stamp == stamps_[i]) continue;
        if (!have_inverse) {
            root_inverse = rigid_inverse(root_->world_transform());
            have_inverse = true;
        }
        current_[i] = affine_multiply(affine_multiply(bind_[i], bones_[i]->world_transform()), root_inverse);
        stamps_[i] = stamp;
        changed = true;
    }
    if (changed) ++change_counter_;
}

}  // namespace kvr
