// Landscapes: height-field terrain drawn as a grid of patches with
// geometric level of detail.
//
// A landscape is a rectangle of `size` world units centred on its local
// origin, heights along local z from its height map (landscape_parameters.h
// gives the formula). It is cut into patches of patch_resolution cells
// (landscape_patch.h), row 0 on the north (+y) side, the image's first row;
// the last column and row may reach past the map, repeating its edge. Map
// coordinates (u, v) are height-map pixels, u along local x, v along local
// y, and map row v is image row H - 1 - v.
//
// Level of detail (with the parameters' `lod`): each draw gives every
// visible patch the finest level whose threshold (error byte / 255 x
// max_height + min_height) x lod_threshold is not below its view depth,
// then makes neighbours differ by one level at most (one sweep in patch
// order, one back), and gives each patch the variant that stitches its
// sides to coarser neighbours, so that no cracks open. Without `lod` every
// patch keeps level 0, variant 0.
//
// The landscape draws its visible patches itself when it is drawn (a
// culling group's record of the whole landscape tests it): its own culling
// group only lists them, disabled, so that they get no records of their own.
//
// Queries answer in the landscape's space turned into the world's:
// map_to_world interpolates heights on the two triangles of each cell
// (split from (u, v) to (u + 1, v + 1)), clamping to the map's border;
// world_to_map is its inverse in the plane. Registered samplers
// (landscape_sampler.h) and the patches read the manager's current height
// map; effects and map reloads change it.
//
// Ownership: the landscape owns its patches, grid, index sets, culling
// group and manager (its own copy of the parameters). The culling manager
// it is made in must outlive it. Main thread only; nothing here throws but
// allocation. Scripts see "<Landscape>", with the node members and
// "manager".
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "render/custom_sp.h"
#include "render/render_atom.h"
#include "render/surfaces/landscape_effects.h"
#include "scene/renderable_object_3d.h"

namespace culling_manager {
class CullingManager;
class Group;
}  // namespace culling_manager

namespace kvr {

class CommonPatchGeometry;
class CommonPatchIndices;
class LandscapeManager;
class LandscapeParameters;
class Patch;
class RenderTemplate;
struct LandscapeSampler;

class Landscape : public Class<Landscape, RenderableObject3D> {
public:
    static constexpr std::uint32_t class_id = 0x3631277b;
    static constexpr bool archived = false;
    static constexpr std::string_view script_name = "Landscape";
    // The node's members, then "manager" (landscape_members.cpp).
    static void register_members(script::MemberSet& set);

    // The parameters that reach the landscape's shaders: "height" (min,
    // max, 0), "grid_size" (cell x, cell y, 0), and the tilings of the
    // diffuse, second diffuse and bump-normal channels.
    class CustomShaderParameters : public StaticCustomSPSet<CustomShaderParameters> {
    public:
        explicit CustomShaderParameters(Landscape& owner) : owner_(owner) {}
        static void declare_variables(CustomSPTable& table);
        const Vector3& vector_value(idstring name) override;
        float float_value(idstring /*name*/) override { return 0.0f; }

    private:
        Landscape& owner_;
        Vector3 value_;
    };

    // A landscape of the parameters (copied into its manager), placed by
    // the local transform under the parent (may be null), its patches
    // listed in a group of the culling manager. The parameters must have
    // parsed.
    static std::unique_ptr<Landscape> create(const LandscapeParameters& parameters, const Matrix4& transform,
                                             Object3D* parent, culling_manager::CullingManager& culling);
    Landscape(const Landscape&) = delete;
    Landscape& operator=(const Landscape&) = delete;
    ~Landscape() override;

    void apply_animation() override;
    void render(RenderDevice* device) override;
    const BoundingVolume& bounding_volume() const override { return bounding_volume_; }

    // What other subsystems ask of a landscape.
    // Every patch uploads its vertices again.
    void invalidate_patches();
    // Fills the sampler from the height map and, keeps_own_data 0, keeps it
    // filled after reloads; answers the number of samplers registered.
    std::int32_t register_sampler(LandscapeSampler* sampler, std::int32_t keeps_own_data);
    bool apply_effect(script::idstring name, const LandscapeEffectParameters& parameters,
                      const LandscapeEffectContext& context);
    Vector2 size() const;
    // The height map's width and height, pixels.
    Vector2 map_size() const;
    float min_height() const;
    float max_height() const;
    Vector2 world_to_map(const Vector3& world) const;
    Vector3 map_to_world(const Vector2& map) const;
    // The height of a height-map pixel in map coordinates, the border
    // repeated outside.
    float map_height(std::int32_t u, std::int32_t v) const;
    // The rigid inverse of the world matrix, kept while the world matrix
    // stays.
    const Matrix4& inverse_world() const;

    // Refreshes the patches over the image rectangle from (x0, y0) up to
    // (x1, y1) (image pixels, row 0 on top).
    void refresh_patches(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);

    LandscapeManager& manager() const { return *manager_; }
    LandscapeManager* manager_member() const { return manager_.get(); }
    const std::vector<std::unique_ptr<Patch>>& patches() const { return patches_; }
    Patch& patch(std::int32_t column, std::int32_t row) const;
    std::int32_t patches_x() const { return patches_x_; }
    std::int32_t patches_y() const { return patches_y_; }
    std::int32_t level_count() const { return level_count_; }
    CommonPatchGeometry& common_geometry() const { return *common_geometry_; }
    CommonPatchIndices& index_set(std::int32_t number) const { return *index_sets_[static_cast<std::size_t>(number)]; }
    culling_manager::Group& culling_group() const { return *culling_group_; }
    CustomShaderParameters& custom_parameters() { return custom_parameters_; }
    // The patches' template: the parameters' render_template, else
    // "Landscape"; null when the render system has none.
    const RenderTemplate* render_template() const;

private:
    Landscape(const LandscapeParameters& parameters, culling_manager::CullingManager& culling);
    void choose_levels();

    std::vector<std::unique_ptr<Patch>> patches_;
    std::unique_ptr<culling_manager::Group> culling_group_;
    CustomShaderParameters custom_parameters_;
    std::unique_ptr<CommonPatchGeometry> common_geometry_;
    std::vector<std::unique_ptr<CommonPatchIndices>> index_sets_;
    std::int32_t patches_x_ = 0;
    std::int32_t patches_y_ = 0;
    std::int32_t level_count_ = 0;
    std::unique_ptr<LandscapeManager> manager_;
    BoundingVolume bounding_volume_;
    mutable Matrix4 inverse_world_;
    // The world stamp inverse_world was made for; none yet.
    mutable std::uint64_t inverse_stamp_ = ~std::uint64_t{0};
    std::unique_ptr<LandscapeSampler> sampler_;
    mutable const RenderTemplate* template_ = nullptr;
    mutable std::uint32_t template_version_ = ~std::uint32_t{0};
};

}  // namespace kvr
