// A drawn mass-unit type: instances drawn far off, promoted to full units
// within "in" of a viewer and demoted beyond "out", with callbacks at
// chosen distances and units that turn toward the viewer.
//
// Read from the type's "mass" element (children "spawn", "drawers",
// "rotate_to_camera", "callback"); the band borders follow from its
// distances. The manager owns one per type for its whole life. Main thread
// only.
//
// Promotion, demotion and the callbacks run scripts (a unit's creation
// and destruction, the callbacks themselves), which may spawn instances,
// delete units or delete every instance of the type: the walks re-read
// their lists after each such call and end the frame's pass when every
// instance was deleted.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "game/world/mass_units/mass_unit_drawer.h"
#include "game/world/mass_units/mass_unit_kinds.h"

namespace kvr {
class Camera;
class OccluderManager;
class RenderDevice;
}  // namespace kvr

namespace kvr::mass_units {

// Script data of instances by slot; slot 0 is a void value, so an entry's
// data_index 0 means "no data".
class InstanceDataTable {
public:
    InstanceDataTable() { clear(); }

    // The slot now holding the value: the head of the free list, else a
    // new one.
    std::uint32_t add(script::ScriptValue value);
    // The slot goes on the free list; its value stays until reused.
    void release(std::uint32_t index);
    const script::ScriptValue& at(std::uint32_t index) const { return slots_[index].value; }
    std::int32_t live() const { return live_; }
    void clear();

private:
    struct Slot {
        script::ScriptValue value;
        std::int32_t next_free = -1;
    };
    std::vector<Slot> slots_;
    std::int32_t free_head_ = -2;
    std::int32_t live_ = 0;
};

struct CallbackRange {
    float min_sq = 0.0f;
    float max_sq = 0.0f;
    idstring enter;
    idstring leave;
};

class DrawnUnitType {
public:
    enum Method : std::int32_t { pool = 0, spawn_method = 1, enable = 2 };

    DrawnUnitType(idstring name, float in = 100.0f, float out = 200.0f);
    ~DrawnUnitType();
    DrawnUnitType(const DrawnUnitType&) = delete;
    DrawnUnitType& operator=(const DrawnUnitType&) = delete;

    void load(const XMLNode& mass);
    // Adds an instance; a (disabled) unit only for method "enable".
    Unit* spawn(const Vector3& position, const GQuat& rotation, const script::ScriptValue& data);
    // The frame's passes: band maintenance, promotion, demotion, turning
    // toward the viewer, callbacks.
    void update(const Viewers& viewers);
    // Readies the drawers that will show units in the environment camera's
    // view (a model drawer spawns its source unit, whose scripts may spawn
    // or delete mass units); the manager does it for every type before any
    // type draws.
    void set_up_drawers();
    // Fills the drawers' lists from the environment camera's view and
    // renders them; nothing before the type's first update after a spawn.
    // Runs no script: the lists point into the bands until the frame is
    // drawn.
    void draw(RenderDevice* device);
    // With the type's textures: the drawers' own resources.
    void acquire_resources();
    void release_resources();
    // Every unit deleted through the World (the model drawers' template
    // units too); instances and data forgotten.
    void delete_all();
    void append_positions(Placements& out) const;
    bool has_instances() const { return bands_.entry_count() != 0 || !promoted_.empty(); }

    idstring name() const { return name_; }
    std::int32_t count() const { return count_; }
    float in() const { return in_; }
    float out() const { return out_; }
    float prevent() const { return prevent_; }
    bool at_start_position() const { return at_start_position_; }
    Method method() const { return method_; }
    idstring spawn_callback() const { return spawn_callback_; }
    idstring class_name() const { return class_name_; }
    float rotate_from() const { return rotate_from_; }
    float rotate_to() const { return rotate_to_; }
    const std::vector<Vector3>& targets() const { return targets_; }
    const std::vector<CallbackRange>& callback_ranges() const { return callback_ranges_; }
    const std::vector<float>& drawer_distances() const { return drawer_distances_; }
    // The drawers in the element's order, nearest band first.
    const std::vector<std::unique_ptr<Drawer>>& drawers() const { return drawers_; }
    const DistanceBands& bands() const { return bands_; }
    const InstanceDataTable& instance_data() const { return instance_data_; }
    bool updated() const { return updated_; }
    bool changed() const { return changed_; }

    std::size_t promoted_count() const { return promoted_.size(); }
    std::size_t idle_count() const { return idle_.size(); }
    // The index of the drawer that draws at the squared distance; -1 for
    // none.
    std::int32_t drawer_for(float d_sq) const;

private:
    // Something to draw: instances, drawers, and an update since the last spawn.
    bool drawable() const;
    void collect(const Camera& camera, const OccluderManager* occluders);
    void clear_drawer_lists();
    void maintain_bands(const Viewers& viewers);
    // Re-keys the entry; false when it left the band (it was moved).
    bool rekey(DistanceBand& band, std::size_t index, const Viewers& viewers);
    void promote(MassUnitEntry& entry);
    void demote(ActiveUnitRecord& record, float d_sq);
    void pin(ActiveUnitRecord& record);
    void release(ActiveUnitRecord& record);
    void rotate_to_camera(const Viewers& viewers);
    void rotation_step(ActiveUnitRecord& record, Unit& unit, float distance, const Viewers& viewers);
    void run_callbacks(const Viewers& viewers);
    void invoke(idstring function, Unit& unit, const script::ScriptValue& data) const;

    void read_spawn(const XMLNode& element);
    void read_drawers(const XMLNode& element);
    void read_rotate_to_camera(const XMLNode& element);
    void read_callback(const XMLNode& element);
    void set_band_borders();

    idstring name_;
    std::int32_t count_ = 0;
    float in_;
    float out_;
    float prevent_ = 0.0f;
    float in_sq_ = 0.0f;
    float out_sq_ = 0.0f;
    float prevent_sq_ = 0.0f;
    bool at_start_position_ = false;
    Method method_ = pool;
    InstanceDataTable instance_data_;
    DistanceBands bands_;
    std::vector<ActiveUnitRecord> promoted_;
    std::vector<ActiveUnitRecord> idle_;
    idstring spawn_callback_;
    // Each "billboard" and "model" drawer and its "max_distance", in order.
    std::vector<std::unique_ptr<Drawer>> drawers_;
    std::vector<float> drawer_distances_;
    float rotate_from_ = 0.0f;
    float rotate_to_ = 0.0f;
    std::vector<Vector3> targets_;
    idstring class_name_;
    std::vector<CallbackRange> callback_ranges_;
    std::int32_t demote_cursor_ = 0;
    bool updated_ = false;
    Vector3 last_viewer_position_;
    bool changed_ = true;
    // Counts delete_all, so that a walk notices its lists were emptied.
    std::uint32_t clears_ = 0;
};

}  // namespace kvr::mass_units
