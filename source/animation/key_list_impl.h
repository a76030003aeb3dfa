// The member definitions of KeyList that are not inline, for the one file
// of each value type that instantiates its list (`template class
// KeyList<T>;`). Nothing else includes this header.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "animation/key_list.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_values.h"
#include "utility/system/error.h"

namespace kvr {

namespace key_list_flags {
inline constexpr std::uint32_t empty = 1;
inline constexpr std::uint32_t cycle = 2;
}  // namespace key_list_flags

struct PackedQuat;

// A stored value's floats are finite numbers: a NaN or an infinity would
// spread through every blend of its segments. Packed rotations are bits,
// any of which unpack to a rotation.
template <class T>
bool finite_key_value(const T& value) {
    if constexpr (std::is_same_v<T, PackedQuat>) {
        return true;
    } else {
        static_assert(sizeof(T) % sizeof(float) == 0, "a key value is stored as floats");
        float floats[sizeof(T) / sizeof(float)];
        std::memcpy(floats, &value, sizeof floats);
        for (const float f : floats) {
            if (!std::isfinite(f)) return false;
        }
        return true;
    }
}

template <class T>
void KeyList<T>::set_key(float time, const T& value) {
    if (!std::isfinite(time)) return;
    const std::size_t k = first_not_before(time);
    if (k < keys_.size() && keys_[k].time == time) {
        keys_[k].value = value;
    } else {
        keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(k), Key{time, value});
    }
    forget_segment();
    if (empty_) {
        start_ = end_ = time;
        empty_ = false;
    }
    if (time < start_) start_ = time;
    if (time > end_) end_ = time;
}

template <class T>
void KeyList<T>::set_cycle(bool cycle) {
    cycle_ = cycle;
    forget_segment();
}

template <class T>
float KeyList<T>::wrapped(float time) const {
    const float first = keys_.front().time;
    const float length = end_ - start_;
    if (!(length > 0.00001f)) return first;
    float r = float_remainder(time - first, length);
    if (r < 0.0f) r += length;
    return first + r;
}

template <class T>
void KeyList<T>::load(Archive& archive, script::idstring owner) {
    const auto flags = read_value<std::uint32_t>(archive);
    const auto end = read_value<float>(archive);
    const auto start = read_value<float>(archive);
    const auto count = read_value<std::uint32_t>(archive);
    require_bytes(archive, count, key_size);
    std::vector<Key> keys(count);
    read_bytes(archive, keys.data(), std::uint64_t{count} * key_size);
    // A search over keys out of order would find wrong segments, and NaN
    // orders with nothing. An infinite time spans a segment without end, whose
    // fractions are infinity over infinity: NaN values between finite keys.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const bool ordered = std::isfinite(keys[i].time) && (i == 0 || keys[i].time > keys[i - 1].time);
        if (!ordered) {
            throw ErrorWithCStack("[Controller] Keys out of time order in '" + owner.text() +
                                  "' of archive '" + archive.name() + "'");
        }
        if (!finite_key_value(keys[i].value)) {
            throw ErrorWithCStack("[Controller] A key value that is not a finite number in '" + owner.text() +
                                  "' of archive '" + archive.name() + "'");
        }
    }
    assign(std::move(keys), (flags & key_list_flags::cycle) != 0, (flags & key_list_flags::empty) != 0, start,
           end);
}

template <class T>
void KeyList<T>::assign(std::vector<Key> keys, bool cycle, bool empty, float start, float end) {
    cycle_ = cycle;
    empty_ = empty;
    start_ = start;
    end_ = end;
    keys_ = std::move(keys);
    forget_segment();
}

template <class T>
void KeyList<T>::save(Archive& archive) const {
    write_value(archive, (cycle_ ? key_list_flags::cycle : 0) | (empty_ ? key_list_flags::empty : 0));
    write_value(archive, end_);
    write_value(archive, start_);
    write_value(archive, static_cast<std::uint32_t>(keys_.size()));
    if (!keys_.empty()) {
        archive.checked_write(keys_.data(), static_cast<std::uint32_t>(keys_.size() * key_size));
    }
}

}  // namespace kvr
