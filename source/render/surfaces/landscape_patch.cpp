#include "render/surfaces/landscape_patch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "render/image_cache.h"
#include "render/lighting.h"
#include "render/render_device.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/surfaces/landscape.h"
#include "render/surfaces/landscape_manager.h"
#include "render/surfaces/patch_indices.h"
#include "scene/camera.h"

namespace kvr {

namespace {

const script::idstring patch_atom_name("LandscapePatch");

// The usage of the height-map pixel in a patch's own vertices.
constexpr auto height_pixel_usage = static_cast<StreamUsage>(25);

}  // namespace

// ---- CommonPatchGeometry ----

CommonPatchGeometry::CommonPatchGeometry(const Vector2& patch_world_size, std::int32_t resolution_x,
                                         std::int32_t resolution_y)
    : patch_world_size_(patch_world_size), resolution_x_(resolution_x), resolution_y_(resolution_y) {}

void CommonPatchGeometry::vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) {
    layout.push_back({StreamFormat::float2, StreamUsage::position});
    vertex_count = (resolution_x_ + 1) * (resolution_y_ + 1);
}

void CommonPatchGeometry::write_vertices(void* destination, std::int32_t first, std::int32_t count) {
    auto* out = static_cast<float*>(destination);
    const float step_x = patch_world_size_.x / static_cast<float>(resolution_x_);
    const float step_y = patch_world_size_.y / static_cast<float>(resolution_y_);
    std::int32_t index = 0;
    float y = patch_world_size_.y * 0.5f;
    for (std::int32_t r = 0; r <= resolution_y_; ++r, y -= step_y) {
        float x = -patch_world_size_.x * 0.5f;
        for (std::int32_t c = 0; c <= resolution_x_; ++c, x += step_x, ++index) {
            if (index < first || index >= first + count) continue;
            *out++ = x;
            *out++ = y;
        }
    }
}

// ---- Patch::UniquePatchGeometry ----

Patch::UniquePatchGeometry::UniquePatchGeometry(Patch& owner, std::int32_t level_count)
    : owner_(owner), errors_(static_cast<std::size_t>(std::max(level_count, 1)), 0) {}

void Patch::UniquePatchGeometry::vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) {
    layout.push_back({StreamFormat::color, height_pixel_usage});
    layout.push_back({StreamFormat::color, StreamUsage::normal});
    layout.push_back({StreamFormat::color, StreamUsage::color0});
    const auto resolution = static_cast<std::int32_t>(owner_.landscape().manager().patch_resolution.x);
    vertex_count = (resolution + 1) * (resolution + 1);
}

void Patch::UniquePatchGeometry::write_vertices(void* destination, std::int32_t first, std::int32_t count) {
    const LandscapeManager& manager = owner_.landscape().manager();
    const CachedImage& heights = *manager.heightmap_image();
    const CachedImage& colours = *manager.colormap_image();
    const std::int32_t width = heights.width;
    const std::int32_t height = heights.height;
    const std::int32_t stride = heights.bytes_per_pixel;
    const auto resolution_x = static_cast<std::int32_t>(manager.patch_resolution.x);
    const auto resolution_y = static_cast<std::int32_t>(manager.patch_resolution.y);
    const std::int32_t x0 = owner_.column() * resolution_x;
    const std::int32_t y0 = owner_.row() * resolution_y;
    // The height byte at a clamped image pixel.
    const auto sample = [&](std::int32_t x, std::int32_t y) -> std::int32_t {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return heights.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                               static_cast<std::size_t>(x)) *
                              static_cast<std::size_t>(stride)];
    };

    lowest_ = 255;
    highest_ = 0;
    errors_[0] = 0;
    auto* out = static_cast<std::uint8_t*>(destination);
    std::int32_t index = 0;
    for (std::int32_t r = 0; r <= resolution_y; ++r) {
        for (std::int32_t c = 0; c <= resolution_x; ++c, ++index) {
            const std::int32_t y = std::min(y0 + r, height - 1);
            const std::int32_t x = std::min(x0 + c, width - 1);
            const std::int32_t own = sample(x, y);
            if (index >= first && index < first + count) {
                std::memcpy(out, heights.pixel(x, y), 4);
                out[4] = static_cast<std::uint8_t>(y > 0 ? sample(x, y - 1) : own);
                out[5] = static_cast<std::uint8_t>(y < height - 1 ? sample(x, y + 1) : own);
                out[6] = static_cast<std::uint8_t>(x > 0 ? sample(x - 1, y) : own);
                out[7] = static_cast<std::uint8_t>(x < width - 1 ? sample(x + 1, y) : own);
                std::memcpy(out + 8, colours.pixel(x, y), 4);
                out += vertex_bytes;
            }
            lowest_ = static_cast<std::uint8_t>(std::min<std::int32_t>(lowest_, own));
            highest_ = static_cast<std::uint8_t>(std::max<std::int32_t>(highest_, own));
            // h(dy, dx): dy rows up and dx columns left of the vertex.
            const auto h = [&](std::int32_t dy, std::int32_t dx) { return sample(x - dx, y - dy); };
            for (std::size_t level = 1; level < errors_.size(); ++level) {
                const std::int32_t s = 1 << level;
                const std::int32_t half = s / 2;
                const bool in_column = (c & s) != 0;
                const bool in_row = (r & s) != 0;
                std::int32_t error = 0;
                if (in_column) error = std::abs(h(0, half) - h(0, s) / 2 - own / 2);
                if (in_row) error = std::max(error, std::abs(h(half, 0) - h(s, 0) / 2 - own / 2));
                if (in_column && in_row) error = std::max(error, std::abs(h(half, -half) - h(s, -s) / 2 - own / 2));
                errors_[level] = static_cast<std::uint8_t>(std::max<std::int32_t>(errors_[level], error));
            }
        }
    }
}

// ---- Patch::ShaderParameters ----

Texture* Patch::ShaderParameters::texture(std::int32_t channel) {
    if (channel < 0 || channel >= static_cast<std::int32_t>(LandscapeParameters::channel_count)) return nullptr;
    return owner_.landscape().manager().textures[static_cast<std::size_t>(channel)];
}

CustomSP* Patch::ShaderParameters::parameter_block() { return &owner_.landscape().custom_parameters(); }

const Matrix4& Patch::ShaderParameters::world_matrix() { return owner_.world_transform(); }

const Matrix4& Patch::ShaderParameters::view_matrix() {
    const Camera* camera = RenderingEnvironment::current_camera();
    return camera != nullptr ? camera->view_matrix() : Matrix4::identity();
}

const Matrix4& Patch::ShaderParameters::proj_matrix() {
    const Camera* camera = RenderingEnvironment::current_camera();
    return camera != nullptr ? camera->projection_matrix() : Matrix4::identity();
}

const LightDescription* Patch::ShaderParameters::light_at(std::int32_t index, bool second_list) {
    const AmbientCubeBlend* lights = owner_.render_value();
    if (lights == nullptr) lights = owner_.landscape().render_value();
    if (lights == nullptr || index < 0 || index >= lights->light_count(second_list)) return nullptr;
    return lights->light(index, second_list);
}

// ---- Patch ----

Patch::Patch(Landscape& landscape, std::int32_t column, std::int32_t row, std::int32_t level_count)
    : unique_geometry_(*this, level_count),
      shader_parameters_(*this),
      column_(column),
      row_(row),
      landscape_(landscape) {
    ++unique_geometry_.version;
    atom_.parameters = &shader_parameters_;
    atom_.geometry = {&landscape.common_geometry(), &unique_geometry_};
    atom_.primitive_kind = primitive_triangle_strip;
    atom_.tag = patch_atom_name;
    const auto resolution = static_cast<std::int32_t>(landscape.manager().patch_resolution.x);
    atom_.vertex_count = (resolution + 1) * (resolution + 1);
    set_lod(0, 0);
}

Patch::~Patch() = default;

void Patch::set_lod(std::int32_t level, std::int32_t variant) {
    lod_index_ = level * 16 + variant;
    CommonPatchIndices& set = landscape_.index_set(lod_index_);
    atom_.indices = &set;
    atom_.primitive_count = set.primitive_count();
}

void Patch::refresh_geometry() {
    ++unique_geometry_.version;
    if (RenderSystem* system = RenderSystem::instance()) system->acquire_geometry_producer(&unique_geometry_);
}

void Patch::render(RenderDevice* device) {
    if (!visible || device == nullptr) return;
    if (bounds_version_ != unique_geometry_.version) {
        const LandscapeManager& manager = landscape_.manager();
        bounding_volume_.min.z = unique_geometry_.lowest() / 255.0f * manager.max_height + manager.min_height;
        bounding_volume_.max.z = unique_geometry_.highest() / 255.0f * manager.max_height + manager.min_height;
        bounding_volume_.radius = bounding_volume_.max.length();
        bounds_version_ = unique_geometry_.version;
    }
    atom_.render_template = landscape_.render_template();
    if (const Camera* camera = RenderingEnvironment::current_camera()) {
        const Matrix4& v = camera->view_matrix();
        const Vector3 p = world_position();
        atom_.sort_depth = p.x * v.m[0][2] + p.y * v.m[1][2] + p.z * v.m[2][2] + v.m[3][2];
    }
    device->render_indexed_atom(atom_);
}

}  // namespace kvr
