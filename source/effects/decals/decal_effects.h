// Two effect kinds that hand their work on: "decal_effect" places a decal
// through the world's "project_decal" and starts, in its place, the effect
// the hit's material redirects to; "landscape_effect" asks the landscape
// of its first effect point to apply one of its landscape effects. Neither
// leaves a running instance. They live here, not with the other kinds,
// because the world ranks above the effects.
#pragma once

#include <cstdint>
#include <string_view>

#include "effects/composite_effects.h"
#include "effects/effect.h"
#include "physics/slot_mask.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

namespace kvr {

class XMLNode;

// A vector attribute: three numbers, or "param<n>", the position of the
// n-th effect point (1-based), falling back to the numbers' (0, 0, 0)
// when there are fewer points.
struct DecalVectorSource {
    Vector3 value;
    std::int32_t point_index = -1;

    void read(const XMLNode& element, script::idstring attribute);
    Vector3 resolve(const EffectPoints& points) const;
};

namespace EffectClasses {

class DecalEffect final : public EffectProducer {
public:
    explicit DecalEffect(const XMLNode& element);

    EffectInstance* create_instance(const EffectSpawnParameters& params, const EffectPoints& points, float start_time,
                                    Timer* timer, ViewPort* viewport) override;

private:
    EmptyInstance answer_;
    script::idstring decal_;
    DecalVectorSource up_;
    DecalVectorSource surface_normal_;
    SlotMask slots_ = SlotMask::all();
};

class LandscapeEffect final : public EffectProducer {
public:
    explicit LandscapeEffect(const XMLNode& element);

    EffectInstance* create_instance(const EffectSpawnParameters& params, const EffectPoints& points, float start_time,
                                    Timer* timer, ViewPort* viewport) override;

private:
    EmptyInstance answer_;
    script::idstring effect_;
};

}  // namespace EffectClasses

// Both kinds join the effect factory.
void add_decal_effect_kinds();

}  // namespace kvr
