// A unit: one spawned instance of a unit type, the game's main object.
//
// A unit holds its scene model (objects, bodies, phantoms), its running
// animation state machine, stats blocks, movers, extensions and sounds,
// its link to another unit, the slot of the unit manager that files it,
// its transform and motion state, and the flags that decide whether and
// how often it is updated. Scripts see it through the member table of its
// type (member_set).
//
// Ownership: only the unit factory (unit_factory.h) constructs and deletes
// units; the unit manager owns every unit in between. The unit owns its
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
// Lookups by name or index answer null, -1 or void and report nothing; the
// unit's own code raises no errors. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "physics/slot_mask.h"
#include "scene/model/scene_model.h"
#include "script/class.h"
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
class Object3D;
class Sound;
class StatsBlock;
class Timer;
class UE_Description;
class Unit;
class UnitExtension;
class WaterSurface;
class XMLNode;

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

// A unit's motion controller; the movers derive from it.
class Mover {
public:
    virtual ~Mover() = default;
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
};

// Told once, from the unit's destructor, that a watched unit goes; the
// watcher must not touch the unit after this call returns.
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

    // What drives the unit's transform.
    enum DrivingMode : std::int32_t { driven_by_animation = 0, driven_by_script = 1, driven_by_orientation_object = 2 };

    // Inert: defaults, no scene model, no type, not filed anywhere.
    explicit Unit(std::int32_t network_id);
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;
    // Tells the watchers, then releases in order: link parent, linked
    // units, extensions by destruction pass, stats blocks, sounds, movers,
    // the id map entry, the state machine, the rest. Leaves the scene model
    // alone.
    ~Unit() override;

    // Script identity: the type's member table once the factory set it,
    // else the members every unit shares.
    script::MemberSet& member_set() override;

    // What the factory hands over (unit_factory.cpp).
    // The model refers back to the unit; the unit takes the root object's
    // local translation and rotation as its position and rotation.
    void attach_scene_model(SceneModel* model);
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
    // the extension-update flag and queues a slot change with the manager.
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
    // The block at `index` copies the values of `other` (nothing out of
    // range, for a null `other` or a block of another layout).
    void set_statsblock(std::int32_t index, StatsBlock* other);
    std::size_t statsblock_count() const { return statsblocks_.size(); }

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

    // Activity (what the unit manager reads).
    // Recomputes `updating`; a change is reported to the manager unless the
    // unit is detached. The scene model calls it when its activity changes.
    void refresh_update_state() override;
    // `extension_update` := whether some extension wants updates; a change
    // refreshes the update state.
    void refresh_extension_update_flag();
    bool enabled() const { return enabled_; }
    bool updating() const { return updating_; }
    bool visible() const { return visible_; }
    bool detached() const { return detached_; }
    void set_detached(bool detached) { detached_ = detached; }

    // Plain state.
    bool active() const { return active_; }
    void activate() { active_ = true; }
    void deactivate() { active_ = false; }
    float radius() const { return radius_; }
    void set_radius(float radius) { radius_ = radius; }
    bool separate() const { return separate_; }
    void set_separate(bool on) { separate_ = on; }
    float separate_distance() const { return separate_distance_; }
    void set_separate_distance(float distance) { separate_distance_ = distance; }
    bool rumble_enabled() const { return rumble_enabled_; }
    void set_rumble_enabled(bool on) { rumble_enabled_ = on; }
    const script::ScriptValue& mass_unit_data() const { return mass_unit_data_; }
    void set_mass_unit_data(const script::ScriptValue& value) { mass_unit_data_ = value; }
    bool mass_unit() const { return mass_unit_; }
    void set_mass_unit(bool on) { mass_unit_ = on; }
    XMLNode* script_data() const { return script_data_; }
    Timer* timer() const { return timer_; }
    Timer* animation_timer() const { return animation_timer_; }
    animation::StateMachineInstance* anim_state_machine() const { return state_machine_; }
    void set_animation_lod(std::int32_t period, float near, float margin, float far);
    std::int32_t driving_mode() const { return driving_mode_; }

    // The transform as the last frame update left it, and as asked since.
    const Vector3& position() const { return position_; }
    const Vector3& requested_position() const { return requested_position_; }
    const GQuat& rotation() const { return rotation_; }
    const GQuat& requested_rotation() const { return requested_rotation_; }
    // The stored position while the unit owns its transform, else (attached
    // to a link parent) its root object's local position.
    Vector3 local_position() const;

    SceneModel* scene_model() const { return scene_model_; }
    Unit* link_parent() const { return link_parent_; }
    const std::vector<Unit*>& linked_units() const { return linked_units_; }
    const std::vector<std::pair<Mover*, float>>& movers() const { return movers_; }
    Mover* active_mover() const { return active_mover_; }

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
    idstring name_{"noname"};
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
    WaterSurface* water_surface_ = nullptr;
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

private:
    // Gives the child back its own transform and the `game` timer (the
    // linking code's unlink, reduced to what destruction needs).
    void release_linked_unit(Unit* child);
    // Deletes the extensions in destruction passes 0 to 7 (unit_extensions.cpp).
    void destroy_extensions();

    std::vector<UnitWatcher*> watchers_;
};

}  // namespace kvr
