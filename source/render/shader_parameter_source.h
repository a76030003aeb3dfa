// Shader parameters: everything a render method reads of one atom, asked
// through ShaderParameterSource and its partial sources.
//
// A ShaderParameterSource answers, per kind of input, a partial source or
// null when the atom has none: rasterizer states, transforms, lights, linear
// and exponential fog, bone matrices, textures by channel, the custom
// parameter block (custom_sp.h) and the bounding volume. Every query of the
// base answers null. Concrete sources (a material's, a model group's, a
// workspace object's...) derive from it and from the partial sources they
// answer themselves.
//
// Partial sources: TransformSP (world, view, projection; row vectors),
// RasterizerSP (render states, render-template name, clip planes) with
// RasterizerSPConfigurable (states stored as fields, the engine's
// defaults), LightSP (material colour, lights, ambient cube), LinearFogSP
// and ExponentialFogSP (which answer from the rendering environment by
// default), MatrixBlendingSP (a group's bone matrices) and BoundingVolumeSP.
//
// Render states: cull mode 0 none, 1 and 2 the two windings; fill mode 0
// point, 1 wireframe, 2 solid; depth mode 0 off, 1 test without write, 2
// test and write; blend factors 0 zero, 1 one, 2 source colour, 3 inverse
// source colour, 4 source alpha, 5 inverse source alpha, 6 destination
// alpha, 7 inverse destination alpha, 8 destination colour, 9 inverse
// destination colour, 10 source alpha saturated; blend operations 0 add,
// 1 subtract, 2 reverse subtract, 3 minimum, 4 maximum.
//
// Nothing here owns what it answers. Main thread only. Nothing throws.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "render/lighting.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

namespace kvr {

class CustomSP;
class Texture;
// The scene's bounding volume (scene/object_3d.h), read through
// BoundingVolumeSP by whoever knows it.
struct BoundingVolume;

class TransformSP {
public:
    virtual ~TransformSP() = default;
    virtual const Matrix4& world_matrix() = 0;
    virtual const Matrix4& view_matrix() = 0;
    virtual const Matrix4& proj_matrix() = 0;
};

// Up to five planes (a, b, c, d); a point p lies outside a plane when
// a x + b y + c z - d is positive.
struct ClipPlanes {
    static constexpr std::int32_t max_planes = 5;

    std::int32_t count = 0;
    std::array<std::array<float, 4>, max_planes> planes{};
};

class RasterizerSP {
public:
    virtual ~RasterizerSP() = default;

    virtual std::int32_t cull_mode() = 0;
    virtual std::int32_t fill_mode() = 0;
    virtual std::int32_t depth_mode() = 0;
    virtual std::int32_t source_blend() = 0;
    virtual std::int32_t dest_blend() = 0;
    // A stored render-state argument by index.
    virtual std::int32_t argument(std::int32_t index) = 0;
    // Two switches the device may read; both false here.
    virtual bool first_flag() { return false; }
    virtual bool second_flag() { return false; }
    virtual std::int32_t blend_operation() { return 0; }
    // 0 passes pixels at or in front of the depth drawn (less-or-equal),
    // 1 those at or behind it (greater-or-equal).
    virtual std::int32_t depth_compare() { return 0; }
    // The depth-bounds test: true, with the bounds, when pixels whose depth
    // already drawn lies outside [low, high] (0 near, 1 far) are not drawn.
    virtual bool depth_bounds(float& /*low*/, float& /*high*/) { return false; }
    // The render template to draw with: "GOURAUD" here.
    virtual script::idstring render_template();
    // No planes here.
    virtual const ClipPlanes& clip_planes();
};

// The states a RasterizerSPConfigurable stores, with the engine's defaults.
struct RasterizerStates {
    std::int32_t cull_mode = 0;
    std::int32_t fill_mode = 2;
    std::int32_t depth_mode = 2;
    std::int32_t source_blend = 4;
    std::int32_t dest_blend = 5;
    std::int32_t blend_operation = 0;
    std::int32_t depth_compare = 0;
    std::int32_t argument = 0;
    bool first_flag = false;
    bool second_flag = false;
    // Kept and copied with the rest; no query of the rasterizer answers it.
    float factor = 1.0f;
    bool depth_bounds = false;
    float depth_low = 0.0f;
    float depth_high = 1.0f;

    friend bool operator==(const RasterizerStates&, const RasterizerStates&) = default;
};

// Answers its stored states; copying copies them all.
class RasterizerSPConfigurable : public RasterizerSP {
public:
    std::int32_t cull_mode() override { return states.cull_mode; }
    std::int32_t fill_mode() override { return states.fill_mode; }
    std::int32_t depth_mode() override { return states.depth_mode; }
    std::int32_t source_blend() override { return states.source_blend; }
    std::int32_t dest_blend() override { return states.dest_blend; }
    // The stored argument, whatever the index.
    std::int32_t argument(std::int32_t /*index*/) override { return states.argument; }
    bool first_flag() override { return states.first_flag; }
    bool second_flag() override { return states.second_flag; }
    std::int32_t blend_operation() override { return states.blend_operation; }
    std::int32_t depth_compare() override { return states.depth_compare; }
    bool depth_bounds(float& low, float& high) override {
        low = states.depth_low;
        high = states.depth_high;
        return states.depth_bounds;
    }

    RasterizerStates states;
};

class LightSP {
public:
    virtual ~LightSP() = default;

    // Red, green, blue and alpha of the atom's material: white here.
    virtual const float* diffuse_color();
    // The scene's ambient colour: the rendering environment's (black
    // without one).
    virtual Color ambient_color();
    // The lights that light the atom: none here.
    virtual const LightList& lights();
    // Entry `index` of the lighting environment's first list, or of its
    // second with the flag; null here and past a list's end.
    virtual const LightDescription* light_at(std::int32_t index, bool second_list);
    // Six RGBA colours (24 floats) of the blended ambient cube; null here.
    virtual const float* ambient_cube();
};

// Linear fog of the rendering environment (black, 0 and 0 without one).
class LinearFogSP {
public:
    virtual ~LinearFogSP() = default;
    virtual Color fog_color();
    virtual float fog_start();
    virtual float fog_end();
};

// Exponential fog of the rendering environment (black and 0 without one).
class ExponentialFogSP {
public:
    virtual ~ExponentialFogSP() = default;
    virtual Color fog_color();
    virtual float fog_density();
};

class MatrixBlendingSP {
public:
    virtual ~MatrixBlendingSP() = default;
    // The bone matrices of the atom's group, in palette order.
    virtual const std::vector<const Matrix4*>& bone_matrices() = 0;
};

class BoundingVolumeSP {
public:
    virtual ~BoundingVolumeSP() = default;
    // The bounding volume of the atom's object (its sphere radius is what
    // the device reads).
    virtual const BoundingVolume& bounding_volume() = 0;
};

class ShaderParameterSource {
public:
    ShaderParameterSource() = default;
    ShaderParameterSource(const ShaderParameterSource&) = default;
    ShaderParameterSource& operator=(const ShaderParameterSource&) = default;
    virtual ~ShaderParameterSource() = default;

    virtual RasterizerSP* rasterizer_sp() { return nullptr; }
    virtual TransformSP* transform_sp() { return nullptr; }
    virtual LightSP* light_sp() { return nullptr; }
    virtual LinearFogSP* linear_fog_sp() { return nullptr; }
    virtual ExponentialFogSP* exponential_fog_sp() { return nullptr; }
    virtual MatrixBlendingSP* matrix_blending_sp() { return nullptr; }
    virtual Texture* texture(std::int32_t /*channel*/) { return nullptr; }
    virtual CustomSP* parameter_block() { return nullptr; }
    virtual BoundingVolumeSP* bounding_volume_sp() { return nullptr; }

    // The weight the device writes while it fades between templates (the
    // level-of-detail blend); 1 after construction.
    float blend_weight = 1.0f;
};

}  // namespace kvr
