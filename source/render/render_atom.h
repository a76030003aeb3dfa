// The unit of drawing: one draw request handed to the render device.
//
// Renderables fill atoms and hand them to RenderDevice::render_atom (drawn
// without indices: primitive_count primitives of the atom's kind from
// first_vertex on) or render_indexed_atom (an IndexedRenderAtom, drawn
// through its index producer from first_index on, its indices reaching
// vertex_count vertices from first_vertex). In queued mode the device keeps
// a pointer to the atom until the scene ends, so an atom must stay
// unchanged until end_scene; one destroyed sooner is not drawn. Its sort
// depth is read when it is handed over.
//
// An atom without render template or with primitive count 0 is not drawn.
// Copying copies every field and the stream list. Destroying an atom tells
// the current render device (RenderDevice::release_atom) first. The atom
// does not own its producers, template or shader parameters. Main thread
// only.
#pragma once

#include <cstdint>
#include <vector>

#include "utility/text/idstring.h"

namespace kvr {

class GeometryProducer;
class IndexProducer;
class RenderTemplate;
class ShaderParameterSource;

// Primitive kinds, as the device draws them.
inline constexpr std::int32_t primitive_point_list = 0;
inline constexpr std::int32_t primitive_line_list = 1;
inline constexpr std::int32_t primitive_line_strip = 2;
inline constexpr std::int32_t primitive_triangle_list = 3;
inline constexpr std::int32_t primitive_triangle_strip = 4;
inline constexpr std::int32_t primitive_triangle_fan = 5;

struct RenderAtom {
    RenderAtom() = default;
    RenderAtom(const RenderAtom&) = default;
    RenderAtom& operator=(const RenderAtom&) = default;
    ~RenderAtom();

    std::uint32_t reserved = 0;
    // The id of the render layer that takes the atom (render_layer.h).
    std::int32_t render_layer = 0;
    float sort_depth = 0.0f;
    std::int32_t primitive_kind = primitive_triangle_list;
    const RenderTemplate* render_template = nullptr;
    ShaderParameterSource* parameters = nullptr;
    // Stream i of the draw comes from producer i; the first is the vertex
    // source.
    std::vector<GeometryProducer*> geometry;
    std::int32_t first_vertex = 0;
    std::int32_t primitive_count = 0;
    // A name for debugging and logs.
    script::idstring tag;
};

struct IndexedRenderAtom : RenderAtom {
    IndexProducer* indices = nullptr;
    std::int32_t first_index = 0;
    std::int32_t vertex_count = 0;
};

}  // namespace kvr
