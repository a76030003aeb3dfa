#include "animation/animatable.h"

#include <cassert>

#include "animation/controller.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_values.h"
#include "utility/objects/clone_mapping.h"
#include "utility/objects/reference_map.h"

namespace kvr {

namespace {

constexpr std::uint32_t mask_bit(std::size_t n) { return std::uint32_t{1} << (n % 32); }

// One channel's record: the reference id and two reserved words.
constexpr std::uint64_t channel_record_size = 12;

}  // namespace

void AnimationChannels::rebuild_mask() {
    mask = 0;
    for (std::size_t n = 0; n < controllers.size(); ++n) {
        if (controllers[n] != nullptr) mask |= mask_bit(n);
    }
}

void Animatable::add_clone_dependencies(CloneSet& set) {
    for (Controller* c : channels_.controllers) set.add(c);
}

void Animatable::patch_references(CloneMapping& mapping) {
    for (Controller*& c : channels_.controllers) {
        if (c != nullptr) c = mapping.map_reference(c);
    }
    channels_.rebuild_mask();
    channels_changed();
}

void Animatable::load(Archive& archive, ReferenceMap& references) {
    PersistentObject::load(archive, references);
    const auto count = read_value<std::uint32_t>(archive);
    require_bytes(archive, count, channel_record_size);
    // Stored from the last channel down; the reserved words mean nothing.
    std::vector<std::uint32_t> ids(count);
    for (std::size_t n = count; n-- > 0;) {
        std::uint32_t record[3];
        read_bytes(archive, record, sizeof record);
        ids[n] = record[0];
    }
    channels_.mask = 0;
    channels_.controllers.assign(count, nullptr);
    for (std::size_t n = count; n-- > 0;) {
        if (ids[n] == 0) continue;
        references.request_ref(ids[n], &channels_.controllers[n]);
        channels_.mask |= mask_bit(n);
    }
    channels_changed();
}

void Animatable::save(Archive& archive, ReferenceMap& references) const {
    PersistentObject::save(archive, references);
    const auto& controllers = channels_.controllers;
    write_value(archive, static_cast<std::uint32_t>(controllers.size()));
    for (std::size_t n = controllers.size(); n-- > 0;) {
        const std::uint32_t record[3] = {references.id_of(controllers[n], false), 0, 0};
        write_value(archive, record);
    }
}

void Animatable::add_dependencies(std::vector<Animatable*>& update_order) const {
    const auto& controllers = channels_.controllers;
    for (std::size_t n = 0; n < controllers.size(); ++n) {
        if ((channels_.mask & mask_bit(n)) != 0 && controllers[n] != nullptr)
            controllers[n]->add_dependencies(update_order);
    }
}

void Animatable::set_controller(int n, Controller* controller) {
    assert(n >= 0);
    if (n < 0) return;
    auto& controllers = channels_.controllers;
    const auto index = static_cast<std::size_t>(n);
    if (index >= controllers.size()) controllers.resize(index + 1, nullptr);
    controllers[index] = controller;
    if (controller != nullptr) {
        channels_.mask |= mask_bit(index);
    } else {
        // Another channel may share the bit.
        channels_.rebuild_mask();
    }
    channels_changed();
}

void Animatable::copy(const Animatable& other) {
    set_name(other.name());
    auto& controllers = channels_.controllers;
    controllers = other.channels_.controllers;
    while (controllers.size() > 1 && controllers.back() == nullptr) controllers.pop_back();
    if (controllers.empty()) controllers.push_back(nullptr);
    channels_.rebuild_mask();
    channels_changed();
}

void Animatable::evaluate_float_channel(int n, float* out) const {
    const Controller* c = channels_.controller(n);
    if (c == nullptr || !c->is_kind_of(TFloatController::class_id)) return;
    static_cast<const TFloatController*>(c)->evaluate(channels_.clock->time(), out);
}

void Animatable::evaluate_vector3_channel(int n, Vector3* out) const {
    const Controller* c = channels_.controller(n);
    if (c == nullptr || !c->is_kind_of(TVector3Controller::class_id)) return;
    static_cast<const TVector3Controller*>(c)->evaluate(channels_.clock->time(), out);
}

void Animatable::evaluate_rotation_channel(int n, GQuat* out) const {
    const Controller* c = channels_.controller(n);
    if (c == nullptr || !c->is_kind_of(TRotationController::class_id)) return;
    static_cast<const TRotationController*>(c)->evaluate(channels_.clock->time(), out);
}

}  // namespace kvr
