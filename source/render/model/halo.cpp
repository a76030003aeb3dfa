#include "render/model/halo.h"

#include <cmath>

#include "render/geometry_producer.h"
#include "render/render_device.h"
#include "render/render_system.h"
#include "render/texture.h"
#include "render/rendering_environment.h"
#include "render/vertex_streams.h"
#include "scene/camera.h"
#include "utility/files/archive_values.h"
#include "utility/objects/reference_map.h"

namespace kvr {

namespace {

const script::idstring halo_render_template("Halo");

// The square in strip order: position, then texture coordinate.
class SquareProducer final : public GeometryProducer {
public:
    std::int32_t storage_kind() const override { return 0; }
    void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) override {
        layout.push_back({StreamFormat::float3, StreamUsage::position});
        layout.push_back({StreamFormat::float2, StreamUsage::texcoord0});
        vertex_count = 4;
    }
    void write_vertices(void* destination, std::int32_t first, std::int32_t count) override {
        static constexpr float corners[4][5] = {
            {-1.0f, -1.0f, 0.0f, 0.0f, 1.0f},
            {1.0f, -1.0f, 0.0f, 1.0f, 1.0f},
            {-1.0f, 1.0f, 0.0f, 0.0f, 0.0f},
            {1.0f, 1.0f, 0.0f, 1.0f, 0.0f},
        };
        auto* out = static_cast<float*>(destination);
        for (std::int32_t v = first; v < first + count; ++v) {
            if (v < 0 || v > 3) continue;
            for (int c = 0; c < 5; ++c) out[5 * v + c] = corners[v][c];
        }
    }
};

}  // namespace

GeometryProducer& Halo::square() {
    // Lives for the process: every halo's atom points at it.
    static SquareProducer* const shared = new SquareProducer;
    return *shared;
}

Halo::Halo() {
    atom_.render_layer = render_layer;
    atom_.primitive_kind = primitive_triangle_strip;
    atom_.primitive_count = 2;
    const RenderSystem* system = RenderSystem::instance();
    atom_.render_template = system != nullptr ? system->find_render_template(halo_render_template) : nullptr;
    atom_.parameters = &shader_parameters_;
    atom_.geometry.push_back(&square());
}

Halo::~Halo() = default;

void Halo::load(Archive& archive, ReferenceMap& references) {
    RenderableObject3D::load(archive, references);
    references.request_ref(read_value<std::uint32_t>(archive), &texture);
    reserved = read_value<std::uint32_t>(archive);
    size = read_value<float>(archive);
}

void Halo::save(Archive& archive, ReferenceMap& references) const {
    RenderableObject3D::save(archive, references);
    write_value(archive, references.id_of(texture != nullptr ? texture->archived_object() : nullptr, false));
    write_value(archive, reserved);
    write_value(archive, size);
}

void Halo::render(RenderDevice* device) {
    const Camera* camera = RenderingEnvironment::current_camera();
    // A stored size that is no finite number would cull nothing and draw a
    // matrix of NaN.
    if (size == 0.0f || !std::isfinite(size) || camera == nullptr || device == nullptr) return;
    const Vector3 p = world_position();
    for (const Frustum::Plane& plane : camera->frustum().planes) {
        if (Vector3::dot(p - plane.point, plane.normal) < -size) return;
    }
    const Matrix4& eye = camera->world_transform();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) billboard_matrix_.m[r][c] = size * eye.m[r][c];
        billboard_matrix_.m[r][3] = 0.0f;
    }
    billboard_matrix_.m[3][0] = p.x;
    billboard_matrix_.m[3][1] = p.y;
    billboard_matrix_.m[3][2] = p.z;
    billboard_matrix_.m[3][3] = 1.0f;
    atom_.sort_depth = Vector3::transform(p, camera->view_matrix()).z;
    device->render_atom(atom_);
}

script::idstring Halo::ShaderParameters::render_template() { return halo_render_template; }

const Matrix4& Halo::ShaderParameters::view_matrix() {
    const Camera* camera = RenderingEnvironment::current_camera();
    return camera != nullptr ? camera->view_matrix() : Matrix4::identity();
}

const Matrix4& Halo::ShaderParameters::proj_matrix() {
    const Camera* camera = RenderingEnvironment::current_camera();
    return camera != nullptr ? camera->projection_matrix() : Matrix4::identity();
}

void Halo::register_members(script::MemberSet& set) { RenderableObject3D::register_members(set); }

}  // namespace kvr
