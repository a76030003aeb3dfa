#include "shape_model.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string_view>
#include <vector>

#include "render/general_image_parser.h"
#include "render/material.h"
#include "render/model/interleaved_archive_gp.h"
#include "render/model/model.h"
#include "render/model/topology_ip.h"
#include "render/texture.h"
#include "scene/object_database.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/error.h"
#include "utility/text/number_text.h"

namespace kvr::tools {

namespace {

// Position, normal, texture coordinates: eight floats a vertex.
struct Mesh {
    std::vector<float> vertices;
    std::vector<std::uint16_t> indices;

    std::uint16_t add(const Vector3& position, const Vector3& normal, float u, float v) {
        const auto index = static_cast<std::uint16_t>(vertices.size() / 8);
        vertices.insert(vertices.end(),
                        {position.x, position.y, position.z, normal.x, normal.y, normal.z, u, v});
        return index;
    }
    // Two triangles, counter-clockwise seen from where the normal points.
    void quad(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d) {
        indices.insert(indices.end(), {a, b, c, a, c, d});
    }
    std::uint32_t vertex_count() const { return static_cast<std::uint32_t>(vertices.size() / 8); }
};

// Each face has its own four corners, so its normal stays flat.
Mesh box(const Vector3& half) {
    Mesh mesh;
    const Vector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int axis = 0; axis < 3; ++axis) {
        for (const float sign : {1.0f, -1.0f}) {
            const Vector3 n = axes[axis] * sign;
            // u and v span the face so that u x v = n.
            const Vector3 u = axes[(axis + 1) % 3] * sign;
            const Vector3 v = axes[(axis + 2) % 3];
            const auto corner = [&](float a, float b) {
                const Vector3 p = n + u * a + v * b;
                return mesh.add({p.x * half.x, p.y * half.y, p.z * half.z}, n, (a + 1) / 2, (1 - b) / 2);
            };
            mesh.quad(corner(-1, -1), corner(1, -1), corner(1, 1), corner(-1, 1));
        }
    }
    return mesh;
}

// Upright: a wall of `segments` quads and two caps.
Mesh cylinder(const Vector3& half, std::int32_t segments) {
    Mesh mesh;
    const auto around = [&](std::int32_t i) {
        const float angle =
            2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(segments);
        return Vector3{std::cos(angle), std::sin(angle), 0.0f};
    };
    for (std::int32_t i = 0; i <= segments; ++i) {
        const Vector3 d = around(i);
        const float u = static_cast<float>(i) / static_cast<float>(segments);
        mesh.add({d.x * half.x, d.y * half.y, -half.z}, d, u, 1.0f);
        mesh.add({d.x * half.x, d.y * half.y, half.z}, d, u, 0.0f);
    }
    for (std::int32_t i = 0; i < segments; ++i) {
        const auto bottom = static_cast<std::uint16_t>(2 * i);
        mesh.quad(bottom, static_cast<std::uint16_t>(bottom + 2), static_cast<std::uint16_t>(bottom + 3),
                  static_cast<std::uint16_t>(bottom + 1));
    }
    for (const float sign : {1.0f, -1.0f}) {
        const Vector3 n{0.0f, 0.0f, sign};
        const std::uint16_t centre = mesh.add({0.0f, 0.0f, sign * half.z}, n, 0.5f, 0.5f);
        const std::uint16_t first = centre + 1;
        for (std::int32_t i = 0; i < segments; ++i) {
            const Vector3 d = around(i);
            mesh.add({d.x * half.x, d.y * half.y, sign * half.z}, n, 0.5f + d.x / 2, 0.5f - d.y / 2);
        }
        for (std::int32_t i = 0; i < segments; ++i) {
            const auto a = static_cast<std::uint16_t>(first + i);
            const auto b = static_cast<std::uint16_t>(first + (i + 1) % segments);
            if (sign > 0)
                mesh.indices.insert(mesh.indices.end(), {centre, a, b});
            else
                mesh.indices.insert(mesh.indices.end(), {centre, b, a});
        }
    }
    return mesh;
}

// Rings from the top pole to the bottom one; an ellipsoid's normals.
Mesh sphere(const Vector3& half, std::int32_t segments) {
    Mesh mesh;
    const std::int32_t rings = std::max(segments / 2, 2);
    for (std::int32_t ring = 0; ring <= rings; ++ring) {
        const float polar = std::numbers::pi_v<float> * static_cast<float>(ring) / static_cast<float>(rings);
        for (std::int32_t i = 0; i <= segments; ++i) {
            const float angle =
                2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(segments);
            const Vector3 d{std::sin(polar) * std::cos(angle), std::sin(polar) * std::sin(angle),
                            std::cos(polar)};
            Vector3 normal{d.x / half.x, d.y / half.y, d.z / half.z};
            normal.normalize();
            mesh.add({d.x * half.x, d.y * half.y, d.z * half.z}, normal,
                     static_cast<float>(i) / static_cast<float>(segments),
                     static_cast<float>(ring) / static_cast<float>(rings));
        }
    }
    const auto at = [&](std::int32_t ring, std::int32_t i) {
        return static_cast<std::uint16_t>(ring * (segments + 1) + i);
    };
    for (std::int32_t ring = 0; ring < rings; ++ring) {
        for (std::int32_t i = 0; i < segments; ++i)
            mesh.quad(at(ring + 1, i), at(ring + 1, i + 1), at(ring, i + 1), at(ring, i));
    }
    return mesh;
}

}  // namespace

bool parse_shape(const std::string& text, Shape& shape) {
    if (text == "box")
        shape = Shape::box;
    else if (text == "cylinder")
        shape = Shape::cylinder;
    else if (text == "sphere")
        shape = Shape::sphere;
    else
        return false;
    return true;
}

bool parse_size(const std::string& text, Vector3& size) {
    float parts[3];
    std::size_t at = 0;
    int count = 0;
    for (; count < 3; ++count) {
        std::size_t used = 0;
        const std::optional<float> value = parse_float_prefix(std::string_view(text).substr(at), &used);
        if (!value || used == 0 || !std::isfinite(*value) || *value <= 0.0f) return false;
        parts[count] = *value;
        at += used;
        if (at == text.size()) break;
        if (text[at] != ',') return false;
        ++at;
    }
    if (at != text.size()) return false;
    if (count == 0)
        size = {parts[0], parts[0], parts[0]};
    else if (count == 2)
        size = {parts[0], parts[1], parts[2]};
    else
        return false;
    return true;
}

void write_shape_model(const std::string& path, const ShapeOptions& options) {
    const Vector3 half = options.size * 0.5f;
    const std::int32_t segments = std::clamp(options.segments, 3, 128);
    Mesh mesh = options.shape == Shape::box        ? box(half)
                : options.shape == Shape::cylinder ? cylinder(half, segments)
                                                   : sphere(half, segments);

    ObjectDatabase database;
    const auto named = [&](PersistentObject* object, auto* typed, const std::string& name) {
        typed->set_name(script::idstring(name));
        database.add(object);
        return typed;
    };
    auto* material = new Material;
    named(material, material, options.material);
    material->render_template = script::idstring(options.render_template);
    if (!options.texture.empty()) {
        auto* image = new GeneralImageParser(options.texture);
        named(image, image, options.texture + "_image");
        auto* texture = new SimpleTexture(image);
        named(texture, texture, options.texture);
        texture->Texture::name = script::idstring(options.texture);
        material->textures[Material::diffuse_texture] = texture;
    }
    auto* materials = new MaterialGroup;
    named(materials, materials, options.name + "_materials");
    materials->materials = {material};
    auto* vertices = new InterleavedArchiveGP;
    named(vertices, vertices, options.name + "_vertices");
    vertices->set_vertices({{StreamFormat::float3, StreamUsage::position},
                            {StreamFormat::float3, StreamUsage::normal},
                            {StreamFormat::float2, StreamUsage::texcoord0}},
                           mesh.vertex_count(), mesh.vertices.data());
    auto* triangles = new TopologyArchiveIP;
    named(triangles, triangles, options.name + "_indices");
    triangles->set_indices(primitive_triangle_list, mesh.indices);

    auto* model = new Model;
    named(model, model, options.name);
    IndexedRenderAtom group;
    group.render_layer = 1;
    group.geometry = {vertices};
    group.indices = triangles;
    group.primitive_count = static_cast<std::int32_t>(mesh.indices.size() / 3);
    group.vertex_count = static_cast<std::int32_t>(mesh.vertex_count());
    model->set_groups({group}, materials, {0});
    BoundingVolume volume;
    volume.min = half * -1.0f;
    volume.max = half;
    // The sphere around the origin through the farthest vertex: a body's
    // "sphere" takes this radius, so a round model rolls at its own size
    // (a box's corners lie farthest, a sphere's poles or equator).
    float farthest = 0.0f;
    for (std::size_t v = 0; v < mesh.vertices.size(); v += 8) {
        const Vector3 p{mesh.vertices[v], mesh.vertices[v + 1], mesh.vertices[v + 2]};
        farthest = std::max(farthest, p.length());
    }
    volume.radius = farthest;
    volume.flags = BoundingVolume::box_valid | BoundingVolume::sphere_valid;
    model->set_bounding_volume(volume);

    const std::filesystem::path file = std::filesystem::absolute(path);
    if (!std::filesystem::is_directory(file.parent_path()))
        throw ErrorWithCStack("the folder " + file.parent_path().string() + " does not exist");
    VirtualFileSystem files;
    files.mount_disk("/", file.parent_path().string());
    Archive out = VirtualFileSystem::open_file(file.filename().string(), "w");
    database.save_content(out);
}

}  // namespace kvr::tools
