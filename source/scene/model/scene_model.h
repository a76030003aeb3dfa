// One unit's live scene model: the clones of its model file's objects, its
// level-of-detail renderables, bodies and phantoms, named object animations
// and culling groups, built by SceneModelLoader::create_scene_model from a
// shared SceneModelDefinition and given back through
// SceneModelLoader::release_scene_model.
//
// Ownership: the model owns its bodies, phantoms, the objects the builder
// made for it alone (owned objects), its collision listeners and its
// animation clocks. The clones belong to its clone group in the loader's
// clone manager, the definition to the loader's cache; the culling groups
// are deleted by the loader's release (or by remove_culling_groups).
//
// The owner (a unit) drives it each frame: update_before_physics, the
// physics step, update_after_physics. While update_flag() is false a frame
// costs almost nothing. Name lookups answer null, -1, false or 0 for an
// unknown name and report nothing. Main thread only.
#pragma once

#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "render/model/lod_renderable.h"
#include "scene/model/scene_model_handlers.h"
#include "script/library_helper.h"
#include "script/script_value.h"
#include "utility/math/math_types.h"
#include "utility/objects/collector.h"
#include "utility/text/idstring.h"

namespace animation {
class SceneModelAnimator;
}  // namespace animation

namespace culling_manager {
class Group;
}  // namespace culling_manager

class SceneManager;

namespace kvr {

namespace script {
class Variant;
}  // namespace script

class Animatable;
class Body;
class CollisionDetector;
class Light;
class Material;
class MergePatch;
class MotionSweep;
class Object3D;
class Phantom;
class Physic;
class Renderable;
class RenderDevice;
class SceneModelDefinition;
class SceneModelLoader;
class Timer;
class VehicleInterface;
class WaterSurface;
struct AnimationClock;

// What the model tells whoever holds it (the unit) when its need for
// per-frame updates changes.
class SceneModelOwner {
public:
    virtual ~SceneModelOwner() = default;
    virtual void refresh_update_state() = 0;
    // What the model's search-map entries name as their unit.
    virtual script::ScriptValue owner_value() { return {}; }
};

class SceneModel final : public LodLevelOwner {
public:
    struct AnimationEntry {
        float length = 0.0f;
        std::unique_ptr<AnimationClock> clock;
        bool resume = true;
    };

    struct CullingGroup {
        std::unique_ptr<culling_manager::Group> group;
        bool enabled = true;
    };

    // The default culling group is made at once, in the scene's culling
    // manager when there is a scene.
    SceneModel(SceneModelLoader* loader, SceneModelDefinition* definition, script::idstring type_name,
               ::SceneManager* scene = nullptr);
    // end(), then the model's own parts.
    ~SceneModel() override;

    // What the model's end does outside it, at once and once: its decal
    // surfaces, constraints, occluders, search entries, vehicle, culling
    // groups, effect surfaces and ambient sounds go, its bodies and
    // phantoms leave the physics world, and they, its water surfaces and
    // its own objects are retired (script values of them read void). What
    // is left is its memory, which touches nothing outside it when freed
    // (SceneModelLoader::retire_scene_model). The clones and lights are the
    // loader's to end.
    void end();
    bool ended() const { return ended_; }
    SceneModel(const SceneModel&) = delete;
    SceneModel& operator=(const SceneModel&) = delete;

    SceneModelDefinition* definition() const { return definition_; }
    SceneModelLoader* loader() const { return loader_; }
    ::SceneManager* scene() const { return scene_; }
    Object3D* root() const { return root_; }
    std::int32_t clone_set() const { return clone_set_; }
    script::idstring type_name() const { return type_name_; }

    // Activation and visibility.
    void set_active(bool on);
    void set_visible(bool on);
    bool is_active() const { return active_; }
    bool is_visible() const { return visible_; }
    // Cleared before deactivation when bodies are to stay in the world.
    bool park_bodies = true;
    bool park_keyframed_bodies = true;

    // Update cycle. Filed search entries take the new owner as their unit
    // where they are.
    void set_owner(SceneModelOwner* owner);
    bool update_flag() const { return update_flag_; }
    std::int32_t pending_updates() const { return pending_updates_; }
    // A pass began before physics and has not been closed by an idle frame.
    bool pass_started() const { return pass_started_; }
    void request_update(std::int32_t passes);
    // Whether a pass is owed; an idle model also stops its keyframed bodies.
    bool needs_update();
    void refresh_active();
    bool has_level_or_water_animation() const { return level_lists_.size() > 1; }
    void update_before_physics();
    void update_after_physics();
    // Asks for the memory the two update phases read, ahead of a walk over
    // many models.
    void prefetch_update_state() const {
        __builtin_prefetch(&animator_);
        __builtin_prefetch(&bodies_);
        __builtin_prefetch(&update_cursor_);
    }
    void update_objects();
    void sort_update_lists();
    // A body entered or left the physics world, which moves it across the
    // physics marker: the next pass before physics sorts the lists first
    // (never in the middle of a pass, whose cursor walks them).
    void physics_changed() { order_dirty_ = true; }

    // Level of detail.
    void select_level(std::int32_t level);
    void request_level(std::int32_t level) { requested_level_ = std::min(requested_level_, level); }
    std::int32_t requested_level() const { return requested_level_; }
    std::int32_t current_level() const { return current_level_; }
    bool in_current_level(script::idstring object_name) const;
    std::size_t level_count() const { return level_lists_.size(); }
    std::int32_t lod_level() const override { return current_level_; }
    void request_lod_level(std::int32_t level) override { request_level(level); }

    // Objects.
    Object3D* object_at(std::int32_t index) const;
    // Null for a name the definition does not map, or maps to -1.
    Object3D* object_by_name(script::idstring name) const;
    // The definition's index of the name, -1 when absent.
    std::int32_t find_object_index(script::idstring name) const;
    // By exact name, or by prefix with a trailing '*'; sorted by name.
    std::vector<Object3D*> get_objects(script::idstring pattern) const;
    const std::vector<Object3D*>& objects() const { return objects_; }
    const std::vector<Light*>& lights() const { return lights_; }
    const std::vector<Renderable*>& renderables() const { return renderables_; }
    const std::vector<Animatable*>& animated_objects() const { return animated_objects_; }
    // The objects without a parent when the model was built (its roots).
    const std::vector<Object3D*>& top_objects() const { return top_objects_; }
    const std::map<script::idstring, Material*>& materials() const { return materials_; }
    // The objects that occlude others: registered with the scene's occluder
    // manager while the model is active.
    const std::vector<Object3D*>& occluder_objects() const { return occluder_objects_; }
    const std::vector<std::int32_t>& occluder_handles() const { return occluder_handles_; }
    std::size_t owned_object_count() const { return owned_objects_.size(); }
    const std::vector<std::unique_ptr<MergePatch>>& merge_patches() const { return merge_patches_; }
    // The model's water surfaces, in the order of its file; null for a name
    // it has none of.
    const std::vector<std::unique_ptr<WaterSurface>>& water_surfaces() const { return water_surfaces_; }
    WaterSurface* water_surface(script::idstring name) const;

    // Visibility of one renderable object, and of graphic groups
    // (graphic group i is culling group i + 1).
    void set_object_visibility(script::idstring name, bool visible);
    void set_visibility(script::idstring group_name, bool on);
    bool visibility(script::idstring group_name) const;
    void activate_graphic_group(script::idstring group_name);
    void remove_culling_groups(bool draw_directly);
    void disable_rendering_permanent() { remove_culling_groups(true); }
    const std::vector<CullingGroup>& culling_groups() const { return culling_groups_; }
    const std::vector<Renderable*>& direct_renderables() const { return direct_renderables_; }
    // Every object's box in the root's space; flags 6, or all zero without objects.
    BoundingVolume bounding_box() const;

    // Rendering outside the culling manager (a unit shown in the GUI): while
    // active and visible, the direct renderables, then the members of every
    // culling group whose stored flag is on; invisible renderables are
    // skipped. With `collected` they are appended there instead of drawn.
    void render_direct(RenderDevice* device, std::vector<Renderable*>* collected = nullptr) const;
    // The sort depth of every model among the direct renderables.
    void set_direct_render_depth(float depth);
    // Every model object re-resolves its render templates.
    void update_render_templates();
    // Each distinct material of the model objects once, in no set order.
    void used_materials(std::vector<Material*>& out) const;

    // Named object animations (the empty name is the default group).
    void add_animation(script::idstring name, bool playing, float start_time);
    void assign_object_animation(script::idstring group, Animatable* object);
    void anim_play(script::idstring name, float speed);
    void anim_play_to(script::idstring name, float end_time, float speed);
    void anim_set_time(script::idstring name, float time);
    void anim_stop(script::idstring name);
    bool anim_is_playing(script::idstring name) const;
    bool anim_is_playing_to(script::idstring name) const;
    float anim_playing_to(script::idstring name) const;
    float anim_playing_speed(script::idstring name) const;
    float anim_time(script::idstring name) const;
    float anim_length(script::idstring name) const;
    std::vector<script::idstring> anim_groups() const;
    void set_animation_timer(const Timer* timer);
    // Every effect surface of the model runs on the timer from now on (a
    // unit's own, which scripts may slow or pause); null changes nothing.
    void set_effect_timer(Timer* timer);

    // The blending animator, made when the definition names an animation
    // set (scene_model_animator.cpp); the switches do nothing without one.
    animation::SceneModelAnimator* animator() const { return animator_.get(); }
    // The skeleton animator's scale (1 until the unit factory multiplies it
    // by its unit type's "skeleton_scale").
    float skeleton_scale() const { return skeleton_scale_; }
    void set_skeleton_scale(float scale) { skeleton_scale_ = scale; }
    void create_animator(const Matrix4& root_transform);
    void set_animations_enabled(bool on);
    void set_animatable_enabled(script::idstring name, bool on);

    // Bodies and phantoms, indexed like the definition's lists (a body the
    // model could not make, said as it was built, is left out of bodies()
    // and found by no name).
    std::int32_t body_index(script::idstring name) const;
    std::int32_t phantom_index(script::idstring name) const;
    Body* body(script::idstring name) const;
    Phantom* phantom(script::idstring name) const;
    const std::vector<std::unique_ptr<Body>>& bodies() const { return bodies_; }
    const std::vector<std::unique_ptr<Phantom>>& phantoms() const { return phantoms_; }
    const std::vector<Body*>& parked_bodies() const { return parked_bodies_; }
    void mark_bodies_dirty() { bodies_dirty_ = true; }
    bool bodies_dirty() const { return bodies_dirty_; }
    void replace_bodies();

    // Constraints, known by name in the level's constraint manager
    // (scene_model_constraints.cpp). Names need not be unique: the first
    // entry of a name acts. An unknown name, or no manager, does nothing
    // and answers false; the destructor releases every entry.
    using ConstraintEntry = std::pair<script::idstring, std::int32_t>;
    const std::vector<ConstraintEntry>& constraints() const { return constraints_; }
    bool has_constraint(script::idstring name) const;
    // The empty name out of range.
    script::idstring constraint_name(std::int32_t index) const;
    void enable_constraint(script::idstring name);
    void disable_constraint(script::idstring name);
    bool is_constraint_enabled(script::idstring name) const;
    void configure_constraint(script::idstring name, script::idstring key, const script::Variant& value);
    // Released in the manager; the entry goes.
    void remove_constraint(script::idstring name);
    // A limited hinge from a script's arguments (constraints.h), entered
    // under its name when it could be built; the manager's errors pass on.
    void make_limited_hinge(const script::ArgumentList& arguments);
    // Every body joined to `body`, directly or through other bodies, by the
    // model's enabled constraints, each once and `body` itself never.
    void collect_constrained_bodies(const Physic& body, Collector<Body*>& collector) const;

    // The model of the unit its unit is linked to; while that one is
    // active, this one is too. Null: none.
    void set_link_parent(SceneModel* parent);
    SceneModel* link_parent() const { return link_parent_; }

    // Collision listeners, one per factory of the definition, updated after
    // each physics step of an updated pass. object_index gives a listener's
    // position by its detector name, -1 when absent.
    std::int32_t object_index(script::idstring name) const;
    CollisionDetector* collision_listener(std::int32_t index) const;
    const std::vector<std::unique_ptr<CollisionDetector>>& collision_listeners() const {
        return collision_listeners_;
    }

    // Motion sweeps by group; set_sweeper_active switches every sweep of a
    // group (nothing for a group it does not have).
    void set_sweeper_active(script::idstring group, bool on);
    const std::map<script::idstring, std::vector<MotionSweep*>>& sweeper_groups() const { return sweeper_groups_; }
    // Effect surfaces in the definition's order; null where an entry's
    // object was no model.
    const std::vector<Animatable*>& effect_surfaces() const { return effect_surfaces_; }
    // The model's vehicle, or null; the model owns it and switches it with
    // its own activity (set_active).
    VehicleInterface* vehicle() const { return vehicle_.get(); }
    void set_vehicle(std::unique_ptr<VehicleInterface> vehicle);
    // The surface of that name, or null.
    Animatable* effect_surface(script::idstring name) const;
    // The decal surfaces the decals made at the build (scene_model_handlers.h).
    const std::vector<std::unique_ptr<script::LibraryHelper>>& decal_surfaces() const { return decal_surfaces_; }
    // The model's objects in AI search maps (scene_model_handlers.h), filed
    // while the model is active; handle -1 while not filed. An entry whose
    // object the model lacks is never filed.
    struct SearchEntry {
        script::ScriptValue map;
        Object3D* object = nullptr;
        std::int32_t handle = -1;
    };
    const std::vector<SearchEntry>& search_entries() const { return search_entries_; }
    // Files or withdraws the model's search entries in the scene's search
    // (activation does it too).
    void set_search_entries_registered(bool on);

    // Ambient sounds by cue, made by the build (scene_model_handlers.h):
    // started by finish_build and activation, stopped by deactivation.
    struct AmbientEntry {
        script::idstring bank;
        script::idstring cue;
        std::unique_ptr<AmbientSound> sound;
    };
    const std::vector<AmbientEntry>& ambient_sounds() const { return ambient_sounds_; }
    // Stops and deletes the model's own sounds of the cue.
    void stop(script::idstring cue);

    // Completes a built model (the builder's last step).
    void finish_build();

private:
    void release_constraints();
    // With the scene's occluder manager, while active.
    void register_occluders();
    void release_occluders();
    friend class SceneModelBuilder;
    friend class SceneModelLoader;

    AnimationEntry* animation(script::idstring name);
    const AnimationEntry* animation(script::idstring name) const;
    std::int32_t graphic_group_position(script::idstring name) const;
    void apply_range(std::size_t from, std::size_t to);

    // Deleted first by the destructor, while the objects it drives exist.
    std::unique_ptr<animation::SceneModelAnimator> animator_;
    std::vector<std::unique_ptr<Object3D>> owned_objects_;
    std::vector<std::unique_ptr<MergePatch>> merge_patches_;
    // Their models are the model's clones, which outlive them.
    std::vector<std::unique_ptr<WaterSurface>> water_surfaces_;
    SceneModelDefinition* definition_;
    SceneModelLoader* loader_;
    ::SceneManager* scene_;
    Object3D* root_ = nullptr;
    std::int32_t clone_set_ = -1;
    // What every frame's two update phases read, side by side (one or two
    // cache lines), so that a walk over many idle models reads little.
    std::vector<std::unique_ptr<Body>> bodies_;
    std::vector<Animatable*> animated_objects_;
    bool update_flag_ = false;
    bool pass_started_ = false;
    bool bodies_dirty_ = false;
    bool order_dirty_ = false;
    bool active_ = true;
    std::int32_t pending_updates_ = 0;
    std::int32_t requested_level_ = INT_MAX;
    std::int32_t current_level_ = 0;
    std::size_t update_cursor_ = 0;
    std::vector<std::unique_ptr<Phantom>> phantoms_;
    std::vector<Body*> parked_bodies_;
    // The definition's numbers of the bodies left out, ascending.
    std::vector<std::int32_t> left_out_bodies_;
    // The phantoms deactivation took out of the world, which activation
    // puts back; phantoms kept out by their unit stay out.
    std::vector<Phantom*> parked_phantoms_;
    std::vector<Renderable*> direct_renderables_;
    std::vector<Renderable*> renderables_;
    std::vector<std::vector<Animatable*>> level_lists_;
    std::vector<Light*> lights_;
    // Destroyed after the culling groups that draw them.
    std::vector<std::unique_ptr<Animatable>> owned_surfaces_;
    std::vector<CullingGroup> culling_groups_;
    std::vector<Object3D*> objects_;
    std::vector<Object3D*> top_objects_;
    std::map<script::idstring, std::vector<MotionSweep*>> sweeper_groups_;
    std::vector<Animatable*> effect_surfaces_;
    std::vector<std::unique_ptr<CollisionDetector>> collision_listeners_;
    std::vector<ConstraintEntry> constraints_;
    SceneModel* link_parent_ = nullptr;
    bool visible_ = true;
    float skeleton_scale_ = 1.0f;
    std::map<script::idstring, AnimationEntry> animations_;
    std::vector<Object3D*> occluder_objects_;
    std::vector<std::int32_t> occluder_handles_;
    std::map<script::idstring, Material*> materials_;
    std::vector<SearchEntry> search_entries_;
    // They follow the model's objects, so they go before them.
    std::vector<AmbientEntry> ambient_sounds_;
    SceneModelOwner* owner_ = nullptr;
    script::idstring type_name_;
    bool ended_ = false;
    // Cleared first by the destructor: the surfaces take their decals off
    // the objects.
    std::vector<std::unique_ptr<script::LibraryHelper>> decal_surfaces_;
    // Last: the vehicle goes before the bodies it drives.
    std::unique_ptr<VehicleInterface> vehicle_;
};

}  // namespace kvr
