#include "game/navigation/navpoint.h"

#include <cmath>
#include <string>
#include <tuple>

#include "script/script_error.h"

namespace kvr {

namespace {

constexpr float largest_distance = 3.4028235e38f;

// Units are compared as the objects they refer to.
auto unit_key(const script::ScriptValue& unit) { return std::tuple(unit.class_index(), unit.payload()); }

float squared(const Vector3& v) { return Vector3::dot(v, v); }

}  // namespace

bool Navpoint::less(const LibraryHelper& other) const {
    if (!other.is_a(class_id)) return LibraryHelper::less(other);
    const auto& that = static_cast<const Navpoint&>(other);
    if (unit_key(unit) != unit_key(that.unit)) return unit_key(unit) < unit_key(that.unit);
    if (pos.x == that.pos.x && pos.y == that.pos.y && pos.z == that.pos.z)
        return group.id() < that.group.id();
    if (pos.x != that.pos.x) return pos.x < that.pos.x;
    if (pos.y != that.pos.y) return pos.y < that.pos.y;
    return pos.z < that.pos.z;
}

Navpoint* Navpoint::prev_point() const {
    return prev < 0 ? nullptr : const_cast<Navpoint*>(&owner->points()[static_cast<std::size_t>(prev)]);
}

Navpoint* Navpoint::next_point() const {
    return next < 0 ? nullptr : const_cast<Navpoint*>(&owner->points()[static_cast<std::size_t>(next)]);
}

void NavpointVector::on_unregistered() {
    if (script_owned_) delete this;
}

void NavpointVector::clear() {
    points_.clear();
    points_.shrink_to_fit();
    loop_start_ = -1;
}

Navpoint& NavpointVector::add(script::ScriptValue unit, const Vector3& pos, script::idstring group) {
    if (!unit.is_void() && !unit.is(LibraryHelper::cpp_class()))
        throw script::TSError("Value is not of type <Unit> it is of type " + unit.type_name());
    points_.emplace_back(this, std::move(unit), pos, group);
    const std::int32_t last = size() - 1;
    if (loop_start_ < 0) {
        loop_start_ = last;
    } else {
        points_[static_cast<std::size_t>(last - 1)].next = last;
        points_.back().prev = last - 1;
    }
    return points_.back();
}

void NavpointVector::close_loop() {
    if (loop_start_ < 0) return;
    const std::int32_t last = size() - 1;
    points_[static_cast<std::size_t>(loop_start_)].prev = last;
    points_.back().next = loop_start_;
    loop_start_ = -1;
}

Navpoint& NavpointVector::get(float index) {
    // Truncated toward zero: -0.5 is navpoint 0.
    const float whole = std::trunc(index);
    if (!(whole >= 0.0f && whole < static_cast<float>(points_.size())))
        throw script::TSError("[NavpointVector] get: index " + std::to_string(index) + " outside 0 to " +
                              std::to_string(size() - 1));
    return points_[static_cast<std::size_t>(whole)];
}

Navpoint& NavpointVector::back() {
    if (points_.empty()) throw script::TSError("[NavpointVector] back: the vector is empty");
    return points_.back();
}

bool NavpointVector::contains(Navpoint& point) const {
    for (const Navpoint& p : points_) {
        if (unit_key(p.unit) == unit_key(point.unit) && p.pos.x == point.pos.x && p.pos.y == point.pos.y &&
            p.pos.z == point.pos.z && p.group == point.group)
            return true;
    }
    return false;
}

NavpointVector* NavpointVector::copy() const {
    auto* const copied = new NavpointVector(true);
    copied->points_ = points_;
    for (Navpoint& p : copied->points_) p.owner = copied;
    return copied;
}

Navpoint* NavpointVector::closest_segment(const Vector3& point) {
    float best = largest_distance;
    Navpoint* result = nullptr;
    for (Navpoint& a : points_) {
        if (a.next < 0) continue;
        const Vector3& b = points_[static_cast<std::size_t>(a.next)].pos;
        const Vector3 d = b - a.pos;
        const Vector3 e = point - a.pos;
        const float t = Vector3::dot(e, d) / Vector3::dot(d, d);
        float distance = 0.0f;
        if (t <= 0.0f) {
            distance = squared(point - a.pos);
        } else if (t >= 1.0f) {
            distance = squared(point - b);
        } else {
            distance = squared(point - (a.pos + t * d));
        }
        // A zero-length segment gives t NaN and so a NaN distance, which
        // never compares below best.
        if (distance < best) {
            best = distance;
            result = &a;
        }
    }
    return result;
}

NavpointVector* ScriptOpt::navpoint_vector() { return new NavpointVector(true); }

}  // namespace kvr
