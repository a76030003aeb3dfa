#include "scene/model/scene_model.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "animation/animation_clock.h"
#include "animation/controller.h"
#include "animation/update_order.h"
#include "physics/effects/merge_patch.h"
#include "physics/body_description.h"
#include "physics/havok_dummy_animatable.h"
#include "physics/physic.h"
#include "physics/physics_world.h"
#include "physics/point_sweep_detector.h"
#include "render/model/model.h"
#include "render/surfaces/motion_sweep.h"
#include "render/surfaces/water_surface.h"
#include "scene/culling_manager.h"
#include "scene/light.h"
#include "scene/renderable_object_3d.h"
#include "scene/occluder_manager.h"
#include "scene/scene_manager.h"
#include "scene/model/scene_model_animator.h"
#include "scene/model/scene_model_definition.h"
#include "scene/model/scene_model_handlers.h"
#include "scene/model/vehicle_interface.h"

namespace kvr {

using script::idstring;

SceneModel::SceneModel(SceneModelLoader* loader, SceneModelDefinition* definition, idstring type_name,
                       ::SceneManager* scene)
    : definition_(definition), loader_(loader), scene_(scene), type_name_(type_name) {
    const auto viewports = static_cast<std::uint32_t>(definition->viewports);
    CullingGroup entry;
    if (scene != nullptr) {
        entry.group.reset(scene->culling_manager().create_group(nullptr, viewports, true));
    } else {
        // Without a world the groups still hold the membership; nothing draws them.
        entry.group = std::make_unique<culling_manager::Group>(nullptr, viewports);
        entry.group->set_enabled(true, false);
    }
    culling_groups_.push_back(std::move(entry));
}

// The clones and lights are not the model's: the loader's release takes care
// of them.
SceneModel::~SceneModel() {
    end();
    // Before the bodies they sweep.
    collision_listeners_.clear();
    bodies_.clear();
    phantoms_.clear();
    merge_patches_.clear();
    water_surfaces_.clear();
    owned_objects_.clear();
}

void SceneModel::end() {
    if (ended_) return;
    ended_ = true;
    // Their decals ride the model's objects: they go first. A surface may be
    // placing a decal (whose unit's scripts end this model), so each is
    // freed at the next safe point.
    for (auto& surface : decal_surfaces_) script::dispose(std::move(surface));
    decal_surfaces_.clear();
    // Before the bodies they join.
    release_constraints();
    release_occluders();
    set_search_entries_registered(false);
    // While the objects it drives exist; its bones are the animation
    // database's, which a level's unload may empty before the model is freed.
    animator_.reset();
    // The vehicle goes before the bodies it drives.
    vehicle_.reset();
    culling_groups_.clear();
    // After the culling groups that draw them; they stop their effects.
    owned_surfaces_.clear();
    effect_surfaces_.clear();
    ambient_sounds_.clear();
    for (auto& body : bodies_) {
        if (!body) continue;
        if (body->in_world()) body->set_in_world(false, false);
        body->retire();
    }
    for (auto& phantom : phantoms_) {
        if (!phantom) continue;
        if (phantom->in_world()) phantom->set_in_world(false, false);
        phantom->retire();
    }
    for (auto& surface : water_surfaces_) surface->retire();
    for (auto& object : owned_objects_) object->retire();
}

WaterSurface* SceneModel::water_surface(idstring name) const {
    for (const auto& surface : water_surfaces_) {
        if (surface->name() == name) return surface.get();
    }
    return nullptr;
}

// --- Activation and visibility ----------------------------------------------

void SceneModel::set_active(bool on) {
    if (on == active_) return;
    active_ = on;
    if (scene_ != nullptr) {
        for (Light* light : lights_) on ? scene_->add_light(light) : scene_->remove_light(light);
    }
    if (on) {
        register_occluders();
    } else {
        release_occluders();
    }
    set_search_entries_registered(on);
    set_visible(on);
    for (AmbientEntry& entry : ambient_sounds_) on ? entry.sound->start() : entry.sound->stop();
    if (on) {
        for (Body* body : parked_bodies_) body->set_in_world(true, false);
        parked_bodies_.clear();
        for (Phantom* phantom : parked_phantoms_) phantom->set_enabled(true);
        parked_phantoms_.clear();
        for (auto& [name, entry] : animations_) {
            if (!entry.resume) continue;
            entry.clock->rebase();
            entry.clock->paused = false;
            entry.clock->end_enabled = false;
        }
        if (!park_bodies) {
            for (auto& body : bodies_) {
                if (body) body->sync_with_owner();
            }
        }
    } else {
        if (park_bodies) {
            for (auto& body : bodies_) {
                if (!body || !body->in_world()) continue;
                if ((body->is_keyframed() || body->is_fixed()) && !park_keyframed_bodies) continue;
                body->set_in_world(false, true);
                parked_bodies_.push_back(body.get());
            }
            if (park_keyframed_bodies) {
                for (auto& phantom : phantoms_) {
                    if (!phantom || !phantom->in_world()) continue;
                    phantom->set_enabled(false);
                    parked_phantoms_.push_back(phantom.get());
                }
            }
        }
        for (auto& [name, entry] : animations_) {
            AnimationClock& clock = *entry.clock;
            entry.resume = !(clock.paused || clock.at_end());
            clock.rebase();
            clock.paused = true;
            clock.end_enabled = false;
        }
    }
    sort_update_lists();
    if (vehicle_) vehicle_->set_active(on);
}

void SceneModel::set_vehicle(std::unique_ptr<VehicleInterface> vehicle) {
    // The vehicle places its wheels in the pass after the physics steps.
    if (vehicle_) {
        std::erase(animated_objects_, vehicle_.get());
        for (auto& list : level_lists_) std::erase(list, vehicle_.get());
    }
    vehicle_ = std::move(vehicle);
    if (vehicle_) {
        animated_objects_.push_back(vehicle_.get());
        for (auto& list : level_lists_) list.push_back(vehicle_.get());
        sort_update_lists();
    }
    if (vehicle_ && active_) vehicle_->set_active(true);
}

void SceneModel::register_occluders() {
    OccluderManager* occluders = scene_ != nullptr ? scene_->occluder_manager() : nullptr;
    if (occluders == nullptr || !occluder_handles_.empty()) return;
    for (Object3D* object : occluder_objects_) occluder_handles_.push_back(occluders->add_occluder(object, owner_));
}

void SceneModel::release_occluders() {
    OccluderManager* occluders = scene_ != nullptr ? scene_->occluder_manager() : nullptr;
    if (occluders != nullptr) {
        for (const std::int32_t handle : occluder_handles_) occluders->remove_occluder(handle);
    }
    occluder_handles_.clear();
}

void SceneModel::set_search_entries_registered(bool on) {
    const SceneModelHandlers& handlers = scene_model_handlers();
    if (on) {
        if (!handlers.add_search_entry) return;
        const script::ScriptValue unit = owner_ != nullptr ? owner_->owner_value() : script::ScriptValue();
        for (SearchEntry& entry : search_entries_) {
            if (entry.handle == -1 && entry.object != nullptr)
                entry.handle = handlers.add_search_entry(entry.map, entry.object, unit);
        }
        return;
    }
    for (SearchEntry& entry : search_entries_) {
        if (entry.handle == -1) continue;
        if (handlers.remove_search_entry) handlers.remove_search_entry(entry.map, entry.handle);
        entry.handle = -1;
    }
}

void SceneModel::set_owner(SceneModelOwner* owner) {
    owner_ = owner;
    const SceneModelHandlers& handlers = scene_model_handlers();
    if (!handlers.set_search_entry_unit) return;
    const script::ScriptValue unit = owner_ != nullptr ? owner_->owner_value() : script::ScriptValue();
    for (const SearchEntry& entry : search_entries_) {
        if (entry.handle != -1) handlers.set_search_entry_unit(entry.map, entry.handle, unit);
    }
}

void SceneModel::set_visible(bool on) {
    for (CullingGroup& entry : culling_groups_) entry.group->set_enabled(on && entry.enabled, false);
    visible_ = on;
}

// --- Update cycle -------------------------------------------------------------

void SceneModel::request_update(std::int32_t passes) {
    pending_updates_ = std::max(pending_updates_, passes);
    if (update_flag_) return;
    update_flag_ = true;
    if (owner_ != nullptr) owner_->refresh_update_state();
}

bool SceneModel::needs_update() {
    if (pending_updates_ > 0) return true;
    // A vehicle places its wheels and water moves in every pass, whether or
    // not anything else does.
    if (vehicle_) return true;
    if (link_parent_ != nullptr && link_parent_->update_flag_) return true;
    if (animator_ && animator_->bound()) return true;
    if (!water_surfaces_.empty()) return true;
    for (const auto& [name, entry] : animations_) {
        const AnimationClock& clock = *entry.clock;
        if (!clock.paused && !clock.at_end() && entry.length > 0.0f) return true;
    }
    // A body asleep in its world keeps nothing updated: its activation
    // marks the model active again.
    for (const auto& body : bodies_) {
        if (!body || !body->in_world() || !body->is_dynamic()) continue;
        if (body->awake() || body->state_pending()) return true;
    }
    for (const Object3D* object : top_objects_) {
        if (object->dirty()) return true;
    }
    // Idle from here on, and nothing moves the keyframed bodies any more: a
    // speed kept from their last move would go on pushing what they touch.
    for (const auto& body : bodies_) {
        if (!body || !body->in_world() || !body->is_keyframed()) continue;
        if (body->velocity().length_squared() != 0.0f) body->set_velocity({});
        if (body->angular_velocity().length_squared() != 0.0f) body->set_angular_velocity({});
    }
    return false;
}

void SceneModel::refresh_active() {
    const bool needed = needs_update();
    if (needed == update_flag_) return;
    update_flag_ = needed;
    if (owner_ != nullptr) owner_->refresh_update_state();
}

void SceneModel::apply_range(std::size_t from, std::size_t to) {
    for (update_cursor_ = from; update_cursor_ < to; ++update_cursor_) {
        animated_objects_[update_cursor_]->apply_animation();
    }
}

void SceneModel::update_before_physics() {
    if (!active_) return;
    if (requested_level_ != current_level_ && requested_level_ != INT_MAX) select_level(requested_level_);
    if (bodies_dirty_) replace_bodies();
    // No constraint refresh here: the constraint manager follows every body
    // into and out of its world as it happens (PhysicsWorld::add_body).
    if (order_dirty_) sort_update_lists();
    if (!update_flag_) {
        // Written only when it changes: an idle model's lines stay clean.
        if (pass_started_) pass_started_ = false;
        return;
    }
    --pending_updates_;
    const Animatable* marker = &HavokDummyAnimatable::instance();
    const auto found = std::find(animated_objects_.begin(), animated_objects_.end(), marker);
    apply_range(0, static_cast<std::size_t>(found - animated_objects_.begin()));
    pass_started_ = true;
}

void SceneModel::update_after_physics() {
    if (update_flag_ && active_) {
        if (!pass_started_) {
            update_cursor_ = 0;
            pass_started_ = true;
        }
        apply_range(update_cursor_, animated_objects_.size());
        for (auto& listener : collision_listeners_) listener->update();
    }
    if (requested_level_ != INT_MAX) requested_level_ = INT_MAX;
}

void SceneModel::update_objects() {
    for (Animatable* object : animated_objects_) object->apply_animation();
}

void SceneModel::sort_update_lists() {
    order_dirty_ = false;
    sort_animatables(animated_objects_.data(), animated_objects_.data() + animated_objects_.size());
    for (auto& list : level_lists_) sort_animatables(list.data(), list.data() + list.size());
}

// --- Level of detail ----------------------------------------------------------

void SceneModel::select_level(std::int32_t level) {
    if (level_lists_.size() < 2) return;
    level = std::clamp(level, 0, static_cast<std::int32_t>(level_lists_.size()) - 1);
    if (level == current_level_) return;
    current_level_ = level;
    animated_objects_ = level_lists_[static_cast<std::size_t>(level)];
    if (animator_) animator_->update_enabled_objects();
    request_update(1);
}

bool SceneModel::in_current_level(idstring object_name) const {
    const auto found = definition_->objects.find(object_name);
    if (found == definition_->objects.end()) return true;
    return found->second.min_update_lod <= current_level_ && current_level_ <= found->second.max_update_lod;
}

// --- Objects ------------------------------------------------------------------

Object3D* SceneModel::object_at(std::int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= objects_.size()) return nullptr;
    return objects_[static_cast<std::size_t>(index)];
}

Object3D* SceneModel::object_by_name(idstring name) const {
    const auto found = definition_->object_index.find(name);
    return found == definition_->object_index.end() ? nullptr : object_at(found->second);
}

std::int32_t SceneModel::find_object_index(idstring name) const {
    const auto found = definition_->object_index.find(name);
    return found == definition_->object_index.end() ? -1 : found->second;
}

std::vector<Object3D*> SceneModel::get_objects(idstring pattern) const {
    const std::string text = pattern.text();
    std::vector<std::pair<std::string, std::int32_t>> matched;
    if (!text.empty() && text.back() == '*') {
        const std::string prefix = text.substr(0, text.size() - 1);
        for (const auto& [name, index] : definition_->object_index) {
            std::string name_text = name.text();
            if (name_text.compare(0, prefix.size(), prefix) == 0) matched.emplace_back(std::move(name_text), index);
        }
    } else if (const auto found = definition_->object_index.find(pattern); found != definition_->object_index.end()) {
        matched.emplace_back(text, found->second);
    }
    std::stable_sort(matched.begin(), matched.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Object3D*> out;
    for (const auto& [name, index] : matched) {
        if (Object3D* object = object_at(index)) out.push_back(object);
    }
    return out;
}

Animatable* SceneModel::effect_surface(idstring name) const {
    const auto found = definition_->effect_surface_index.find(name);
    if (found == definition_->effect_surface_index.end()) return nullptr;
    const auto index = static_cast<std::size_t>(found->second);
    return index < effect_surfaces_.size() ? effect_surfaces_[index] : nullptr;
}

void SceneModel::set_sweeper_active(idstring group, bool on) {
    const auto found = sweeper_groups_.find(group);
    if (found == sweeper_groups_.end()) return;
    for (MotionSweep* sweep : found->second) sweep->active = on;
}

void SceneModel::set_object_visibility(idstring name, bool visible) {
    if (auto* renderable = object_cast<RenderableObject3D>(object_by_name(name))) renderable->set_visibility(visible);
}

std::int32_t SceneModel::graphic_group_position(idstring name) const {
    const auto& groups = definition_->graphic_groups;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (groups[i].name == name) return static_cast<std::int32_t>(i);
    }
    return -1;
}

void SceneModel::set_visibility(idstring group_name, bool on) {
    const std::int32_t i = graphic_group_position(group_name);
    if (i < 0 || static_cast<std::size_t>(i) + 1 >= culling_groups_.size()) return;
    CullingGroup& entry = culling_groups_[static_cast<std::size_t>(i) + 1];
    // A hidden model keeps its groups off; showing it restores the stored flags.
    entry.group->set_enabled(on && visible_, false);
    entry.enabled = on;
}

bool SceneModel::visibility(idstring group_name) const {
    const std::int32_t i = graphic_group_position(group_name);
    if (i < 0 || static_cast<std::size_t>(i) + 1 >= culling_groups_.size()) return false;
    return culling_groups_[static_cast<std::size_t>(i) + 1].enabled;
}

void SceneModel::activate_graphic_group(idstring group_name) {
    const std::int32_t i = graphic_group_position(group_name);
    if (i < 0 || static_cast<std::size_t>(i) + 1 >= culling_groups_.size()) return;
    CullingGroup& target = culling_groups_[static_cast<std::size_t>(i) + 1];
    for (CullingGroup& other : culling_groups_) {
        if (&other == &target || !other.group->enabled()) continue;
        other.group->remove_objects_of(*target.group);
    }
    target.group->set_enabled(visible_, true);
    target.enabled = true;
}

void SceneModel::remove_culling_groups(bool draw_directly) {
    for (CullingGroup& entry : culling_groups_) entry.group.reset();
    culling_groups_.clear();
    if (draw_directly) direct_renderables_ = renderables_;
}

BoundingVolume SceneModel::bounding_box() const {
    BoundingVolume result;
    if (objects_.empty()) return result;
    Matrix4 to_root;
    if (root_ != nullptr) {
        to_root = root_->world_transform();
        to_root.invert();
    }
    bool first = true;
    for (const Object3D* object : objects_) {
        if (object == nullptr) continue;
        const BoundingVolume& volume = object->bounding_volume();
        if ((volume.flags & BoundingVolume::box_valid) == 0) continue;
        for (int k = 0; k < 8; ++k) {
            const Vector3 corner{(k & 1) ? volume.max.x : volume.min.x, (k & 2) ? volume.max.y : volume.min.y,
                                 (k & 4) ? volume.max.z : volume.min.z};
            const Vector3 p = Vector3::transform(Vector3::transform(corner, object->world_transform()), to_root);
            if (first) {
                result.min = result.max = p;
                first = false;
            } else {
                result.min = {std::min(result.min.x, p.x), std::min(result.min.y, p.y), std::min(result.min.z, p.z)};
                result.max = {std::max(result.max.x, p.x), std::max(result.max.y, p.y), std::max(result.max.z, p.z)};
            }
        }
    }
    result.radius = std::sqrt(std::max(Vector3::dot(result.min, result.min), Vector3::dot(result.max, result.max)));
    result.flags = BoundingVolume::box_valid | BoundingVolume::sphere_valid;
    return result;
}

void SceneModel::render_direct(RenderDevice* device, std::vector<Renderable*>* collected) const {
    if (!active_ || !visible_) return;
    auto draw = [&](Renderable* renderable) {
        if (!renderable->visible) return;
        if (collected != nullptr) {
            collected->push_back(renderable);
        } else {
            renderable->render(device);
        }
    };
    for (Renderable* renderable : direct_renderables_) draw(renderable);
    for (const CullingGroup& entry : culling_groups_) {
        if (!entry.enabled) continue;
        for (Renderable* renderable : entry.group->visible_members()) draw(renderable);
    }
}

void SceneModel::set_direct_render_depth(float depth) {
    for (Renderable* renderable : direct_renderables_) {
        if (auto* model = object_cast<Model>(renderable)) model->set_sort_depth(depth);
    }
}

void SceneModel::update_render_templates() {
    for (Object3D* object : objects_) {
        if (auto* model = object_cast<Model>(object)) model->resolve_render_templates();
    }
}

void SceneModel::used_materials(std::vector<Material*>& out) const {
    out.clear();
    std::set<Material*> found;
    for (Object3D* object : objects_) {
        auto* model = object_cast<Model>(object);
        if (model == nullptr) continue;
        for (Material* material : model->material_list()) {
            if (material != nullptr) found.insert(material);
        }
    }
    out.assign(found.begin(), found.end());
}

// --- Animations ---------------------------------------------------------------

SceneModel::AnimationEntry* SceneModel::animation(idstring name) {
    const auto found = animations_.find(name);
    return found == animations_.end() ? nullptr : &found->second;
}

const SceneModel::AnimationEntry* SceneModel::animation(idstring name) const {
    const auto found = animations_.find(name);
    return found == animations_.end() ? nullptr : &found->second;
}

void SceneModel::add_animation(idstring name, bool playing, float start_time) {
    if (animations_.count(name) != 0) return;
    AnimationEntry entry;
    entry.clock = std::make_unique<AnimationClock>(*AnimationClock::default_clock());
    entry.clock->rebase();
    entry.clock->time_offset = start_time;
    entry.clock->end_enabled = false;
    entry.clock->rebase();
    entry.clock->paused = !playing;
    animations_.emplace(name, std::move(entry));
}

void SceneModel::assign_object_animation(idstring group, Animatable* object) {
    float length = 0.0f;
    for (const Controller* controller : object->channels().controllers) {
        if (controller != nullptr) length = std::max(length, controller->end_time());
    }
    AnimationEntry* entry = animation(group);
    if (entry == nullptr) {
        object->set_clock(nullptr);
        return;
    }
    entry->length = std::max(entry->length, length);
    object->set_clock(entry->clock.get());
}

void SceneModel::anim_play(idstring name, float speed) {
    AnimationEntry* entry = animation(name);
    if (entry == nullptr) return;
    entry->clock->play(speed);
    request_update(1);
}

void SceneModel::anim_play_to(idstring name, float end_time, float speed) {
    AnimationEntry* entry = animation(name);
    if (entry == nullptr) return;
    entry->clock->play_until(end_time);
    entry->clock->speed = speed;  // from the time play_until took on
    request_update(1);
}

void SceneModel::anim_set_time(idstring name, float time) {
    AnimationEntry* entry = animation(name);
    if (entry == nullptr) return;
    entry->clock->seek(time);
    request_update(1);
}

void SceneModel::anim_stop(idstring name) {
    AnimationEntry* entry = animation(name);
    if (entry == nullptr) return;
    entry->clock->stop();
    refresh_active();
}

bool SceneModel::anim_is_playing(idstring name) const {
    const AnimationEntry* entry = animation(name);
    if (entry == nullptr || entry->clock->paused || entry->clock->at_end()) return false;
    return entry->clock->time() < entry->length;
}

bool SceneModel::anim_is_playing_to(idstring name) const {
    const AnimationEntry* entry = animation(name);
    return entry != nullptr && entry->clock->end_enabled;
}

float SceneModel::anim_playing_to(idstring name) const {
    const AnimationEntry* entry = animation(name);
    return entry != nullptr ? entry->clock->end_time : 0.0f;
}

float SceneModel::anim_playing_speed(idstring name) const {
    const AnimationEntry* entry = animation(name);
    return entry != nullptr ? entry->clock->speed : 0.0f;
}

float SceneModel::anim_time(idstring name) const {
    const AnimationEntry* entry = animation(name);
    return entry != nullptr ? entry->clock->time() : 0.0f;
}

float SceneModel::anim_length(idstring name) const {
    const AnimationEntry* entry = animation(name);
    return entry != nullptr ? entry->length : 0.0f;
}

std::vector<idstring> SceneModel::anim_groups() const {
    std::vector<idstring> names;
    for (const auto& [name, entry] : animations_) names.push_back(name);
    return names;
}

void SceneModel::set_animation_timer(const Timer* timer) {
    // Rebased on both sides of the switch, so that no group's time jumps; a
    // clock cannot run without a timer, so null changes nothing.
    if (timer == nullptr) return;
    for (auto& [name, entry] : animations_) {
        entry.clock->rebase();
        entry.clock->timer = timer;
        entry.clock->rebase();
    }
}

void SceneModel::set_effect_timer(Timer* timer) {
    const auto& set = scene_model_handlers().set_effect_surface_timer;
    if (timer == nullptr || !set) return;
    for (Animatable* surface : effect_surfaces_) {
        if (surface != nullptr) set(*surface, timer);
    }
}

// --- Bodies -------------------------------------------------------------------

std::int32_t SceneModel::body_index(idstring name) const {
    const std::int32_t index = definition_->bodies ? definition_->bodies->body_index(name) : -1;
    return index >= 0 ? index : -1;
}

std::int32_t SceneModel::phantom_index(idstring name) const {
    const std::int32_t index = definition_->bodies ? definition_->bodies->phantom_index(name) : -1;
    return index >= 0 ? index : -1;
}

Body* SceneModel::body(idstring name) const {
    const std::int32_t number = body_index(name);
    if (number < 0) return nullptr;
    // Each body left out before this one moves it up the list.
    std::int32_t index = number;
    for (const std::int32_t left_out : left_out_bodies_) {
        if (left_out == number) return nullptr;
        if (left_out < number) --index;
    }
    if (static_cast<std::size_t>(index) >= bodies_.size()) return nullptr;
    return bodies_[static_cast<std::size_t>(index)].get();
}

Phantom* SceneModel::phantom(idstring name) const {
    const std::int32_t index = phantom_index(name);
    if (index < 0 || static_cast<std::size_t>(index) >= phantoms_.size()) return nullptr;
    return phantoms_[static_cast<std::size_t>(index)].get();
}

std::int32_t SceneModel::object_index(idstring name) const {
    const auto found = definition_->collision_listener_index.find(name);
    return found == definition_->collision_listener_index.end() ? -1 : found->second;
}

CollisionDetector* SceneModel::collision_listener(std::int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= collision_listeners_.size()) return nullptr;
    return collision_listeners_[static_cast<std::size_t>(index)].get();
}

namespace {

// The node's world transform as its parents give it now: a link or a move
// since the model's last pass left it behind.
void bring_up_to_date(Object3D& node) {
    std::vector<Object3D*> line;
    for (Object3D* up = &node; up != nullptr; up = up->parent()) line.push_back(up);
    for (auto at = line.rbegin(); at != line.rend(); ++at) {
        Object3D& step = **at;
        const Object3D* parent = step.parent();
        if (step.dirty() || (parent != nullptr && parent->world_stamp() != step.parent_stamp()))
            step.update_world_transform();
    }
}

}  // namespace

void SceneModel::replace_bodies() {
    for (auto& body : bodies_) {
        if (!body) continue;
        PhysicsWorld* world = body->world();
        if (world != nullptr) world->remove_body(body.get());
        body->apply_animation();
        // Out of its world the body is written where its object is now: a
        // keyframed body at rest does not follow a short move, and one out
        // of a world does not follow at all. A parked body stays out.
        if (Object3D* owner = body->owner()) {
            bring_up_to_date(*owner);
            body->move_to_owner();
        }
        if (world != nullptr) world->add_body(body.get());
    }
    bodies_dirty_ = false;
}

// --- Finishing a build ----------------------------------------------------------

void SceneModel::finish_build() {
    for (Animatable* object : animated_objects_) {
        if (auto* light = object_cast<Light>(object)) light->apply_animation();
    }
    std::int32_t levels = 0;
    for (const auto& [name, info] : definition_->objects) {
        // A level past the last object's cannot be asked for; clamp what a file may claim.
        levels = std::max(levels, std::min(info.min_update_lod, 63) + 1);
    }
    if (levels > 1) {
        level_lists_.resize(static_cast<std::size_t>(levels));
        for (Animatable* object : animated_objects_) {
            const auto found = definition_->objects.find(object->name());
            for (std::int32_t i = 0; i < levels; ++i) {
                if (found == definition_->objects.end() ||
                    (found->second.min_update_lod <= i && i <= found->second.max_update_lod)) {
                    level_lists_[static_cast<std::size_t>(i)].push_back(object);
                }
            }
        }
        animated_objects_ = level_lists_[0];
    }
    refresh_active();
    for (AmbientEntry& entry : ambient_sounds_) entry.sound->start();
    sort_update_lists();
    update_before_physics();
    update_after_physics();
}

void SceneModel::stop(idstring cue) {
    std::erase_if(ambient_sounds_, [cue](AmbientEntry& entry) {
        if (entry.cue != cue) return false;
        entry.sound->stop();
        return true;
    });
}

}  // namespace kvr
