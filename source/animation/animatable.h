// Animatable objects: persistent objects whose properties are driven by
// value controllers.
//
// An animatable keeps its controllers in numbered channels and evaluates
// them at the time of its animation clock. Each class fixes what its
// channels mean (channel_number below). Once per frame the scene calls
// apply_animation on its animatables in update order (update_order.h), and
// each evaluates its channels into its own values.
//
// The channel set does not own its controllers: they belong to an object
// database or to the code that made them, and copies and clones share them.
// The active mask has bit (n mod 32) set while some channel with that
// remainder holds a controller; a bit is cleared only when every such
// channel is empty, so the mask never hides a controller. The clock is never
// null: the default animation clock (animation_clock.h) unless the owner
// sets another, which must outlive the object.
//
// Record, after the name: the channel count n (u32), then from channel n - 1
// down to 0 the channel's controller reference id (u32, 0 for an empty
// channel) and two reserved u32 words (0). Loading checks n against the bytes
// left before it sizes anything; a reference to an object that is not a
// controller leaves the channel empty (with its mask bit set, as for any
// non-zero id). While the references of a load are pending, the channel
// count must not change.
//
// Main thread only. Evaluating a channel that is out of range, empty or of
// another kind leaves the output as it was and reports nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "animation/animation_clock.h"
#include "script/class.h"
#include "utility/math/math_types.h"
#include "utility/objects/persistent_object.h"

namespace kvr {

class Controller;

// The channel numbers of the animatable classes, with the value kind each
// channel's controller must have.
namespace channel_number {
// Every scene node.
inline constexpr int position = 0;  // Vector3
inline constexpr int rotation = 1;  // GQuat
// Lights.
inline constexpr int light_colour = 2;      // Vector3: red, green, blue
inline constexpr int light_multiplier = 3;  // float
inline constexpr int light_far_range = 4;   // float: where the attenuation ends
inline constexpr int light_spot_start = 5;  // float, radians
inline constexpr int light_spot_end = 6;    // float, radians
// Cameras.
inline constexpr int camera_fov = 2;              // float, radians
inline constexpr int camera_far_range = 3;        // float
inline constexpr int camera_near_range = 4;       // float
inline constexpr int camera_target_distance = 5;  // float
}  // namespace channel_number

struct AnimationChannels {
    std::vector<Controller*> controllers;
    AnimationClock* clock = AnimationClock::default_clock();
    std::uint32_t mask = 0;

    // The mask from the non-null controllers.
    void rebuild_mask();
    // The controller of channel n, null when empty or out of range.
    Controller* controller(int n) const {
        return n >= 0 && static_cast<std::size_t>(n) < controllers.size()
                   ? controllers[static_cast<std::size_t>(n)]
                   : nullptr;
    }
};

class Animatable : public Class<Animatable, PersistentObject> {
public:
    static constexpr std::uint32_t class_id = 0x74f7363f;

    // Adds every controller of the channels.
    void add_clone_dependencies(CloneSet& set) override;
    // Replaces every controller by its counterpart, then rebuilds the mask.
    // A controller outside the run throws the mapping's error.
    void patch_references(CloneMapping& mapping) override;
    void load(Archive& archive, ReferenceMap& references) override;
    // Fails with the reference map's error for a controller the archive
    // does not hold.
    void save(Archive& archive, ReferenceMap& references) const override;

    // Pulls the channels' values into the object; the base does nothing.
    virtual void apply_animation() {}
    // Appends what must be applied before this object: for each channel in
    // the mask, what its controller depends on.
    virtual void add_dependencies(std::vector<Animatable*>& update_order) const;
    // Appends the objects that follow this one and must therefore be applied
    // after it (a body and the object it moves); the base has none.
    virtual void add_extra_dependencies(std::vector<Animatable*>& /*update_order*/) const {}

    // A scene node's place, as controllers that follow other objects
    // (look-at, alignment) read it: the transform to world space, null for
    // an animatable without a place in a scene (such controllers refuse it
    // as an object); the position relative to the parent; the parent, null
    // at the root. Scene nodes answer their own.
    virtual const Matrix4* scene_world_transform() const { return nullptr; }
    virtual Vector3 scene_local_position() const { return {}; }
    virtual const Animatable* scene_parent() const { return nullptr; }

    // Grows the channels with empty ones up to n when needed, stores the
    // controller (null empties the channel) and updates the mask. The
    // channel's previous controller is left alone. n must not be negative.
    void set_controller(int n, Controller* controller);
    Controller* controller(int n) const { return channels_.controller(n); }
    int channel_count() const { return static_cast<int>(channels_.controllers.size()); }
    std::uint32_t active_mask() const { return channels_.mask; }

    // The other's name and controllers; trailing empty channels are dropped
    // but one channel always stays. The clock is not copied.
    void copy(const Animatable& other);

    AnimationClock* clock() const { return channels_.clock; }
    // Null stands for the default clock.
    void set_clock(AnimationClock* clock) {
        channels_.clock = clock != nullptr ? clock : AnimationClock::default_clock();
    }
    const AnimationChannels& channels() const { return channels_; }

    // The channel's value at the clock's time into *out, when the channel
    // holds a controller of that kind; otherwise *out is left alone.
    void evaluate_float_channel(int n, float* out) const;
    void evaluate_vector3_channel(int n, Vector3* out) const;
    void evaluate_rotation_channel(int n, GQuat* out) const;

protected:
    // Called after the channels or the active mask may have changed (a
    // controller set, a copy, a load, a clone's patching).
    virtual void channels_changed() {}

private:
    AnimationChannels channels_;
};

}  // namespace kvr
