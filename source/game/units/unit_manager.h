// The unit manager: owns every unit of the world between its spawn and its
// deletion, files each one in one of 64 numbered slots, and updates the
// units that need it in two phases around the world's physics steps.
//
// The world makes one manager and keeps it for its whole life. Only the
// embedded factory builds and destroys units; the manager hands a unit to
// the factory for destruction in delete_unit, delete_all_units and reset,
// and to nobody in detach_unit (the caller then owns it).
//
// Per-unit bookkeeping lives in the unit's property table, under these
// numbers: 0 the slot the unit is filed in (-1 or absent: none), 1 and 2
// its neighbours in that slot's list (2 is set exactly while it is linked),
// 3 the game time at which it was last filed, 6 its index in the enabled
// list, 7 its index in the updating list. The updating list keeps a link
// parent before the units linked below it.
//
// Frame: pre_update before physics (frame updates of unlinked updating
// units), update after it (linked units' frame updates, every updating
// unit's after-physics step, pending slot changes, separation, 20
// round-robin activity refreshes, then the slots' deletion policies).
// Walks over the lists re-read their size at every step: a script called
// from a unit's update may spawn, disable, link or delete units.
//
// An updating unit whose frame would change nothing rests (Unit::resting):
// it keeps its place in the updating list, but the walks skip it by a flag
// beside the list, without touching the unit, until something stirs it.
// Idle units then cost the frame a byte each, however many there are.
//
// Deletion requested by a policy goes through the owner (the world), which
// may refuse; the manager deletes on its own only in delete_all_units and
// reset. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "game/units/unit.h"
#include "game/units/unit_factory.h"
#include "game/units/unit_slot.h"
#include "physics/collectors.h"
#include "physics/slot_mask.h"
#include "scene/model/scene_model_loader.h"
#include "script/class.h"
#include "script/script_value.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

namespace kvr {
namespace script {
class ScriptVector;
}  // namespace script
}  // namespace kvr

// What the manager needs of the world that owns it.
class UnitManagerOwner {
public:
    virtual ~UnitManagerOwner() = default;
    // Every spawn's road (the world's network unit registry), which ends in
    // UnitManager::spawn or spawns nothing here; null then.
    virtual kvr::Unit* spawn_unit(kvr::script::idstring type, const kvr::Vector3& position,
                                  const kvr::GQuat& rotation, const kvr::script::ScriptValue& spawn_value) = 0;
    // Asks the world to delete the unit (through its deletion road, which
    // may refuse: the unit then stays where it is).
    virtual void delete_unit(kvr::Unit* unit) = 0;
};

class UnitManager : public kvr::Class<UnitManager>, public kvr::UnitManagerLink {
public:
    using Unit = kvr::Unit;
    using idstring = kvr::script::idstring;

    static constexpr std::uint32_t class_id = 0x5c6d54fb;
    static constexpr std::string_view script_name = "UnitManager";
    static void register_members(kvr::script::MemberSet& set);  // unit_manager_members.cpp

    static constexpr std::int32_t slot_count = 64;
    // Property numbers of the bookkeeping above.
    static constexpr std::int32_t slot_property = 0;
    static constexpr std::int32_t filing_time_property = 3;
    static constexpr std::int32_t enabled_index_property = 6;
    static constexpr std::int32_t updating_index_property = 7;
    // Activity refreshes per update.
    static constexpr std::int32_t refresh_picks = 20;

    // The owner may be null (then policies delete through delete_unit
    // directly); it and the database must outlive the manager. The
    // settings are the factory's scene-model settings.
    UnitManager(UnitManagerOwner* owner, UnitDatabase& database, kvr::SceneModelSettings settings = {});
    UnitManager(const UnitManager&) = delete;
    UnitManager& operator=(const UnitManager&) = delete;
    // Frees the slots and their policies; does not destroy units (the owner
    // resets the manager first).
    ~UnitManager() override;

    // Every spawn's entry: the owner's spawn road, or without an owner a
    // local spawn without a network id. Null when nothing was spawned.
    Unit* spawn_unit(idstring type, const kvr::Vector3& position, const kvr::GQuat& rotation,
                     const kvr::script::ScriptValue& spawn_value);
    // Builds the unit through the factory and files it; null (nothing else
    // changed) when the factory fails, and while delete_all_units runs (a
    // unit's destruction that spawns another).
    Unit* spawn(idstring type, const kvr::Vector3& position, const kvr::GQuat& rotation,
                const kvr::script::ScriptValue& spawn_value, std::int32_t unit_id);
    // Takes the unit out of the manager without destroying it; the caller
    // owns it from then on.
    void detach_unit(Unit* unit);
    // detach_unit, then the factory destroys the unit; nothing for a unit
    // whose destruction is under way.
    void delete_unit(Unit* unit);
    // Destroys every unit and empties the lists and slots; the slots keep
    // their policies.
    void delete_all_units();
    // delete_all_units, then the factory's reset (level unload).
    void reset();

    void pre_update();
    void update();

    // Notifications from the units (not sent by detached units); the
    // manager hears them while it is the units' manager link (from its
    // construction on).
    // The unit's slot number changed: it is moved at the next update.
    void queue_slot_change(Unit& unit) override;
    void unit_enabled_changed(Unit& unit, bool enabled) override;
    void set_unit_updating(Unit& unit, bool flag) override;
    void link_parent_changed(Unit& unit) override;
    void unit_stirred(Unit& unit) override;
    // Restores "link parents first" around the unit in the updating list.
    void order_updating_units(Unit* unit);

    // The units of the slots in mask, slot 0 first, each slot from its
    // head; the enabled variant stops a slot at its first disabled unit.
    // finish is called once at the end.
    void collect_units(kvr::Collector<Unit*>& collector, kvr::SlotMask mask) const;
    void collect_enabled_units(kvr::Collector<Unit*>& collector, kvr::SlotMask mask) const;

    // Pushes apart overlapping separating units by writing their requested
    // positions (run by update).
    void separate_units();

    // Script members. Policy setters ignore a slot outside 0 to 63.
    void set_slot_infinite(std::int32_t slot);
    void set_slot_limited(std::int32_t slot, std::int32_t limit);
    void set_slot_dual_limited(std::int32_t slot, std::int32_t other_slot, std::int32_t limit);
    void set_slot_timed(std::int32_t slot, float seconds);
    void set_slot_timed_limited(std::int32_t slot, float seconds, std::int32_t limit);
    std::int32_t slot_size(const kvr::script::ArgumentList& arguments) const;
    kvr::script::ScriptVector* get_units(const kvr::script::ArgumentList& arguments) const;
    kvr::script::ScriptVector* get_all_units() const;

    // Asks the owner to delete a unit (the policies' road).
    void request_delete(Unit* unit);

    kvr::UnitFactory& factory() { return factory_; }
    UnitManagerOwner* owner() const { return owner_; }
    const std::vector<Unit*>& units() const { return units_; }
    const std::vector<Unit*>& enabled_units() const { return enabled_units_; }
    const std::vector<Unit*>& updating_units() const { return updating_units_; }
    const std::vector<Unit*>& slot_changes() const { return slot_changes_; }
    // n must be 0 to 63.
    UnitSlot& slot(std::int32_t n) { return *slots_[static_cast<std::size_t>(n)]; }
    const UnitSlot& slot(std::int32_t n) const { return *slots_[static_cast<std::size_t>(n)]; }
    std::int32_t refresh_cursor() const { return refresh_cursor_; }

    // The game timer's time: what filing times are measured in.
    static float game_time();

private:
    void remove_indexed(std::vector<Unit*>& list, Unit* unit, std::int32_t property);
    void append_updating(Unit* unit);
    void remove_updating(Unit* unit);
    void swap_updating(std::int32_t i, std::int32_t j);
    // The next index from i on whose unit is not resting; the list's size
    // when there is none.
    std::size_t next_stirring(std::size_t i) const;
    void set_policies(std::int32_t slot, std::vector<std::unique_ptr<DeletionPolicy>> policies);

    kvr::UnitFactory factory_;
    UnitManagerOwner* owner_;
    std::vector<Unit*> units_;
    // Where the last unit left units_: detaching searches outwards from
    // there, as levels drop their units in runs (listed order or reverse).
    std::size_t last_detached_ = 0;
    std::vector<Unit*> enabled_units_;
    std::vector<Unit*> updating_units_;
    // Beside updating_units_, index for index: 1 where the unit rests.
    std::vector<std::uint8_t> resting_;
    std::vector<Unit*> slot_changes_;
    std::array<std::unique_ptr<UnitSlot>, slot_count> slots_;
    std::int32_t refresh_cursor_ = 0;
    bool deleting_all_ = false;
    // Reused between calls.
    std::vector<Unit*> separation_;
    std::vector<Unit*> order_stack_;
};
