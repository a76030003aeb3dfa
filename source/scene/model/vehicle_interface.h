// The vehicle of a scene model, as the model sees it: an animatable that
// the model owns and takes into and out of the physics world with itself.
// The vehicle that drives (units library) derives from it and answers
// scripts; this base has no members. Main thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "animation/animatable.h"
#include "script/class.h"

namespace kvr {

class VehicleInterface : public Class<VehicleInterface, Animatable, script::LibraryHelper> {
public:
    static constexpr std::uint32_t class_id = 0x07654ea0;
    static constexpr bool archived = false;
    static constexpr std::string_view script_name = "VehicleInterface";
    static void register_members(script::MemberSet&) {}

    // Puts the vehicle's step into the world's physics.
    virtual void add_to_world() = 0;
    // Nothing when the vehicle is already in (or out of) the world.
    virtual void set_active(bool on) = 0;
};

}  // namespace kvr
