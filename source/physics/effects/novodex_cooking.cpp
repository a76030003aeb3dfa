// NovodexInterface's cooking: triangle meshes from compiled meshes, convex
// meshes from convex shapes and generated hulls, the fluid collision
// triangles, and the bake logs.
#include <cstdio>
#include <exception>
#include <string>

#include "physics/effects/novodex_interface.h"
#include "physics/effects/novodex_scenes.h"
#include "physics/physics_units.h"
#include "platform/rigid_body/kit_shapes.h"
#include "utility/files/Archive.h"
#include "utility/files/virtual_file_system.h"

namespace kvr {

using rigid_body::ShapeKind;

namespace {

// A cache's counted reference of the shape it keys by address.
void keep_shape(const rigid_body::Shape* shape) { const_cast<rigid_body::Shape*>(shape)->add_reference(); }

}  // namespace

void NovodexInterface::collect_triangles(const rigid_body::Shape* shape, const Matrix4& transform,
                                         std::vector<Vector3>& out) {
    if (shape == nullptr) return;
    auto add = [&](const rigid_body::Vector4& v) {
        out.push_back(Vector3::transform(from_havok(v), transform) * physics_scale);
    };
    switch (shape->kind()) {
        case ShapeKind::transform: {
            const auto* placed = static_cast<const rigid_body::TransformShape*>(shape);
            Matrix4 own;
            from_havok_transform(own, placed->transform());
            collect_triangles(placed->child(), Matrix4::multiply(own, transform), out);
            return;
        }
        case ShapeKind::list: {
            const auto* list = static_cast<const rigid_body::ListShape*>(shape);
            for (std::int32_t key = 0; key < list->child_count(); ++key)
                collect_triangles(list->child(key), transform, out);
            return;
        }
        case ShapeKind::triangle: {
            const auto* triangle = static_cast<const rigid_body::TriangleShape*>(shape);
            for (int i = 0; i < 3; ++i) add(triangle->vertex(i));
            return;
        }
        case ShapeKind::triangle_mesh: {
            const auto* mesh = static_cast<const rigid_body::TriangleMeshShape*>(shape);
            for (std::int32_t t = 0; t < mesh->triangle_count(); ++t) {
                rigid_body::Vector4 a;
                rigid_body::Vector4 b;
                rigid_body::Vector4 c;
                mesh->triangle(t, a, b, c);
                add(a);
                add(b);
                add(c);
            }
            return;
        }
        default: return;
    }
}

effect_kit::TriangleMesh* NovodexInterface::mesh_for_shape(const rigid_body::Shape* shape, bool hardware) {
    const auto key = std::make_pair(shape, hardware);
    if (const auto found = triangle_meshes_.find(key); found != triangle_meshes_.end()) return found->second;
    finish_steps();
    // The contacts that finish_steps tells may have asked for it already.
    if (const auto found = triangle_meshes_.find(key); found != triangle_meshes_.end()) return found->second;
    if (sdk_ == nullptr || shape == nullptr || shape->kind() != ShapeKind::mopp_tree) return nullptr;
    std::vector<Vector3> points;
    collect_triangles(static_cast<const rigid_body::MoppTreeShape*>(shape)->mesh(), Matrix4::identity(), points);
    const auto n = static_cast<std::uint32_t>(points.size());
    std::vector<std::uint32_t> indices(n);
    for (std::uint32_t i = 0; i < n; ++i) indices[i] = i;
    effect_kit::TriangleMeshDesc desc;
    desc.vertex_count = n;
    desc.triangle_count = n / 3;
    desc.points = &points.data()->x;
    desc.triangles = indices.data();
    desc.flags = hardware ? 4 : 0;
    MemoryWriteBuffer cooked;
    kit_->init_cooking();
    kit_->cook_triangle_mesh(desc, cooked);
    MemoryReadBuffer read(cooked.data(), cooked.size);
    effect_kit::TriangleMesh* mesh = sdk_->create_triangle_mesh(read);
    keep_shape(shape);
    triangle_meshes_[key] = mesh;
    return mesh;
}

effect_kit::ConvexMesh* NovodexInterface::cook_convex(const std::vector<float>& points) {
    effect_kit::ConvexMeshDesc desc;
    desc.vertex_count = static_cast<std::uint32_t>(points.size() / 3);
    desc.points = points.data();
    auto cook = [&](std::uint32_t flags) -> effect_kit::ConvexMesh* {
        desc.flags = flags;
        scratch_.clear();
        kit_->init_cooking();
        kit_->cook_convex_mesh(desc, scratch_);
        MemoryReadBuffer read(scratch_.data(), scratch_.size);
        return sdk_->create_convex_mesh(read);
    };
    auto too_big = [](const effect_kit::ConvexMesh* mesh) {
        return mesh->count(0, 4) > convex_limit || mesh->count(0, 3) > convex_limit;
    };
    effect_kit::ConvexMesh* mesh = cook(4);
    if (mesh == nullptr || !too_big(mesh)) return mesh;
    sdk_->release_convex_mesh(mesh);
    mesh = cook(20);
    if (mesh != nullptr && too_big(mesh)) {
        sdk_->release_convex_mesh(mesh);
        mesh = nullptr;
    }
    return mesh;
}

effect_kit::ConvexMesh* NovodexInterface::convex_for_shape(const rigid_body::Shape* shape) {
    if (const auto found = convex_meshes_.find(shape); found != convex_meshes_.end()) return found->second;
    finish_steps();
    if (const auto found = convex_meshes_.find(shape); found != convex_meshes_.end()) return found->second;
    if (sdk_ == nullptr || shape == nullptr || shape->kind() != ShapeKind::convex_vertices) return nullptr;
    const auto& vertices = static_cast<const rigid_body::ConvexVerticesShape*>(shape)->vertices();
    effect_kit::ConvexMesh* mesh = nullptr;
    if (vertices.size() <= convex_limit) {
        // Engine units times 0.01: the kit's own metres.
        std::vector<float> points;
        for (const rigid_body::Vector4& v : vertices) {
            const Vector3 p = from_havok(v) * physics_scale;
            points.insert(points.end(), {p.x, p.y, p.z});
        }
        mesh = cook_convex(points);
    }
    keep_shape(shape);
    convex_meshes_[shape] = mesh;
    return mesh;
}

effect_kit::ConvexMesh* NovodexInterface::find_convex_for_key(const ConvexKey& key) const {
    const auto found = convex_key_meshes_.find(key);
    return found != convex_key_meshes_.end() ? found->second : nullptr;
}

effect_kit::ConvexMesh* NovodexInterface::convex_for_key(const ConvexKey& key, const std::vector<Vector3>& points) {
    if (const auto found = convex_key_meshes_.find(key); found != convex_key_meshes_.end()) return found->second;
    finish_steps();
    if (const auto found = convex_key_meshes_.find(key); found != convex_key_meshes_.end())
        return found->second;
    if (sdk_ == nullptr) return nullptr;
    scratch_points_.clear();
    for (const Vector3& p : points) scratch_points_.insert(scratch_points_.end(), {p.x * 0.01f, p.y * 0.01f, p.z * 0.01f});
    effect_kit::ConvexMesh* mesh = cook_convex(scratch_points_);
    convex_key_meshes_[key] = mesh;
    return mesh;
}

void NovodexInterface::release_meshes() {
    finish_steps();
    if (sdk_ != nullptr) {
        for (auto& [key, mesh] : triangle_meshes_) {
            if (mesh != nullptr) sdk_->release_triangle_mesh(mesh);
        }
        for (auto& [key, mesh] : convex_meshes_) {
            if (mesh != nullptr) sdk_->release_convex_mesh(mesh);
        }
        for (auto& [key, mesh] : convex_key_meshes_) {
            if (mesh != nullptr) sdk_->release_convex_mesh(mesh);
        }
    }
    forget_shapes();
    convex_key_meshes_.clear();
}

void NovodexInterface::forget_shapes() {
    for (const auto& [key, mesh] : triangle_meshes_)
        rigid_body::release(const_cast<rigid_body::Shape*>(key.first));
    for (const auto& [shape, mesh] : convex_meshes_)
        rigid_body::release(const_cast<rigid_body::Shape*>(shape));
    triangle_meshes_.clear();
    convex_meshes_.clear();
}

void NovodexInterface::bake_fluid_triangles(const std::vector<Vector3>& triangles, NovodexMirrorScene& scene) {
    finish_steps();
    if (sdk_ == nullptr) return;
    kit_->init_cooking();
    scratch_.clear();
    kit_->cook_fluid_hardware_triangles(50.0f, 1.2f, 3.6f, 256, triangles.data(),
                                        static_cast<std::uint32_t>(triangles.size() / 3), scratch_);
    if (bake_log) write_bake_log(triangles);
    MemoryReadBuffer read(scratch_.data(), scratch_.size);
    scene.scene()->create_fluid_hardware_triangle_mesh(read);
}

std::string NovodexInterface::write_bake_log(const std::vector<Vector3>& triangles) {
    if (!VirtualFileSystem::exists()) return {};
    VirtualFileSystem& files = VirtualFileSystem::instance();
    std::string stem;
    do {
        stem = "bake_vertices_" + std::to_string(bake_counter++);
    } while (files.exists(stem + ".txt"));
    // The logs are a developer's aid: one that cannot be written is skipped.
    try {
        Archive text = VirtualFileSystem::open_file(stem + ".txt", "w");
        char line[64];
        for (const Vector3& p : triangles) {
            const int length = std::snprintf(line, sizeof line, "%.9e %.9e %.9e\n", p.x, p.y, p.z);
            text.checked_write(line, static_cast<std::uint32_t>(length));
        }
        Archive binary = VirtualFileSystem::open_file(stem + ".dat", "w");
        binary.checked_write(scratch_.data(), scratch_.size);
    } catch (const std::exception&) {
    }
    return stem + ".txt";
}

}  // namespace kvr
