#include "render/lighting/pass_geometry.h"

#include <cstring>

#include "render/lighting/texture_generator.h"
#include "render/material.h"
#include "render/model/model.h"
#include "render/render_device.h"
#include "render/texture.h"
#include "script/member_conversion.h"

namespace tg {

GeometryBase::ShaderParameters::ShaderParameters(GeometryBase& owner) : owner_(owner) {
    states.cull_mode = 0;
    states.fill_mode = 2;
    states.depth_mode = 2;
    states.source_blend = 4;
    states.dest_blend = 5;
    states.factor = 1.0f;
}

// --- the square -----------------------------------------------------------------

void SquareGeometry::Geometry::vertex_layout(kvr::VertexLayout& layout, std::int32_t& vertex_count) {
    layout = {{kvr::StreamFormat::float3, kvr::StreamUsage::position},
              {kvr::StreamFormat::float2, kvr::StreamUsage::texcoord0},
              {kvr::StreamFormat::float2, kvr::StreamUsage::texcoord1},
              {kvr::StreamFormat::float2, kvr::StreamUsage::texcoord2},
              {kvr::StreamFormat::float2, kvr::StreamUsage::texcoord3}};
    vertex_count = 3;
}

void SquareGeometry::Geometry::write_vertices(void* destination, std::int32_t first, std::int32_t count) {
    static constexpr float corners[3][2] = {{-1.0f, -3.0f}, {3.0f, 1.0f}, {-1.0f, 1.0f}};
    auto* out = static_cast<float*>(destination);
    for (std::int32_t v = first; v < first + count && v < 3; ++v) {
        *out++ = corners[v][0];
        *out++ = corners[v][1];
        *out++ = 0.0f;
        for (std::int32_t set = 0; set < coordinate_set_count; ++set) {
            const kvr::Vector2 uv = owner_.coordinates(set, v);
            *out++ = uv.x;
            *out++ = uv.y;
        }
    }
}

SquareGeometry::SquareGeometry(kvr::Material* pass_material) : geometry(*this), material(pass_material) {
    // It covers the whole target at one depth of its own: tested or written,
    // that depth would stand in for the scene's, and what the scene draws
    // after a pass over the frame (its transparent layers) would fail the
    // test everywhere.
    shader_parameters.states.depth_mode = 0;
    atom.primitive_kind = kvr::primitive_triangle_list;
    atom.primitive_count = 1;
    atom.geometry.push_back(&geometry);
    atom.parameters = &shader_parameters;
}

void SquareGeometry::render(kvr::RenderDevice* device) {
    if (!visible) return;
    const std::array<float, 4> viewport = device->viewport_or_whole();
    const std::array<float, 4> now{viewport[0], viewport[1], viewport[0] + viewport[2], viewport[1] + viewport[3]};
    if (now != rectangle) {
        rectangle = now;
        ++geometry.version;
    }
    device->render_atom(atom);
}

kvr::Texture* SquareGeometry::texture(std::int32_t channel) {
    const auto found = bindings.find(channel);
    if (found != bindings.end() && found->second.texture != nullptr) return found->second.texture;
    if (material != nullptr && channel >= 0 && channel < kvr::Material::channel_count) return material->texture(channel);
    return nullptr;
}

void SquareGeometry::set_texture(std::int32_t channel, std::int32_t coordinate_set, kvr::Texture* bound) {
    ++geometry.version;
    Binding& binding = bindings[channel];
    if (binding.texture != bound) binding.coordinate_sets.clear();
    if (bound == nullptr) return;
    binding.texture = bound;
    binding.width = static_cast<std::uint32_t>(std::max(bound->format().width, 0));
    binding.height = static_cast<std::uint32_t>(std::max(bound->format().height, 0));
    binding.coordinate_sets.push_back(coordinate_set);
}

void SquareGeometry::forget_texture(const kvr::Texture* texture) {
    if (std::erase_if(bindings, [texture](const auto& entry) { return entry.second.texture == texture; }) > 0)
        ++geometry.version;
}

kvr::Vector2 SquareGeometry::coordinates(std::int32_t coordinate_set, int vertex) const {
    for (const auto& [channel, binding] : bindings) {
        if (std::find(binding.coordinate_sets.begin(), binding.coordinate_sets.end(), coordinate_set) ==
            binding.coordinate_sets.end())
            continue;
        const float g = binding.width > 0 ? 1.0f / static_cast<float>(binding.width) : 0.0f;
        const float f = binding.height > 0 ? 1.0f / static_cast<float>(binding.height) : 0.0f;
        const auto [x0, y0, x1, y1] = rectangle;
        kvr::Vector2 uv;
        switch (vertex) {
            case 0: uv = {x0 + g / 2, 2 * y1 - y0 + f / 2}; break;
            case 1: uv = {2 * x1 - x0 + g / 2, y0 + f / 2}; break;
            default: uv = {x0 + g / 2, y0 + f / 2}; break;
        }
        if (taps != nullptr && static_cast<std::size_t>(coordinate_set) < taps->size()) {
            const FilterSample& tap = (*taps)[static_cast<std::size_t>(coordinate_set)];
            uv.x += g * tap.x_offset;
            uv.y += f * tap.y_offset;
        }
        return uv;
    }
    return {};
}

// --- the clipper ----------------------------------------------------------------

void ClipperGeometry::Geometry::vertex_layout(kvr::VertexLayout& layout, std::int32_t& vertex_count) {
    layout = {{kvr::StreamFormat::float3, kvr::StreamUsage::position}};
    vertex_count = static_cast<std::int32_t>(2 * owner_.points.size());
}

void ClipperGeometry::Geometry::write_vertices(void* destination, std::int32_t first, std::int32_t count) {
    auto* out = static_cast<float*>(destination);
    for (std::int32_t v = first; v < first + count; ++v) {
        const kvr::Vector3& p = owner_.points[static_cast<std::size_t>(v / 2)];
        const float values[3] = {p.x, v % 2 == 0 ? p.y : -1.0f, p.z};
        std::memcpy(out, values, sizeof values);
        out += 3;
    }
}

ClipperGeometry::ClipperGeometry() : geometry(*this) {
    atom.primitive_kind = kvr::primitive_triangle_strip;
    atom.geometry.push_back(&geometry);
    atom.parameters = &shader_parameters;
}

void ClipperGeometry::render(kvr::RenderDevice* device) {
    if (visible && atom.primitive_count != 0) device->render_atom(atom);
}

void ClipperGeometry::clear() {
    points.clear();
    atom.primitive_count = 0;
}

void ClipperGeometry::add_point(const kvr::Vector3& point) {
    points.push_back(point);
    atom.primitive_count = static_cast<std::int32_t>(2 * points.size()) - 2;
}

// --- the model ------------------------------------------------------------------

ModelGeometry::~ModelGeometry() = default;

kvr::Model* ModelGeometry::live_model() const { return kvr::script::native_or_null<kvr::Model>(model); }

void ModelGeometry::set_model(const kvr::script::ScriptValue& value) {
    model = value;
    atoms.clear();
    kvr::Model* held = live_model();
    if (held == nullptr) return;
    for (const kvr::IndexedRenderAtom& source : held->atoms()) {
        kvr::IndexedRenderAtom& copy = atoms.emplace_back(source);
        copy.parameters = &shader_parameters;
        copy.render_template = shader;
    }
}

void ModelGeometry::set_render_template(const kvr::RenderTemplate* render_template) {
    shader = render_template;
    for (kvr::IndexedRenderAtom& atom : atoms) atom.render_template = render_template;
}

kvr::Texture* ModelGeometry::texture(std::int32_t channel) {
    const auto found = textures.find(channel);
    return found != textures.end() ? found->second : nullptr;
}

void ModelGeometry::render(kvr::RenderDevice* device) {
    if (atoms.empty()) return;
    if (live_model() == nullptr) {
        atoms.clear();
        return;
    }
    for (kvr::IndexedRenderAtom& atom : atoms) device->render_indexed_atom(atom);
}

}  // namespace tg
