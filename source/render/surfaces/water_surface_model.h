// The models a water surface draws through, and the one rule by which water
// images are sampled.
//
// sample_image: the texel under a texture coordinate, nearest below, the
// coordinate wrapped into 0..1 (1.25 reads as 0.25, -0.25 as 0.75), as a
// packed ARGB value: one-byte formats repeat their byte in all four, R8G8B8
// gets alpha 255, A8R8G8B8 is read as it is, any other format reads 0 (no
// water). The vertex streams and the height queries use it alike, so the
// waves drawn and the height felt agree.
//
// A SurfaceModel binds one scene model to its surface: it appends a
// TextureSampleGP to every render group of the model, keeps the model's
// inverse world transform for the point queries, and reads a planar texture
// mapping off the mesh (per texture channel 0-6: u and v linear in local x
// and y, their slopes taken between the vertices nearest the corners of
// the model's box). A channel the mesh lacks, or a mesh whose two corner
// vertices share an x or a y, maps everything to (0, 0).
//
// A TextureSampleGP is a geometry producer (dynamic) whose streams are
// sampled per vertex from the current state's images: usage 25 the angle
// map's colour, 26 the flow map's, 27 and 28 the x and y of the waves'
// directions, which point down the slopes of the flow map's channels
// (red; also green and blue for an R8G8B8 map) over the mesh lifted by
// them. It reads the mesh once, through the render device's geometry
// accessor (nothing without a device), and keeps its own copy.
//
// Main thread only; nothing here throws but allocation.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "render/geometry_producer.h"
#include "render/image.h"
#include "render/image_cache.h"
#include "render/surfaces/water_surface.h"
#include "render/texture.h"

namespace kvr {

class Model;

namespace water_detail {

// std::floor for a finite float without the library call that x86-64's
// base instruction set needs for it. A float of 2^23 or more is whole.
inline float floor_finite(float x) {
    if (!(std::fabs(x) < 8388608.0f)) return x;
    const float truncated = static_cast<float>(static_cast<std::int32_t>(x));
    return truncated > x ? truncated - 1.0f : truncated;
}

// The texel's column or row for a coordinate wrapped into 0..1 (the
// product is not negative, so truncating it is its floor).
inline std::int32_t texel(float coordinate, std::int32_t size) {
    if (!std::isfinite(coordinate)) return 0;
    const float wrapped = coordinate - floor_finite(coordinate);
    return std::clamp(static_cast<std::int32_t>(wrapped * static_cast<float>(size)), 0, size - 1);
}

}  // namespace water_detail

// Inline: each height query samples two images.
inline std::uint32_t sample_image(const CachedImage& image, float u, float v) {
    if (image.width < 1 || image.height < 1) return 0;
    const std::uint8_t* p =
        image.pixel(water_detail::texel(u, image.width), water_detail::texel(v, image.height));
    switch (image.format) {
        case format_a8:
        case format_l8:
        case 2:
        case 12:
            return std::uint32_t{p[0]} * 0x01010101u;
        case format_r8g8b8:
        case format_x8r8g8b8:
            return 0xFF000000u | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
        case format_a8r8g8b8:
            return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
        default:
            return 0;
    }
}

// The positions, texture coordinates and triangles of a model's first
// render group.
struct WaterMesh {
    static constexpr std::int32_t channel_count = 7;

    std::vector<Vector3> positions;
    std::array<std::vector<Vector2>, channel_count> texcoords;
    std::vector<std::uint16_t> triangles;

    bool has_channel(std::int32_t channel) const {
        return channel >= 0 && channel < channel_count && !texcoords[static_cast<std::size_t>(channel)].empty();
    }
    // Empty without a render device or render groups.
    static WaterMesh read(Model& model);
};

class TextureSampleGP : public Class<TextureSampleGP, GeometryProducer> {
public:
    static constexpr std::uint32_t class_id = 0x5f3a2c74;
    static constexpr bool archived = false;
    static constexpr float lift_scale = 300.0f;

    explicit TextureSampleGP(Model& model);

    std::int32_t storage_kind() const override { return 2; }
    void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) override;
    void write_vertices(void* destination, std::int32_t first, std::int32_t count) override;

    void add_clone_dependencies(CloneSet& set) override;
    Clonable* clone() const override;
    void patch_references(CloneMapping& mapping) override;

    // Drops every stream; the device writes the vertices again.
    void clear_layers();
    // One ARGB stream of the image at the vertices' coordinates of the
    // channel; nothing when the mesh lacks the channel.
    void add_colour_layer(std::int32_t usage, std::int32_t channel, const CachedImage& image);
    // The direction streams usage and usage + 1.
    void add_direction_layers(std::int32_t usage, float lift, std::int32_t channel, const CachedImage& image);

    Model& model() const { return *model_; }
    const WaterMesh& mesh() const { return mesh_; }
    const VertexLayout& layout() const { return layout_; }
    // Each stream's bytes, vertex after vertex.
    const std::vector<std::vector<std::uint8_t>>& streams() const { return streams_; }

private:
    TextureSampleGP(const TextureSampleGP& other);
    // Per vertex the averaged normal of the mesh lifted by the component
    // (0 red, 1 green, 2 blue) of the image.
    std::vector<Vector3> map_normals(float lift, std::int32_t channel, const CachedImage& image, int component) const;

    Model* model_;
    WaterMesh mesh_;
    VertexLayout layout_;
    std::vector<std::vector<std::uint8_t>> streams_;
};

class WaterSurface::SurfaceModel : public Clonable {
public:
    SurfaceModel(Model& model, std::string material);
    SurfaceModel& operator=(const SurfaceModel&) = delete;
    ~SurfaceModel() override;

    void update_inverse_transform();
    // The coordinate of a local point for the channel.
    Vector2 texture_coordinate(const Vector3& local, std::int32_t channel) const;

    void add_clone_dependencies(CloneSet& set) override;
    Clonable* clone() const override;
    void patch_references(CloneMapping& mapping) override;

    Model& model() const { return *model_; }
    const std::string& material() const { return material_; }
    TextureSampleGP& sample_gp() const { return *sample_gp_; }
    const Matrix4& inverse_world() const { return inverse_world_; }
    const Vector2& origin() const { return origin_; }
    const Vector2& scale(std::int32_t channel) const { return scale_[static_cast<std::size_t>(channel)]; }
    const Vector2& offset(std::int32_t channel) const { return offset_[static_cast<std::size_t>(channel)]; }

private:
    SurfaceModel(const SurfaceModel& other);

    Model* model_;
    std::string material_;
    TextureSampleGP* sample_gp_;
    // Made by the constructor; a clone's producer is the clone manager's.
    std::unique_ptr<TextureSampleGP> owned_gp_;
    Matrix4 inverse_world_;
    Vector2 origin_;
    std::array<Vector2, WaterMesh::channel_count> scale_{};
    std::array<Vector2, WaterMesh::channel_count> offset_{};
};

}  // namespace kvr
