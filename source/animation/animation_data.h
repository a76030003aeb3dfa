// The head record of every animation file: the file's time range and the
// animated objects, one per animated bone.
//
// Record, after the name: start time and end time (floats), the object count
// n (u32), then n reference ids (u32, 0 for a null entry). Loading checks n
// against the bytes left before it sizes anything; an id whose object is not
// an Animatable leaves its entry null. A start or end time that is not a
// finite number refuses the record (ErrorWithCStack "[AnimationData] ...").
//
// The object refers to its animatables without owning them (the archive's
// owner does). Main thread only; loading and saving fail with the archive's
// and the reference map's errors.
#pragma once

#include <cstdint>
#include <vector>

#include "script/class.h"
#include "utility/objects/persistent_object.h"

namespace kvr {

class Animatable;

class AnimationData : public Class<AnimationData, PersistentObject> {
public:
    static constexpr std::uint32_t class_id = 0x5dc011b8;

    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, ReferenceMap& references) const override;

    float start_time = 0.0f;
    float end_time = 0.0f;
    // The list must not be resized while the references of its load are
    // pending.
    std::vector<Animatable*> objects;
};

}  // namespace kvr
