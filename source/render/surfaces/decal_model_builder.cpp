#include "render/surfaces/decal_model_builder.h"

#include <algorithm>
#include <cstring>

#include "render/model/model.h"
#include "render/render_method_library.h"
#include "render/rendering_environment.h"
#include "render/surfaces/decal_producer.h"
#include "render/surfaces/fog_sources.h"
#include "render/vertex_streams.h"
#include "scene/camera.h"
#include "script/interned_name.h"

namespace kvr {

namespace {

struct BuiltDecalVertex {
    Vector3 position;
    std::uint32_t color;
    float u;
    float v;
    float w;
    Vector3 normal;
};
static_assert(sizeof(BuiltDecalVertex) == 40);

}  // namespace

// Written once into a buffer of its own.
class DecalModelBuilder::Geometry final : public GeometryProducer {
public:
    explicit Geometry(const DecalModelBuilder& owner) : owner_(owner) {}
    std::int32_t storage_kind() const override { return 0; }
    void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) override {
        owner_.vertex_layout(layout, vertex_count);
    }
    void write_vertices(void* destination, std::int32_t /*first*/, std::int32_t count) override {
        owner_.write_vertices(destination, count);
    }

private:
    const DecalModelBuilder& owner_;
};

class DecalModelBuilder::Indices final : public IndexProducer {
public:
    explicit Indices(const DecalModelBuilder& owner) : owner_(owner) {}
    std::int32_t storage_kind() const override { return 0; }
    void index_layout(std::int32_t& primitive_kind, std::int32_t& index_count) override {
        primitive_kind = primitive_triangle_list;
        index_count = 3 * owner_.triangle_count();
    }
    void write_indices(std::uint16_t* destination, std::int32_t first, std::int32_t count) override {
        const std::int32_t end = std::min(first + count, 3 * owner_.triangle_count());
        for (std::int32_t i = std::max(first, 0); i < end; ++i) *destination++ = static_cast<std::uint16_t>(i);
    }

private:
    const DecalModelBuilder& owner_;
};

// As the decal producer's, with the model's world matrix.
class DecalModelBuilder::Parameters final : public ShaderParameterSource,
                                            public TransformSP,
                                            public RasterizerSPConfigurable,
                                            public FogSPRenderingEnvironment {
public:
    explicit Parameters(const DecalModelBuilder& owner) : owner_(owner) {
        states.cull_mode = 0;
        states.fill_mode = 2;
        states.depth_mode = 1;
        states.source_blend = 4;
        states.dest_blend = 5;
        states.argument = 10;
    }
    RasterizerSP* rasterizer_sp() override { return this; }
    TransformSP* transform_sp() override { return this; }
    LinearFogSP* linear_fog_sp() override { return linear_fog_if_on(); }
    ExponentialFogSP* exponential_fog_sp() override { return exponential_fog_if_on(); }
    Texture* texture(std::int32_t channel) override { return owner_.producer_.texture(channel); }
    const Matrix4& world_matrix() override {
        return owner_.model_ != nullptr ? owner_.model_->world_transform() : Matrix4::identity();
    }
    const Matrix4& view_matrix() override {
        const Camera* camera = RenderingEnvironment::current_camera();
        return camera != nullptr ? camera->view_matrix() : Matrix4::identity();
    }
    const Matrix4& proj_matrix() override {
        const Camera* camera = RenderingEnvironment::current_camera();
        return camera != nullptr ? camera->projection_matrix() : Matrix4::identity();
    }

private:
    const DecalModelBuilder& owner_;
};

DecalModelBuilder::DecalModelBuilder(const DecalProducer& producer, std::uint32_t color)
    : producer_(producer),
      color_(color),
      geometry_(std::make_unique<Geometry>(*this)),
      indices_(std::make_unique<Indices>(*this)),
      parameters_(std::make_unique<Parameters>(*this)) {}

DecalModelBuilder::~DecalModelBuilder() {
    // The model's atom names the producers: the model goes first.
    model_.reset();
}

void DecalModelBuilder::collect(TexturedTriangle triangle) {
    if (model_ != nullptr || triangle_count() >= max_triangles) return;
    triangles_.push_back(triangle);
    const Vector3& p0 = triangle.vertex[0].position;
    for (const TexturedVertex& vertex : triangle.vertex) box_.add(vertex.position);
    const Vector3 cross = Vector3::cross(triangle.vertex[1].position - p0, triangle.vertex[2].position - p0);
    area_ += 0.5f * fast_sqrt_or_zero(cross.length_squared());
}

Model* DecalModelBuilder::build() {
    if (model_ != nullptr) return model_.get();
    IndexedRenderAtom atom;
    atom.render_layer = DecalProducer::render_layer;
    atom.primitive_kind = primitive_triangle_list;
    atom.render_template = producer_.atom().render_template;
    atom.parameters = parameters_.get();
    atom.geometry.push_back(geometry_.get());
    atom.indices = indices_.get();
    atom.primitive_count = triangle_count();
    atom.vertex_count = 3 * triangle_count();
    atom.tag = script::interned<"DecalModel">();
    model_ = std::make_unique<Model>();
    // As one group of the model's own, which its drawing keeps a parameter
    // entry for and chooses a template for by name; the group then draws
    // with this builder's parameters and the type's template (none found:
    // nothing drawn, as the type's own decals).
    model_->set_render_groups({atom}, {nullptr});
    IndexedRenderAtom& group = model_->mutable_atoms().front();
    group.parameters = parameters_.get();
    group.tag = atom.tag;
    model_->set_render_template(
        atom.render_template != nullptr ? atom.render_template->name() : script::interned<"Sprite">(), {});
    BoundingVolume volume;
    volume.min = box_.min;
    volume.max = box_.max;
    volume.radius = std::max(box_.min.length(), box_.max.length());
    volume.flags = 6;
    model_->set_bounding_volume(volume);
    model_->EventPublisher::publish(event_code::bounds_changed);
    return model_.get();
}

void DecalModelBuilder::vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) const {
    layout.push_back({StreamFormat::float3, StreamUsage::position});
    layout.push_back({StreamFormat::color, StreamUsage::color0});
    layout.push_back({StreamFormat::float3, StreamUsage::texcoord0});
    layout.push_back({StreamFormat::float3, StreamUsage::normal});
    vertex_count = 3 * triangle_count();
}

void DecalModelBuilder::write_vertices(void* destination, std::int32_t count) const {
    auto* out = static_cast<BuiltDecalVertex*>(destination);
    std::int32_t written = 0;
    for (const TexturedTriangle& triangle : triangles_) {
        if (written + 3 > count) return;
        const Vector3& p0 = triangle.vertex[0].position;
        const Vector3 normal =
            Vector3::cross(triangle.vertex[1].position - p0, triangle.vertex[2].position - p0).normalized();
        for (const TexturedVertex& vertex : triangle.vertex) {
            *out++ = {vertex.position, color_, vertex.u, vertex.v, vertex.w, normal};
        }
        written += 3;
    }
}

}  // namespace kvr
