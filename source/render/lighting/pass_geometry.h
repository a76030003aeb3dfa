// The small renderables that the texture generator's passes draw through:
// a full-target triangle (SquareGeometry), the strip below a polyline
// (ClipperGeometry) and the atoms of a script-given model (ModelGeometry).
//
// Their shared base supplies the atoms' shader inputs: fixed render states
// (no culling, solid, depth test and write, blending by source alpha),
// identity transforms, so that vertices are given in clip space, textures
// by channel and a combined custom source. Passes append to that source, in
// this order, their own static set, the instance's extra source and their
// material copy.
//
// The square's triangle (-1, -3), (3, 1), (-1, 1) covers the viewport
// without depth test or write; each
// texture binding gives its coordinate sets the viewport's rectangle of the
// texture with a half-texel offset, moved by the tap offsets of its set
// (in texels) when taps are given. Its vertices are written again only when
// a binding or the viewport changed.
//
// Main thread only; nothing here throws but allocation.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "render/custom_sp.h"
#include "render/geometry_producer.h"
#include "render/render_atom.h"
#include "render/renderable.h"
#include "render/shader_parameter_source.h"
#include "script/script_value.h"
#include "utility/math/math_types.h"

namespace kvr {
class Material;
class Model;
class RenderTemplate;
class Texture;
}  // namespace kvr

namespace tg {

struct FilterSample;

class GeometryBase : public kvr::Renderable {
public:
    class ShaderParameters final : public kvr::ShaderParameterSource,
                                   public kvr::RasterizerSPConfigurable,
                                   public kvr::TransformSP {
    public:
        explicit ShaderParameters(GeometryBase& owner);
        kvr::RasterizerSP* rasterizer_sp() override { return this; }
        kvr::TransformSP* transform_sp() override { return this; }
        kvr::Texture* texture(std::int32_t channel) override { return owner_.texture(channel); }
        kvr::CustomSP* parameter_block() override { return &owner_.custom_sources; }
        const kvr::Matrix4& world_matrix() override { return owner_.world_matrix(); }
        const kvr::Matrix4& view_matrix() override { return owner_.view_matrix(); }
        const kvr::Matrix4& proj_matrix() override { return owner_.proj_matrix(); }

    private:
        GeometryBase& owner_;
    };

    GeometryBase() : shader_parameters(*this) {}
    GeometryBase(const GeometryBase&) = delete;
    GeometryBase& operator=(const GeometryBase&) = delete;

    virtual void set_render_template(const kvr::RenderTemplate* shader) = 0;
    virtual const kvr::Matrix4& world_matrix() { return kvr::Matrix4::identity(); }
    virtual const kvr::Matrix4& view_matrix() { return kvr::Matrix4::identity(); }
    virtual const kvr::Matrix4& proj_matrix() { return kvr::Matrix4::identity(); }
    virtual kvr::Texture* texture(std::int32_t /*channel*/) { return nullptr; }

    ShaderParameters shader_parameters;
    kvr::CustomSPCombiner custom_sources;
};

class SquareGeometry : public GeometryBase {
public:
    class Geometry final : public kvr::GeometryProducer {
    public:
        explicit Geometry(SquareGeometry& owner) : owner_(owner) {}
        std::int32_t storage_kind() const override { return 2; }
        void vertex_layout(kvr::VertexLayout& layout, std::int32_t& vertex_count) override;
        void write_vertices(void* destination, std::int32_t first, std::int32_t count) override;

    private:
        SquareGeometry& owner_;
    };

    struct Binding {
        kvr::Texture* texture = nullptr;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::vector<std::int32_t> coordinate_sets;
    };

    static constexpr std::int32_t coordinate_set_count = 4;

    explicit SquareGeometry(kvr::Material* pass_material = nullptr);

    void render(kvr::RenderDevice* device) override;
    void set_render_template(const kvr::RenderTemplate* shader) override { atom.render_template = shader; }
    // The channel's bound texture, else the material's, else null.
    kvr::Texture* texture(std::int32_t channel) override;

    // A different texture on a channel drops its coordinate sets; a null
    // texture binds nothing.
    void set_texture(std::int32_t channel, std::int32_t coordinate_set, kvr::Texture* bound);
    // Unbinds the texture from every channel that binds it.
    void forget_texture(const kvr::Texture* texture);
    void set_taps(const std::vector<FilterSample>* samples) {
        taps = samples;
        ++geometry.version;
    }

    // Vertex k's (u, v) of a coordinate set; (0, 0) for a set no binding drives.
    kvr::Vector2 coordinates(std::int32_t coordinate_set, int vertex) const;

    Geometry geometry;
    kvr::RenderAtom atom;
    // The viewport's rectangle last drawn (x0, y0, x1, y1).
    std::array<float, 4> rectangle{0.0f, 0.0f, 1.0f, 1.0f};
    std::map<std::int32_t, Binding> bindings;
    kvr::Material* material;
    const std::vector<FilterSample>* taps = nullptr;
};

class ClipperGeometry : public GeometryBase {
public:
    class Geometry final : public kvr::GeometryProducer {
    public:
        explicit Geometry(ClipperGeometry& owner) : owner_(owner) {}
        std::int32_t storage_kind() const override { return 1; }
        void vertex_layout(kvr::VertexLayout& layout, std::int32_t& vertex_count) override;
        void write_vertices(void* destination, std::int32_t first, std::int32_t count) override;

    private:
        ClipperGeometry& owner_;
    };

    ClipperGeometry();

    void render(kvr::RenderDevice* device) override;
    void set_render_template(const kvr::RenderTemplate* shader) override { atom.render_template = shader; }

    void clear();
    void add_point(const kvr::Vector3& point);

    Geometry geometry;
    kvr::RenderAtom atom;
    std::vector<kvr::Vector3> points;
};

class ModelGeometry : public GeometryBase {
public:
    ModelGeometry() = default;
    ~ModelGeometry() override;

    // Draws the copied atoms while the model lives; forgets them once it is
    // gone.
    void render(kvr::RenderDevice* device) override;
    void set_render_template(const kvr::RenderTemplate* shader) override;
    kvr::Texture* texture(std::int32_t channel) override;

    // A value that holds no model draws nothing.
    void set_model(const kvr::script::ScriptValue& value);
    // Unbinds the texture from every channel that binds it.
    void forget_texture(const kvr::Texture* texture) {
        std::erase_if(textures, [texture](const auto& entry) { return entry.second == texture; });
    }

    kvr::script::ScriptValue model;
    std::vector<kvr::IndexedRenderAtom> atoms;
    std::map<std::int32_t, kvr::Texture*> textures;
    const kvr::RenderTemplate* shader = nullptr;

private:
    kvr::Model* live_model() const;
};

}  // namespace tg
