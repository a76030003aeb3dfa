#include "render/d3d9/vertex_declaration.h"

#include <array>

namespace kvr::wd3d {

namespace {

constexpr std::array<DeclarationType, stream_format_count> format_types = {
    DeclarationType::unused, DeclarationType::float1, DeclarationType::float2,
    DeclarationType::float3, DeclarationType::float4, DeclarationType::d3dcolor,
    DeclarationType::short2, DeclarationType::short4, DeclarationType::float3};

struct UsageEntry {
    DeclarationUsage usage;
    std::uint8_t index;
};

// Usage ids 1-21.
constexpr std::array<UsageEntry, 21> usages = {{
    {DeclarationUsage::position, 0},      {DeclarationUsage::normal, 0},
    {DeclarationUsage::position, 1},      {DeclarationUsage::normal, 1},
    {DeclarationUsage::color, 0},         {DeclarationUsage::color, 1},
    {DeclarationUsage::texcoord, 0},      {DeclarationUsage::texcoord, 1},
    {DeclarationUsage::texcoord, 2},      {DeclarationUsage::texcoord, 3},
    {DeclarationUsage::texcoord, 4},      {DeclarationUsage::texcoord, 5},
    {DeclarationUsage::texcoord, 6},      {DeclarationUsage::texcoord, 7},
    {DeclarationUsage::blend_indices, 0}, {DeclarationUsage::blend_indices, 1},
    {DeclarationUsage::blend_weight, 0},  {DeclarationUsage::blend_weight, 1},
    {DeclarationUsage::point_size, 0},    {DeclarationUsage::binormal, 0},
    {DeclarationUsage::tangent, 0},
}};

}  // namespace

DeclarationElement declaration_element(const VertexElement& element) {
    const auto format = static_cast<std::uint32_t>(element.format);
    const auto usage = static_cast<std::uint32_t>(element.usage);
    if (format == 0 || format >= format_types.size() || usage == 0 || usage > usages.size()) return {};
    const UsageEntry& entry = usages[usage - 1];
    return {true, format_types[format], entry.usage, entry.index};
}

DeclarationType packed_type(const VertexElement& element) {
    const DeclarationElement declared = declaration_element(element);
    if (!declared.passed) return DeclarationType::unused;
    if (element.format == StreamFormat::float2 && declared.usage == DeclarationUsage::texcoord)
        return DeclarationType::float16_2;
    if (element.format == StreamFormat::float3 &&
        (element.usage == StreamUsage::normal || element.usage == StreamUsage::binormal ||
         element.usage == StreamUsage::tangent))
        return DeclarationType::d3dcolor;
    return declared.type;
}

}  // namespace kvr::wd3d
