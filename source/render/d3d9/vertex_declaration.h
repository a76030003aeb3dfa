// How the Direct3D device declares a vertex element: its declaration type,
// and the declaration usage and usage index of its usage id.
//
// Usage ids 1-21 map to the device's usages (position 0 and 1, normal 0
// and 1, colour 0 and 1, texture coordinates 0-7, blend indices and
// weights 0 and 1, point size, binormal, tangent); usage 0 and ids 22 and
// above, and format none, are not passed to the device. The device may
// pack two kinds of element when it uploads them: float2 texture
// coordinates as two 16-bit floats, and float3 normals, binormals and
// tangents as four bytes; float3_raw is never packed. The memory device
// keeps what producers wrote, unpacked; the packed type is what a drawing
// back end declares.
//
// Plain functions; any thread. Nothing here throws.
#pragma once

#include <cstdint>

#include "render/vertex_streams.h"

namespace kvr::wd3d {

enum class DeclarationType : std::uint8_t {
    float1,
    float2,
    float3,
    float4,
    d3dcolor,
    short2,
    short4,
    float16_2,
    unused,
};

enum class DeclarationUsage : std::uint8_t {
    position,
    blend_weight,
    blend_indices,
    normal,
    point_size,
    texcoord,
    tangent,
    binormal,
    color,
};

struct DeclarationElement {
    // False: the element is not passed to the device (the rest means
    // nothing).
    bool passed = false;
    DeclarationType type = DeclarationType::unused;
    DeclarationUsage usage = DeclarationUsage::position;
    std::uint8_t usage_index = 0;

    friend bool operator==(const DeclarationElement&, const DeclarationElement&) = default;
};

// The element as declared when uploaded unpacked.
DeclarationElement declaration_element(const VertexElement& element);
// The declaration type with the device's packing applied.
DeclarationType packed_type(const VertexElement& element);

}  // namespace kvr::wd3d
