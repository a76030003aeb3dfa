#include "game/units/unit_slot.h"

#include "game/units/slot_properties.h"
#include "game/units/unit.h"
#include "game/units/unit_manager.h"

namespace props = unit_properties;

UnitSlot::~UnitSlot() { clear(); }

kvr::Unit* UnitSlot::previous(const Unit* unit) { return props::get_unit(unit, prev_property); }
kvr::Unit* UnitSlot::next(const Unit* unit) { return props::get_unit(unit, next_property); }
bool UnitSlot::is_linked(const Unit* unit) { return props::has(unit, next_property); }

void UnitSlot::push_front(Unit* unit) {
    if (is_linked(unit)) return;
    props::set_unit(unit, prev_property, nullptr);
    props::set_unit(unit, next_property, head_);
    if (head_ != nullptr) props::set_unit(head_, prev_property, unit);
    head_ = unit;
    if (tail_ == nullptr) tail_ = unit;
    ++count_;
}

void UnitSlot::push_back(Unit* unit) {
    if (is_linked(unit)) return;
    props::set_unit(unit, prev_property, tail_);
    props::set_unit(unit, next_property, nullptr);
    if (tail_ != nullptr) props::set_unit(tail_, next_property, unit);
    tail_ = unit;
    if (head_ == nullptr) head_ = unit;
    ++count_;
}

void UnitSlot::unlink(Unit* unit) {
    if (!is_linked(unit)) return;
    Unit* before = previous(unit);
    Unit* after = next(unit);
    if (before != nullptr) props::set_unit(before, next_property, after);
    if (after != nullptr) props::set_unit(after, prev_property, before);
    if (head_ == unit) head_ = after;
    if (tail_ == unit) tail_ = before;
    props::reset(unit, prev_property);
    props::reset(unit, next_property);
    props::release_link_handle(unit);
    --count_;
}

void UnitSlot::add(Unit* unit) {
    if (unit->enabled()) {
        push_front(unit);
    } else {
        push_back(unit);
    }
    props::set_int(unit, UnitManager::slot_property, number_);
    props::set_float(unit, UnitManager::filing_time_property, UnitManager::game_time());
}

void UnitSlot::remove(Unit* unit) {
    unlink(unit);
    props::set_int(unit, UnitManager::slot_property, -1);
}

void UnitSlot::clear() {
    while (head_ != nullptr) remove(head_);
}

void UnitSlot::set_policies(std::vector<std::unique_ptr<DeletionPolicy>> policies) {
    policies_ = std::move(policies);
}

void UnitSlot::apply_policies() {
    Unit* last = nullptr;
    // Deleting a unit may run scripts that install new policies on this slot:
    // the size is read again each step.
    for (std::size_t i = 0; i < policies_.size(); ++i) {
        while (i < policies_.size() && tail_ != nullptr && tail_ != last) {
            if (!policies_[i]->should_delete(*this, tail_)) break;
            last = tail_;
            manager_->request_delete(last);
        }
    }
}
