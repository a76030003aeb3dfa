// Idle units of the unit visualizers, by unit type: a particle's unit is
// handed back, deactivated, when the particle dies, and taken again (moved,
// turned, active) before a new one is spawned. The effect manager owns the
// pool and empties it when it kills all effects; the units themselves
// stay in the world for the rest of the level. Units are reached through
// the effect handlers (effect_handlers.h). Main thread only.
#pragma once

#include <map>
#include <vector>

#include "script/script_value.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

namespace kvr {

class EffectUnitPool {
public:
    // A live unit of the type, placed, turned and active: the last one
    // handed back when there is one, else a new one; void when none could
    // be made.
    script::ScriptValue take(script::idstring type, const Vector3& position, const GQuat& rotation);
    // Deactivates the live unit and keeps it; nothing for anything else.
    void give_back(const script::ScriptValue& unit);
    void clear() { units_.clear(); }

    std::size_t idle_count(script::idstring type) const;

private:
    std::map<script::idstring, std::vector<script::ScriptValue>> units_;
};

}  // namespace kvr
