#include "render/shadows/silhouette_shadow_method.h"

#include <cstring>

#include "render/model/model.h"
#include "render/model/triangle_normals.h"
#include "render/render_device.h"
#include "render/render_system.h"
#include "render/shadows/mesh_view.h"
#include "render/rendering_environment.h"
#include "scene/camera.h"
#include "scene/light.h"

namespace kvr {

namespace {

// Not entirely outside any plane of the view.
bool sphere_visible(const Vector3& centre, float radius) {
    const RenderingEnvironment* environment = RenderingEnvironment::instance();
    if (environment == nullptr || environment->camera == nullptr) return false;
    for (const Frustum::Plane& plane : environment->camera->frustum().planes) {
        if (Vector3::dot(centre - plane.point, plane.normal) < -radius) return false;
    }
    return true;
}

}  // namespace

void SilhouetteFindingShadowMethod::ShadowGeometry::vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) {
    layout = {{StreamFormat::float4, StreamUsage::position}};
    vertex_count = static_cast<std::int32_t>(9 * silhouette.edges.size());
}

void SilhouetteFindingShadowMethod::ShadowGeometry::write_vertices(void* destination, std::int32_t first,
                                                                   std::int32_t count) {
    MeshView mesh;
    if (!view_mesh(source_geometry, nullptr, mesh)) {
        std::memset(destination, 0, static_cast<std::size_t>(count) * 16);
        return;
    }
    auto* out = static_cast<float*>(destination);
    const auto put = [&out](const Vector3& p, float w) {
        out[0] = p.x;
        out[1] = p.y;
        out[2] = p.z;
        out[3] = w;
        out += 4;
    };
    const auto end = static_cast<std::size_t>(first + count);
    for (auto v = static_cast<std::size_t>(first); v < end;) {
        const EdgeRecord& edge = silhouette.edges[v / 9];
        const Vector3 a = mesh.position(edge.first_vertex);
        const Vector3 b = mesh.position(edge.second_vertex);
        const Vector3& e = edge.orientation == 0 ? a : b;
        const Vector3& f = edge.orientation == 0 ? b : a;
        const std::pair<const Vector3*, float> nine[9] = {{&e, 0}, {&f, 1}, {&f, 0}, {&e, 0},        {&e, 1},
                                                          {&f, 1}, {&e, 1}, {&centroid, 1}, {&f, 1}};
        for (std::size_t k = v % 9; k < 9 && v < end; ++k, ++v) put(*nine[k].first, nine[k].second);
    }
}

void SilhouetteFindingShadowMethod::CapIP::index_layout(std::int32_t& primitive_kind, std::int32_t& index_count) {
    primitive_kind = primitive_triangle_list;
    index_count = static_cast<std::int32_t>(indices.size());
}

void SilhouetteFindingShadowMethod::CapIP::write_indices(std::uint16_t* destination, std::int32_t first,
                                                         std::int32_t count) {
    std::memcpy(destination, indices.data() + first, static_cast<std::size_t>(count) * sizeof(std::uint16_t));
}

SilhouetteFindingShadowMethod::SilhouetteFindingShadowMethod(ShadowCaster* owner)
    : ShadowMethod(owner), shader_parameters(owner, nullptr) {}

bool SilhouetteFindingShadowMethod::prepare() {
    shader_parameters.caster = caster;
    shader_parameters.model = caster->model;
    edges = caster->edges;
    geometry_producer = caster->geometry_producer;
    index_producer = caster->index_producer;
    triangle_normals = caster->triangle_normals;

    entries.clear();
    Entry& entry = *entries.emplace_back(std::make_unique<Entry>());
    entry.atom.render_layer = shadow_volume_layer;
    entry.atom.parameters = &shader_parameters;
    entry.atom.geometry.push_back(&entry.geometry);
    entry.atom.render_template = find_shadow_template("silhouette_shadow_volume");
    entry.geometry.source_geometry = geometry_producer;
    entry.geometry.source_indices = index_producer;

    if (caster->model != nullptr && !caster->model->atoms().empty())
        cap_atom = caster->model->atoms().front();
    cap_atom.first_vertex = 0;
    cap_atom.parameters = &shader_parameters;
    cap_atom.primitive_kind = primitive_triangle_list;
    cap_atom.render_template = find_shadow_template("cap_shadow_volume");
    return true;
}

void SilhouetteFindingShadowMethod::render(RenderDevice* device) {
    const Light* light = choose_light();
    const Model* model = caster->model;
    if (light == nullptr || model == nullptr || entries.empty()) return;
    const Vector3 light_world = light->world_position();
    if (!volume_visible(*model, light_world, light->far_range())) return;
    shader_parameters.set_light(*light);

    const std::uint32_t geometry_version = geometry_producer != nullptr ? geometry_producer->version : 0;
    const std::uint32_t index_version = index_producer != nullptr ? index_producer->version : 0;
    const bool forced = geometry_version != geometry_stamp || index_version != index_stamp;
    const Matrix4& world = model->world_transform();
    const Vector3 offset = light_world - model->world_position();
    const Vector3 local{Vector3::dot(offset, {world.m[0][0], world.m[0][1], world.m[0][2]}),
                        Vector3::dot(offset, {world.m[1][0], world.m[1][1], world.m[1][2]}),
                        Vector3::dot(offset, {world.m[2][0], world.m[2][1], world.m[2][2]})};
    Entry& entry = *entries.front();
    // Exact: a light that rests relative to the model costs no search.
    if (local.x != entry.light_position.x || local.y != entry.light_position.y ||
        local.z != entry.light_position.z || forced) {
        find_silhouette(local, entry.geometry.silhouette, entry.geometry.centroid, entry.cap_indices.indices);
        entry.atom.first_vertex = 0;
        entry.atom.primitive_count = static_cast<std::int32_t>(3 * entry.geometry.silhouette.edges.size());
        entry.light_position = local;
        ++entry.geometry.version;
        ++entry.cap_indices.version;
        geometry_stamp = geometry_version;
        index_stamp = index_version;
    }
    if (entry.geometry.silhouette.edges.empty()) return;
    device->render_atom(entry.atom);
    if (!sphere_visible(model->world_position(), model->bounding_volume().radius)) return;
    cap_atom.indices = &entry.cap_indices;
    cap_atom.primitive_count = static_cast<std::int32_t>(entry.cap_indices.indices.size() / 3);
    cap_atom.render_layer = shadow_volume_layer;
    device->render_indexed_atom(cap_atom);
}

void SilhouetteFindingShadowMethod::find_silhouette(const Vector3& light, Edges& silhouette, Vector3& centroid,
                                                    std::vector<std::uint16_t>& cap) const {
    silhouette.edges.clear();
    cap.clear();
    MeshView mesh;
    if (edges == nullptr || triangle_normals == nullptr || !view_mesh(geometry_producer, index_producer, mesh))
        return;
    const std::vector<Vector3>& normals = triangle_normals->normals();
    const std::uint32_t triangles = std::min<std::uint32_t>(mesh.index_count / 3,
                                                            static_cast<std::uint32_t>(normals.size()));
    cap.reserve(mesh.index_count / 3);
    away_.assign(triangles, 0);
    for (std::uint32_t t = 0; t < triangles; ++t) {
        const std::uint16_t* corners = mesh.indices + 3 * t;
        if (Vector3::dot(light - mesh.position(corners[0]), normals[t]) < 0.0f) {
            away_[t] = 1;
            cap.insert(cap.end(), corners, corners + 3);
        }
    }
    Vector3 sum;
    for (const EdgeRecord& edge : edges->edges) {
        // Edges naming triangles the mesh lacks are not part of it.
        if (edge.first_triangle >= triangles || edge.second_triangle >= triangles) continue;
        const std::uint8_t first_away = away_[edge.first_triangle];
        if (first_away == away_[edge.second_triangle]) continue;
        EdgeRecord& kept = silhouette.edges.emplace_back(edge);
        kept.orientation = first_away == 0 ? 1 : 0;
        sum = sum + mesh.position(edge.first_vertex);
    }
    if (!silhouette.edges.empty()) centroid = sum / static_cast<float>(silhouette.edges.size());
}

}  // namespace kvr
