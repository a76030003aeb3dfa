#include "animation/step_bezier_controllers.h"

#include <algorithm>
#include <array>
#include <limits>
#include <ostream>
#include <string_view>
#include <type_traits>

#include "animation/controller_text.h"
#include "animation/key_list_impl.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_values.h"
#include "utility/objects/reference_map.h"

namespace kvr {

namespace {

constexpr std::string_view step_bezier_text_name(std::uint32_t id) {
    switch (id) {
        case StepFloatController::class_id:
            return "StepFloatController";
        case StepVector2Controller::class_id:
            return "StepVector2Controller";
        case StepVector3Controller::class_id:
            return "StepVector3Controller";
        case BezierFloatController::class_id:
            return "BezierFloatController";
        case BezierVector3Controller::class_id:
            return "BezierVector3Controller";
        default:
            return "Controller";
    }
}

// A third, as the float 0x3eaaaaab.
constexpr float one_third = 0.33333334f;

// One component of the cubic, in double: the control points of finite keys
// with tangents near the float range pass it (inf - inf made NaN of a curve
// that stays inside), and a value past it is held at the largest float.
float bernstein(float p0, float out_tangent, float in_tangent, float p3, double c, double x) {
    const double p1 = p0 + c * out_tangent;
    const double p2 = p3 - c * in_tangent;
    const double u = 1.0 - x;
    const double value = (p1 * (3.0 * x) + p0 * u) * (u * u) + (p2 * (3.0 * u) + p3 * x) * (x * x);
    constexpr double largest = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(value, -largest, largest));
}

}  // namespace

template <class Base>
void StepController<Base>::evaluate(const float& time, T* out) const {
    T a;
    T b;
    float x;
    if (this->keys_.segment_at(time, a, b, &x, nullptr)) *out = a;
}

template <class Base>
std::ostream& StepController<Base>::write_text(std::ostream& out) const {
    out << step_bezier_text_name(this->type_id()) << std::endl;
    return write_key_lines(out, this->keys_);
}

template <class Base, class Point>
void BezierController<Base, Point>::evaluate(const float& time, T* out) const {
    Point p;
    Point q;
    float x;
    float span;
    if (!this->keys_.segment_at(time, p, q, &x, &span)) return;
    const float c = span * one_third;
    if constexpr (std::is_same_v<T, float>) {
        *out = bernstein(p.value, p.out_tangent, q.in_tangent, q.value, c, x);
    } else {
        *out = T{bernstein(p.value.x, p.out_tangent.x, q.in_tangent.x, q.value.x, c, x),
                 bernstein(p.value.y, p.out_tangent.y, q.in_tangent.y, q.value.y, c, x),
                 bernstein(p.value.z, p.out_tangent.z, q.in_tangent.z, q.value.z, c, x)};
    }
}

template <class Base, class Point>
std::ostream& BezierController<Base, Point>::write_text(std::ostream& out) const {
    return out << step_bezier_text_name(this->type_id());
}

float XYZVector3Controller::start_time() const { return earliest_start({x_, y_, z_}); }
float XYZVector3Controller::end_time() const { return latest_end({x_, y_, z_}); }

void XYZVector3Controller::evaluate(const float& time, Vector3* out) const {
    if (x_ != nullptr) x_->evaluate(time, &out->x);
    if (y_ != nullptr) y_->evaluate(time, &out->y);
    if (z_ != nullptr) z_->evaluate(time, &out->z);
}

std::ostream& XYZVector3Controller::write_text(std::ostream& out) const {
    return out << "XYZVector3Controller";
}

void XYZVector3Controller::load(Archive& archive, ReferenceMap& references) {
    Vector3Controller::load(archive, references);
    const auto ids = read_value<std::array<std::uint32_t, 3>>(archive);
    references.request_ref(ids[0], &x_);
    references.request_ref(ids[1], &y_);
    references.request_ref(ids[2], &z_);
}

void XYZVector3Controller::save(Archive& archive, ReferenceMap& references) const {
    Vector3Controller::save(archive, references);
    for (const FloatController* c : {x_, y_, z_}) write_value(archive, references.id_of(c, false));
}

template class KeyList<BezierFloatPoint>;
template class KeyList<BezierVector3Point>;
template class StepController<FloatController>;
template class StepController<Vector2Controller>;
template class StepController<Vector3Controller>;
template class BezierController<FloatController, BezierFloatPoint>;
template class BezierController<Vector3Controller, BezierVector3Point>;

}  // namespace kvr
