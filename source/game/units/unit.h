// A unit: one spawned instance of a unit type, the game's main object.
//
// A unit holds its scene model (objects, bodies, phantoms), its running
// animation state machine, stats blocks, movers, extensions and sounds,
// its link to another unit, the slot of the unit manager that files it,
// its transform and motion state, and the flags that decide whether and
// how often it is updated. Scripts see it through the member table of its
// type (member_set).
//
// Ownership: only the unit factory (unit_factory.h) constructs and ends
// units (retired at once, freed at the next safe point:
// script/library_helper.h); the unit manager owns every unit in between. The unit owns its
// stats blocks, state machine instance, extensions, movers and the sounds
// in `sounds`; it refers to its scene model without owning it (the factory
// releases the model after the destructor has run), and the model's bodies
// and phantoms name it as their owner. `sounds_by_cue` and `linked_units`
// only refer.
//
// The unit id map: one process-wide map from editor id to unit, through
// which save games and the network resolve unit references; a unit is in it
// under its `editor_id` while that id is not -1, and the last unit given an
// id owns it.
//
// Whoever keeps a pointer to a unit it does not own (a viewport's sound
// listener) registers a UnitWatcher and hears when the unit is destroyed.
//
// An ended unit does nothing: from the start of its end (retired(), while
// its extensions' "destroy" members still reach it) it makes no sound
// object, links to nothing and nothing to it, and joins no id map; a
// watcher added then is told at once.
//
// Lookups by name or index answer null, -1 or void and report nothing; the
// unit's own code raises no errors. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/units/deferred_call.h"
#include "physics/slot_mask.h"
#include "scene/model/scene_model.h"
#include "script/checked.h"
#include "script/class.h"
#include "script/interned_name.h"
#include "script/script_value.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

namespace animation {
class StateMachineInstance;
}  // namespace animation

namespace unit_database {
class UnitData;
}  // namespace unit_database

namespace kvr {

class Body;
struct DataPlace;
class Material;
class Mover;
class Object3D;
class Phantom;
class RenderDevice;
class Sound;
class StatsBlock;
class Timer;
class UE_Description;
class Unit;
class UnitExtension;
class WaterSurface;
class XMLNode;
struct BodyCollisionEvent;
struct WaterCollisionEvent;

namespace script {
class ScriptVector;
class Variant;
}  // namespace script

// A growable table of numbered entries, each a set flag and a 32-bit value
// (an integer or a pointer). The unit never reads it: the unit manager and
// the mass unit manager keep their per-unit bookkeeping there under numbers
// of their own.
class Properties {
public:
    // False, and `value` untouched, past the end or for an unset entry.
    bool get(std::int32_t number, std::uint32_t& value) const;
    // Grows the table with unset entries when needed.
    void set(std::int32_t number, std::uint32_t value);
    void clear(std::int32_t number);
    std::size_t property_count() const { return entries_.size(); }

private:
    struct Entry {
        bool set = false;
        std::uint32_t value = 0;
    };
    std::vector<Entry> entries_;
};

// An empty marker shared with the engine's other long-lived service objects.
class StiffObject {};

// What the unit manager hears from its units; the manager installs itself
// (Unit::set_manager_link) while it lives. A detached unit reports nothing.
class UnitManagerLink {
public:
    virtual ~UnitManagerLink() = default;
    // The unit's slot number changed; the manager re-files it at its next
    // update.
    virtual void queue_slot_change(Unit& unit) = 0;
    // The unit's `updating` flag changed.
    virtual void set_unit_updating(Unit& unit, bool updating) = 0;
    // The unit's `enabled` flag changed.
    virtual void unit_enabled_changed(Unit& unit, bool enabled) = 0;
    // The unit's link parent changed: it must be updated after its parent.
    virtual void link_parent_changed(Unit&) {}
    // A resting unit (Unit::resting) has work again: the manager walks it
    // from now on.
    virtual void unit_stirred(Unit&) {}
};

// Told once, from the unit's end (on_retire), that a watched unit goes
// (from add_watcher itself when the unit ended before); the watcher must
// not touch the unit after this call returns.
class UnitWatcher {
public:
    virtual void unit_destroyed(Unit& unit) = 0;

protected:
    ~UnitWatcher() = default;
};

// One per-body collision filter with its callback.
struct CollisionFrom {
    Body* body = nullptr;
    // Contacts with another unit's body count only when its slot bit is set.
    SlotMask mask = SlotMask::all();
    float min_speed = 0.0f;
    // Seconds; 0: every counted contact calls back.
    float repeat_time = 0.0f;
    script::ScriptValue callback;
    // Recent contacts with the `game` time of the last one.
    std::vector<std::pair<Body*, float>> body_contacts;
    std::vector<std::pair<Unit*, float>> unit_contacts;
};

class Unit : public Class<Unit, PersistentObject, script::LibraryHelper, Properties, StiffObject>,
             public SceneModelOwner {
public:
    static constexpr std::uint32_t class_id = 0x1b630b6f;
    static constexpr std::string_view script_name = "Unit";
    // Made only by the unit factory, never from an archive.
    static constexpr bool archived = false;
    // The members every unit shares (unit_members.cpp); each type's table
    // starts from it.
    static void register_members(script::MemberSet& set);
    // Adds members that libraries above this one give every unit (the
    // world's queries); register_members runs each adder after its own
    // members. Must be called at registration, before any unit member
    // table is made.
    using MemberAdder = void (*)(script::MemberSet& set);
    static void add_member_adder(MemberAdder adder);
    // Holds the place of a member that the world's adder answers (queries,
    // effect surfaces), so the table keeps its order when the adder
    // replaces it; void while nobody has.
    script::ScriptValue answered_by_world(const script::ArgumentList&) { return {}; }

    // What drives the unit's transform.
    enum DrivingMode : std::int32_t { driven_by_animation = 0, driven_by_script = 1, driven_by_orientation_object = 2 };

    // Inert: defaults, no scene model, no type, not filed anywhere.
    explicit Unit(std::int32_t network_id);
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;
    // Retires the unit when nobody did (on_retire); frees only its own
    // memory.
    ~Unit() override;

    // Script identity: the type's member table once the factory set it,
    // else the members every unit shares.
    script::MemberSet& member_set() override;

    // What the factory hands over (unit_factory.cpp).
    // The model refers back to the unit; the unit takes the root object's
    // local translation and rotation as its position and rotation, or,
    // for a model without a root object, the place it was spawned at.
    void attach_scene_model(SceneModel* model, const Vector3& spawn_position = {},
                            const GQuat& spawn_rotation = {});
    void set_name(idstring name) { name_ = name; }
    void set_unit_data(unit_database::UnitData* data) { unit_data_ = data; }
    void set_type(idstring type) { type_ = type; }
    void set_script_data(XMLNode* node) { script_data_ = node; }
    void set_member_table(script::MemberSet* table) { member_table_ = table; }
    void set_driving_mode(std::int32_t mode) { driving_mode_ = mode; }
    void set_state_machine(animation::StateMachineInstance* machine);
    // Appends the bank to the sound device (when there is one) and to the
    // unit's banks.
    void add_sound_bank(idstring bank);
    void set_sound_sources(idstring default_object, const std::map<idstring, idstring>* redirects) {
        default_sound_object_ = default_object;
        sound_redirects_ = redirects;
    }

    // Identity.
    idstring type() const { return type_; }
    idstring name() const { return name_; }
    // The author stored in the scene model's definition; empty without one.
    idstring author() const;
    std::int32_t slot() const { return slot_; }
    // Nothing when unchanged; else stores the number (unchecked), refreshes
    // the extension-update flag and, unless detached, queues a slot change
    // with the manager.
    void set_slot(std::int32_t slot);
    std::int32_t editor_id() const { return editor_id_; }
    // Leaves the map under the old id; joins it under `id` unless -1,
    // replacing another unit's entry of that id.
    void set_editor_id(std::int32_t id);
    // Null for an id nobody has.
    static Unit* find_by_id(std::int32_t id);
    // "none", "spawn", "bodies", "client", "husk"; "unknown" for any other
    // mode or a unit without type.
    std::string network_sync() const;
    static std::string_view network_sync_name(std::int32_t mode);
    std::int32_t network_id() const { return network_id_; }
    void set_network_id(std::int32_t id) { network_id_ = id; }
    // The network layer stops tracking the unit: id -1, and save games
    // leave it out.
    void release_from_network() {
        network_id_ = -1;
        network_released_ = true;
    }
    bool network_released() const { return network_released_; }
    unit_database::UnitData* unit_data() const { return unit_data_; }

    // Stats blocks: deletes the current ones, then takes these over.
    void set_statsblocks(std::vector<StatsBlock*> blocks);
    // -1 when no block has the name.
    std::int32_t find_statsblock(idstring name) const;
    // Null out of range.
    StatsBlock* statsblock(std::int32_t index) const;
    // The block at `index` takes the values of `other` through
    // StatsBlock::assign (nothing out of range or for a null `other`).
    void set_statsblock(std::int32_t index, StatsBlock* other);
    std::size_t statsblock_count() const { return statsblocks_.size(); }

    // Sounds (unit_sounds.cpp). The sound object of the cue at the object of
    // that name, made from the unit's banks on first use (null when no bank
    // has the cue; nothing is stored then) and made to follow the object.
    Sound* sound_for(idstring cue, idstring object);
    // Every sound object of the cue, in the order they were made.
    std::vector<Sound*> sounds_of(idstring cue) const;
    // Plays the cue at the object of that name; the play id, 0 when no bank
    // has the cue or the scene model has no such object.
    std::int32_t play_on(idstring cue, idstring object, const std::vector<idstring>& keywords);
    // The object a cue follows: its redirect, else the default.
    idstring sound_source_of(idstring cue) const;
    // Plays the cue at its source object.
    std::int32_t play_cue(idstring cue, const std::vector<idstring>& keywords);
    // The control on every sound object of the cue, all instances.
    void set_control(idstring cue, idstring control, float value);
    // Sound script members. A cue that no bank has plays nothing (0), is
    // not playing and takes no control. The id members ask the sound device
    // which sound owns the play id and ignore the unit.
    // (cue, names...) at the cue's source object.
    std::int32_t play(const script::ArgumentList& arguments);
    // (cue, object name, names...): at the named object, no redirect.
    std::int32_t play_at(const script::ArgumentList& arguments);
    bool is_playing(idstring cue) const;
    bool is_playing_id(std::int32_t id) const;
    // On the cue's sound object at the empty object name, for instances
    // started later.
    void set_control_for_new(idstring cue, idstring control, float value);
    void set_control_id(std::int32_t id, idstring control, float value);
    void set_control_ramp(idstring cue, idstring control, float from, float to, float seconds);
    void set_control_ramp_id(std::int32_t id, idstring control, float from, float to, float seconds);
    void set_ambient(idstring cue, bool ambient);
    // Every instance of every sound object of the cue; the objects stay.
    void stop(idstring cue);
    void stop_id(std::int32_t id);
    void stop_all();
    // Hands the rumble (side 1 left, 2 right, 3 both; amplitude 0 to 1;
    // seconds) to the input controller of each controller extension.
    void rumble(std::int32_t side, float amplitude, float duration);
    // With a class name, the function is the member of that name of the
    // instance of the unit's extension of that member name (its property's
    // value or its accessor's answer; another member of that name as it
    // is); without one, the callback object's member. Calls it with the
    // arguments when found and true; void when
    // the function name is empty or nothing callable is found. What the
    // script raises passes through.
    // With `place` (where a data file names the function), a target that
    // lacks the function is said there, once.
    script::ScriptValue invoke_callback(idstring class_name, const script::ScriptValue& callback_object,
                                        idstring function, script::ArgumentList& arguments,
                                        const DataPlace* place = nullptr);

    // Extensions, indexed like the type's descriptions; entries may be
    // empty. Grows the list to `index`, stores the extension (or null) and
    // sets `extension_update` when it wants updates.
    void attach_extension(UnitExtension* extension, std::int32_t index);
    std::int32_t extension_count() const { return static_cast<std::int32_t>(extensions_.size()); }
    // Null for an empty entry or out of range.
    UnitExtension* extension(std::int32_t index) const;
    // The extension's call, void for an empty entry.
    script::ScriptValue extension_value(std::int32_t index, script::ArgumentList& arguments);
    // For extensions seen as properties: value (void when empty) and
    // assign (nothing when empty).
    script::ScriptValue extension_property(std::int32_t index);
    void set_extension_property(std::int32_t index, const script::ScriptValue& value);
    bool extension_update() const { return extension_update_; }
    // A unit drawn outside the scene (shown in the GUI, which draws its
    // scene model): while it is visible, each extension that draws itself
    // (UnitExtension::renders), in index order.
    void render_extensions(RenderDevice& device);

    // Activity (what the unit manager reads).
    // Recomputes `updating`; a change is reported to the manager unless the
    // unit is detached. The scene model calls it when its activity changes.
    void refresh_update_state() override;
    script::ScriptValue owner_value() override { return script::ScriptValue::from_object(this); }
    // `extension_update` := whether some extension wants updates; a change
    // refreshes the update state.
    void refresh_extension_update_flag();
    bool enabled() const { return enabled_; }
    bool updating() const { return updating_; }
    // Updating, but left out of the manager's walk: its frame update and
    // after-physics step would change nothing (unit_update::at_rest). Every
    // change that gives it work again calls stir.
    bool resting() const { return resting_; }
    void stir();
    bool visible() const { return visible_; }
    bool detached() const { return detached_; }
    void set_detached(bool detached) { detached_ = detached; }
    // From the start of its end on: a deletion asked for by the unit's own
    // destruction (an extension's "destroy") must not start again.
    bool destroying() const { return destroying_; }
    // While the factory builds it: a deletion its extensions' creation asks
    // for waits until it is built (the factory then deletes it).
    bool being_built() const { return being_built_; }
    void set_being_built(bool building) { being_built_ = building; }
    bool deletion_asked() const { return deletion_asked_; }
    void ask_deletion() { deletion_asked_ = true; }

    // Plain state.
    bool active() const { return active_; }
    void activate() { active_ = true; }
    void deactivate() { active_ = false; }
    float radius() const { return radius_; }
    void set_radius(float radius) { radius_ = radius; }
    // Whether the world's first occlusion volumes hide the unit's bounds
    // (unit_update::occluded: once per frame, false without occluders).
    bool occluded();
    bool separate() const { return separate_; }
    void set_separate(bool on) { separate_ = on; }
    float separate_distance() const { return separate_distance_; }
    // A distance that is not finite keeps the last one.
    void set_separate_distance(float distance);
    bool rumble_enabled() const { return rumble_enabled_; }
    void set_rumble_enabled(bool on) { rumble_enabled_ = on; }
    const script::ScriptValue& mass_unit_data() const { return mass_unit_data_; }
    void set_mass_unit_data(const script::ScriptValue& value) { mass_unit_data_ = value; }
    bool mass_unit() const { return mass_unit_; }
    void set_mass_unit(bool on) { mass_unit_ = on; }
    XMLNode* script_data() const { return script_data_; }
    Timer* timer() const { return timer_; }
    Timer* animation_timer() const { return animation_timer_; }
    // The unit, its scene model and every linked unit, recursively; a null
    // timer changes nothing (the frame update reads the timers).
    void set_timer(Timer* timer);
    void set_animation_timer(Timer* timer);
    // Switches (unit_update.cpp).
    void set_enabled(bool enabled);
    void set_visible(bool visible);
    // Seconds the occluders have hidden the unit, after this frame's test.
    float occlusion_time();
    // Script members that have no effect.
    void unit_test() {}
    void debug_callback() {}
    animation::StateMachineInstance* anim_state_machine() const { return state_machine_; }
    // Objects and models of the scene model (unit_objects.cpp). Model
    // indices count only the objects that are models, in object order; an
    // index out of range answers 0 or the empty text.
    Object3D* get_object(idstring name) const;
    // By exact name, or by prefix with a trailing '*'; ordered by name.
    script::ScriptVector* get_objects(idstring pattern) const;
    // "model", "light", "camera", "object3d" (in object order) or
    // "material" (by name id); empty for any other type.
    script::ScriptVector* get_objects_by_type(idstring type) const;
    std::int32_t geometry_memory_use() const;
    std::int32_t nr_models() const;
    std::string model_name(std::int32_t model) const;
    std::int32_t vertex_count(std::int32_t model) const;
    std::int32_t triangle_count(std::int32_t model) const;
    std::int32_t atom_count(std::int32_t model) const;
    std::string torvan_filename() const;
    // The rest of the definition's records; empty or 0 without a scene model.
    std::string last_export_source() const;
    std::string material_filename() const;
    float bounding_sphere_radius() const;
    // Whether the model is drawn through the atom batcher.
    bool is_model_instance(std::int32_t model) const;
    // A new list with the indices of the model's first render atom.
    script::ScriptVector* index_list(std::int32_t model) const;
    // Reports on the distinct textures of the models' materials, one entry
    // per texture in the same order in all five (by texture address).
    script::ScriptVector* used_texture_names() const;
    script::ScriptVector* used_texture_categories() const;
    // Whether the texture stands in for a missing image file.
    script::ScriptVector* used_texture_checker() const;
    // Bytes of the device texture (an atlas region: its page's); acquires
    // the texture from the render device when it has none yet.
    script::ScriptVector* used_texture_memory_sizes() const;
    // The atlas page's name for an atlas region, else the empty text.
    script::ScriptVector* used_texture_atlases() const;
    // The surfaces of the scene model by name; void when absent.
    script::ScriptValue water_surface(idstring name) const;
    // The scene model's first decal surface: whatever the decal library
    // installed answers; void until then or without a scene model.
    script::ScriptValue decal_surface() const;
    using DecalSurfaceFinder = script::ScriptValue (*)(SceneModel& model);
    static void set_decal_surface_finder(DecalSurfaceFinder finder);
    // The scene model's vehicle; void without one.
    script::ScriptValue vehicle() const;
    // The model's visibility property; false past the models.
    bool is_model_visible(std::int32_t model) const;
    // The first material of that name; null when none.
    Material* material(idstring name) const;
    // Without a scene model these do nothing (visibility answers false).
    void set_object_visibility(idstring object, bool visible);
    void set_visibility(idstring group, bool visible);
    bool visibility(idstring group) const;
    void activate_graphic_group(idstring group);
    void update_render_templates();
    // Hides the unit for good: its culling groups go, its models stay.
    void disable_rendering_permanent();
    // The state entered, or the empty name without a state machine.
    idstring play_state(idstring state);
    idstring play_redirect(idstring name);
    // Named object animations of the scene model (unit_animation.cpp): a
    // leading string names the animation (else the empty name), numbers
    // follow. An unknown name changes nothing and answers false or 0.
    void anim_play(const script::ArgumentList& arguments);          // (speed = 1)
    void anim_play_to(const script::ArgumentList& arguments);       // (time = 0, speed = 1)
    void anim_set_time(const script::ArgumentList& arguments);      // (time = 0)
    float anim_time(const script::ArgumentList& arguments) const;
    void anim_stop(const script::ArgumentList& arguments);
    bool anim_is_playing(const script::ArgumentList& arguments) const;
    bool anim_is_playing_to(const script::ArgumentList& arguments) const;
    float anim_playing_to(const script::ArgumentList& arguments) const;
    float anim_playing_speed(const script::ArgumentList& arguments) const;
    float anim_length(const script::ArgumentList& arguments) const;
    // A new list of the animations' names.
    script::ScriptVector* anim_groups() const;
    void set_animations_enabled(bool on);
    void set_animatable_enabled(idstring object, bool on);
    void set_animation_lod(std::int32_t period, float near, float margin, float far);
    std::int32_t driving_mode() const { return driving_mode_; }

    // The transform as the last frame update left it, and as asked since.
    const Vector3& position() const { return position_; }
    const Vector3& requested_position() const { return requested_position_; }
    const GQuat& rotation() const { return rotation_; }
    const GQuat& requested_rotation() const { return requested_rotation_; }
    // The requested transform while the unit drives it and is not attached
    // to a link parent, else its root object's local transform; a unit
    // without a root object answers the stored one.
    Vector3 local_position() const;
    GQuat local_rotation() const;

    SceneModel* scene_model() const { return scene_model_; }
    // The scene model's sweepers of the group; nothing without a model.
    void set_sweeper_active(script::idstring group, bool on);
    Unit* link_parent() const { return link_parent_; }
    Object3D* link_object() const { return link_object_; }
    bool attached() const { return attached_; }
    const std::vector<Unit*>& linked_units() const { return linked_units_; }
    const std::vector<std::pair<Mover*, float>>& movers() const { return movers_; }
    Mover* active_mover() const { return active_mover_; }
    Mover* selected_mover() const { return selected_mover_; }
    bool movers_enabled() const { return movers_enabled_; }
    float mover_height() const { return mover_height_; }
    bool warp_pending() const { return warp_pending_; }

    // --- Motion (unit_motion.cpp). ---
    // A unit whose scene model has an animator, or that has an active
    // mover, keeps its own transform and places its root object from it
    // each frame; any other unit's root object is its transform, and moves
    // write the root at once. Script moves change the requested transform;
    // the next frame update makes it the unit's, through the mover when
    // there is one.
    bool transform_driven() const;
    // The unit's placement in the world (its own transform while it drives
    // it and is not attached to a link object, else its root's).
    Matrix4 world_matrix() const;
    Vector3 world_position() const;
    GQuat world_rotation() const;
    void assign_position(const Vector3& position);
    void move(const Vector3& offset);
    void assign_rotation(const GQuat& rotation);
    void rotate_with(const GQuat& rotation);
    // World coordinates.
    void set_position(const Vector3& position);
    void set_rotation(const GQuat& rotation);
    // Placed at the next frame update, the active mover put under it.
    void warp_to(const GQuat& rotation, const Vector3& position);
    // The same onto the floor below the position: without a mover, where a
    // ray from 100 above to 200 below the position meets something (the
    // position itself when it meets nothing).
    void warp_to_floor(const GQuat& rotation, const Vector3& position);
    // "animation", "script" or "orientation_object" (the last only with a
    // root object); other text changes nothing.
    void set_driving(const std::string& mode);
    // Every body dynamic and handed to physics; the unit then moves only
    // by scripts.
    void release_animation();
    // The frame update's transform step: the requests, the mover step, the
    // root's (or the animator's) placement.
    void frame_transform();

    // Movers: the unit owns them, in its type's order, each with its
    // height above the unit's position. The named ones are the last of a
    // name; unknown names do nothing (can_activate_mover: void).
    void add_mover(std::unique_ptr<Mover> mover, float height_offset);
    Mover* mover() const { return active_mover_; }
    Mover* mover_by_name(idstring name) const;
    // Where the named mover would stand, as a vector, when it can take over
    // the unit where it stands; void when not.
    script::ScriptValue can_activate_mover(idstring name, float max_distance);
    void activate_mover(idstring name, const Vector3& velocity);
    void kill_mover();
    // The network switches movers off and on; the selected one stays.
    void set_movers_enabled(bool enabled);
    // The active mover's; (0, 0, 0) and ignored without one.
    Vector3 gravity() const;
    void set_gravity(const Vector3& gravity);
    std::int32_t airborn() const { return airborne_count_; }

    // Velocity: the active mover's, else the first body's; (0, 0, 0)
    // without either. The setters act on the active mover only.
    Vector3 velocity() const;
    Vector3 angular_velocity() const;
    void add_velocity(const Vector3& velocity);
    void set_velocity(const Vector3& velocity);

    // Pushes, forces and accelerations act on an enabled unit's active
    // mover, then its bodies, then its linked units (cm, kg, degrees).
    void push(float mass, const Vector3& velocity);
    void push_sphere(float mass, float speed, const Vector3& centre, float radius);
    void push_at(float mass, const Vector3& velocity, const Vector3& position);
    void push_cone(float mass, const Vector3& velocity, float angle);
    void push_rnd(float mass, float speed);
    void add_force(const Vector3& force);
    void add_force_at(const Vector3& force, const Vector3& position);
    void apply_acceleration(const Vector3& acceleration);
    void apply_acceleration_at(const Vector3& acceleration, const Vector3& position);
    // Bodies only.
    void apply_angular_acceleration(const Vector3& acceleration);
    // The active mover's (kg; cm^3; cm^2), else the bodies' and the linked
    // units' summed.
    float mass() const;
    float volume() const;
    float surface_area() const;

    // Bodies and phantoms, indexed as the scene model's definition lists
    // them: null, -1 or nothing for unknown names and indices.
    std::int32_t num_bodies() const;
    std::int32_t num_phantoms() const;
    Body* body(idstring name) const;
    Phantom* phantom(idstring name) const;
    Body* body_by_index(std::int32_t index) const;
    Phantom* phantom_by_index(std::int32_t index) const;
    std::int32_t get_body_index(idstring name) const;
    std::int32_t get_phantom_index(idstring name) const;
    void switch_body_off(idstring name);
    void switch_body_on(idstring name);
    void switch_body_on_with_no_velocity(idstring name);

    // Constraints of the scene model, by name (scene_model.h).
    void enable_constraint(idstring name);
    void disable_constraint(idstring name);
    void configure_constraint(idstring name, idstring key, const script::Variant& value);
    void remove_constraint(idstring name);
    bool has_constraint(idstring name) const;
    bool is_constraint_enabled(idstring name) const;
    void make_limited_hinge(const script::ArgumentList& arguments);
    std::int32_t constraint_count() const;
    idstring constraint_name(std::int32_t index) const;

    // Callbacks of the bodies' collisions, water and activity: physics
    // reports them during its step; an enabled unit queues the calls.
    void set_body_collision_callback(const script::ScriptValue& callback);
    void set_water_collision_callback(const script::ScriptValue& callback);
    void set_body_activation_callback(const script::ScriptValue& callback);
    void add_body_activation_callback(const script::ScriptValue& callback);
    // The first entry of the same class and payload.
    void remove_body_activation_callback(const script::ScriptValue& callback);
    void clear_body_activation_callbacks() { body_activation_callbacks_.clear(); }
    void on_body_collision(const BodyCollisionEvent& event, DeferredCallQueue& queue);
    void on_water_collision(const WaterCollisionEvent& event, DeferredCallQueue& queue);
    void on_body_activation(idstring tag, Body* body, bool activated, DeferredCallQueue& queue);
    // (collision object name, [min speed], [repeat time], [callback], slot
    // values...): calls back for the contacts of the object's body.
    void add_collision_from(const script::ArgumentList& arguments);
    void remove_collision_from(idstring name);
    void reset_collision_from(idstring name);
    // After physics: the callbacks of the counted contacts, in order.
    void process_collision_from();

    // Water, as the water effect writes it: the immersion of the mover's
    // capsule (0.5 without a mover).
    void set_water_state(const Vector3& water_velocity, float water_level, WaterSurface* surface);
    float water_depth() const { return water_depth_; }
    Vector3 water_velocity() const { return water_velocity_; }
    // The surface the water effect last found the unit in; void when none.
    script::ScriptValue in_water_surface() const;
    // The water surface of that name in the unit's scene model; null when
    // absent.
    WaterSurface* find_water_surface(idstring name) const;

    // --- Linking (unit_link.cpp). ---
    // Called on the parent: (child) links without objects; (parent object,
    // child) attaches the child where it stands; (parent object, child,
    // child object[, relink]) snaps the child's object onto the parent's.
    // False, changing nothing, for no argument, a void child, a child with
    // an active mover, unknown objects, a link that would make a cycle, or
    // one that would make a chain of more than max_link_chain units (said).
    bool link(const script::ArgumentList& arguments);
    static constexpr std::int32_t max_link_chain = 64;
    // Called on the child; the unit's objects stay where they are.
    void unlink();
    // The child's side of every link: the parent (itself: none) and the
    // object; unlinks a different link first.
    void set_link_parent(Unit* parent, Object3D* object);

    // Watchers of the unit's destruction; adding one twice keeps one.
    void add_watcher(UnitWatcher* watcher);
    void remove_watcher(UnitWatcher* watcher);

    // The manager that hears slot, enabled and updating changes; null while
    // there is none.
    static void set_manager_link(UnitManagerLink* link);
    static UnitManagerLink* manager_link();

    // The rest of the unit's state, in the order of its declaration; the
    // motion, linking, sound and update code work on it directly. What the
    // manager's frame reads of every updating unit comes first, together.
    SceneModel* scene_model_ = nullptr;
    Unit* link_parent_ = nullptr;
    Mover* active_mover_ = nullptr;
    bool enabled_ = true;
    bool extension_update_ = false;
    bool separate_ = true;
    bool resting_ = false;
    std::vector<StatsBlock*> statsblocks_;
    animation::StateMachineInstance* state_machine_ = nullptr;
    std::int32_t slot_ = -1;
    std::vector<UnitExtension*> extensions_;
    std::vector<idstring> sound_banks_;
    idstring default_sound_object_;
    // Owned by the type.
    const std::map<idstring, idstring>* sound_redirects_ = nullptr;
    std::map<std::pair<idstring, idstring>, Sound*> sounds_;
    std::multimap<idstring, Sound*> sounds_by_cue_;
    script::MemberSet* member_table_ = nullptr;
    XMLNode* script_data_ = nullptr;
    bool active_ = true;
    idstring type_;
    idstring name_ = script::interned<"noname">();
    float radius_ = 0.0f;
    std::vector<CollisionFrom> collision_from_;
    script::ScriptValue body_collision_callback_;
    script::ScriptValue water_collision_callback_;
    std::vector<script::ScriptValue> body_activation_callbacks_;
    std::int32_t driving_mode_ = driven_by_orientation_object;
    Vector3 position_{0.0f, 0.0f, 0.0f};
    Vector3 requested_position_{0.0f, 0.0f, 0.0f};
    GQuat rotation_;
    GQuat requested_rotation_;
    bool warp_pending_ = false;
    std::vector<std::pair<Mover*, float>> movers_;
    Mover* selected_mover_ = nullptr;
    bool movers_enabled_ = true;
    float mover_height_ = 0.0f;
    std::int32_t airborne_count_ = 1;
    float water_depth_ = 0.0f;
    Vector3 water_velocity_{0.0f, 0.0f, 0.0f};
    // Another unit's scene model may own it: held checked.
    script::Checked<WaterSurface> water_surface_;
    float separate_distance_ = 80.0f;
    Object3D* link_object_ = nullptr;
    bool attached_ = false;
    std::vector<Unit*> linked_units_;
    std::int32_t network_id_;
    std::int32_t editor_id_ = -1;
    bool updating_ = true;
    bool visible_ = true;
    Timer* timer_;
    Timer* animation_timer_;
    bool rumble_enabled_ = true;
    script::ScriptValue mass_unit_data_;
    bool mass_unit_ = false;
    unit_database::UnitData* unit_data_ = nullptr;
    bool network_released_ = false;
    float occlusion_test_time_ = 0.0f;
    float occlusion_time_ = 0.0f;
    bool occluded_ = false;
    std::int32_t lod_counter_ = 0;
    std::int32_t lod_period_ = 3;
    float lod_near_ = 500.0f;
    float lod_margin_ = 500.0f;
    float lod_far_ = 10000.0f;
    bool detached_ = false;

protected:
    // The unit's end (script::LibraryHelper::retire): tells the watchers,
    // then releases in order: link parent, linked units (unlinked as unlink
    // does, keeping their world places, while this unit's scene model is
    // still there), extensions by destruction pass (their "destroy" runs
    // while scripts still reach the unit), stats blocks, sounds, movers,
    // the id map entry, the state machine, the body callbacks; then it
    // forgets its scene model, which its factory ends.
    void on_retire() override;

private:
    // The root object that places the unit, null while the unit's own
    // transform does (see local_position).
    const Object3D* placing_root() const;
    // The names of its scene model's objects, for say_unnamed.
    std::vector<std::string_view> object_names() const;
    // Says, for the script member `call`, a name of no `kind` of the unit
    // (with the near one of `known`) and what the call does `instead`
    // (script::say_not_found).
    void say_unnamed(std::string_view kind, idstring name, std::string_view call, std::string_view instead,
                     const std::vector<std::string_view>& known) const;
    // The body of that name; a name of none is said as above.
    Body* named_body(idstring name, std::string_view call, std::string_view instead) const;

    // Ends the extensions in destruction passes 0 to 7 (unit_extensions.cpp):
    // script-visible ones are retired and freed at the next safe point,
    // others deleted.
    void destroy_extensions();

    std::vector<UnitWatcher*> watchers_;
    bool destroying_ = false;
    bool being_built_ = false;
    bool deletion_asked_ = false;
};

}  // namespace kvr
