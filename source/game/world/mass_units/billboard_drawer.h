// The drawer of far mass units as quads: each unit one quad standing on its
// own up axis and turned about it toward the camera, with the picture of an
// atlas ("projections") whose direction best faces the camera.
//
// A unit keeps the picture chosen at its first pass (its entry's
// drawer_state) unless "flip_billboard" is set, when the choice is made at
// every pass. Quads fade in from start_draw to full_draw (for drawers that
// also draw promoted units) and out from fade_in_at to max_distance; the
// fade goes to the device in the colour's third byte, a variation value
// from the unit's position in the first and 255 (upper edge) or 0 in the
// second. The quads go to the device written straight into its per-frame
// buffers, as one indexed atom for each batch of batch_quads units: 16-bit
// indices reach no further.
//
// The drawer owns the image parsers and textures it makes from its
// element's texture channels. The atom draws with the render template
// "Halo", or the one "rendertemplate" names once it is loaded. Main thread
// only, inside the world's drawing pass.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "game/world/mass_units/mass_unit_drawer.h"
#include "render/geometry_producer.h"
#include "render/material.h"
#include "render/render_atom.h"

namespace kvr {
class GeneralImageParser;
class SimpleTexture;
class Texture;
}  // namespace kvr

namespace kvr::mass_units {

struct BillboardProjection {
    // In the unit's own frame; only x and y take part in choices.
    Vector3 direction;
    float left = 0.0f;
    float top = 0.0f;
    float right = 1.0f;
    float bottom = 1.0f;
};

class BillboardDrawer final : public Drawer {
public:
    static constexpr std::int32_t batch_quads = 16384;

    BillboardDrawer();
    ~BillboardDrawer() override;
    BillboardDrawer(const BillboardDrawer&) = delete;
    BillboardDrawer& operator=(const BillboardDrawer&) = delete;

    // Drawer::load, then "offset", "size", "flip_billboard", the texture
    // channels, "rendertemplate", "images" and the "projection" children.
    void load(const XMLNode& element) override;
    // The textures to the render system's device, once.
    void acquire_resources() override;
    void release_resources() override;
    // Turns the entry so that its picture's direction points horizontally
    // at the camera of the last vertex pass; nothing for an entry without a
    // chosen picture.
    void face_camera(MassUnitEntry& entry) override;
    float radius() const override;
    const Vector3& offset() const override { return offset_; }
    void render(RenderDevice* device) override;

    // The fade byte of a quad whose centre is `distance` from the camera.
    std::uint8_t fade(float distance) const;
    // The picture for an entry: its stored one when it names one of this
    // drawer's, else the best facing the camera position (stored unless
    // flip_billboard).
    std::uint8_t projection_for(MassUnitEntry& entry, const Vector3& centre);

    const std::vector<BillboardProjection>& projections() const { return projections_; }
    Texture* texture(std::int32_t channel) const { return textures_[static_cast<std::size_t>(channel)]; }
    const Vector2& size() const { return size_; }
    bool flip_billboard() const { return flip_billboard_; }
    bool textures_acquired() const { return textures_acquired_; }
    // Those of the first batch.
    const IndexedRenderAtom& atom() const { return batches_.front()->atom; }
    GeometryProducer& geometry_producer() { return batches_.front()->geometry; }
    IndexProducer& index_producer() { return batches_.front()->indices; }
    // Batches made so far: they stay for later frames.
    std::size_t batch_count() const { return batches_.size(); }
    void set_camera_position(const Vector3& position) { camera_position_ = position; }

private:
    class Geometry final : public GeometryProducer {
    public:
        Geometry(BillboardDrawer& drawer, std::int32_t first_quad) : drawer_(drawer), first_quad_(first_quad) {}
        std::int32_t storage_kind() const override { return 1; }
        void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) override;
        void write_vertices(void* destination, std::int32_t first, std::int32_t count) override;

    private:
        BillboardDrawer& drawer_;
        std::int32_t first_quad_;
    };
    class Indices final : public IndexProducer {
    public:
        Indices(BillboardDrawer& drawer, std::int32_t first_quad) : drawer_(drawer), first_quad_(first_quad) {}
        std::int32_t storage_kind() const override { return 1; }
        void index_layout(std::int32_t& primitive_kind, std::int32_t& index_count) override;
        void write_indices(std::uint16_t* destination, std::int32_t first, std::int32_t count) override;

    private:
        BillboardDrawer& drawer_;
        std::int32_t first_quad_;
    };
    class Parameters final : public ShaderParameterSource, public RasterizerSPConfigurable {
    public:
        explicit Parameters(BillboardDrawer& drawer) : drawer_(drawer) {}
        RasterizerSP* rasterizer_sp() override { return this; }
        TransformSP* transform_sp() override { return &transform_; }
        Texture* texture(std::int32_t channel) override;

    private:
        BillboardDrawer& drawer_;
        TransformSP3D transform_;
    };

    // The units from first_quad on, up to one batch's worth, as one atom
    // with its own producers, its indices counting from its first unit.
    struct Batch {
        Batch(BillboardDrawer& drawer, std::int32_t first_quad);
        // Destroyed in reverse: the producers, then the atom.
        IndexedRenderAtom atom;
        Geometry geometry;
        Indices indices;
    };

    // Of the batch from first_quad on.
    std::int32_t batch_size(std::int32_t first_quad) const;
    // Whether the template's first method here is a custom one.
    bool tangent_frame() const;

    Parameters parameters_{*this};
    std::vector<std::unique_ptr<Batch>> batches_;
    bool textures_acquired_ = false;
    // Parsers first, so that the textures over them go before them.
    std::vector<std::unique_ptr<GeneralImageParser>> owned_parsers_;
    std::vector<std::unique_ptr<SimpleTexture>> owned_textures_;
    std::array<Texture*, Material::channel_count> textures_{};
    bool template_resolved_ = false;
    std::uint32_t template_stamp_ = 0;
    idstring render_template_;
    Vector3 offset_;
    Vector2 size_;
    std::vector<BillboardProjection> projections_;
    Vector3 camera_position_;
    bool flip_billboard_ = false;
};

}  // namespace kvr::mass_units
