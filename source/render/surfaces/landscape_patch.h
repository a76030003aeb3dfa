// The pieces a landscape is drawn with.
//
// Every patch covers patch_resolution x patch_resolution height-map cells
// and draws one render atom from two vertex streams and one index set:
// - CommonPatchGeometry: the horizontal grid of one patch, (resolution + 1)^2
//   points of two floats (usage position), row 0 on the north (+y) side,
//   shared by every patch of the landscape (static);
// - Patch::UniquePatchGeometry: the patch's own 12 bytes a vertex: the
//   height-map pixel (usage 25, byte 0 the height byte), the four neighbour
//   height bytes (usage normal: up towards image row 0, down, left, right;
//   the pixel's own at the image border) and the colour-map pixel (usage
//   colour). Rows and columns past the image repeat its last ones. While it
//   writes, it measures for each level of detail the largest error of
//   dropping that level's points (the error bytes, which only grow) and the
//   height bytes' range, which narrows the patch's box at its next draw;
// - CommonPatchIndices (patch_indices.h): the level's and variant's strip.
//
// Drawing a patch hands its atom (layer 0, template "Landscape" or the
// parameters' render_template, sort depth = view depth) to the device; a
// patch takes the level and variant the landscape chose (set_lod).
// refresh_geometry makes the device write the patch's vertices again.
//
// Patches belong to their landscape. Main thread only; nothing here throws
// but allocation.
#pragma once

#include <cstdint>
#include <vector>

#include "render/geometry_producer.h"
#include "render/render_atom.h"
#include "render/shader_parameter_source.h"
#include "scene/renderable_object_3d.h"

namespace kvr {

class CommonPatchIndices;
class Landscape;

class CommonPatchGeometry : public Class<CommonPatchGeometry, GeometryProducer> {
public:
    static constexpr std::uint32_t class_id = 0x5f3a2c72;
    static constexpr bool archived = false;

    CommonPatchGeometry(const Vector2& patch_world_size, std::int32_t resolution_x, std::int32_t resolution_y);

    std::int32_t storage_kind() const override { return 0; }
    void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) override;
    void write_vertices(void* destination, std::int32_t first, std::int32_t count) override;

private:
    Vector2 patch_world_size_;
    std::int32_t resolution_x_;
    std::int32_t resolution_y_;
};

class Patch : public RenderableObject3D {
public:
    // Height bytes and error bytes of the last vertex write.
    class UniquePatchGeometry : public Class<UniquePatchGeometry, GeometryProducer> {
    public:
        static constexpr std::uint32_t class_id = 0x5f3a2c73;
        static constexpr bool archived = false;
        static constexpr std::int32_t vertex_bytes = 12;

        UniquePatchGeometry(Patch& owner, std::int32_t level_count);

        std::int32_t storage_kind() const override { return 2; }
        void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) override;
        void write_vertices(void* destination, std::int32_t first, std::int32_t count) override;

        // Index: the level of detail (0 is always 0).
        const std::vector<std::uint8_t>& errors() const { return errors_; }
        std::uint8_t highest() const { return highest_; }
        std::uint8_t lowest() const { return lowest_; }

    private:
        Patch& owner_;
        std::vector<std::uint8_t> errors_;
        // The full range until the first write.
        std::uint8_t highest_ = 255;
        std::uint8_t lowest_ = 0;
    };

    // What the device asks of the patch's atom.
    class ShaderParameters : public ShaderParameterSource, public TransformSP, public LightSP {
    public:
        explicit ShaderParameters(Patch& owner) : owner_(owner) {}
        TransformSP* transform_sp() override { return this; }
        LightSP* light_sp() override { return this; }
        Texture* texture(std::int32_t channel) override;
        CustomSP* parameter_block() override;
        const Matrix4& world_matrix() override;
        const Matrix4& view_matrix() override;
        const Matrix4& proj_matrix() override;
        // The lights chosen for the patch, else for its landscape (the
        // culling record of the whole landscape chooses them).
        const LightDescription* light_at(std::int32_t index, bool second_list) override;

    private:
        Patch& owner_;
    };

    Patch(Landscape& landscape, std::int32_t column, std::int32_t row, std::int32_t level_count);
    Patch(const Patch&) = delete;
    Patch& operator=(const Patch&) = delete;
    ~Patch() override;

    const BoundingVolume& bounding_volume() const override { return bounding_volume_; }
    void set_bounding_volume(const BoundingVolume& volume) { bounding_volume_ = volume; }
    void render(RenderDevice* device) override;
    void refresh_geometry();
    // Takes index set level x 16 + variant of the landscape.
    void set_lod(std::int32_t level, std::int32_t variant);

    std::int32_t column() const { return column_; }
    std::int32_t row() const { return row_; }
    std::int32_t lod_index() const { return lod_index_; }
    std::int32_t level() const { return lod_index_ / 16; }
    std::int32_t variant() const { return lod_index_ % 16; }
    Landscape& landscape() const { return landscape_; }
    UniquePatchGeometry& unique_geometry() { return unique_geometry_; }
    const IndexedRenderAtom& atom() const { return atom_; }
    // The neighbours (north is +y, towards image row 0); null at the border.
    Patch* north = nullptr;
    Patch* east = nullptr;
    Patch* south = nullptr;
    Patch* west = nullptr;

private:
    UniquePatchGeometry unique_geometry_;
    ShaderParameters shader_parameters_;
    std::int32_t column_;
    std::int32_t row_;
    std::int32_t lod_index_ = 0;
    Landscape& landscape_;
    IndexedRenderAtom atom_;
    BoundingVolume bounding_volume_;
    std::uint32_t bounds_version_ = 0;
    std::uint32_t template_version_ = 0;
};

}  // namespace kvr
