#include "shape_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "application/start_up.h"
#include "render/material.h"
#include "render/model/interleaved_archive_gp.h"
#include "render/model/model.h"
#include "render/model/topology_ip.h"
#include "render/texture.h"
#include "scene/object_database.h"
#include "support/data_tree.h"
#include "utility/files/virtual_file_system.h"

namespace kvr::tools {
namespace {

template <class T>
T* find(const ObjectDatabase& database) {
    for (PersistentObject* object : database.objects()) {
        if (T* found = kind_cast<T>(object)) return found;
    }
    return nullptr;
}

// Every shape reads back as one closed, outward-facing mesh within its box,
// with unit normals, texture coordinates in [0, 1] and its material.
TEST(ShapeModel, EachShapeReadsBackAsAnOutwardMeshWithItsMaterial) {
    start_up();
    const test::DataTree data;
    const Vector3 size{40.0f, 20.0f, 60.0f};
    for (const Shape shape : {Shape::box, Shape::cylinder, Shape::sphere}) {
        SCOPED_TRACE(static_cast<int>(shape));
        ShapeOptions options;
        options.shape = shape;
        options.size = size;
        options.segments = 12;
        options.material = "stone";
        options.render_template = "Diffuse";
        options.texture = "stone_d";
        write_shape_model(data.path("shape.torvan"), options);

        VirtualFileSystem files;
        files.mount_disk("/", data.root());
        Archive archive = VirtualFileSystem::open_file("shape.torvan", "r");
        ObjectDatabase database;
        database.load_content(archive);
        Model* model = find<Model>(database);
        auto* vertices = find<InterleavedArchiveGP>(database);
        auto* triangles = find<TopologyArchiveIP>(database);
        ASSERT_TRUE(model != nullptr && vertices != nullptr && triangles != nullptr);
        EXPECT_EQ(model->name().text(), "model");
        ASSERT_NE(model->material_group(), nullptr);
        ASSERT_EQ(model->material_group()->materials.size(), 1u);
        const Material& material = *model->material_group()->materials[0];
        EXPECT_EQ(material.name().text(), "stone");
        EXPECT_EQ(material.render_template.text(), "Diffuse");
        ASSERT_NE(material.texture(Material::diffuse_texture), nullptr);
        EXPECT_EQ(material.texture(Material::diffuse_texture)->Texture::name.text(), "stone_d");

        VertexLayout layout;
        std::int32_t count = 0;
        vertices->vertex_layout(layout, count);
        ASSERT_GT(count, 0);
        std::vector<float> v(static_cast<std::size_t>(count) * 8);
        vertices->write_vertices(v.data(), 0, count);
        std::int32_t kind = 0;
        std::int32_t index_count = 0;
        triangles->index_layout(kind, index_count);
        ASSERT_EQ(index_count % 3, 0);
        std::vector<std::uint16_t> indices(static_cast<std::size_t>(index_count));
        triangles->write_indices(indices.data(), 0, index_count);

        const auto position = [&](std::uint16_t i) {
            return Vector3{v[i * 8u], v[i * 8u + 1], v[i * 8u + 2]};
        };
        const auto normal = [&](std::uint16_t i) {
            return Vector3{v[i * 8u + 3], v[i * 8u + 4], v[i * 8u + 5]};
        };
        float farthest = 0.0f;
        for (std::uint16_t i = 0; i < count; ++i) {
            const Vector3 p = position(i);
            farthest = std::max(farthest, p.length());
            EXPECT_LE(std::fabs(p.x), size.x / 2 + 1e-3f);
            EXPECT_LE(std::fabs(p.y), size.y / 2 + 1e-3f);
            EXPECT_LE(std::fabs(p.z), size.z / 2 + 1e-3f);
            EXPECT_NEAR(normal(i).length(), 1.0f, 1e-4f);
            for (const float uv : {v[i * 8u + 6], v[i * 8u + 7]}) {
                EXPECT_GE(uv, 0.0f);
                EXPECT_LE(uv, 1.0f);
            }
        }
        float area = 0.0f;
        for (std::size_t t = 0; t < indices.size(); t += 3) {
            const std::uint16_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
            ASSERT_LT(std::max({a, b, c}), count);
            const Vector3 face = Vector3::cross(position(b) - position(a), position(c) - position(a));
            area += face.length() / 2;
            // Degenerate pole triangles of the sphere have no direction.
            if (face.length() < 1e-3f) continue;
            const Vector3 centre = (position(a) + position(b) + position(c)) * (1.0f / 3.0f);
            EXPECT_GT(Vector3::dot(face, centre), 0.0f) << "triangle " << t / 3 << " faces inward";
            EXPECT_GT(Vector3::dot(face, normal(a)), 0.0f) << "triangle " << t / 3 << " against its normals";
        }
        EXPECT_GT(area, 0.0f);
        EXPECT_EQ(model->bounding_volume().max.z, size.z / 2);
        // A body's "sphere" takes this radius: the farthest vertex, not the
        // box's corner (a sphere 60 high is 30 round, not 37).
        EXPECT_NEAR(model->bounding_volume().radius, farthest, 1e-3f);
        if (shape == Shape::sphere) {
            EXPECT_NEAR(model->bounding_volume().radius, 30.0f, 1e-3f);
        }
    }
}

TEST(ShapeModel, OptionsParseOrRefuse) {
    Shape shape = Shape::box;
    EXPECT_TRUE(parse_shape("sphere", shape));
    EXPECT_EQ(shape, Shape::sphere);
    EXPECT_FALSE(parse_shape("cone", shape));
    Vector3 size;
    EXPECT_TRUE(parse_size("30", size));
    EXPECT_EQ(size.z, 30.0f);
    EXPECT_TRUE(parse_size("1,2.5,3", size));
    EXPECT_EQ(size.y, 2.5f);
    for (const char* bad : {"", "0", "-1", "1,2", "1,2,3,4", "1;2;3", "a", "1,,3", "inf"}) {
        EXPECT_FALSE(parse_size(bad, size)) << bad;
    }
}

TEST(ShapeModel, AMissingFolderIsAnError) {
    const test::DataTree data;
    EXPECT_THROW(write_shape_model(data.path("no/such/folder/shape.torvan"), ShapeOptions{}), std::exception);
}

}  // namespace
}  // namespace kvr::tools
