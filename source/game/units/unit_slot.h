// One of the unit manager's 64 numbered slots: an intrusive list of units
// with the slot's deletion policies.
//
// The links live in the units' property tables (unit_manager.h lists the
// numbers), so filing and unfiling cost O(1) and allocate nothing. Enabled
// units are kept before disabled ones: add links an enabled unit at the head
// and any other at the tail. The slot owns its policies, never its units.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "game/units/deletion_policy.h"

namespace kvr {
class Unit;
}  // namespace kvr

class UnitManager;

class UnitSlot {
public:
    using Unit = kvr::Unit;

    UnitSlot(std::int32_t number, UnitManager* manager) : number_(number), manager_(manager) {}
    UnitSlot(const UnitSlot&) = delete;
    UnitSlot& operator=(const UnitSlot&) = delete;
    // Destroys the policies and unfiles every unit.
    ~UnitSlot();

    // Link at the head or the tail; nothing when the unit is already linked.
    void push_front(Unit* unit);
    void push_back(Unit* unit);
    // Nothing when the unit is not linked.
    void unlink(Unit* unit);
    // Head when enabled, else tail; then the unit's slot property := number
    // and its filing time := the game time now (also when already linked).
    void add(Unit* unit);
    // unlink, then the unit's slot property := -1.
    void remove(Unit* unit);
    // Unlinks every unit, head first; policies stay.
    void clear();
    // Runs the policies against the tail, asking the world to delete units
    // until each is satisfied or the world refuses one.
    void apply_policies();

    // Replaces the policies (the old ones are destroyed).
    void set_policies(std::vector<std::unique_ptr<DeletionPolicy>> policies);
    const std::vector<std::unique_ptr<DeletionPolicy>>& policies() const { return policies_; }

    Unit* head() const { return head_; }
    Unit* tail() const { return tail_; }
    std::int32_t count() const { return count_; }
    std::int32_t number() const { return number_; }
    UnitManager* manager() const { return manager_; }

    // The neighbours of a linked unit (null at the ends and when unlinked).
    static Unit* previous(const Unit* unit);
    static Unit* next(const Unit* unit);
    static bool is_linked(const Unit* unit);

    static constexpr std::int32_t prev_property = 1;
    static constexpr std::int32_t next_property = 2;

private:
    Unit* head_ = nullptr;
    Unit* tail_ = nullptr;
    std::int32_t count_ = 0;
    std::int32_t number_;
    UnitManager* manager_;
    std::vector<std::unique_ptr<DeletionPolicy>> policies_;
};
