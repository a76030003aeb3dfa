#include "effects/level/level_effects.h"

#include "effects/effect_manager.h"
#include "effects/surfaces/effect_surface.h"
#include "game/world/world.h"
#include "render/model/model.h"
#include "render/rendering_environment.h"
#include "render/viewport.h"
#include "scene/culling_manager.h"
#include "scene/scene_handlers.h"
#include "script/interned_name.h"
#include "xml/xml_node.h"

namespace kvr {

namespace {

// One World lives at a time, and so one joined set of parts.
LevelEffectSurfaces* joined_effect_surfaces = nullptr;

bool in_faroptic_view() {
    const RenderingEnvironment* environment = RenderingEnvironment::instance();
    return environment != nullptr && viewport_of_kind(environment->viewport, "faroptic");
}

}  // namespace

void LevelVisualEffects::gui_updated(World& world) { world.effects().update(); }

void LevelVisualEffects::draw_over_gui(World& world, RenderDevice* device) {
    if (!in_faroptic_view()) world.effects().render(device);
}

void LevelVisualEffects::level_reset(World& world) { world.effects().kill_all_effects(); }

void LevelVisualEffects::level_cleared(World& world) { world.effects().kill_all_effects(); }

LevelEffectSurfaces::LevelEffectSurfaces() = default;

LevelEffectSurfaces::~LevelEffectSurfaces() {
    if (joined_effect_surfaces == this) joined_effect_surfaces = nullptr;
}

LevelEffectSurfaces* LevelEffectSurfaces::of(const World& world) {
    return joined_effect_surfaces != nullptr && joined_effect_surfaces->world_ == &world
               ? joined_effect_surfaces
               : nullptr;
}

void LevelEffectSurfaces::load_effect_surface(const XMLNode& element) {
    if (world_ == nullptr) {
        element.mark_tree_read();
        return;
    }
    const script::idstring object_name =
        element.parameter_id(script::interned<"object">(), script::idstring());
    const auto& objects = world_->objects_by_name();
    const auto found = objects.find(object_name);
    auto* model = found != objects.end() ? kind_cast<Model>(found->second) : nullptr;
    if (model == nullptr || !element.has_parameter_id(script::interned<"effect">())) {
        // Nothing to spawn on, or nothing to spawn: left out.
        element.mark_tree_read();
        return;
    }
    auto surface = std::make_unique<EffectSurface>(*model, nullptr);
    surface->driven_by_owner = true;
    surface->load(element);
    if (culling_manager::Group* group = world_->default_group()) group->add_object(surface.get());
    surfaces_.push_back(std::move(surface));
}

EffectSurface* LevelEffectSurfaces::surface(script::idstring name) const {
    for (const auto& surface : surfaces_) {
        if (surface->name() == name) return surface.get();
    }
    return nullptr;
}

void LevelEffectSurfaces::animated(World& /*world*/) {
    for (const auto& surface : surfaces_) surface->apply_animation();
}

void LevelEffectSurfaces::level_reset(World& /*world*/) {
    for (const auto& surface : surfaces_) surface->reset();
}

void LevelEffectSurfaces::level_cleared(World& /*world*/) { delete_surfaces(); }

void LevelEffectSurfaces::delete_surfaces() {
    culling_manager::Group* const group = world_ != nullptr ? world_->default_group() : nullptr;
    for (const auto& surface : surfaces_) {
        if (group != nullptr) group->remove_object(surface.get(), false);
    }
    surfaces_.clear();
}

void LevelEffects::join(World& world) {
    leave();
    world_ = &world;
    surfaces_.world_ = &world;
    joined_effect_surfaces = &surfaces_;
    // The effects first: at a reset or a clearing they stop before the
    // surfaces that spawned them go.
    world.add_part(effects_, part_order);
    world.add_part(surfaces_, part_order);
}

void LevelEffects::leave() {
    if (joined_effect_surfaces == &surfaces_) joined_effect_surfaces = nullptr;
    if (world_ != nullptr && World::instance() == world_) {
        world_->effects().kill_all_effects();
        surfaces_.delete_surfaces();
        world_->remove_part(surfaces_);
        world_->remove_part(effects_);
    }
    // A World already gone cleared the surfaces with its level.
    surfaces_.surfaces_.clear();
    surfaces_.world_ = nullptr;
    world_ = nullptr;
}

LevelEffectsSubsystem::LevelEffectsSubsystem(Subsystems& /*subsystems*/) {}

LevelEffectsSubsystem::~LevelEffectsSubsystem() = default;

void LevelEffectsSubsystem::start(Stage stage) {
    if (stage != Stage::effects) return;
    if (World* const world = World::instance()) parts_.join(*world);
}

void LevelEffectsSubsystem::stop(Stage stage) {
    if (stage == Stage::effects) parts_.leave();
}

}  // namespace kvr
