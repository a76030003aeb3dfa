#include "gui/elements/gui_unit.h"

#include <cmath>
#include <utility>

#include "gui/elements/gui_model.h"
#include "gui/framework/gui_root.h"
#include "gui/framework/gui_workspace.h"
#include "gui/framework/movie.h"
#include "physics/physic.h"
#include "render/material.h"
#include "render/model/model.h"
#include "render/rendering_environment.h"
#include "scene/model/scene_model.h"
#include "script/member_binding.h"

namespace kvr::gui {

using script::idstring;
using script::ScriptValue;

namespace {

constexpr float unit_from_byte = 0.003921569f;
constexpr std::int32_t keyframed_motion = 2;

bool differs(const Color& a, const Color& b) { return a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a; }

UnitHost* unit_host() { return gui_handlers().units.get(); }

}  // namespace

// PatchedShaderParameterSource

const Matrix4& Unit::PatchedShaderParameterSource::world_matrix() {
    TransformSP* own = wrapped_->transform_sp();
    return own != nullptr ? own->world_matrix() : Matrix4::identity();
}

const Matrix4& Unit::PatchedShaderParameterSource::view_matrix() {
    return workspace_object_->shader_parameters().view_matrix();
}

const Matrix4& Unit::PatchedShaderParameterSource::proj_matrix() {
    return workspace_object_->shader_parameters().proj_matrix();
}

// Unit

Unit::Unit(const UnitDefinition& definition, idstring type, NamespaceElement* parent, idstring name)
    : Class(type, parent, &group_, name), type_(definition.unit), detach_(definition.detach) {
    attach_below(parent);
    // The element's own colour leaves the connections' start colours as they are.
    apply_definition(definition);
    for (const UnitDefinition::MaterialConnection& wanted : definition.materials)
        connections_.push_back({wanted});
}

Unit::~Unit() { retire(); }

void Unit::on_end() {
    // The atoms lose their patched sources before the unit goes.
    remove_patched_sources();
    remove_unit();
}

void Unit::remove_unit() {
    if (!alive()) return;
    // Let go of first: the unit's end runs its scripts, which may ask for it.
    const ScriptValue gone = std::exchange(handle_, ScriptValue());
    unit_host()->remove(gone);
}

bool Unit::alive() const {
    UnitHost* host = unit_host();
    return host != nullptr && !handle_.is_void() && host->alive(handle_);
}

SceneModel* Unit::scene_model() const { return alive() ? unit_host()->scene_model(handle_) : nullptr; }

bool Unit::screen_workspace() const {
    const Movie* movie = gui::movie(this);
    return movie != nullptr && movie->workspace().layer().is_screen();
}

void Unit::spawn_unit() {
    UnitHost* host = unit_host();
    // An element that is ending spawns nothing.
    if (host == nullptr || retired()) return;
    // The new unit's scripts may ask for it (an update or a draw they run):
    // the one spawn under way makes it.
    const script::Making making(spawning_);
    if (!making) return;
    remove_patched_sources();
    // The spawn runs the unit's scripts, which may destroy this element:
    // the new unit then goes at once.
    const ScriptValue made = host->spawn(type_);
    if (made.is_void() || !host->alive(made)) return;
    if (retired()) {
        host->remove(made);
        return;
    }
    SceneModel* model = host->scene_model(made);
    const Movie* movie = gui::movie(this);
    const bool flat = movie != nullptr &&
                      (movie->workspace().layer().is_screen() || movie->workspace().layer().is_billboard());
    if (detach_) host->detach(made);
    handle_ = made;
    host->set_enabled(handle_, false);
    if (model == nullptr) return;
    // Measured before the anchor scales it: the box's own size.
    box_ = model->bounding_box();
    if (flat) install_patched_sources();
    if (Object3D* root = model->root()) {
        Object3D* top = root->root();
        top->set_parent(&anchor_);
        top->set_local_transform(Matrix4::identity());
    }
    model->refresh_active();
    for (const auto& body : model->bodies()) body->set_motion_type(keyframed_motion);
    if (detach_) leave_world(*model);
}

void Unit::install_patched_sources() {
    remove_patched_sources();
    SceneModel* model = scene_model();
    if (model == nullptr) return;
    for (Object3D* object : model->objects()) {
        if (object == nullptr || !object->is_a(kvr::Model::class_id)) continue;
        for (IndexedRenderAtom& atom : static_cast<kvr::Model*>(object)->mutable_atoms()) {
            if (atom.parameters == nullptr) continue;
            patched_.push_back(std::make_unique<PatchedShaderParameterSource>(atom.parameters, &group_));
            atom.parameters = patched_.back().get();
        }
    }
}

void Unit::remove_patched_sources() {
    if (patched_.empty()) return;
    // The atoms take their own sources back, where the unit still has them.
    if (SceneModel* model = scene_model()) {
        for (Object3D* object : model->objects()) {
            if (object == nullptr || !object->is_a(kvr::Model::class_id)) continue;
            for (IndexedRenderAtom& atom : static_cast<kvr::Model*>(object)->mutable_atoms()) {
                for (const auto& patched : patched_) {
                    if (atom.parameters == patched.get()) atom.parameters = patched->wrapped();
                }
            }
        }
    }
    patched_.clear();
}

void Unit::refuse_while_spawning(std::string_view member) const {
    if (!spawning_.under_way()) return;
    spawning_.refuse("GUI", member,
                     "the unit element \"" + name().text() + "\" is still making its unit of type \"" +
                         type_.text() + "\", whose scripts ask for it");
}

ScriptValue Unit::unit() {
    refuse_while_spawning("unit");
    if (!alive()) spawn_unit();
    return alive() ? handle_ : ScriptValue();
}

// Detached, the unit is no longer the world's: its bodies and search entries
// would stand at the GUI's placement in the world, met by its rays and
// queries. Activation brings parked bodies back, so each one leaves again.
void Unit::leave_world(SceneModel& model) {
    model.set_search_entries_registered(false);
    for (const auto& body : model.bodies()) {
        if (body->in_world()) body->set_in_world(false, false);
    }
}

bool Unit::active() const {
    if (!alive()) return false;
    if (detach_) {
        const SceneModel* model = scene_model();
        return model != nullptr && model->is_active();
    }
    return unit_host()->enabled(handle_);
}

void Unit::set_shown(bool shown) {
    UnitHost* host = unit_host();
    SceneModel* model = scene_model();
    if (detach_) {
        if (model == nullptr) return;
        if (shown) {
            model->set_visible(true);
            model->set_active(true);
            leave_world(*model);
        } else {
            model->set_active(false);
            model->set_visible(false);
        }
        return;
    }
    host->set_enabled(handle_, shown);
    host->set_drawn(handle_, shown);
    if (model != nullptr) model->set_visible(shown);
}

void Unit::update() {
    if (is_hidden()) {
        update_hidden();
        return;
    }
    if (!alive()) spawn_unit();
    if (!alive()) return;
    if (!active()) set_shown(true);
    group_.apply_animation();
    Matrix4 placement;
    SceneModel* model = scene_model();
    if (screen_workspace() && model != nullptr) {
        // The unit's box fills the element's size.
        placement = group_.world_transform();
        const Vector2 wanted = size();
        const float width = box_.max.x - box_.min.x;
        const float height = box_.max.y - box_.min.y;
        const float sx = width > 0.0f ? wanted.x / width : 0.0f;
        const float sy = height > 0.0f ? wanted.y / height : 0.0f;
        const float sz = (sx + sy) * 0.5f;
        for (int column = 0; column < 3; ++column) {
            placement.m[0][column] *= sx;
            placement.m[1][column] *= sy;
            placement.m[2][column] *= sz;
        }
    } else {
        placement = follow_matrix(group_);
    }
    anchor_.set_local_transform(placement);
    anchor_.apply_animation_recursive();
    if (detach_) unit_host()->step(handle_);
}

void Unit::update_hidden() {
    if (alive() && active()) set_shown(false);
}

void Unit::render(RenderDevice* device) {
    const RenderingEnvironment* environment = RenderingEnvironment::instance();
    if (environment == nullptr || environment->camera == nullptr) return;
    if (!alive()) spawn_unit();
    SceneModel* model = scene_model();
    if (model == nullptr) return;
    if (colors_dirty_) apply_material_colors();
    if (!detach_) return;
    model->set_direct_render_depth(group_.view_depth());
    model->render_direct(device);
    if (device != nullptr) unit_host()->draw_extras(handle_, *device);
}

void Unit::set_argb(float alpha, float red, float green, float blue) {
    const Color color{red, green, blue, alpha};
    if (color_target_ != idstring()) {
        for (Connection& connection : connections_) {
            if (connection.wanted.material != color_target_ || !differs(connection.wanted.start, color))
                continue;
            connection.wanted.start = color;
            colors_dirty_ = true;
        }
        return;
    }
    Object::set_argb(alpha, red, green, blue);
    if (!connections_.empty() && differs(connections_.front().wanted.start, color)) {
        connections_.front().wanted.start = color;
        colors_dirty_ = true;
    }
}

void Unit::set_material_color(idstring material, float alpha, float red, float green, float blue) {
    select_color_material(material);
    set_argb(alpha * unit_from_byte, red * unit_from_byte, green * unit_from_byte, blue * unit_from_byte);
    select_color_material(idstring());
}

Color Unit::material_color(idstring material) const {
    if (material == idstring() && !connections_.empty()) return connections_.front().wanted.start;
    for (const Connection& connection : connections_)
        if (connection.wanted.material == material) return connection.wanted.start;
    return {1.0f, 1.0f, 1.0f, 1.0f};
}

void Unit::apply_material_colors() {
    SceneModel* model = scene_model();
    for (Connection& connection : connections_) {
        // Written once per change: a missing material is not tried again.
        if (!differs(connection.wanted.start, connection.applied)) continue;
        connection.applied = connection.wanted.start;
        if (model == nullptr) continue;
        const auto found = model->materials().find(connection.wanted.material);
        if (found == model->materials().end() || found->second == nullptr) continue;
        auto* values = kind_cast<CustomShaderParameterSource>(found->second->override_block);
        if (values == nullptr) continue;
        const Color& c = connection.applied;
        if (connection.wanted.color != idstring())
            values->set_vector(connection.wanted.color, {c.r, c.g, c.b});
        if (connection.wanted.alpha != idstring()) values->set_float(connection.wanted.alpha, c.a);
    }
    colors_dirty_ = false;
}

void Unit::set_unit(idstring type) {
    if (type == type_) return;
    refuse_while_spawning("set_unit");
    type_ = type;
    if (!alive()) return;
    remove_patched_sources();
    remove_unit();
}

float Unit::aspect() {
    refuse_while_spawning("aspect");
    if (!alive()) spawn_unit();
    if (scene_model() == nullptr) return 0.0f;
    const float height = box_.max.y - box_.min.y;
    return height > 0.0f ? (box_.max.x - box_.min.x) / height : 0.0f;
}

void Unit::register_members(script::MemberSet& set) {
    Object::register_members(set);
    set.add({"unit", "the unit it shows, spawned first when there is none; void when none can be"},
            &Unit::unit);
    set.add({"set_material_color",
             "(material, alpha, red, green, blue) colours the unit's material through its connection, each "
             "0-255"},
            &Unit::set_material_color);
    set.add({"material_alpha", "(material) the opacity given to the unit's material, 0-255"},
            &Unit::material_alpha);
    set.add({"material_red", "(material) the red given to the unit's material, 0-255"}, &Unit::material_red);
    set.add({"material_green", "(material) the green given to the unit's material, 0-255"},
            &Unit::material_green);
    set.add({"material_blue", "(material) the blue given to the unit's material, 0-255"},
            &Unit::material_blue);
    set.add({"set_unit", "(type) shows a unit of another type"}, &Unit::set_unit);
    set.add({"aspect", "the width over the height of the unit's bounding box; 0 without a unit"},
            &Unit::aspect);
}

Object* UnitDefinition::create(idstring definition, NamespaceElement* parent, idstring instance) {
    return new Unit(*this, definition, parent, instance);
}

}  // namespace kvr::gui
