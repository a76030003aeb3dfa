// Units in the GUI: a live game unit of a named type shown inside a movie,
// a weapon or a character turning in a menu. The element spawns its unit
// through the game's units (UnitHost, which the world fills), hangs the
// unit's scene below an anchor node that follows the element's placement,
// holds its bodies still (keyframed) and, with detach (the default), takes
// it out of the unit manager and its bodies out of the physics world, so
// that the element alone updates and draws it. In a
// screen or billboard workspace every render atom of the unit's models
// takes the workspace's view and projection, and a screen element scales
// the unit's bounding box to its own size.
//
// A unit is spawned lazily: by the first update while shown, a draw, or a
// script's `unit` or `aspect`; and again whenever the unit is found gone.
// Hidden, a detached unit is inactive and invisible, an attached one
// disabled and not drawn. The spawn runs the unit's scripts while the
// element has no unit yet (script/making.h): an update or draw meanwhile
// spawns nothing, and `unit`, `aspect` and `set_unit` (another type) refuse
// with a script error, so one spawn makes one unit.
//
// Material connections colour the unit's materials through named shader
// variables (the colour as a vector, the alpha as a number), written at the
// next draw after they change. Without the world's units nothing spawns
// and the element stays empty. Scripts see "<GuiUnit>". Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "gui/framework/gui_object.h"
#include "gui/framework/movie_definition.h"
#include "gui/framework/workspace.h"
#include "render/shader_parameter_source.h"
#include "scene/object_3d.h"
#include "script/making.h"
#include "script/script_value.h"

namespace kvr {
class SceneModel;
}

namespace kvr::gui {

class Unit : public Class<Unit, Object> {
public:
    static constexpr std::uint32_t class_id = 0xb7ee85ec;
    // "Unit" is the game unit's name.
    static constexpr std::string_view script_name = "GuiUnit";
    static void register_members(script::MemberSet& set);

    // A render atom's source that keeps its world matrix but takes the view
    // and projection of the workspace that shows the unit.
    class PatchedShaderParameterSource : public ShaderParameterSource, public TransformSP {
    public:
        PatchedShaderParameterSource(ShaderParameterSource* wrapped, WorkspaceObject* workspace_object)
            : wrapped_(wrapped), workspace_object_(workspace_object) {}

        ShaderParameterSource* wrapped() const { return wrapped_; }

        RasterizerSP* rasterizer_sp() override { return wrapped_->rasterizer_sp(); }
        TransformSP* transform_sp() override { return this; }
        LightSP* light_sp() override { return wrapped_->light_sp(); }
        LinearFogSP* linear_fog_sp() override { return wrapped_->linear_fog_sp(); }
        ExponentialFogSP* exponential_fog_sp() override { return wrapped_->exponential_fog_sp(); }
        MatrixBlendingSP* matrix_blending_sp() override { return wrapped_->matrix_blending_sp(); }
        Texture* texture(std::int32_t channel) override { return wrapped_->texture(channel); }
        CustomSP* parameter_block() override { return wrapped_->parameter_block(); }
        BoundingVolumeSP* bounding_volume_sp() override { return wrapped_->bounding_volume_sp(); }

        const Matrix4& world_matrix() override;
        const Matrix4& view_matrix() override;
        const Matrix4& proj_matrix() override;

    private:
        ShaderParameterSource* wrapped_;
        WorkspaceObject* workspace_object_;
    };

    Unit(const UnitDefinition& definition, script::idstring type, NamespaceElement* parent,
         script::idstring name);
    ~Unit() override;

    // The unit, spawned first when there is none alive; void without one.
    // Throws TSError while the element's spawn runs (its unit's scripts ask).
    script::ScriptValue unit();
    // Values 0..255, for the material's connections.
    void set_material_color(script::idstring material, float alpha, float red, float green, float blue);
    // The wanted colour of the material's first connection (the empty name:
    // the first connection), 0..1; white without one.
    Color material_color(script::idstring material) const;
    float material_alpha(script::idstring material) const { return material_color(material).a * 255.0f; }
    float material_red(script::idstring material) const { return material_color(material).r * 255.0f; }
    float material_green(script::idstring material) const { return material_color(material).g * 255.0f; }
    float material_blue(script::idstring material) const { return material_color(material).b * 255.0f; }
    // Another type: the unit goes at once, the next spawn makes the new one.
    // Another type throws TSError while the element's spawn runs.
    void set_unit(script::idstring type);
    // Width over height of the unit's bounding box; 0 without a unit (or
    // a box without height). Throws TSError while the element's spawn runs.
    float aspect();
    // The material that colour changes apply to; the empty name: none.
    void select_color_material(script::idstring material) override { color_target_ = material; }

    // With a colour target, the target's connections take the colour;
    // else the element and its first connection.
    void set_argb(float alpha, float red, float green, float blue) override;
    void update() override;
    // Inside a hidden container the unit is hidden too.
    void update_hidden() override;
    void render(RenderDevice* device) override;

    const Object3D& anchor() const { return anchor_; }
    const std::vector<std::unique_ptr<PatchedShaderParameterSource>>& patched_sources() const {
        return patched_;
    }

protected:
    // Its unit goes (whose end may run scripts).
    void on_end() override;

private:
    struct Connection {
        UnitDefinition::MaterialConnection wanted;
        // Unlike the default wanted colour, so the first draw writes it.
        Color applied{1000.0f, 1000.0f, 100.0f, 1000.0f};
    };

    bool alive() const;
    SceneModel* scene_model() const;
    // Nothing while a spawn runs already.
    void spawn_unit();
    // Throws TSError naming the member while a spawn runs.
    void refuse_while_spawning(std::string_view member) const;
    void remove_unit();
    void install_patched_sources();
    void remove_patched_sources();
    void apply_material_colors();
    static void leave_world(SceneModel& model);
    // Whether the unit counts as shown (active detached, enabled attached).
    bool active() const;
    void set_shown(bool shown);
    bool screen_workspace() const;

    EmptyWorkspaceObject group_;
    Object3D anchor_;
    script::ScriptValue handle_;
    // Set while spawn_unit runs the new unit's scripts.
    script::MakingFlag spawning_;
    // The unit's box in its own space, taken at its spawn.
    BoundingVolume box_;
    std::vector<std::unique_ptr<PatchedShaderParameterSource>> patched_;
    script::idstring type_;
    std::vector<Connection> connections_;
    bool detach_;
    bool colors_dirty_ = true;
    script::idstring color_target_;
};

}  // namespace kvr::gui
