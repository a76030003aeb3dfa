// The script members of the unit manager, in the order of its table.
#include "game/units/unit.h"
#include "game/units/unit_manager.h"
#include "script/libraries/script_vector.h"
#include "script/member_binding.h"

namespace {

class UnitValueCollector final : public kvr::Collector<kvr::Unit*> {
public:
    explicit UnitValueCollector(kvr::script::ScriptVector& target) : target_(target) {}
    void collect(kvr::Unit* unit) override { target_.push_back(kvr::script::ScriptValue::from_object(unit)); }

private:
    kvr::script::ScriptVector& target_;
};

}  // namespace

void UnitManager::register_members(kvr::script::MemberSet& set) {
    set.add({"set_slot_infinite", "(slot) the slot (0-63) keeps every unit"},
            &UnitManager::set_slot_infinite);
    set.add({"set_slot_limited",
             "(slot, limit) the slot keeps at most limit units, deleting from its end: disabled units first "
             "(the last disabled first), then the enabled ones, oldest first"},
            &UnitManager::set_slot_limited);
    set.add({"set_slot_dual_limited",
             "(slot, other_slot, limit) the two slots together keep at most limit units, deleting from the "
             "first"},
            &UnitManager::set_slot_dual_limited);
    set.add({"set_slot_timed",
             "(slot, seconds) the slot deletes the unit at its end (the last disabled one, else the oldest) "
             "once it was filed there the game seconds ago; the units before it wait their turn"},
            &UnitManager::set_slot_timed);
    set.add({"set_slot_timed_limited", "(slot, seconds, limit) both `set_slot_timed` and `set_slot_limited`"},
            &UnitManager::set_slot_timed_limited);
    set.add({"slot_size", "(slot...) the number of units in the slots"}, &UnitManager::slot_size);
    set.add({"get_units", "(slot...) a vector of the enabled units in the slots"}, &UnitManager::get_units);
    set.add({"get_all_units", "a vector of every unit"}, &UnitManager::get_all_units);
}

std::int32_t UnitManager::slot_size(const kvr::script::ArgumentList& arguments) const {
    const kvr::SlotMask mask = kvr::SlotMask::from_script_values(arguments);
    std::int32_t total = 0;
    for (std::int32_t n = 0; n < slot_count; ++n) {
        if (mask.test(n)) total += slot(n).count();
    }
    return total;
}

kvr::script::ScriptVector* UnitManager::get_units(const kvr::script::ArgumentList& arguments) const {
    const kvr::SlotMask mask = kvr::SlotMask::from_script_values(arguments);
    auto* vector = new kvr::script::ScriptVector(true);
    UnitValueCollector collector(*vector);
    collect_enabled_units(collector, mask);
    return vector;
}

kvr::script::ScriptVector* UnitManager::get_all_units() const {
    auto* vector = new kvr::script::ScriptVector(true);
    for (std::size_t i = 0; i < units_.size(); ++i)
        vector->push_back(kvr::script::ScriptValue::from_object(units_[i]));
    return vector;
}
