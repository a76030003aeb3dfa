#include "physics/effects/cloth.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/geometry_accessor.h"
#include "render/model/model.h"
#include "render/model/topology.h"
#include "render/render_atom.h"
#include "render/render_device.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "scene/camera.h"

namespace kvr {

namespace {

constexpr std::size_t floats_per_vertex = 14;

Vector3 normalized_or_zero(const Vector3& v) { return v.length() < 0.0001f ? Vector3{} : v / v.length(); }

Vector3 read_vector3(const StreamView& view, std::uint32_t i) {
    Vector3 v;
    std::memcpy(&v, view.element(i), sizeof v);
    return v;
}

}  // namespace

Cloth::Cloth(Model& model, const ClothDescription& description)
    : geometry_(*this), model_(&model), wind_(description.wind) {
    simulator_.acceleration = description.gravity;
}

Cloth::~Cloth() = default;

std::unique_ptr<Cloth> Cloth::create(Model& model, const ClothDescription& description) {
    if (model.atoms().empty() || model.atoms().front().geometry.empty()) return nullptr;
    IndexedRenderAtom& group = model.mutable_atoms().front();
    GeometryProducer* producer = group.geometry.front();
    RenderDevice* device = RenderSystem::current_device();
    if (producer == nullptr || device == nullptr) return nullptr;
    const GeometryAccessorRef source(device->geometry_accessor(producer, group.indices));
    if (!source || !source->provide_stream(StreamUsage::position)) return nullptr;
    const VertexStreams* streams = source->streams();
    const IndexRecord* indices = source->indices();
    const StreamView positions = streams != nullptr ? streams->find(StreamUsage::position) : StreamView{};
    if (positions.format != StreamFormat::float3 && positions.format != StreamFormat::float3_raw) return nullptr;
    if (indices == nullptr || indices->indices == nullptr || indices->index_count < 3) return nullptr;
    const std::uint32_t vertex_count = positions.count;
    // Triangles that name a vertex past the count would read outside the mesh.
    for (std::uint32_t i = 0; i < indices->index_count; ++i) {
        if (indices->indices[i] >= vertex_count) return nullptr;
    }

    std::unique_ptr<Cloth> cloth(new Cloth(model, description));
    cloth->set_name(model.name());
    const StreamView colours = source->provide_stream(StreamUsage::color0) ? streams->find(StreamUsage::color0)
                                                                           : StreamView{};
    const StreamView uvs = source->provide_stream(StreamUsage::texcoord0) ? streams->find(StreamUsage::texcoord0)
                                                                          : StreamView{};
    cloth->uvs_.assign(static_cast<std::size_t>(vertex_count) * 2, 0.0f);
    for (std::uint32_t i = 0; i < vertex_count; ++i) {
        // A vertex without a colour hangs free with the full mass.
        std::uint32_t colour = 0xff;
        if (colours.format == StreamFormat::color && i < colours.count) std::memcpy(&colour, colours.element(i), 4);
        cloth->simulator_.add_particle(read_vector3(positions, i), static_cast<float>(colour & 0xff) / 255.0f);
        if (uvs.format == StreamFormat::float2 && i < uvs.count) std::memcpy(&cloth->uvs_[2 * i], uvs.element(i), 8);
    }
    cloth->indices_.assign(indices->indices, indices->indices + indices->index_count - indices->index_count % 3);
    if (const Topology* topology = producer->topology()) cloth->normal_groups_ = topology->smoothing_flags;
    cloth->normals_.assign(vertex_count, Vector3{});
    for (std::size_t t = 0; t + 2 < cloth->indices_.size(); t += 3) {
        const std::int32_t i0 = cloth->indices_[t];
        cloth->simulator_.add_constraint(i0, cloth->indices_[t + 1], description.stiffness,
                                         VerletParticleSimulator::present_distance);
        cloth->simulator_.add_constraint(i0, cloth->indices_[t + 2], description.stiffness,
                                         VerletParticleSimulator::present_distance);
    }
    group.geometry.assign(1, &cloth->geometry_);
    model.rebuild_shader_atoms();
    model.set_always_render(true);
    return cloth;
}

void Cloth::render(RenderDevice* device) {
    if (device == nullptr || !model_->visibility()) return;
    const RenderingEnvironment* environment = RenderingEnvironment::instance();
    if (const Camera* camera = environment != nullptr ? environment->camera : nullptr) {
        const Vector3 p = model_->world_position();
        const float r = model_->bounding_volume().radius;
        for (const Frustum::Plane& plane : camera->frustum().planes) {
            if (Vector3::dot(p - plane.point, plane.normal) < -r) return;
        }
    }
    // The inverse of a rigid world matrix: only its rotation is read.
    Matrix4 inverse = model_->world_transform();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) inverse.m[r][c] = model_->world_transform().m[c][r];
    }
    simulator_.world_to_local = inverse;
    simulator_.use_local_frame = true;

    const Vector3 direction = normalized_or_zero(wind_);
    auto& particles = simulator_.particles;
    for (std::size_t i = 0; i < particles.size(); ++i)
        particles[i].force = particles[i].force + wind_ * std::fabs(Vector3::dot(direction, normals_[i]));
    simulator_.step();

    BoundingVolume volume = model_->bounding_volume();
    if (!particles.empty()) {
        volume.min = volume.max = particles.front().position;
        for (const auto& p : particles) {
            volume.min = {std::min(volume.min.x, p.position.x), std::min(volume.min.y, p.position.y),
                          std::min(volume.min.z, p.position.z)};
            volume.max = {std::max(volume.max.x, p.position.x), std::max(volume.max.y, p.position.y),
                          std::max(volume.max.z, p.position.z)};
        }
        volume.radius = std::max(volume.min.length(), volume.max.length());
        volume.flags |= BoundingVolume::box_valid | BoundingVolume::sphere_valid;
    }
    model_->set_bounding_volume(volume);
    model_->EventPublisher::publish(event_code::bounds_changed);
    model_->render(device);
}

void Cloth::compute_vertices() {
    const std::size_t n = simulator_.particles.size();
    auto& particles = simulator_.particles;
    std::fill(normals_.begin(), normals_.end(), Vector3{});
    tangents_.assign(n, Vector3{});
    binormals_.assign(n, Vector3{});
    for (std::size_t t = 0; t + 2 < indices_.size(); t += 3) {
        const std::uint16_t i[3] = {indices_[t], indices_[t + 1], indices_[t + 2]};
        const Vector3 e1 = particles[i[1]].position - particles[i[0]].position;
        const Vector3 e2 = particles[i[2]].position - particles[i[0]].position;
        const Vector3 normal = Vector3::cross(e1, e2);
        const float du1 = uvs_[2 * i[1]] - uvs_[2 * i[0]];
        const float dv1 = uvs_[2 * i[1] + 1] - uvs_[2 * i[0] + 1];
        const float du2 = uvs_[2 * i[2]] - uvs_[2 * i[0]];
        const float dv2 = uvs_[2 * i[2] + 1] - uvs_[2 * i[0] + 1];
        const float det = du1 * dv2 - du2 * dv1;
        Vector3 tangent;
        Vector3 binormal;
        if (det != 0.0f) {
            tangent = (e1 * dv2 - e2 * dv1) / det;
            binormal = (e2 * du1 - e1 * du2) / det;
        } else {
            tangent = dv1 != 0.0f ? e1 / dv1 : (dv2 != 0.0f ? e2 / dv2 : Vector3{});
            binormal = du1 != 0.0f ? e1 / du1 : (du2 != 0.0f ? e2 / du2 : Vector3{});
        }
        for (std::uint16_t v : i) {
            normals_[v] = normals_[v] + normal;
            tangents_[v] = tangents_[v] + tangent;
            binormals_[v] = binormals_[v] + binormal;
        }
    }
    written_.resize(n * floats_per_vertex);
    // Without group bytes every vertex is a run of its own.
    auto same_group = [this](std::size_t a, std::size_t b) {
        return a < normal_groups_.size() && b < normal_groups_.size() && normal_groups_[a] == normal_groups_[b];
    };
    for (std::size_t start = 0; start < n;) {
        std::size_t end = start + 1;
        while (end < n && same_group(start, end)) ++end;
        Vector3 normal;
        Vector3 tangent;
        Vector3 binormal;
        for (std::size_t v = start; v < end; ++v) {
            normal = normal + normals_[v];
            tangent = tangent + tangents_[v];
            binormal = binormal + binormals_[v];
        }
        normal = normalized_or_zero(normal);
        tangent = normalized_or_zero(tangent);
        binormal = normalized_or_zero(binormal);
        for (std::size_t v = start; v < end; ++v) {
            float* out = &written_[v * floats_per_vertex];
            const Vector3& p = particles[v].position;
            const float values[floats_per_vertex] = {p.x,        p.y,        p.z,        normal.x,   normal.y,
                                                     normal.z,   uvs_[2 * v], uvs_[2 * v + 1], binormal.x, binormal.y,
                                                     binormal.z, tangent.x,  tangent.y,  tangent.z};
            std::memcpy(out, values, sizeof values);
            normals_[v] = normal;
        }
        start = end;
    }
}

void Cloth::Geometry::vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) {
    layout = {{StreamFormat::float3, StreamUsage::position},
              {StreamFormat::float3, StreamUsage::normal},
              {StreamFormat::float2, StreamUsage::texcoord0},
              {StreamFormat::float3, StreamUsage::binormal},
              {StreamFormat::float3, StreamUsage::tangent}};
    vertex_count = static_cast<std::int32_t>(cloth_.simulator_.particles.size());
}

void Cloth::Geometry::write_vertices(void* destination, std::int32_t first, std::int32_t count) {
    const auto n = static_cast<std::int32_t>(cloth_.simulator_.particles.size());
    if (first < 0 || count <= 0 || first >= n) return;
    count = std::min(count, n - first);
    // A draw writes the whole cloth from 0; the shape is computed once then.
    if (first == 0 || cloth_.written_.empty()) cloth_.compute_vertices();
    std::memcpy(destination, &cloth_.written_[static_cast<std::size_t>(first) * floats_per_vertex],
                static_cast<std::size_t>(count) * floats_per_vertex * sizeof(float));
}

}  // namespace kvr
