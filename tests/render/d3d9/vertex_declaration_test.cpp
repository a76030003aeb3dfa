#include "render/d3d9/vertex_declaration.h"

#include <gtest/gtest.h>

namespace kvr::wd3d {
namespace {

using F = StreamFormat;
using T = DeclarationType;
using U = DeclarationUsage;

TEST(VertexDeclaration, FormatsAndUsagesAsTheDeviceDeclaresThem) {
    struct Row {
        VertexElement element;
        DeclarationElement declared;
        DeclarationType packed;
    };
    const Row rows[] = {
        {{F::float3, StreamUsage::position}, {true, T::float3, U::position, 0}, T::float3},
        {{F::float3, StreamUsage::normal}, {true, T::float3, U::normal, 0}, T::d3dcolor},
        {{F::float3_raw, StreamUsage::normal}, {true, T::float3, U::normal, 0}, T::float3},  // never packed
        {{F::float3, StreamUsage::position1}, {true, T::float3, U::position, 1}, T::float3},
        {{F::float3, StreamUsage::normal1}, {true, T::float3, U::normal, 1}, T::float3},
        {{F::color, StreamUsage::color0}, {true, T::d3dcolor, U::color, 0}, T::d3dcolor},
        {{F::color, StreamUsage::color1}, {true, T::d3dcolor, U::color, 1}, T::d3dcolor},
        {{F::float2, StreamUsage::texcoord0}, {true, T::float2, U::texcoord, 0}, T::float16_2},
        {{F::float2, StreamUsage::texcoord7}, {true, T::float2, U::texcoord, 7}, T::float16_2},
        {{F::float4, StreamUsage::texcoord3}, {true, T::float4, U::texcoord, 3}, T::float4},
        {{F::color, StreamUsage::blend_indices0}, {true, T::d3dcolor, U::blend_indices, 0}, T::d3dcolor},
        {{F::short4, StreamUsage::blend_indices1}, {true, T::short4, U::blend_indices, 1}, T::short4},
        {{F::float1, StreamUsage::blend_weights0}, {true, T::float1, U::blend_weight, 0}, T::float1},
        {{F::float2, StreamUsage::blend_weights1}, {true, T::float2, U::blend_weight, 1}, T::float2},
        {{F::float1, StreamUsage::point_size}, {true, T::float1, U::point_size, 0}, T::float1},
        {{F::float3, StreamUsage::binormal}, {true, T::float3, U::binormal, 0}, T::d3dcolor},
        {{F::float3, StreamUsage::tangent}, {true, T::float3, U::tangent, 0}, T::d3dcolor},
        {{F::short2, StreamUsage::texcoord1}, {true, T::short2, U::texcoord, 1}, T::short2},
        // Not passed: usage none, the unnamed ids, format none.
        {{F::float3, StreamUsage::none}, {}, T::unused},
        {{F::float4, static_cast<StreamUsage>(25)}, {}, T::unused},
        {{F::none, StreamUsage::position}, {}, T::unused},
        {{static_cast<StreamFormat>(9), StreamUsage::position}, {}, T::unused},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(stream_format_name(row.element.format)) + " " +
                     std::string(stream_usage_name(row.element.usage)));
        EXPECT_EQ(declaration_element(row.element), row.declared);
        EXPECT_EQ(packed_type(row.element), row.packed);
    }
}

}  // namespace
}  // namespace kvr::wd3d
