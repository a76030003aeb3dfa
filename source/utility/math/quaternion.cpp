// Rotation quaternions.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "utility/math/math_types.h"

namespace kvr {

namespace {

constexpr float float_epsilon = 1.1920929e-7f;
// Closer than this, slerp blends linearly: the sine of the angle is too small
// to divide by.
constexpr float slerp_linear_dot = 0.95f;

float dot4(const GQuat& a, const GQuat& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

float length_or_one(const GQuat& q) {
    const float l = std::sqrt(dot4(q, q));
    return l == 0.0f ? 1.0f : l;
}

float& component(GQuat& q, int i) { return i == 0 ? q.x : (i == 1 ? q.y : q.z); }

}  // namespace

GQuat GQuat::multiply(const GQuat& a, const GQuat& b) {
    // clang-format off
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
            a.w * b.z + a.x * b.y + a.z * b.w - a.y * b.x,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
    // clang-format on
}

void GQuat::invert() {
    float n = dot4(*this, *this);
    if (n == 0.0f) n = 1.0f;
    *this = GQuat(-x, -y, -z, w) / n;
}

void GQuat::normalize() {
    const float n = dot4(*this, *this);
    if (std::bit_cast<std::uint32_t>(n) == 0) {
        *this = GQuat();
        return;
    }
    const float r = fast_sqrt_or_zero(n);
    if (r == 0.0f) {
        *this = GQuat();
        return;
    }
    *this = *this * (1.0f / r);
}

GQuat GQuat::from_axis_angle(const Vector3& axis, float angle) {
    const float s = std::sin(angle / 2.0f);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2.0f)};
}

void GQuat::to_axis_angle(Vector3& axis, float& angle_out) const {
    const float l = std::sqrt(x * x + y * y + z * z);
    angle_out = 2.0f * std::atan2(l, w);
    axis = l == 0.0f ? Vector3(x, y, z) : Vector3(x / l, y / l, z / l);
}

float GQuat::angle() const { return 2.0f * std::atan2(std::sqrt(x * x + y * y + z * z), w); }

bool GQuat::differs(const GQuat& a, const GQuat& b, float tolerance) {
    const bool same_sign = a.w * b.w > 0.0f;
    const GQuat d = same_sign ? a - b : a + b;
    const auto beyond = [tolerance](float v) { return v > tolerance || v < -tolerance; };
    return beyond(d.x) || beyond(d.y) || beyond(d.z) || beyond(d.w);
}

float GQuat::normalized_dot(const GQuat& a, const GQuat& b) {
    return dot4(a, b) / (length_or_one(a) * length_or_one(b));
}

GQuat GQuat::nlerp(const GQuat& a, const GQuat& b, float t) {
    GQuat q = a + (b - a) * t;
    q.normalize();
    return q;
}

GQuat GQuat::slerp(const GQuat& a, const GQuat& b, float t) {
    float c = dot4(a, b);
    GQuat far = b;
    if (c < 0.0f) {
        far = b * -1.0f;
        c = -c;
    }
    if (c >= slerp_linear_dot || std::isnan(c)) return nlerp(a, far, t);
    c = std::clamp(c, -1.0f, 1.0f);
    const float theta = std::acos(c);
    return (a * std::sin((1.0f - t) * theta) + far * std::sin(t * theta)) / std::sin(theta);
}

GQuat GQuat::slerp_spin(const GQuat& a, const GQuat& b, float t, std::int32_t spins) {
    float c = normalized_dot(a, b);
    float sign = 1.0f;
    if (c < 0.0f) {
        c = -c;
        sign = -1.0f;
    }
    float wa = 1.0f - t;
    float wb = t;
    if (!(1.0f - c < float_epsilon)) {
        c = std::clamp(c, -1.0f, 1.0f);
        const float theta = std::acos(c);
        const float k = 1.0f / std::sin(theta);
        const float phi = t * (theta + static_cast<float>(spins) * std::numbers::pi_v<float>);
        wa = k * std::sin(theta - phi);
        wb = k * std::sin(phi);
    }
    return a * wa + b * (wb * sign);
}

Matrix4 GQuat::to_matrix() const {
    const float n = dot4(*this, *this);
    const float s = n == 0.0f ? 1.0f : 2.0f / n;
    Matrix4 r;
    auto& m = r.m;
    m[0][0] = 1.0f - s * (y * y + z * z);
    m[0][1] = s * (x * y + w * z);
    m[0][2] = s * (x * z - w * y);
    m[1][0] = s * (x * y - w * z);
    m[1][1] = 1.0f - s * (x * x + z * z);
    m[1][2] = s * (y * z + w * x);
    m[2][0] = s * (x * z + w * y);
    m[2][1] = s * (y * z - w * x);
    m[2][2] = 1.0f - s * (x * x + y * y);
    // Column 3 and row 3 stay those of the identity.
    return r;
}

void GQuat::set_from_rotation_matrix(const Matrix4& matrix) {
    const auto& m = matrix.m;
    const float trace = m[0][0] + m[1][1] + m[2][2] + m[3][3];
    if (trace >= 1.0f) {
        // The negative root: this branch answers with w <= 0.
        const float r = fast_sqrt(trace);
        w = -r / 2.0f;
        x = (m[2][1] - m[1][2]) / (2.0f * r);
        y = (m[0][2] - m[2][0]) / (2.0f * r);
        z = (m[1][0] - m[0][1]) / (2.0f * r);
    } else {
        int i = m[0][0] > m[1][1] ? 0 : 1;
        if (m[2][2] > m[i][i]) i = 2;
        const int j = (i + 1) % 3;
        const int k = (j + 1) % 3;
        const float r = fast_sqrt(m[i][i] - m[j][j] - m[k][k] + 1.0f);
        const float f = 1.0f / (2.0f * r);
        component(*this, i) = r / 2.0f;
        component(*this, j) = (m[j][i] + m[i][j]) * f;
        component(*this, k) = (m[k][i] + m[i][k]) * f;
        w = (m[j][k] - m[k][j]) * f;
    }
    normalize();
}

void GQuat::set_from_matrix(const Matrix4& matrix) {
    Matrix4 unscaled = matrix;
    for (int r = 0; r < 3; ++r) {
        auto& row = unscaled.m[r];
        Vector3 axis(row[0], row[1], row[2]);
        axis.normalize();
        row[0] = axis.x;
        row[1] = axis.y;
        row[2] = axis.z;
    }
    set_from_rotation_matrix(unscaled);
}

}  // namespace kvr
