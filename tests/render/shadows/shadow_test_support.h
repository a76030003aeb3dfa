// Shadow casters over small closed meshes, drawn into the memory device
// under a camera and a light of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "render/d3d9/d3d_render_device.h"
#include "render/model/model.h"
#include "render/model/triangle_normals.h"
#include "render/render_system.h"
#include "render/render_test_support.h"
#include "render/rendering_environment.h"
#include "render/shadows/edges.h"
#include "render/shadows/shadow_caster.h"
#include "scene/camera.h"
#include "scene/light.h"
#include "render/render_method_library.h"
#include "support/started_up.h"
#include "xml/xml_file_support.h"

namespace kvr::test {

using wd3d::FrameEvent;

// Each undirected edge shared by two triangles: the lower triangle first,
// the vertices as that triangle's winding has them. Edges match by vertex
// number, so split vertices are not joined.
inline std::vector<EdgeRecord> edges_of(const std::vector<std::uint16_t>& indices) {
    std::map<std::pair<std::uint16_t, std::uint16_t>, EdgeRecord> open;
    std::vector<EdgeRecord> edges;
    for (std::uint32_t t = 0; t < indices.size() / 3; ++t) {
        for (int k = 0; k < 3; ++k) {
            const std::uint16_t a = indices[3 * t + k];
            const std::uint16_t b = indices[3 * t + (k + 1) % 3];
            const auto key = std::minmax(a, b);
            const auto found = open.find(key);
            if (found == open.end()) {
                open.emplace(key, EdgeRecord{t, 0, a, b, 0});
            } else {
                EdgeRecord edge = found->second;
                edge.second_triangle = t;
                edges.push_back(edge);
                open.erase(found);
            }
        }
    }
    return edges;
}

// The cube from (-h, -h, -h) to (h, h, h) about `centre`, its faces wound
// outward; 8 vertices, 12 triangles, 18 edges.
inline std::vector<Vector3> cube_points(float h, Vector3 centre = {}) {
    std::vector<Vector3> points;
    for (int i = 0; i < 8; ++i)
        points.push_back(centre + Vector3{(i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h});
    return points;
}

inline const std::vector<std::uint16_t> cube_indices = {
    0, 2, 1, 1, 2, 3,  // -z
    4, 5, 6, 5, 7, 6,  // +z
    0, 1, 4, 1, 5, 4,  // -y
    2, 6, 3, 3, 6, 7,  // +y
    0, 4, 2, 2, 4, 6,  // -x
    1, 3, 5, 3, 7, 5,  // +x
};

// A model over a mesh, with its caster's references filled.
struct CasterMesh {
    CasterMesh(std::vector<Vector3> points, std::vector<std::uint16_t> list)
        : geometry(std::move(points)), indices(std::move(list)), normals(&geometry, &indices) {
        edges.edges = edges_of(indices.list);
        edges.sort();
        IndexedRenderAtom atom;
        atom.render_layer = 1;
        atom.geometry = {&geometry};
        atom.indices = &indices;
        atom.primitive_count = static_cast<std::int32_t>(indices.list.size() / 3);
        atom.vertex_count = static_cast<std::int32_t>(geometry.points.size());
        model.set_render_groups({atom}, {nullptr});
        BoundingVolume volume;
        volume.min = {-2, -2, -2};
        volume.max = {2, 2, 2};
        volume.radius = 2.0f;
        volume.flags = BoundingVolume::box_valid | BoundingVolume::sphere_valid;
        model.set_bounding_volume(volume);
        model.set_name(script::idstring("box"));
        caster.model = &model;
        caster.edges = &edges;
        caster.triangle_normals = &normals;
        caster.geometry_producer = &geometry;
        caster.index_producer = &indices;
    }

    PointGeometry geometry;
    ListIndices indices;
    TriangleNormals normals;
    Edges edges;
    Model model;
    ShadowCaster caster;
};

class ShadowTest : public ::testing::Test, private StartedUp<StartUpLibrary::render_model> {
protected:
    ShadowTest() {
        files.data.write("shadow_templates.xml", R"(<render_templates>
  <template name="shadow_volume"><technique name="default"><method stencil="volume"/></technique></template>
  <template name="skinned_shadow_volume"><technique name="default"><method stencil="volume"/></technique></template>
  <template name="silhouette_shadow_volume"><technique name="default"><method stencil="volume"/></technique></template>
  <template name="cap_shadow_volume"><technique name="default"><method stencil="volume"/></technique></template>
</render_templates>)");
        RenderMethodLibrary::instance().load_render_templates("shadow_templates.xml");
        system.set_device(&device);
        device.set_immediate_mode(true);
        look_from({0, 0, 20});
        light.set_far_range(100.0f);
        place_light({0, 0, 10});
        environment.shadow_light = &light;
    }
    ~ShadowTest() override {
        system.set_device(nullptr);
        RenderMethodLibrary::instance().unload_render_templates("shadow_templates.xml");
    }

    // The camera at `eye`, looking down the z axis.
    void look_from(const Vector3& eye) {
        Matrix4 frame;
        frame.m[3][0] = eye.x;
        frame.m[3][1] = eye.y;
        frame.m[3][2] = eye.z;
        camera.set_local_transform(frame);
        camera.update_world_transform();
        camera.set_far_range(1000.0f);
        camera.update_view_matrix();
        camera.update_perspective_matrix();
        camera.update_frustum();
        environment.camera = &camera;
    }
    void place_light(const Vector3& at) {
        light.set_local_position(at);
        light.update_world_transform();
    }
    std::vector<const FrameEvent*> draws() const { return device.frame_log().draws(); }

    XMLFiles files;
    RenderSystem system{""};
    wd3d::D3DRenderDevice device;
    RenderingEnvironment environment;
    Camera camera;
    Light light;
};

}  // namespace kvr::test
