#include "animation/rotation_controllers.h"

#include <array>
#include <ostream>

#include "animation/controller_text.h"
#include "animation/key_list_impl.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_values.h"
#include "utility/objects/reference_map.h"

namespace kvr {

namespace {

GQuat interpolate(const GQuat& a, const GQuat& b, float x) { return GQuat::slerp_spin(a, b, x, 0); }

}  // namespace

// Constant.

std::ostream& ConstRotationController::write_text(std::ostream& out) const {
    out << "ConstRotationController ";
    return write_value_text(out, value_);
}

void ConstRotationController::load(Archive& archive, ReferenceMap& references) {
    RotationController::load(archive, references);
    value_ = read_value<GQuat>(archive);
}

void ConstRotationController::save(Archive& archive, ReferenceMap& references) const {
    RotationController::save(archive, references);
    write_value(archive, value_);
}

// Euler angles.

void EulerRotationController::evaluate_matrix(const float& time, Matrix4* out) const {
    if (x_ == nullptr || y_ == nullptr || z_ == nullptr) return;
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
    x_->evaluate(time, &a);
    y_->evaluate(time, &b);
    z_->evaluate(time, &c);
    *out = Matrix4::from_euler_angles(a, b, c);
}

void EulerRotationController::evaluate(const float& time, GQuat* out) const {
    if (x_ == nullptr || y_ == nullptr || z_ == nullptr) return;
    Matrix4 m;
    evaluate_matrix(time, &m);
    out->set_from_rotation_matrix(m);
}

std::ostream& EulerRotationController::write_text(std::ostream& out) const {
    return out << "EulerRotationController";
}

void EulerRotationController::load(Archive& archive, ReferenceMap& references) {
    RotationController::load(archive, references);
    const auto ids = read_value<std::array<std::uint32_t, 3>>(archive);
    references.request_ref(ids[0], &x_);
    references.request_ref(ids[1], &y_);
    references.request_ref(ids[2], &z_);
}

void EulerRotationController::save(Archive& archive, ReferenceMap& references) const {
    RotationController::save(archive, references);
    for (const FloatController* c : {x_, y_, z_}) write_value(archive, references.id_of(c, false));
}

// Spherical linear keys.

bool QuatLinearRotationController::rotation_at(const float& time, GQuat& q) const {
    GQuat a;
    GQuat b;
    float x;
    if (!keys_.segment_at(time, a, b, &x, nullptr)) return false;
    q = interpolate(a, b, x);
    return true;
}

void QuatLinearRotationController::evaluate(const float& time, GQuat* out) const { rotation_at(time, *out); }

void QuatLinearRotationController::evaluate_matrix(const float& time, Matrix4* out) const {
    GQuat q;
    if (rotation_at(time, q)) *out = q.to_matrix();
}

std::ostream& QuatLinearRotationController::write_text(std::ostream& out) const {
    out << "QuatLinearRotationController" << std::endl;
    return write_key_lines(out, keys_);
}

void QuatLinearRotationController::blend_loop(int key_count) {
    const std::size_t n = keys_.size();
    if (n == 0) return;
    const auto& keys = keys_.keys();
    const GQuat mean = GQuat::slerp(keys.front().value, keys.back().value, 0.5f);
    if (key_count <= 0) return;
    for (std::size_t i = 0; i < n / 2 && i < static_cast<std::size_t>(key_count); ++i) {
        const float w = 1.0f - static_cast<float>(i) / static_cast<float>(key_count);
        keys_.set_value(i, GQuat::slerp(keys[i].value, mean, w));
        keys_.set_value(n - 1 - i, GQuat::slerp(keys[n - 1 - i].value, mean, w));
    }
}

// Spherical Bezier keys.

bool QuatBezRotationController::rotation_at(const float& time, GQuat& q) const {
    QuatBezPoint p;
    QuatBezPoint r;
    float x;
    if (!keys_.segment_at(time, p, r, &x, nullptr)) return false;
    // De Casteljau over p.value, p.out_tangent, r.in_tangent, r.value.
    const GQuat a = interpolate(p.value, p.out_tangent, x);
    const GQuat b = interpolate(p.out_tangent, r.in_tangent, x);
    const GQuat c = interpolate(r.in_tangent, r.value, x);
    const GQuat d = interpolate(a, b, x);
    const GQuat e = interpolate(b, c, x);
    q = interpolate(d, e, x);
    return true;
}

void QuatBezRotationController::evaluate(const float& time, GQuat* out) const { rotation_at(time, *out); }

void QuatBezRotationController::evaluate_matrix(const float& time, Matrix4* out) const {
    GQuat q;
    if (rotation_at(time, q)) *out = q.to_matrix();
}

std::ostream& QuatBezRotationController::write_text(std::ostream& out) const {
    return out << "QuatBezRotationController" << std::endl;
}

template class KeyList<GQuat>;
template class KeyList<QuatBezPoint>;

}  // namespace kvr
