// Halos: scene objects that draw one glow sprite, a textured square of half
// width `size` at their world position, always facing the viewer and added
// to the frame (blend one, one; depth test without write) in the layer
// "additive" with the render template "Halo".
//
// The square follows the camera's right and up axes; the object's own
// rotation and scale play no part. A halo whose sphere of radius `size`
// lies wholly behind one plane of the camera's frustum, or whose size is 0,
// is not drawn. Every halo draws the one shared four-vertex square; each is
// one draw of its own.
//
// Record, after the scene node's: the texture's reference id (0: none),
// the reserved word (stored and written back, not used) and the size. A
// halo has no cloning of its own: the clone manager refuses it.
//
// The texture is not owned. Main thread only; nothing here throws but
// allocation and the archive's errors.
#pragma once

#include <cstdint>
#include <string_view>

#include "render/render_atom.h"
#include "render/shader_parameter_source.h"
#include "scene/renderable_object_3d.h"
#include "script/class.h"
#include "utility/math/math_types.h"

namespace kvr {

class GeometryProducer;
class Texture;

class Halo : public Class<Halo, RenderableObject3D> {
public:
    static constexpr std::uint32_t class_id = 0x145350d0;
    // Archives hold them (the drawable node base says it is never stored).
    static constexpr bool archived = true;
    static constexpr std::string_view script_name = "Halo";
    // RenderableObject3D's members.
    static void register_members(script::MemberSet& set);

    static constexpr std::int32_t render_layer = 3;

    Halo();
    Halo(const Halo&) = delete;
    Halo& operator=(const Halo&) = delete;
    ~Halo() override;

    // Scripts see it as a plain drawable node.
    std::string description() const override { return "<Object3D>"; }
    void load(Archive& archive, ReferenceMap& references) override;
    // Fails with UnkownReferenceError for a texture outside the archive.
    void save(Archive& archive, ReferenceMap& references) const override;

    void render(RenderDevice* device) override;

    // The square every halo draws.
    static GeometryProducer& square();

    Texture* texture = nullptr;
    std::uint32_t reserved = 0;
    float size = 0.0f;
    const std::uint32_t source_blend = 1;
    const std::uint32_t dest_blend = 1;

    const RenderAtom& atom() const { return atom_; }
    const Matrix4& billboard_matrix() const { return billboard_matrix_; }

private:
    class ShaderParameters final : public ShaderParameterSource, public RasterizerSP, public TransformSP {
    public:
        explicit ShaderParameters(Halo& halo) : halo_(halo) {}
        RasterizerSP* rasterizer_sp() override { return this; }
        TransformSP* transform_sp() override { return this; }
        Texture* texture(std::int32_t channel) override { return channel == 0 ? halo_.texture : nullptr; }
        std::int32_t cull_mode() override { return 0; }
        std::int32_t fill_mode() override { return 2; }
        std::int32_t depth_mode() override { return 1; }
        std::int32_t source_blend() override { return static_cast<std::int32_t>(halo_.source_blend); }
        std::int32_t dest_blend() override { return static_cast<std::int32_t>(halo_.dest_blend); }
        std::int32_t argument(std::int32_t) override { return 0; }
        script::idstring render_template() override;
        const Matrix4& world_matrix() override { return halo_.billboard_matrix_; }
        const Matrix4& view_matrix() override;
        const Matrix4& proj_matrix() override;

    private:
        Halo& halo_;
    };

    ShaderParameters shader_parameters_{*this};
    Matrix4 billboard_matrix_;
    RenderAtom atom_;
};

}  // namespace kvr
