#include "scene/light_set.h"

#include "scene/light.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_values.h"
#include "utility/objects/reference_map.h"

namespace kvr {

void LightSet::load(Archive& archive, ReferenceMap& references) {
    PersistentObject::load(archive, references);
    const auto count = read_value<std::uint32_t>(archive);
    require_bytes(archive, count, sizeof(std::uint32_t));
    lights.assign(count, nullptr);
    // The map keeps the address of each entry until it resolves: the array
    // must not move from here on.
    for (Light*& entry : lights) references.request_ref(read_value<std::uint32_t>(archive), &entry);
}

void LightSet::save(Archive& archive, ReferenceMap& references) const {
    PersistentObject::save(archive, references);
    write_value(archive, static_cast<std::uint32_t>(lights.size()));
    for (const Light* light : lights) write_value(archive, references.id_of(light, false));
}

}  // namespace kvr
