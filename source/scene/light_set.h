// Light sets: named, versioned lists of lights.
//
// A scene keeps its lights in light sets and hands them to its models and to
// the rendering environment; object archives carry sets that refer to the
// lights of the same archive. The set points at its lights and owns none of
// them; an entry may be null (a reference that did not resolve to a light).
// It does not notice a light's destruction: clear the entries or drop the
// set before the lights go.
//
// The lights and the version are changed directly by the set's owner:
// whoever adds or removes a light raises `version` by one, so that a reader
// that remembers the version knows the set changed.
//
// Record, after the name: the count n (u32), then n reference ids (u32, 0
// for a null entry). The version is not stored. A load checks n against the
// bytes left before it sizes anything, then fills the entries in place as
// their lights become known (a reference to an object that is not a light
// leaves its entry null). A set is never copied by cloning: the clones of a
// run refer to the same set.
//
// Main thread only. load fails with the archive's range error; save fails
// with the reference map's error for a light outside the archive.
#pragma once

#include <cstdint>
#include <vector>

#include "script/class.h"
#include "utility/objects/persistent_object.h"

namespace kvr {

class Light;

class LightSet : public Class<LightSet, PersistentObject> {
public:
    static constexpr std::uint32_t class_id = 0x33552583;

    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, ReferenceMap& references) const override;

    std::vector<Light*> lights;
    std::uint32_t version = 0;
};

}  // namespace kvr
