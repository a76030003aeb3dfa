// The marker that splits a scene model's animation pass around the physics
// step.
//
// A dynamic body in a kit world names this object as its animation
// dependency instead of its owner, so the dependency-ordered animatables of
// a scene model put every dynamic body, and whatever follows it, behind the
// marker: the pre-physics pass stops at it and the post-physics pass starts
// from it. It has no channels of its own.
//
// Made on first use, never destroyed. Main thread only.
#pragma once

#include <cstdint>

#include "animation/animatable.h"
#include "script/class.h"
#include "utility/objects/singleton.h"

namespace kvr {

class HavokDummyAnimatable final : public Class<HavokDummyAnimatable, Animatable>,
                                   public AutoCreatedSingleton<HavokDummyAnimatable> {
public:
    static constexpr std::uint32_t class_id = 0x53664ea8;
    // The one marker, made on first use; archives never hold it.
    static constexpr bool archived = false;

    HavokDummyAnimatable();
};

}  // namespace kvr
