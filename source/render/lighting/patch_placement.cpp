// Patch placement: which texels of a model's gather image its triangles
// cover, and one sample point per covered texel.
//
// Lightmap t runs down the image while clip-space y runs up, so a corner's
// height is 1 - t; coordinates are clamped to the image, never wrapped, so
// a corner on an edge stays on that edge.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "render/custom_sp.h"
#include "render/geometry_producer.h"
#include "render/lighting/lightmap_files.h"
#include "render/lighting/pass_geometry.h"
#include "render/lighting/radiosity_generator.h"
#include "render/line_object_3d.h"
#include "render/model/model.h"
#include "render/render_atom.h"
#include "render/render_device.h"
#include "render/render_method_library.h"
#include "render/vertex_streams.h"
#include "script/interned_name.h"
#include "script/script_warning.h"

namespace kvr {

namespace {

Vector3 texel_vector(const Image& image, std::size_t texel) {
    float values[3];
    std::memcpy(values, image.bytes.data() + texel * 4 * sizeof(float), sizeof values);
    return {values[0], values[1], values[2]};
}

bool finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

float fraction(float value) { return value - std::floor(value); }

bool covered(const Image& coverage, std::int32_t width, std::int32_t height, float a, float b) {
    const auto column = static_cast<std::int32_t>(std::floor(fraction(a) * static_cast<float>(width - 1)));
    const auto row =
        static_cast<std::int32_t>(std::floor(fraction(1.0f - b) * static_cast<float>(height - 1)));
    const std::size_t texel =
        static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(column);
    if (row < 0 || column < 0 || (texel + 1) * 4 > coverage.bytes.size()) return false;
    std::uint32_t mark = 0;
    std::memcpy(&mark, coverage.bytes.data() + texel * 4, sizeof mark);
    return mark != 0;
}

// One triangle drawn where its lightmap coordinates lie, carrying its world
// positions (first coordinate set) and normals to the placement template.
class MeshTriangle final : public tg::GeometryBase {
public:
    class Geometry final : public GeometryProducer {
    public:
        explicit Geometry(MeshTriangle& owner) : owner_(owner) {}
        std::int32_t storage_kind() const override { return 1; }
        void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) override {
            layout = {{StreamFormat::float3, StreamUsage::position},
                      {StreamFormat::float3, StreamUsage::texcoord0},
                      {StreamFormat::float3, StreamUsage::normal}};
            vertex_count = 3;
        }
        void write_vertices(void* destination, std::int32_t first, std::int32_t count) override {
            auto* out = static_cast<float*>(destination);
            for (std::int32_t k = first; k < first + count && k < 3; ++k) {
                for (const std::size_t block : {0u, 9u, 18u}) {
                    std::memcpy(out, owner_.corners + block + 3 * static_cast<std::size_t>(k),
                                3 * sizeof(float));
                    out += 3;
                }
            }
        }

    private:
        MeshTriangle& owner_;
    };

    MeshTriangle() : geometry(*this) {
        atom.primitive_kind = primitive_triangle_list;
        atom.primitive_count = 1;
        atom.geometry.push_back(&geometry);
        atom.parameters = &shader_parameters;
    }
    void render(RenderDevice* device) override {
        ++geometry.version;
        atom.render_template =
            RenderMethodLibrary::instance().find(script::interned<"find_patch_locations">());
        device->render_atom(atom);
    }
    void set_render_template(const RenderTemplate* shader) override { atom.render_template = shader; }

    Geometry geometry;
    RenderAtom atom;
    // Clip-space corners, world positions, world normals: three of each.
    float corners[27] = {};
};

// Up to `count` floats of element i of a float view.
Vector3 element(const StreamView& view, std::uint32_t i) {
    float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::uint32_t floats = 0;
    switch (view.format) {
        case StreamFormat::float1:
            floats = 1;
            break;
        case StreamFormat::float2:
            floats = 2;
            break;
        case StreamFormat::float3:
        case StreamFormat::float3_raw:
            floats = 3;
            break;
        case StreamFormat::float4:
            floats = 4;
            break;
        default:
            break;
    }
    if (i < view.count && view.data != nullptr) std::memcpy(values, view.element(i), floats * sizeof(float));
    return {values[0], values[1], values[2]};
}

bool float_view(const StreamView& view) {
    return view.format == StreamFormat::float1 || view.format == StreamFormat::float2 ||
           view.format == StreamFormat::float3 || view.format == StreamFormat::float3_raw ||
           view.format == StreamFormat::float4;
}

}  // namespace

bool RadiosityGenerator::setup_model(std::int32_t index, bool setup) {
    patches_.clear();
    if (index < 0 || index >= num_models()) {
        script::warn("RadiosityGenerator", "setup_model: no model at the index " + std::to_string(index) +
                                               " (" + std::to_string(num_models()) +
                                               " registered by add_model); the answer is false");
        return false;
    }
    StaticModel& record = *models_[static_cast<std::size_t>(index)];
    if (record.gather_image != record.lightmap_image) free_image(record.gather_image);
    record.gather_image = record.lightmap_image;
    if (super_sample_mode_ && setup)
        record.gather_image = new_image(format_a32b32g32r32f, 2 * record.lightmap_image->format.width,
                                        2 * record.lightmap_image->format.height);
    record.incident_producer.set_image(record.gather_image);
    return find_patch_locations(record, record.gather_image->format.width,
                                record.gather_image->format.height);
}

bool RadiosityGenerator::find_patch_locations(StaticModel& record, std::int32_t width, std::int32_t height) {
    if (record.model.get() == nullptr) return false;
    Model& model = *record.model.get();
    if (device_ == nullptr || width < 1 || height < 1 || model.atoms().empty()) return false;
    const IndexedRenderAtom& group = model.atoms().front();
    if (group.geometry.empty() || group.geometry[0] == nullptr) return false;
    record.geometry = GeometryAccessorRef(device_->geometry_accessor(group.geometry[0], group.indices));
    if (!record.geometry) return false;
    const auto uv_usage = static_cast<StreamUsage>(static_cast<std::uint32_t>(StreamUsage::texcoord0) +
                                                   static_cast<std::uint32_t>(std::max(record.uv_set, 0)));
    if (!record.geometry->provide_stream(uv_usage)) return false;
    record.geometry->provide_stream(StreamUsage::normal);
    const VertexStreams* streams = record.geometry->streams();
    const IndexRecord* indices = record.geometry->indices();
    if (streams == nullptr || indices == nullptr || indices->indices == nullptr) return false;
    const StreamView positions = streams->find(StreamUsage::position);
    const StreamView normals = streams->find(StreamUsage::normal);
    const StreamView uvs = streams->find(uv_usage);
    if (!float_view(positions) || !float_view(uvs)) return false;

    SimpleRenderTarget position_target(script::idstring(), format_a32b32g32r32f, width, height);
    SimpleRenderTarget normal_target(script::idstring(), format_a32b32g32r32f, width, height);
    SimpleRenderTarget depth_target(script::idstring(), format_depth_stencil, width, height);
    position_target.disable_clear = true;
    normal_target.disable_clear = true;
    const std::uint32_t clear_color = device_->clear_color();
    const bool immediate = device_->immediate_mode();
    device_->set_clear_color(0);
    device_->set_depth_stencil_target(&depth_target);
    device_->set_render_target(0, &position_target);
    device_->set_render_target(1, &normal_target);
    device_->clear(7);
    device_->set_immediate_mode(true);
    device_->begin_scene();

    const float offset_s = -0.5f / static_cast<float>(width);
    const float offset_t = -0.5f / static_cast<float>(height);
    const std::uint32_t triangles = indices->index_count / 3;
    Image position_image = make_raw_image(format_a32b32g32r32f, width, height);
    Image coverage = make_raw_image(format_a8r8g8b8, width, height);
    const Matrix4& world = model.world_transform();
    // Cards whose pixel centres lie half a texel in from Direct3D's take the
    // half-texel offset back by this size.
    CustomShaderParameterSource placement_values;
    placement_values.set_vector(script::interned<"texel_size">(),
                                {1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height), 0.0f});
    MeshTriangle triangle;
    triangle.custom_sources.add_source(&placement_values);
    for (std::int32_t pass = 0; pass < 4; ++pass) {
        for (std::uint32_t t = 0; t < triangles; ++t) {
            std::uint32_t corner_index[3];
            Vector2 lightmap[3];
            for (std::uint32_t k = 0; k < 3; ++k) {
                corner_index[k] = indices->indices[3 * t + k];
                const Vector3 uv = element(uvs, corner_index[k]);
                lightmap[k] = {uv.x + offset_s, uv.y + offset_t};
            }
            Vector3 clip[3];
            if (!place_triangle(lightmap, width, height, pass, coverage, clip)) continue;
            for (std::uint32_t k = 0; k < 3; ++k) {
                const Vector3 p = Vector3::transform(element(positions, corner_index[k]), world);
                const Vector3 m = element(normals, corner_index[k]);
                const Vector3 n{m.x * world.m[0][0] + m.y * world.m[1][0] + m.z * world.m[2][0],
                                m.x * world.m[0][1] + m.y * world.m[1][1] + m.z * world.m[2][1],
                                m.x * world.m[0][2] + m.y * world.m[1][2] + m.z * world.m[2][2]};
                const Vector3 parts[3] = {clip[k], p, n};
                for (std::size_t block = 0; block < 3; ++block) {
                    float* out = triangle.corners + 9 * block + 3 * k;
                    out[0] = parts[block].x;
                    out[1] = parts[block].y;
                    out[2] = parts[block].z;
                }
            }
            triangle.render(device_);
        }
        if (pass == 0) {
            // What the full-size triangles covered, grown by a texel, is
            // where the enlarged ones must not go.
            device_->read_render_target(&position_target, position_image.bytes.data());
            const std::size_t texels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
            for (std::size_t i = 0; i < texels; ++i) {
                const Vector3 p = texel_vector(position_image, i);
                if (p.x != 0.0f || p.y != 0.0f || p.z != 0.0f)
                    std::memset(coverage.bytes.data() + 4 * i, 0xFF, 4);
            }
            dilate_image(coverage, 1);
        }
    }
    device_->end_scene();
    device_->set_immediate_mode(immediate);
    device_->set_clear_color(clear_color);

    Image normal_image = make_raw_image(format_a32b32g32r32f, width, height);
    const bool read = device_->read_render_target(&position_target, position_image.bytes.data()) &&
                      device_->read_render_target(&normal_target, normal_image.bytes.data());
    device_->set_render_target(0, nullptr);
    device_->set_render_target(1, nullptr);
    device_->set_depth_stencil_target(nullptr);
    return read && add_patches(record, position_image, normal_image);
}

bool RadiosityGenerator::place_triangle(const Vector2 (&corners)[3], std::int32_t width, std::int32_t height,
                                        std::int32_t pass, const Image& coverage, Vector3 (&clip)[3]) {
    float a[3];
    float b[3];
    for (int i = 0; i < 3; ++i) {
        // A coordinate that is no number has no texel: clamping keeps it NaN.
        if (std::isnan(corners[i].x) || std::isnan(corners[i].y)) return false;
        a[i] = std::clamp(corners[i].x, 0.0f, 1.0f);
        b[i] = 1.0f - std::clamp(corners[i].y, 0.0f, 1.0f);
    }
    if (pass > 0) {
        const auto [a_min, a_max] = std::minmax({a[0], a[1], a[2]});
        const auto [b_min, b_max] = std::minmax({b[0], b[1], b[2]});
        const float span_a = a_max - a_min;
        const float span_b = b_max - b_min;
        // A line in lightmap space has no width to widen.
        if (!(span_a > 0.0f) || !(span_b > 0.0f)) return false;
        const auto wanted = static_cast<float>(pass);
        const float w = static_cast<float>(width);
        const float h = static_cast<float>(height);
        const float scale_a = std::round(std::floor(span_a * w)) < wanted ? wanted / w / span_a : 1.0f;
        const float scale_b = std::round(std::floor(span_b * h)) < wanted ? wanted / h / span_b : 1.0f;
        if (scale_a == 1.0f && scale_b == 1.0f) return false;
        const float centre_a = (a[0] + a[1] + a[2]) * 0.33333334f;
        const float centre_b = (b[0] + b[1] + b[2]) * 0.33333334f;
        for (int i = 0; i < 3; ++i) {
            a[i] = centre_a + scale_a * (a[i] - centre_a);
            b[i] = centre_b + scale_b * (b[i] - centre_b);
            if (covered(coverage, width, height, a[i], b[i])) return false;
        }
    }
    for (int i = 0; i < 3; ++i) clip[i] = {2.0f * a[i] - 1.0f, 2.0f * b[i] - 1.0f, 0.0f};
    return true;
}

bool RadiosityGenerator::add_patches(StaticModel& record, const Image& positions, const Image& normals) {
    const std::size_t before = patches_.size();
    const std::int32_t width = positions.format.width;
    const std::int32_t height = positions.format.height;
    const std::size_t texels =
        static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0));
    if (positions.bytes.size() < texels * 16 || normals.bytes.size() < texels * 16 ||
        !(normals.format == positions.format))
        return false;
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const std::size_t texel =
                static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
            const Vector3 p = texel_vector(positions, texel);
            if (p.x == 0.0f && p.y == 0.0f && p.z == 0.0f) continue;
            const Vector3 m = texel_vector(normals, texel);
            const float length = std::sqrt(Vector3::dot(m, m));
            const Vector3 n =
                length < 0.0001f ? Vector3() : Vector3(m.x / length, m.y / length, m.z / length);
            const Vector3 q{p.x + 2.0f * n.x, p.y + 2.0f * n.y, p.z + 2.0f * n.z};
            if (!finite(n) || !finite(q)) {
                patches_.resize(before);
                return false;
            }
            if (debug_show_sample_points_ && debug_lines[0] != nullptr)
                debug_lines[0]->add_line(q, {q.x + 10.0f * n.x, q.y + 10.0f * n.y, q.z + 10.0f * n.z},
                                         0xFFFFFFFFu);
            patches_.push_back(Patch{q, n, static_cast<float>(x), static_cast<float>(y), 1.0f, &record});
        }
    }
    return patches_.size() > before;
}

}  // namespace kvr
