// The time-sorted keys of a key-framed controller, with the segment lookup
// that every key-framed controller shares.
//
// Keys are (time, value) pairs kept in strictly increasing time order in one
// contiguous block. segment_at finds the two keys around a time and the
// fraction of the way between them; the controllers differ only in how they
// combine the two. Before the first key the lookup gives the first key,
// after the last the last (with the cycle flag: times outside the keyed
// range wrap into it). The list remembers the last segment it found, which
// answers the common case of a time moving forward between the same two keys
// without a search; that cache never changes a result and is dropped
// whenever the keys change.
//
// start_time, end_time and the empty flag are the list's own record: keys
// set them, and a load takes them as stored. A list without keys gives no
// value whatever its flags say.
//
// Persistent form, little-endian: flags (u32: bit 1 cycle, bit 0 empty), end
// time, start time (floats), key count n (u32), then n keys, each the time
// and the value's floats. Loading checks the count against the bytes left
// before it reserves anything (the archive's range error otherwise) and
// refuses keys out of time order with ErrorWithCStack "[Controller] Keys out
// of time order in '<object>' of archive '<archive>'", and values that are no
// finite numbers with "[Controller] A key value that is not a finite number
// in '<object>' of archive '<archive>'"; a refused load leaves the list as it
// was.
//
// The value types of the key lists in use are instantiated once, in the
// file of the controllers that hold them (key_list_impl.h has the member
// definitions that are not inline).
//
// Main thread only; segment_at writes the cache, so one list is not read
// from two threads at once.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

class Archive;

namespace kvr {

template <class T>
class KeyList {
public:
    struct Key {
        float time;
        T value;
    };
    static constexpr std::uint32_t key_size = sizeof(Key);
    static_assert(key_size == sizeof(float) + sizeof(T), "a key is stored as its raw bytes");

    // Adds a key, or replaces the value of the key with exactly that time.
    // A time that is not finite (NaN orders with nothing; an infinite one
    // spans a segment without end) is ignored.
    void set_key(float time, const T& value);

    // The keys around time: their values, the fraction of the way from the
    // first to the second and the time between them (fraction and span may
    // be null). False, writing nothing, when the list has no key.
    bool segment_at(float time, T& previous, T& next, float* fraction, float* span) const {
        if (empty_ || keys_.empty()) return false;
        const std::size_t count = keys_.size();
        if (cached(time, previous, next, fraction, span)) return true;
        const float t = cycle_ && (time < start_ || time > end_) ? wrapped(time) : time;
        // A looping time runs on past the range: its wrapped value mostly
        // falls into the segment found the frame before.
        if (t != time && cached(t, previous, next, fraction, span)) return true;
        const std::size_t k = first_not_before(t);
        std::size_t p;
        std::size_t q;
        float next_time;
        if (k == count) {  // after the last key
            p = count - 1;
            previous = keys_[p].value;
            if (!cycle_) {
                next = previous;
                report(0.0f, 0.0f, 0.0f, fraction, span);
                return true;
            }
            q = 0;
            next = keys_[0].value;
            const float first = keys_[0].time;
            next_time = first <= start_ ? end_ + (start_ - first) : end_;
        } else if (k == 0) {  // at or before the first key
            previous = next = keys_[0].value;
            report(0.0f, 0.0f, 0.0f, fraction, span);
            return true;
        } else {
            p = k - 1;
            q = k;
            previous = keys_[p].value;
            next = keys_[q].value;
            next_time = keys_[q].time;
        }
        cached_previous_ = p;
        cached_next_ = q;
        report(t, keys_[p].time, next_time, fraction, span);
        return true;
    }

    // The persistent form; owner names the object in the error of a list out
    // of order.
    void load(Archive& archive, script::idstring owner);
    void save(Archive& archive) const;
    // Takes a whole list as a record gives it: the keys (in strictly
    // increasing time order, which the caller has made sure of), the flags
    // and the two times, none recomputed.
    void assign(std::vector<Key> keys, bool cycle, bool empty, float start, float end);
    // Gives back the storage that the keys do not use.
    void shrink_to_fit() { keys_.shrink_to_fit(); }

    float start_time() const { return start_; }
    float end_time() const { return end_; }
    bool cycle() const { return cycle_; }
    void set_cycle(bool cycle);
    bool empty() const { return empty_; }

    const std::vector<Key>& keys() const { return keys_; }
    std::size_t size() const { return keys_.size(); }
    // Changes a key's value; its time stays.
    void set_value(std::size_t index, const T& value) { keys_[index].value = value; }

private:
    static constexpr std::size_t no_segment = std::numeric_limits<std::size_t>::max();

    void forget_segment() const { cached_previous_ = cached_next_ = no_segment; }

    // Between keys near the ends of the float range the distances overflow a
    // float, and infinity over infinity would be a NaN fraction: those are
    // taken again in double.
    static void report(float time, float from, float to, float* fraction, float* span_out) {
        const float span = to - from;
        const float offset = time - from;
        if (span_out != nullptr) *span_out = span;
        if (fraction == nullptr) return;
        if (std::isfinite(span) && std::isfinite(offset)) {
            *fraction = span > 1e-6f ? offset / span : 0.0f;
        } else {
            const double wide = double{to} - double{from};
            *fraction = wide > 1e-6 ? static_cast<float>((double{time} - double{from}) / wide) : 0.0f;
        }
    }

    // The cached segment's answer when it holds time. A time on the segment's
    // first key belongs to the segment that ends there (or to the first key
    // alone): a step controller holds the key before, whatever was asked last.
    bool cached(float time, T& previous, T& next, float* fraction, float* span) const {
        if (cached_next_ >= keys_.size()) return false;
        const Key& p = keys_[cached_previous_];
        const Key& q = keys_[cached_next_];
        if (!(p.time < time && time <= q.time)) return false;
        previous = p.value;
        next = q.value;
        report(time, p.time, q.time, fraction, span);
        return true;
    }

    // A time outside the keyed range taken into it, for cycling lists.
    float wrapped(float time) const;

    // The index of the first key whose time is not less than t (binary
    // search); the key count when there is none.
    std::size_t first_not_before(float t) const {
        std::size_t low = 0;
        std::size_t high = keys_.size();
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (keys_[middle].time < t) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        return low;
    }

    float start_ = 0.0f;
    float end_ = 0.0f;
    bool cycle_ = false;
    bool empty_ = true;
    mutable std::size_t cached_previous_ = no_segment;
    mutable std::size_t cached_next_ = no_segment;
    std::vector<Key> keys_;
};

extern template class KeyList<float>;
extern template class KeyList<Vector2>;
extern template class KeyList<Vector3>;

}  // namespace kvr
