#include "physics/timed_deactivation_table.h"

#include "physics/physic.h"
#include "platform/rigid_body/kit_world.h"
#include "script/libraries/timer_manager.h"

namespace kvr {

TimedDeactivationTable& TimedDeactivationTable::instance() {
    static TimedDeactivationTable* const table = new TimedDeactivationTable;
    return *table;
}

float TimedDeactivationTable::now() { return TimerManager::instance().game.time(); }

void TimedDeactivationTable::enter(Body& body, float deadline) {
    body.rigid_body()->set_never_deactivate(true);
    body.keep_active_until_ = deadline;
    if (body.keep_active_slot_ >= 0) return;
    body.keep_active_slot_ = static_cast<std::int32_t>(bodies_.size());
    bodies_.push_back(&body);
}

void TimedDeactivationTable::remove(Body& body) {
    if (body.keep_active_slot_ < 0) return;
    take_out(body.keep_active_slot_);
}

void TimedDeactivationTable::take_out(std::int32_t slot) {
    const auto index = static_cast<std::size_t>(slot);
    bodies_[index]->keep_active_slot_ = -1;
    Body* const last = bodies_.back();
    bodies_.pop_back();
    if (index == bodies_.size()) return;
    bodies_[index] = last;
    last->keep_active_slot_ = slot;
}

void TimedDeactivationTable::tick() {
    if (++calls_ % expiry_period == 0) expire();
}

void TimedDeactivationTable::expire() {
    const float time = now();
    for (std::size_t i = bodies_.size(); i-- > 0;) {
        Body* const body = bodies_[i];
        if (!(body->keep_active_until_ < time)) continue;
        body->rigid_body()->set_never_deactivate(false);
        take_out(static_cast<std::int32_t>(i));
    }
}

bool TimedDeactivationTable::contains(const Body& body) const { return body.keep_active_slot_ >= 0; }

}  // namespace kvr
