#include "animation/animation_data.h"

#include <cmath>

#include "animation/animatable.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_values.h"
#include "utility/objects/reference_map.h"
#include "utility/system/error.h"

namespace kvr {

void AnimationData::load(Archive& archive, ReferenceMap& references) {
    PersistentObject::load(archive, references);
    const auto start = read_value<float>(archive);
    const auto end = read_value<float>(archive);
    // The end time is the length of every animation that plays the file: an
    // infinite one holds its states at their first instant for good.
    if (!std::isfinite(start) || !std::isfinite(end)) {
        throw ErrorWithCStack("[AnimationData] A start or end time that is not a finite number in '" +
                              name().text() + "' of archive '" + archive.name() + "'");
    }
    const auto count = read_value<std::uint32_t>(archive);
    require_bytes(archive, count, sizeof(std::uint32_t));
    std::vector<std::uint32_t> ids(count);
    read_bytes(archive, ids.data(), std::uint64_t{count} * sizeof(std::uint32_t));
    start_time = start;
    end_time = end;
    objects.assign(count, nullptr);
    for (std::size_t i = 0; i < ids.size(); ++i) references.request_ref(ids[i], &objects[i]);
}

void AnimationData::save(Archive& archive, ReferenceMap& references) const {
    PersistentObject::save(archive, references);
    write_value(archive, start_time);
    write_value(archive, end_time);
    write_value(archive, static_cast<std::uint32_t>(objects.size()));
    for (const Animatable* object : objects) write_value(archive, references.id_of(object, false));
}

}  // namespace kvr
