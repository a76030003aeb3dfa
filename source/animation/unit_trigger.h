// How fired animation keys reach the unit that plays them.
//
// Every state machine instance has one UnitTrigger, the sink of its states'
// keys and of the keys of the animations its mixer plays. Firing only
// queues a copy of the event on the instance while the unit exists; the
// unit's frame update flushes the queue once per frame after its animation
// update (StateMachineInstance::flush_events), and each queued event is
// carried out then, against the unit, by the instance's owner.
//
// StateMachineOwner is what an instance asks of the object that plays it;
// the units library implements it for units (the executor of events, the
// pose of a snapshot), and the modifiers extend it (modifier_owner.h).
//
// TriggerHandlers is the event table of the actions that belong to
// libraries above the units' executor or beside it: effects, effect
// surfaces, decals and physics effects. Those libraries fill it when they
// register (script/registry.h); the executor reads the process's,
// trigger_handlers(). An empty entry does nothing; an empty effect-surface
// entry means that no unit has effect surfaces. The table is a value, so a
// test can keep a copy and put it back.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "animation/trigger_set.h"
#include "script/script_value.h"
#include "utility/math/math_types.h"

namespace animation {

class AnimatableSet;
class SnapshotAnimation;
class StateMachineInstance;

class StateMachineOwner {
public:
    virtual ~StateMachineOwner() = default;

    // The owner as scripts see it; false once the owner has been destroyed.
    virtual kvr::script::ScriptValue script_value() const = 0;
    // Carries a queued event out (called only while script_value is true).
    // What the event's script callback raises passes through.
    virtual void execute(StateMachineInstance& instance, const TriggerEvent& event) = 0;
    // Fills the snapshot with the owner's current pose of the set's
    // channels and the owner's frame; false when the owner cannot, and the
    // snapshot then holds the mixer's last pose.
    virtual bool capture_snapshot(SnapshotAnimation& /*snapshot*/, const AnimatableSet& /*set*/) { return false; }
};

class UnitTrigger final : public Trigger {
public:
    UnitTrigger(kvr::script::ScriptValue unit, StateMachineInstance& instance)
        : unit_(std::move(unit)), instance_(&instance) {}

    // Queues a copy on the instance while the unit exists; else drops it.
    void fire(const TriggerEvent& event) override;
    // Carries the event out through the instance's owner while the unit
    // exists.
    void execute(const TriggerEvent& event);

    const kvr::script::ScriptValue& unit() const { return unit_; }

private:
    kvr::script::ScriptValue unit_;
    StateMachineInstance* instance_;
};

struct TriggerHandlers {
    // Starts the effect through the world's effect manager.
    std::function<void(idstring effect, const kvr::Vector3& position, const kvr::Vector3& normal,
                       const kvr::Vector3& velocity)>
        spawn_effect;
    // Gives the unit's effect surface of the event's name the event's
    // effect (when set), spawn rate and fade-out; false when the unit has
    // no such surface (the rest of the event is then not carried out).
    std::function<bool(const kvr::script::ScriptValue& unit, const TriggerEvent& event)> effect_surface;
    // Places the decal at the position, projected along the direction with
    // the tangent (zero: a random roll), on the units of the slots.
    std::function<void(idstring decal, const kvr::Vector3& position, const kvr::Vector3& direction,
                       const kvr::Vector3& tangent, std::uint64_t slots)>
        place_decal;
    // Plays the physics effect on the target (a scene object or the unit).
    std::function<void(idstring effect, const kvr::script::ScriptValue& target)> play_physics_effect;
};

// The table of the process's registry.
TriggerHandlers& trigger_handlers();

}  // namespace animation
