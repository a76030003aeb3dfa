// The World's physics effects: named programs of forces that act on units
// and bodies for a while. The manager that loads and runs them belongs to
// a library above the World, which installs the creator at its
// registration; the World makes its manager through it when it is
// constructed (none without a creator) and owns it, steps it after each
// physics step, ends a unit's effects before the unit goes and every
// effect at its resets.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "script/script_value.h"
#include "utility/text/idstring.h"

namespace kvr {
class Unit;
}

class World;

class PhysicEffectManagerInterface {
public:
    virtual ~PhysicEffectManagerInterface() = default;

    // Reads every "p_*.xml" of the folder and of its subfolders (one level).
    virtual void load(const std::string& folder) = 0;
    // (effect name, target, parameters...): the new running effect's key,
    // -1 for fewer than two values or an unknown name. The target is a
    // unit, a scene object, a body or a position.
    virtual std::int32_t play(const kvr::script::ArgumentList& arguments) = 0;
    // Parameter indices count from 0. By name: the effect's default for
    // later plays and the parameter of every running copy; by key: that
    // running effect only.
    virtual void set_parameter(kvr::script::idstring effect, std::int32_t index,
                               const kvr::script::ScriptValue& value) = 0;
    virtual void set_parameter(std::int32_t key, std::int32_t index, const kvr::script::ScriptValue& value) = 0;
    virtual bool is_running(kvr::script::idstring effect) const = 0;
    virtual bool is_running(std::int32_t key) const = 0;
    virtual void stop(kvr::script::idstring effect) = 0;
    virtual void stop(std::int32_t key) = 0;
    // The effects played on the unit or on one of its bodies.
    virtual void stop_for_unit(const kvr::Unit* unit) = 0;
    virtual void stop_all() = 0;
    // One physics step of every running effect.
    virtual void update(float step) = 0;
    virtual void unload() = 0;
    // A loaded effect's position in load order (the network's number for
    // it), -1 when unknown; the empty name for an index of no effect.
    virtual std::int32_t effect_index(kvr::script::idstring effect) const = 0;
    virtual kvr::script::idstring effect_name(std::int32_t index) const = 0;
};

using PhysicEffectManagerCreator = std::unique_ptr<PhysicEffectManagerInterface> (*)(World& world);

// Null: Worlds made from now on have no physics effects.
void set_physic_effect_manager_creator(PhysicEffectManagerCreator creator);
PhysicEffectManagerCreator physic_effect_manager_creator();
