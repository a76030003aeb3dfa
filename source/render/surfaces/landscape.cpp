#include "render/surfaces/landscape.h"

#include <algorithm>
#include <cmath>

#include "render/image_cache.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/surfaces/landscape_manager.h"
#include "render/surfaces/landscape_patch.h"
#include "render/surfaces/landscape_sampler.h"
#include "render/surfaces/landscape_scatter.h"
#include "render/surfaces/patch_indices.h"
#include "scene/camera.h"
#include "scene/culling_manager.h"
#include "utility/system/error.h"

namespace kvr {

namespace {

namespace landscape_names {

const script::idstring height("height");
const script::idstring grid_size("grid_size");
const script::idstring diffuse_tiling("diffuse_tiling");
const script::idstring diffuse_tiling_2("diffuse_tiling_2");
const script::idstring bump_normal_tiling("bump_normal_tiling");
const script::idstring default_template("Landscape");

}  // namespace landscape_names

BoundingVolume box_volume(const Vector3& min, const Vector3& max) {
    BoundingVolume volume;
    volume.min = min;
    volume.max = max;
    volume.radius = max.length();
    volume.flags = BoundingVolume::box_valid | BoundingVolume::sphere_valid;
    return volume;
}

}  // namespace

// ---- Landscape::CustomShaderParameters ----

void Landscape::CustomShaderParameters::declare_variables(CustomSPTable& table) {
    namespace n = landscape_names;
    table.insert(n::height, custom_kind::vector, 0);
    table.insert(n::grid_size, custom_kind::vector, 1);
    table.insert(n::diffuse_tiling, custom_kind::vector, 2);
    table.insert(n::diffuse_tiling_2, custom_kind::vector, 3);
    table.insert(n::bump_normal_tiling, custom_kind::vector, 4);
}

const Vector3& Landscape::CustomShaderParameters::vector_value(idstring name) {
    const LandscapeManager& manager = owner_.manager();
    switch (find_variable(name)) {
        case 0:
            value_ = {manager.min_height, manager.max_height, 0.0f};
            return value_;
        case 1:
            value_ = {manager.cell_size.x, manager.cell_size.y, 0.0f};
            return value_;
        case 2:
            return manager.tiling[0];
        case 3:
            return manager.tiling[1];
        case 4:
            return manager.tiling[4];
        default:
            return Vector3::zero();
    }
}

// ---- Landscape ----

Landscape::Landscape(const LandscapeParameters& parameters, culling_manager::CullingManager& culling)
    // A disabled group only lists the patches: the landscape draws them.
    : culling_group_(culling.create_group(nullptr, 1, false)),
      custom_parameters_(*this),
      manager_(std::make_unique<LandscapeManager>(*this, parameters)) {}

std::unique_ptr<Landscape> Landscape::create(const LandscapeParameters& parameters, const Matrix4& transform,
                                             Object3D* parent, culling_manager::CullingManager& culling) {
    std::unique_ptr<Landscape> landscape(new Landscape(parameters, culling));
    Landscape& self = *landscape;
    const LandscapeManager& manager = *self.manager_;
    if (parent != nullptr) self.set_parent(parent);
    self.set_local_transform(transform);

    const auto resolution = static_cast<std::int32_t>(manager.patch_resolution.x);
    self.common_geometry_ = std::make_unique<CommonPatchGeometry>(manager.patch_world_size, resolution, resolution);
    for (std::int32_t step = 1; step <= resolution / 2; step *= 2) {
        for (std::int32_t variant = 0; variant < CommonPatchIndices::variant_count; ++variant)
            self.index_sets_.push_back(std::make_unique<CommonPatchIndices>(resolution, resolution, step, step, variant));
        ++self.level_count_;
    }
    const CachedImage& heights = *manager.heightmap_image();
    self.patches_x_ = (heights.width + resolution - 1) / resolution;
    self.patches_y_ = (heights.height + resolution - 1) / resolution;

    const Vector2 size = manager.size;
    self.bounding_volume_ = box_volume({-size.x / 2.0f, -size.y / 2.0f, manager.min_height},
                                       {size.x / 2.0f, size.y / 2.0f, manager.max_height});
    const Vector2 patch = manager.patch_world_size;
    const BoundingVolume patch_volume = box_volume({-patch.x / 2.0f, -patch.y / 2.0f, manager.min_height},
                                                   {patch.x / 2.0f, patch.y / 2.0f, manager.max_height});
    for (std::int32_t j = 0; j < self.patches_y_; ++j) {
        for (std::int32_t i = 0; i < self.patches_x_; ++i) {
            auto made = std::make_unique<Patch>(self, i, j, self.level_count_);
            made->set_bounding_volume(patch_volume);
            made->set_parent(&self);
            made->set_local_position({-size.x / 2.0f + patch.x / 2.0f + static_cast<float>(i) * patch.x,
                                      size.y / 2.0f - patch.y / 2.0f - static_cast<float>(j) * patch.y, 0.0f});
            self.culling_group_->add_object(made.get());
            self.patches_.push_back(std::move(made));
        }
    }
    for (std::int32_t j = 0; j < self.patches_y_; ++j) {
        for (std::int32_t i = 0; i < self.patches_x_; ++i) {
            Patch& p = self.patch(i, j);
            p.north = j > 0 ? &self.patch(i, j - 1) : nullptr;
            p.east = i + 1 < self.patches_x_ ? &self.patch(i + 1, j) : nullptr;
            p.south = j + 1 < self.patches_y_ ? &self.patch(i, j + 1) : nullptr;
            p.west = i > 0 ? &self.patch(i - 1, j) : nullptr;
        }
    }
    self.sampler_ = std::make_unique<LandscapeSampler>();
    self.manager_->register_sampler(self.sampler_.get(), 0);
    self.apply_animation();
    std::int64_t budget = scatter_work_budget;
    for (const ScatterEntry& entry : manager.scatter) {
        // Only a map that the static maps loaded can be placed.
        const CachedImage* map = manager.static_maps->find(entry.map);
        if (map == nullptr) continue;
        const ScatterSpawn& spawn = scatter_handlers().spawn_mass_unit;
        if (!spawn) throw ErrorWithCStack("[Landscape] Nothing places the mass units of scatter map " + entry.map.text());
        scatter_landscape(self, entry, *map, spawn, budget);
    }
    return landscape;
}

Landscape::~Landscape() {
    // The group leaves its members, so it goes before them.
    culling_group_.reset();
    patches_.clear();
    sampler_.reset();
    manager_.reset();
}

Patch& Landscape::patch(std::int32_t column, std::int32_t row) const {
    return *patches_[static_cast<std::size_t>(row * patches_x_ + column)];
}

void Landscape::apply_animation() {
    RenderableObject3D::apply_animation();
    for (const auto& patch : patches_) patch->apply_animation();
}

const RenderTemplate* Landscape::render_template() const {
    const RenderSystem* system = RenderSystem::instance();
    if (system == nullptr) return nullptr;
    if (template_version_ != system->template_version()) {
        const script::idstring name =
            manager_->render_template.empty() ? landscape_names::default_template : manager_->render_template;
        template_ = system->find_render_template(name);
        template_version_ = system->template_version();
    }
    return template_;
}

void Landscape::choose_levels() {
    const RenderingEnvironment* environment = RenderingEnvironment::instance();
    const Camera* camera = environment != nullptr ? environment->camera : nullptr;
    const std::vector<Renderable*>& members = culling_group_->visible_members();
    const LandscapeManager& manager = *manager_;
    if (camera != nullptr) {
        const Matrix4& v = camera->view_matrix();
        for (Renderable* member : members) {
            auto* patch = static_cast<Patch*>(member);
            const Vector3 p = patch->world_position();
            const float depth = p.x * v.m[0][2] + p.y * v.m[1][2] + p.z * v.m[2][2] + v.m[3][2];
            const std::vector<std::uint8_t>& errors = patch->unique_geometry().errors();
            std::int32_t level = level_count_ - 1;
            for (std::int32_t l = 0; l < level_count_; ++l) {
                const float threshold =
                    (static_cast<float>(errors[static_cast<std::size_t>(l)]) / 255.0f * manager.max_height +
                     manager.min_height) *
                    manager.lod_threshold;
                if (!(threshold < depth)) {
                    level = std::max(l - 1, 0);
                    break;
                }
            }
            patch->set_lod(level, 0);
        }
    }
    // Neighbours differ by one level at most: one sweep each way.
    const auto constrain = [](Patch& p) {
        for (Patch* n : {p.north, p.east, p.south, p.west}) {
            if (n == nullptr) continue;
            if (n->level() > p.level() + 1) {
                n->set_lod(p.level() + 1, 0);
            } else if (n->level() + 1 < p.level()) {
                p.set_lod(n->level() + 1, 0);
            }
        }
    };
    for (Renderable* member : members) constrain(*static_cast<Patch*>(member));
    for (auto it = members.rbegin(); it != members.rend(); ++it) constrain(*static_cast<Patch*>(*it));
    for (Renderable* member : members) {
        auto& p = *static_cast<Patch*>(member);
        const auto coarser = [&p](const Patch* n) { return n != nullptr && n->level() > p.level(); };
        const std::int32_t variant = (coarser(p.north) ? CommonPatchIndices::north : 0) |
                                     (coarser(p.east) ? CommonPatchIndices::east : 0) |
                                     (coarser(p.south) ? CommonPatchIndices::south : 0) |
                                     (coarser(p.west) ? CommonPatchIndices::west : 0);
        p.set_lod(p.level(), variant);
    }
}

void Landscape::render(RenderDevice* device) {
    if (manager_->lod) choose_levels();
    for (Renderable* member : culling_group_->visible_members()) member->render(device);
}

void Landscape::invalidate_patches() {
    for (const auto& patch : patches_) patch->refresh_geometry();
}

std::int32_t Landscape::register_sampler(LandscapeSampler* sampler, std::int32_t keeps_own_data) {
    return manager_->register_sampler(sampler, keeps_own_data);
}

bool Landscape::apply_effect(script::idstring name, const LandscapeEffectParameters& parameters,
                             const LandscapeEffectContext& context) {
    return manager_->effects.apply(name, parameters, context);
}

Vector2 Landscape::size() const { return manager_->size; }

Vector2 Landscape::map_size() const { return manager_->map_size; }

float Landscape::min_height() const { return manager_->min_height; }

float Landscape::max_height() const { return manager_->max_height; }

const Matrix4& Landscape::inverse_world() const {
    if (inverse_stamp_ != world_stamp()) {
        const Matrix4& w = world_transform();
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) inverse_world_.m[r][c] = w.m[c][r];
            inverse_world_.m[r][3] = 0.0f;
        }
        for (int c = 0; c < 3; ++c)
            inverse_world_.m[3][c] = -(w.m[3][0] * w.m[c][0] + w.m[3][1] * w.m[c][1] + w.m[3][2] * w.m[c][2]);
        inverse_world_.m[3][3] = 1.0f;
        inverse_stamp_ = world_stamp();
    }
    return inverse_world_;
}

Vector2 Landscape::world_to_map(const Vector3& world) const {
    const Vector3 local = Vector3::transform(world, inverse_world());
    const LandscapeManager& m = *manager_;
    return {(local.x + m.size.x / 2.0f) / m.cell_size.x, (local.y + m.size.y / 2.0f) / m.cell_size.y};
}

float Landscape::map_height(std::int32_t u, std::int32_t v) const {
    // Through the own sampler, which follows reloads: scatter and decals ask
    // for many heights, and the cache's look-up by name cost more than the
    // rest of a height.
    const LandscapeSampler& heights = *sampler_;
    u = std::clamp(u, 0, heights.width - 1);
    v = std::clamp(v, 0, heights.height - 1);
    const std::size_t at =
        (static_cast<std::size_t>(heights.height - 1 - v) * static_cast<std::size_t>(heights.width) +
         static_cast<std::size_t>(u)) *
            static_cast<std::size_t>(heights.pixel_stride) +
        static_cast<std::size_t>(heights.channel_offset);
    return heights.bias + heights.scale * static_cast<float>(heights.pixels[at]) / 255.0f;
}

Vector3 Landscape::map_to_world(const Vector2& map) const {
    const LandscapeManager& m = *manager_;
    // Points past the map take the border's heights.
    const float u = std::clamp(map.x, 0.0f, m.map_size.x - 1.0f);
    const float v = std::clamp(map.y, 0.0f, m.map_size.y - 1.0f);
    const auto x0 = static_cast<std::int32_t>(u);
    const auto y0 = static_cast<std::int32_t>(v);
    const float fx = u - static_cast<float>(x0);
    const float fy = v - static_cast<float>(y0);
    float height = 0.0f;
    if (fx == 0.0f && fy == 0.0f) {
        height = map_height(x0, y0);
    } else if (fx > fy) {
        const float h00 = map_height(x0, y0);
        const float h10 = map_height(x0 + 1, y0);
        const float h11 = map_height(x0 + 1, y0 + 1);
        height = h10 + fy * (h11 - h10) + (1.0f - fx) * (h00 - h10);
    } else {
        const float h00 = map_height(x0, y0);
        const float h01 = map_height(x0, y0 + 1);
        const float h11 = map_height(x0 + 1, y0 + 1);
        height = h01 + fx * (h11 - h01) + (1.0f - fy) * (h00 - h01);
    }
    const Vector3 local{map.x * m.cell_size.x - m.size.x / 2.0f, map.y * m.cell_size.y - m.size.y / 2.0f, height};
    return Vector3::transform(local, world_transform());
}

void Landscape::refresh_patches(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    const auto resolution = static_cast<std::int32_t>(manager_->patch_resolution.x);
    // A pixel's neighbours carry its height byte, and the vertices of a
    // patch's border belong to both patches beside it: the pixels from one
    // before the rectangle to one past it.
    const auto first = [resolution](std::int32_t at) { return std::max(at - 2, 0) / resolution; };
    const std::int32_t column_end = std::min(x1 / resolution, patches_x_ - 1);
    const std::int32_t row_end = std::min(y1 / resolution, patches_y_ - 1);
    for (std::int32_t j = first(y0); j <= row_end; ++j) {
        for (std::int32_t i = first(x0); i <= column_end; ++i) patch(i, j).refresh_geometry();
    }
}

}  // namespace kvr
