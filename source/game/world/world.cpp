// The World's life and levels: construction, loading, unloading, clearing
// and drawing.
#include "game/world/world.h"

#include <algorithm>
#include <string>
#include <utility>

#include "animation/update_order.h"
#include "application/context/context_settings.h"
#include "game/units/unit_manager.h"
#include "game/world/level_part.h"
#include "physics/body_description.h"
#include "physics/constraints.h"
#include "physics/havok_base_system.h"
#include "physics/physic.h"
#include "effects/particles/light_visualizer.h"
#include "render/model/batcher_registry.h"
#include "render/rendering_environment.h"
#include "render/viewport.h"
#include "scene/culling_manager.h"
#include "scene/model/scene_model_loader.h"
#include "scene/occluder_manager.h"
#include "scene/scene_handlers.h"
#include "script/libraries/timer.h"
#include "script/script_warning.h"
#include "xml/xml_file_reader.h"
#include "xml/xml_parser.h"
#include "xml/xml_read_check.h"

using kvr::Body;
using kvr::Phantom;
using kvr::XMLNode;
using kvr::script::idstring;

namespace {

const idstring tag_load_scene("load_scene");
const idstring tag_script_data("script_data");
const idstring script_data_root("script_data_root");

PhysicEffectManagerCreator installed_physic_effect_creator = nullptr;

}  // namespace

void set_physic_effect_manager_creator(PhysicEffectManagerCreator creator) { installed_physic_effect_creator = creator; }

PhysicEffectManagerCreator physic_effect_manager_creator() { return installed_physic_effect_creator; }

World::World(std::string folder)
    : Class(std::move(folder)),
      body_descriptions_(std::make_unique<kvr::BodyDescriptionSet>()),
      occluder_manager_(std::make_unique<kvr::OccluderManager>()) {
    kvr::AnimationClock::create_defaults();
    level_clock_ = *kvr::AnimationClock::default_clock();
    script_data_.set_name(script_data_root);
    effects_ = std::make_unique<kvr::EffectManager>(this);
    if (const PhysicEffectManagerCreator creator = physic_effect_manager_creator()) {
        physic_effects_ = creator(*this);
        const ContextSettings* context = kvr::Singleton<ContextSettings>::instance();
        physic_effects_->load(context != nullptr ? context->effects_folder() : "\\data\\effects\\");
    }
}

World::~World() {
    World::clear_objects();
    World::unload();
    forget_unit_services();
    // Its definitions go while the World is still whole.
    physic_effects_.reset();
}

void World::set_scene_models(kvr::SceneModelLoader* loader) {
    if (scene_models_ != nullptr && scene_models_->scene() == this) scene_models_->set_scene(nullptr);
    scene_models_ = loader;
    if (loader != nullptr) loader->set_scene(this);
}

Body* World::body(idstring name) const {
    const auto found = bodies_by_name_.find(name);
    return found == bodies_by_name_.end() ? nullptr : found->second;
}

std::int32_t World::constraint_index(idstring name) const {
    const auto found = constraints_by_name_.find(name);
    return constraint_manager_ == nullptr || found == constraints_by_name_.end() ? -1 : found->second;
}

// Loading.

void World::load(const std::string& file) {
    unload();
    kvr::XMLParser parser;
    std::string reason;
    if (!kvr::XMLFileReader::try_load(parser, file, &reason)) {
        kvr::script::warn("World", "Cannot load the level \"" + file + "\": " + reason);
        return;
    }
    const kvr::XMLReadCheck check("World");
    std::vector<const XMLNode*> scenes;
    for (auto it = parser.root.children_begin(XMLNode::element); it != parser.root.children_end(); ++it) {
        const XMLNode& element = **it;
        if (element.name_id() == tag_load_scene) {
            scenes.push_back(&element);
            load_scene_node(element);
        } else if (element.name_id() == tag_script_data) {
            for (auto child = element.children_begin(XMLNode::element); child != element.children_end();
                 ++child)
                script_data_.add_child_copy(**child);
        }
    }
    create_physics_world();
    for (const XMLNode* scene : scenes) {
        for (auto it = scene->children_begin(XMLNode::element); it != scene->children_end(); ++it)
            load_element(**it);
    }
    finish_load();
    check.report(parser.root);
    kvr::sort_animatables(animatables_.data(), animatables_.data() + animatables_.size());
    level_clock_.start_time = level_clock_.timer != nullptr ? level_clock_.timer->time() : 0.0f;
    level_clock_.time_offset = 0.0f;
    level_clock_.end_enabled = false;
}

// Emptying.

void World::unload() {
    clear_objects();
    script_data_.clear();
    script_data_.set_name(script_data_root);
    bodies_by_name_.clear();
    if (world_body_ != nullptr) {
        world_body_->set_world(nullptr);
        world_body_.reset();
    }
    reset_units();
    constraints_by_name_.clear();
    constraint_manager_.reset();
    // The descriptions point at the level's objects, which go below: a
    // level's descriptions must not outlive it, nor pile up level after
    // level.
    if (bodies_.empty() && phantoms_.empty())
        body_descriptions_ = std::make_unique<kvr::BodyDescriptionSet>();
    // The batchers go once the instances that point at them are gone.
    if (auto* batchers = kvr::atombatcher::BatcherRegistry::instance()) batchers->reset();
    if (physics_world_ != nullptr) {
        for (Phantom* phantom : phantoms_) physics_world_->remove_phantom(phantom);
        physics_world_.reset();
        // Every level starts with fresh kit memory.
        kvr::restart_havok_base_system();
    }
    // What the parts hold may point at the level's models, which go next.
    for (std::size_t i = 0; i < parts_.size(); ++i) parts_[i].part->level_unloaded(*this);
    release_scene_data();
    // The scene's light lists went with its data.
    if (kvr::EffectLightPool* lights = effects_->existing_light_pool()) lights->reregister();
}

void World::clear_objects() {
    for (std::size_t i = 0; i < parts_.size(); ++i) parts_[i].part->level_cleared(*this);
    if (auto* batchers = kvr::atombatcher::BatcherRegistry::instance()) batchers->clear_batches();
    delete_all_units();
    run_level_unloaded();
    // The unloaded handlers' objects (the decal surfaces) may point at
    // what the parts clear now.
    for (std::size_t i = 0; i < parts_.size(); ++i) parts_[i].part->units_cleared(*this);
    // Only a scene that loaded object files has level physics to drop.
    if (!loaded_lists().empty()) delete_level_physics();
    SceneManager::clear_objects();
}

void World::delete_level_physics() {
    constraints_by_name_.clear();
    if (constraint_manager_ != nullptr) constraint_manager_->release_all();
    for (Body* body : bodies_) {
        erase_animatable(body);
        delete body;
    }
    bodies_.clear();
    bodies_by_name_.clear();
    if (world_body_ != nullptr) bodies_by_name_[world_body_->name()] = world_body_.get();
    body_groups_.clear();
    for (Phantom* phantom : phantoms_) delete phantom;
    phantoms_.clear();
}

void World::add_level_body(Body* body) {
    if (body != nullptr && std::find(bodies_.begin(), bodies_.end(), body) == bodies_.end())
        bodies_.push_back(body);
}

void World::delete_level_body(Body* body) {
    const auto found = std::find(bodies_.begin(), bodies_.end(), body);
    if (found == bodies_.end()) return;
    bodies_.erase(found);
    erase_animatable(body);
    delete body;
}

void World::name_object(idstring name, kvr::Object3D* object) { objects_by_name_[name] = object; }

void World::forget_name(idstring name, const kvr::Object3D* object) {
    const auto named = objects_by_name_.find(name);
    if (named != objects_by_name_.end() && named->second == object) objects_by_name_.erase(named);
}

void World::erase_animatable(kvr::Animatable* object) {
    const auto found = std::find(animatables_.begin(), animatables_.end(), object);
    if (found != animatables_.end()) animatables_.erase(found);
}

void World::run_level_unloaded() {
    for (const auto& unloaded : kvr::scene_handlers().level_unloaded) unloaded();
    if (scene_models_ != nullptr) scene_models_->purge_all();
}

void World::reset() {
    reset_dynamic_state();
    SceneManager::reset();
}

void World::reset_dynamic_state() {
    for (std::size_t i = 0; i < parts_.size(); ++i) parts_[i].part->level_reset(*this);
}

// Drawing.

void World::render(kvr::RenderDevice* device) {
    {
        const Busy busy(*this);
        struct Drawing {
            bool& flag;
            ~Drawing() { flag = false; }
        } drawing{drawing_};
        drawing_ = true;
        render_scene(device);
    }
    run_pending_change();
}

void World::draw_objects(kvr::RenderDevice* device, kvr::RenderingEnvironment& environment) {
    environment.occluder_manager = occluder_manager_.get();
    occluder_manager_->update(environment.camera);
    const bool faroptic = kvr::viewport_of_kind(environment.viewport, "faroptic");
    culling_manager().render(device, environment.camera, faroptic ? faroptic_visit_flags : visit_flags, false);
    for (std::size_t i = 0; i < parts_.size(); ++i) parts_[i].part->draw(*this, device);
}

void World::draw_over_gui(kvr::RenderDevice* device) {
    if (!drawing_) return;
    for (std::size_t i = 0; i < parts_.size(); ++i) parts_[i].part->draw_over_gui(*this, device);
}
