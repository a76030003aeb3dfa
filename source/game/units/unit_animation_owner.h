// A unit as the owner of its animation state machine instance: what the
// instance's modifiers read of the unit (its scene objects, position,
// frame and airborne count) and the executor of the animation key events
// that the instance queued (UnitTrigger, animation/unit_trigger.h).
//
// Executing an event, in this order: the place (the named object's world
// matrix, else the unit's), the script callback (with the unit and the
// key's parameters, or its name), a free effect, the effect surface (a
// unit without it ends the event here), a decal, a physics effect, rumble,
// sound (a control, a cue at a source, or the cue at its own source),
// modifier permissions, globals, a stats-block value and the debug marker
// (a white sphere of radius 200 in debug line set 0). Effects, effect
// surfaces, decals and physics effects go through the event table
// (animation::trigger_handlers); an empty entry does nothing. A callback
// that destroys the unit, or switches its state machine, ends the event.
//
// Made by the unit factory with each state machine instance, which owns
// it; it refers to its unit, which outlives the instance. Main thread
// only.
#pragma once

#include "animation/modifiers/modifier_owner.h"

namespace kvr {

class Unit;

class UnitAnimationOwner final : public animation::ModifierOwner {
public:
    using idstring = script::idstring;

    explicit UnitAnimationOwner(Unit& unit) : unit_(&unit) {}

    script::ScriptValue script_value() const override;
    void execute(animation::StateMachineInstance& instance, const animation::TriggerEvent& event) override;
    Object3D* object(idstring name) const override;
    Vector3 position() const override;
    Matrix4 frame() const override;
    // Movers count steps in the air; a unit without one stands.
    std::int32_t airborne() const override;

private:
    Unit* unit_;
};

// The unit's world matrix: its own position and rotation while it keeps
// its own transform (an animator or an active mover drives it) and is not
// attached to a link parent, else its root object's world matrix.
Matrix4 unit_world_matrix(const Unit& unit);

}  // namespace kvr
