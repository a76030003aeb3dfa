#include "game/units/deletion_policy.h"

#include "game/units/slot_properties.h"
#include "game/units/unit_manager.h"
#include "game/units/unit_slot.h"

bool LimitedDeletionPolicy::should_delete(const UnitSlot& slot, kvr::Unit*) { return slot.count() > limit_; }

bool DualLimitedDeletionPolicy::should_delete(const UnitSlot& slot, kvr::Unit*) {
    return other_->count() + slot.count() > limit_;
}

bool TimedDeletionPolicy::should_delete(const UnitSlot&, kvr::Unit* unit) {
    const float filed = unit_properties::get_float(unit, UnitManager::filing_time_property);
    return UnitManager::game_time() - filed >= seconds_;
}
