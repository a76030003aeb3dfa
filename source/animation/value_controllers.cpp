#include "animation/value_controllers.h"

#include <cmath>
#include <ostream>
#include <string_view>

#include "animation/controller_text.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_values.h"

namespace kvr {

namespace {

float lerp(float a, float b, float x) { return (1.0f - x) * a + x * b; }
Vector2 lerp(const Vector2& a, const Vector2& b, float x) { return {lerp(a.x, b.x, x), lerp(a.y, b.y, x)}; }
Vector3 lerp(const Vector3& a, const Vector3& b, float x) {
    return {lerp(a.x, b.x, x), lerp(a.y, b.y, x), lerp(a.z, b.z, x)};
}

// w * m + (1 - w) * v with m the mean of the loop's ends. Ends near the
// float range overflow their sum: those are taken again in double.
float ease_towards_mean(float first, float last, float w, float v) {
    const float mean = (first + last) * 0.5f;
    const float eased = mean * w + v * (1.0f - w);
    if (std::isfinite(eased)) return eased;
    const double wide = (double{first} + double{last}) * 0.5;
    return static_cast<float>(wide * w + double{v} * (1.0 - w));
}
Vector3 ease_towards_mean(const Vector3& first, const Vector3& last, float w, const Vector3& v) {
    return {ease_towards_mean(first.x, last.x, w, v.x), ease_towards_mean(first.y, last.y, w, v.y),
            ease_towards_mean(first.z, last.z, w, v.z)};
}

constexpr std::string_view text_name(std::uint32_t id) {
    switch (id) {
        case ConstFloatController::class_id:
            return "ConstFloatController";
        case ConstVector2Controller::class_id:
            return "ConstVector2Controller";
        case ConstVector3Controller::class_id:
            return "ConstVector3Controller";
        case LinearFloatController::class_id:
            return "LinearFloatController";
        case LinearVector2Controller::class_id:
            return "LinearVector2Controller";
        case LinearVector3Controller::class_id:
            return "LinearVector3Controller";
        default:
            return "Controller";
    }
}

}  // namespace

template <class Base>
std::ostream& ConstController<Base>::write_text(std::ostream& out) const {
    out << text_name(this->type_id()) << " ";
    return write_value_text(out, value_);
}

template <class Base>
void ConstController<Base>::load(Archive& archive, ReferenceMap& references) {
    Base::load(archive, references);
    value_ = read_value<T>(archive);
}

template <class Base>
void ConstController<Base>::save(Archive& archive, ReferenceMap& references) const {
    Base::save(archive, references);
    write_value(archive, value_);
}

template <class Base>
void LinearController<Base>::evaluate(const float& time, T* out) const {
    T a;
    T b;
    float x;
    if (this->keys_.segment_at(time, a, b, &x, nullptr)) *out = lerp(a, b, x);
}

template <class Base>
std::ostream& LinearController<Base>::write_text(std::ostream& out) const {
    out << text_name(this->type_id()) << std::endl;
    return write_key_lines(out, this->keys_);
}

void LinearVector3Controller::blend_loop(int key_count) {
    const std::size_t n = keys_.size();
    if (n == 0 || key_count <= 0) return;
    const auto& keys = keys_.keys();
    // The mean of the ends as they were before any change.
    const Vector3 first = keys.front().value;
    const Vector3 last = keys.back().value;
    for (std::size_t i = 0; i < static_cast<std::size_t>(key_count) && i < n / 2; ++i) {
        const float w = 1.0f - static_cast<float>(i) / static_cast<float>(key_count);
        keys_.set_value(i, ease_towards_mean(first, last, w, keys[i].value));
        keys_.set_value(n - 1 - i, ease_towards_mean(first, last, w, keys[n - 1 - i].value));
    }
}

template class ConstController<FloatController>;
template class ConstController<Vector2Controller>;
template class ConstController<Vector3Controller>;
template class LinearController<FloatController>;
template class LinearController<Vector2Controller>;
template class LinearController<Vector3Controller>;

}  // namespace kvr
