// The deferred-shading pass: lights a scene whose surface attributes were
// drawn into render targets before (bound to the pass's texture channels),
// once per light of the world that can touch the view, nearest first and
// directional lights last. Point ("omni") and spot lights are drawn as
// light volumes, models found by name (`omni_geometry`, `spot_geometry`)
// in an object file (`geometry_file`); directional lights as a full-target
// triangle. Each light picks its render template by kind and features
// (projection texture, specular flag) and reaches the shaders through the
// pass's set (light_position, light_color, light_falloff, light_matrix,
// light_direction, vm, unprojection, omni_scale, spot_scale,
// spot_angle_falloff and the textures; the bound surfaces also by their
// channels' names, which the volumes' draws read). Nothing is drawn while
// the render setting `dynamic_lights` exists and is false.
//
// A volume that the camera may be inside draws its back faces with the
// depth test greater-or-equal; otherwise its front faces with
// less-or-equal. With the render capability `nv_depth_bound` the volumes
// also skip the surfaces that lie beyond the light's reach (the card's
// depth-bounds test).
//
// Main thread only. A geometry file that cannot be read leaves the pass
// without volumes (omni and spot lights are then not drawn). An attenuation
// image that cannot be read throws "[ImageParser] ..." from the
// construction.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "render/custom_sp.h"
#include "render/lighting/modifiers.h"
#include "render/texture_scope.h"
#include "scene/object_database.h"

namespace kvr {
class Camera;
class Light;
class Model;
}  // namespace kvr

namespace tg {

class DeferredShadingModifierParameters : public CombinerModifierParameters {
public:
    bool parse(const kvr::XMLNode& element) override;
    std::unique_ptr<Modifier> create_modifier(EffectInstance& instance) const override;

    idstring omni_template;
    idstring spot_template;
    idstring directional_template;
    idstring omni_cube_projection_template;
    idstring omni_specular_template;
    idstring spot_specular_template;
    idstring directional_specular_template;
    idstring geometry_file;
    idstring omni_geometry;
    idstring spot_geometry;
    idstring omni_attenuation_lookup;
    idstring spot_attenuation_lookup;
};

class DeferredShadingModifier : public Modifier {
public:
    class DeferredCustomSP final : public kvr::StaticCustomSPSet<DeferredCustomSP> {
    public:
        explicit DeferredCustomSP(DeferredShadingModifier& owner) : owner_(owner) {}
        static void declare_variables(kvr::CustomSPTable& table);
        float float_value(idstring name) override;
        const kvr::Vector3& vector_value(idstring name) override;
        const kvr::Matrix4& matrix_value(idstring name) override;
        kvr::Texture* texture_value(idstring name) override;

    private:
        DeferredShadingModifier& owner_;
    };

    DeferredShadingModifier(EffectInstance& instance, const DeferredShadingModifierParameters& parameters);
    ~DeferredShadingModifier() override;
    kvr::CustomSP* custom_sp() override { return &light_sp; }
    void render(EffectInstance& instance, kvr::RenderDevice* device) override;
    void forget_texture(const kvr::Texture* texture) override;

    // Enabled lights that are not black, not the environment's shadow light
    // and can light the camera's view: nearest first, directional ones last.
    static std::vector<kvr::Light*> collect_lights(const std::vector<kvr::Light*>& lights, const kvr::Camera& camera);
    // Whether a camera at that place may be inside the light's volume.
    static bool camera_inside(const kvr::Light& light, const kvr::Camera& camera);

    DeferredCustomSP light_sp;
    kvr::Light* current_light = nullptr;
    const kvr::Camera* camera = nullptr;
    SquareGeometry square;
    kvr::ObjectDatabase volumes;
    kvr::Model* omni_volume = nullptr;
    kvr::Model* spot_volume = nullptr;
    std::array<kvr::Texture*, 14> channel_textures{};
    // The attenuation lookups' images, loaded by name; the effect's target
    // of that name where no image file has it.
    kvr::TextureScope lookups{nullptr, false};
    kvr::Texture* omni_attenuation = nullptr;
    kvr::Texture* spot_attenuation = nullptr;

private:
    kvr::Texture* lookup(EffectInstance& instance, idstring name);
    // The volume's render states: inside (back faces, greater-or-equal) or
    // outside (front faces, less-or-equal); with the depth-bounds test, the
    // surfaces beyond the light's reach (depth above `farthest`, a view-space
    // depth) are not drawn.
    void draw_volume(kvr::Model& volume, const kvr::RenderTemplate* shader, bool inside, float farthest,
                     kvr::RenderDevice* device);
    const kvr::RenderTemplate* find(idstring name) const;

    const DeferredShadingModifierParameters& deferred_parameters_;
    // The render capability `nv_depth_bound`, read when made.
    bool depth_bounds_ = false;
};

}  // namespace tg
