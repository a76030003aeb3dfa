#include "animation/packed_rotation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <utility>
#include <vector>

#include "animation/controller_text.h"
#include "animation/key_list_impl.h"

namespace kvr {

namespace {

// The float constants of the format: 0x3f2aaaab and 1.5 / 1024.
constexpr float field_scale = 0.6666667f;
constexpr float field_step = 0.00146484375f;
constexpr std::uint32_t field_mask = 1023;
// How far a dropped key may lie from the slerp between the kept keys around
// it, per component (0x3ac49ba6).
constexpr float reduction_tolerance = 0.0015f;

std::uint32_t encode(float v) {
    const long double f =
        std::trunc((static_cast<long double>(v) + 0.75L) * static_cast<long double>(field_scale) * 1024.0L);
    // Only rotations of another length (or NaN) reach beyond the field.
    if (!(f >= 0.0L)) return 0;
    if (f > static_cast<long double>(field_mask)) return field_mask;
    return static_cast<std::uint32_t>(f);
}

float decode(std::uint32_t field) { return static_cast<float>(field & field_mask) * field_step - 0.75f; }

float max_difference(const GQuat& a, const GQuat& b) {
    return std::max({std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z), std::fabs(a.w - b.w)});
}

using PackedKey = KeyList<PackedQuat>::Key;
using RotationKey = KeyList<GQuat>::Key;

// Every dropped key is checked again at each later key, so a run of
// droppable keys (a bone that holds still) costs the square of its length:
// a key is kept after this many dropped ones, which keeps the work linear
// in the key count. Kept keys only add precision.
constexpr std::size_t longest_dropped_run = 256;

// The keys that linear interpolation cannot reproduce within the tolerance,
// packed.
std::vector<PackedKey> reduce(const std::vector<RotationKey>& keys) {
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    const std::size_t n = keys.size();
    std::vector<PackedKey> kept;
    std::vector<std::size_t> pending;
    std::size_t anchor = none;
    for (std::size_t k = 0; k < n; ++k) {
        if (anchor != none && k + 1 < n && pending.size() < longest_dropped_run) {
            pending.push_back(k);
            const RotationKey& from = keys[anchor];
            const RotationKey& to = keys[k + 1];
            bool needed = false;
            for (const std::size_t j : pending) {
                float t = (keys[j].time - from.time) / (to.time - from.time);
                // Distances between times near the ends of the float range
                // overflow a float; a NaN fraction would pass any key as one
                // to drop.
                if (!std::isfinite(t))
                    t = static_cast<float>((double{keys[j].time} - double{from.time}) /
                                           (double{to.time} - double{from.time}));
                const GQuat r = GQuat::slerp(from.value, to.value, t);
                if (!(max_difference(r, keys[j].value) <= reduction_tolerance)) {
                    needed = true;
                    break;
                }
            }
            if (!needed) continue;
        }
        pending.clear();
        anchor = k;
        kept.push_back({keys[k].time, PackedQuat::pack(keys[k].value)});
    }
    return kept;
}

}  // namespace

PackedQuat PackedQuat::pack(const GQuat& q) {
    const float c[4] = {q.x, q.y, q.z, q.w};
    std::uint32_t dropped = 0;
    for (std::uint32_t k = 1; k < 4; ++k) {
        if (c[k] * c[k] > c[dropped] * c[dropped]) dropped = k;
    }
    const float sign = c[dropped] < 0.0f ? -1.0f : 1.0f;
    std::uint32_t bits = dropped;
    int shift = 2;
    for (std::uint32_t k = 0; k < 4; ++k) {
        if (k == dropped) continue;
        bits |= encode(sign * c[k]) << shift;
        shift += 10;
    }
    return {bits};
}

GQuat PackedQuat::unpack() const {
    const float a = decode(bits >> 2);
    const float b = decode(bits >> 12);
    const float c = decode(bits >> 22);
    const float d = std::sqrt(std::clamp(1.0f - a * a - b * b - c * c, 0.0f, 1.0f));
    switch (bits & 3) {
        case 0:
            return {d, a, b, c};
        case 1:
            return {a, d, b, c};
        case 2:
            return {a, b, d, c};
        default:
            return {a, b, c, d};
    }
}

bool QuatLinearRotationControllerPacked::rotation_at(const float& time, GQuat& q) const {
    PackedQuat a;
    PackedQuat b;
    float x;
    if (!keys_.segment_at(time, a, b, &x, nullptr)) return false;
    q = GQuat::slerp_spin(a.unpack(), b.unpack(), x, 0);
    return true;
}

void QuatLinearRotationControllerPacked::evaluate(const float& time, GQuat* out) const {
    rotation_at(time, *out);
}

void QuatLinearRotationControllerPacked::evaluate_matrix(const float& time, Matrix4* out) const {
    GQuat q;
    if (rotation_at(time, q)) *out = q.to_matrix();
}

std::ostream& QuatLinearRotationControllerPacked::write_text(std::ostream& out) const {
    out << "QuatLinearRotationControllerPacked" << std::endl;
    return write_key_lines(out, keys_, [](const PackedQuat& p) { return p.unpack(); });
}

void QuatLinearRotationControllerPacked::blend_loop(int key_count) {
    const std::size_t n = keys_.size();
    if (n == 0) return;
    const auto& keys = keys_.keys();
    const GQuat mean = GQuat::slerp(keys.front().value.unpack(), keys.back().value.unpack(), 0.5f);
    if (key_count <= 0) return;
    for (std::size_t i = 0; i < n / 2 && i < static_cast<std::size_t>(key_count); ++i) {
        const float w = 1.0f - static_cast<float>(i) / static_cast<float>(key_count);
        keys_.set_value(i, PackedQuat::pack(GQuat::slerp(keys[i].value.unpack(), mean, w)));
        keys_.set_value(n - 1 - i, PackedQuat::pack(GQuat::slerp(keys[n - 1 - i].value.unpack(), mean, w)));
    }
}

void QuatLinearRotationControllerPacked::load(Archive& archive, ReferenceMap& references) {
    RotationController::load(archive, references);
    KeyList<GQuat> read;
    read.load(archive, name());
    keys_.assign(reduce(read.keys()), read.cycle(), read.empty(), read.start_time(), read.end_time());
    keys_.shrink_to_fit();
}

void QuatLinearRotationControllerPacked::save(Archive& archive, ReferenceMap& references) const {
    RotationController::save(archive, references);
    std::vector<RotationKey> unpacked;
    unpacked.reserve(keys_.size());
    for (const PackedKey& key : keys_.keys()) unpacked.push_back({key.time, key.value.unpack()});
    KeyList<GQuat> written;
    written.assign(std::move(unpacked), keys_.cycle(), keys_.empty(), keys_.start_time(), keys_.end_time());
    written.save(archive);
}

PersistentClass packed_rotation_class() {
    return {QuatLinearRotationControllerPacked::class_id, "QuatLinearRotationControllerPacked",
            &create_object<QuatLinearRotationControllerPacked>};
}

template class KeyList<PackedQuat>;

}  // namespace kvr
