// The unit of drawing: one draw request handed to the render device.
//
// Renderables fill atoms and hand them to RenderDevice::render_atom (drawn
// without indices) or render_indexed_atom (drawn through `indices`). In
// queued mode the device keeps a pointer to the atom until the scene ends,
// so an atom must live, unchanged, until end_scene; its sort depth is read
// when it is handed over.
//
// An atom without render template or with primitive count 0 is not drawn.
// Plain data; main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "utility/idstring.h"

namespace kvr {

class GeometryProducer;
class IndexProducer;
class RenderTemplate;
class ShaderParameterSource;

inline constexpr std::int32_t primitive_point_list = 0;
inline constexpr std::int32_t primitive_line_list = 1;
inline constexpr std::int32_t primitive_line_strip = 2;
inline constexpr std::int32_t primitive_triangle_list = 3;
inline constexpr std::int32_t primitive_triangle_strip = 4;
inline constexpr std::int32_t primitive_triangle_fan = 5;

struct RenderAtom {
    // The id of the render layer that takes the atom (render_layer.h).
    std::int32_t render_layer = 0;
    float sort_depth = 0.0f;
    std::int32_t primitive_kind = primitive_triangle_list;
    std::int32_t first_vertex = 0;
    std::int32_t primitive_count = 0;
    const RenderTemplate* render_template = nullptr;
    ShaderParameterSource* parameters = nullptr;
    // The vertex streams; the first is the vertex source.
    std::vector<GeometryProducer*> geometry;
    // Indexed drawing only.
    IndexProducer* indices = nullptr;
    std::int32_t first_index = 0;
    std::int32_t vertex_count = 0;
    // A name for debugging and logs.
    script::idstring tag;
};

}  // namespace kvr
